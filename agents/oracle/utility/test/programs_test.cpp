// agentcfg and catprune run as processes of their own against the storage
// stand-in: what each prints on standard output and its exit code for
// refused command lines, the commands of the other program, help, the
// dispatch of each command, and start-up failures; and which storage-API
// calls a run makes (the stand-in's call journal).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "oracle/common/test/starttest.h"
#include "oracle/utility/test/utiltest.h"
#include "oracle/utility/vexoutil.h"

namespace {

using agenttest::readFile;
using agenttest::writeFile;

struct Outcome {
  int exit = -1;
  std::string out;
};

using utiltest::Msg;

class Programs : public agenttest::StartTest {
 protected:
  std::string optFile;

  void SetUp() override {
    StartTest::SetUp();
    ASSERT_EQ(startMessages(), 0);
    depot();
    optFile = agentOptions();
    unsetenv("VEXO_OPTFILE");
  }

  // Runs program with args in the test's directory; env holds the
  // variables to set ("" removes one); the library search path also holds
  // mmlink's directory. Standard output is kept.
  Outcome run(const char* program, const std::vector<std::string>& args,
          std::map<std::string, std::string> env = {}) {
    env.emplace("VEXO_OPTFILE", optFile);
    env.emplace("LD_LIBRARY_PATH", DEPOT_LIB_PATH);
    env["LD_LIBRARY_PATH"] += std::string(":") + MMLINK_DIR;
    env["LANG"] = "C";
    env["LC_ALL"] = "";
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (env.count(entry.substr(0, entry.find('='))) == 0) envText.push_back(entry);
    }
    for (auto& [k, v] : env)
      if (!v.empty()) envText.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    std::string outPath = dir + "/stdout";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || chdir(dir.c_str()) != 0) _exit(126);
      execve(program, argv.data(), envp.data());
      _exit(127);
    }
    Outcome r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      r.exit = WEXITSTATUS(status);
    r.out = readFile(outPath);
    return r;
  }

  static std::string text(const Msg& m) { return utiltest::text(m); }
  static std::string texts(const std::vector<Msg>& msgs) {
    std::string out;
    for (const std::string& t : utiltest::texts(msgs)) out += t;
    return out;
  }
  // A catalog message about the option file, as the running message
  // system formats it.
  template <typename... A>
  static std::string optMsg(int num, const A&... inserts) {
    char* t = nullptr;
    nlsprintf(t, num, inserts.c_str()...);
    std::string out = t != nullptr ? t : "<none>";
    free(t);
    return out;
  }
  static std::string optMsg(int num, const char* key, const std::string& path) {
    return optMsg(num, std::string(key), path);
  }
  static std::string banner() {
    char* t = nullptr;
    nlsprintf(t, 475, 5, 5, 2, 1);
    std::string out = t != nullptr ? t : "<none>";
    free(t);
    return out;
  }
  // A program's help text; after the start-up's banner it goes without
  // its title line (the same banner), which is printed once per run.
  static std::string helpOf(const char* program, bool titled = true) {
    std::string body = std::string(program) == AGENTCFG_PATH
                           ? texts({{2583}, {131}, {2584}, {131}, {2585}, {131}, {131}})
                           : texts({{2586}, {131}, {2587}, {131}, {131}});
    return text({131}) + (titled ? banner() : "") + body;
  }
};

// A refused command line prints its messages and the program's help, makes
// no storage-API call and exits with the parser's code.
TEST_F(Programs, RefusedCommandLinesPrintHelpAndExitThreeOrFour) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int exit;
    std::vector<Msg> msgs;
  } cases[] = {
      {AGENTCFG_PATH, {}, 3, {{131}, {100}}},
      {AGENTCFG_PATH, {"SHOWEN"}, 3, {{131}, {102}, {2, "SHOWEN"}}},
      {AGENTCFG_PATH, {"-OUTfile=x"}, 3, {{131}, {102}, {2, "-OUTFILE=X"}}},
      {AGENTCFG_PATH, {"PASSWord", "-OUTfile=x"}, 4, {{131}, {103}, {131}}},
      {CATPRUNE_PATH, {"SYNCdb", "-NUMCAT=3x"}, 4, {{131}, {2622}, {131}}},
      {CATPRUNE_PATH, {"SYNCdb", "-NUMCAT="}, 4, {{131}, {105}, {131}}},
      {CATPRUNE_PATH, {}, 3, {{131}, {100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]));
    Outcome r = run(c.program, c.args);
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_EQ(r.out, texts(c.msgs) + helpOf(c.program));
  }
  EXPECT_TRUE(calls("dpaSetUp").empty());
}

// HELP, and a command of the other program, run the whole start-up, print
// the banner and the help text and exit 0; the API is set up and cleaned up
// once.
TEST_F(Programs, HelpAndTheOtherProgramsCommandsExitZero) {
  struct Case {
    const char* program;
    const char* word;
    bool other;
  } cases[] = {
      {AGENTCFG_PATH, "HELP", false},
      {AGENTCFG_PATH, "SYNCdb", true},
      {CATPRUNE_PATH, "help", false},
      {CATPRUNE_PATH, "SHOWENVironment", true},
      {CATPRUNE_PATH, "PASSW", true},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.word);
    Outcome r = run(c.program, {c.word});
    EXPECT_EQ(r.exit, 0);
    std::string other = c.other ? texts({{131}, {102}, {131}}) : "";
    EXPECT_EQ(r.out, banner() + other + helpOf(c.program, false));
    ++n;
    EXPECT_EQ(calls("dpaSetUp").size(), n);
    EXPECT_EQ(calls("dpaCleanUp").size(), n);
  }
}

// Each command word reaches its own command (the trace names its function
// and code), and the command's code becomes the exit code.
TEST_F(Programs, EachCommandReachesItsFunction) {
  std::string trace = dir + "/trace";
  optFile = agentOptions("VEXO_NODE TESTNODE\nVEXO_TRACE_FILE " + trace +
                         "\nVEXO_TRACE_FLAGS ORCLEVEL0\n");
  struct Case {
    const char* program;
    const char* word;
    const char* command;
    const char* function;
  } cases[] = {
      {CATPRUNE_PATH, "SYNC", "SYNCdb", "vexoSyncDptToRman()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.word);
    std::filesystem::remove(trace);
    Outcome r = run(c.program, {c.word});
    // Without a password file the run's log-on fails, with the log-on's
    // code and text.
    EXPECT_NE(r.exit, 0);
    EXPECT_EQ(r.out.rfind(banner(), 0), 0u) << r.out;
    EXPECT_GT(r.out.size(), banner().size()) << c.command;
    EXPECT_TRUE(has(trace, std::string(c.function) + " rc = ")) << readFile(trace);
  }
}

// The report commands' words reach their reports; the -OUTfile option
// reaches the environment report (a missing directory: code 6, nothing
// after the banner). Without a password file the log-on fails: the reports
// that need a session show the API's text and fail with its code.
TEST_F(Programs, ReportCommandsReachTheirReports) {
  std::string report = dir + "/report";
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int title;  // a message the report shows; 0 none
    const char* text;
  } cases[] = {
      {{"showenv"}, true, 2565, nullptr},
      {{"ShowEnvir", "-OUTfile=" + report}, true, 2551, nullptr},
      {{"SHOWENVIRONMENT"}, true, 2545, nullptr},
      {{"SHOWCLIOP"}, true, 0, "DPT CLIENT OPTIONS:\n"},
      {{"SHOWSESSOP"}, false, 0, nullptr},
      {{"SHOWSESSINFO"}, false, 0, nullptr},
      {{"SHOWVER"}, false, 2565, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Outcome r = run(AGENTCFG_PATH, c.args);
    ASSERT_EQ(r.out.rfind(banner(), 0), 0u) << r.out;
    if (c.ok)
      EXPECT_EQ(r.exit, 0) << r.out;
    else
      EXPECT_NE(r.exit, 0) << r.out;
    if (c.title != 0) {
      EXPECT_NE(r.out.find(text({c.title})), std::string::npos) << r.out;
    }
    if (c.text != nullptr) {
      EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    }
  }
  EXPECT_NE(readFile(report).find(text({2551})), std::string::npos);
  std::string missing = dir + "/missing/report";
  Outcome r = run(AGENTCFG_PATH, {"SHOWENV", "-OUTfile=" + missing});
  EXPECT_EQ(r.exit, 6);
  EXPECT_EQ(r.out, banner() + text({131}) +
                       optMsg(2641, missing, std::string(strerror(ENOENT))) + text({131}));
  EXPECT_EQ(calls("dpaTerminate").size(), calls("dpaInitEx").size());
}

// On a terminal of 12 rows the option report does not fit one page: the
// pager asks for Enter (given on the terminal) and then shows the rest.
TEST_F(Programs, OptionReportPagesOnASmallTerminal) {
  std::string command = "printf '\\n' | timeout 60 /usr/bin/script -qec 'stty rows 12 cols 80; " +
                        std::string(AGENTCFG_PATH) + " SHOWCLIOP' /dev/null";
  Outcome r = run("/bin/sh", {"-c", command}, {{"TERM", "xterm"}});
  EXPECT_EQ(r.exit, 0) << r.out;
  size_t prompt = r.out.find(text({485}));
  ASSERT_NE(prompt, std::string::npos) << r.out;
  EXPECT_LT(r.out.find("   serverAddress  = "), prompt) << r.out;
  EXPECT_GT(r.out.find("   passwordAccess = "), prompt) << r.out;
}

// The option-file option reaches the option reader, whatever VEXO_OPTFILE
// says; a missing option file fails the start-up with 2534.
TEST_F(Programs, OptionFileComesFromTheCommandLine) {
  std::string other = dir + "/other.opt";
  writeFile(other, readFile(optFile));
  Outcome r = run(AGENTCFG_PATH, {"SYNCdb", "-VEXO_OPTfile=" + other},
              {{"VEXO_OPTFILE", dir + "/missing.opt"}});
  EXPECT_EQ(r.exit, 0) << r.out;
  ASSERT_EQ(calls("dpaSetUp").size(), 1u);
  EXPECT_EQ(field(calls("dpaSetUp")[0], "config"), clientOpt);

  std::string missing = dir + "/missing.opt";
  r = run(AGENTCFG_PATH, {"SYNCdb"}, {{"VEXO_OPTFILE", missing}});
  EXPECT_EQ(r.exit, 2534 & 0xFF);
  EXPECT_EQ(r.out, banner() + text({131}) + text({2, optMsg(2615, missing).c_str()}) +
                       texts({{2534}, {131}}));
  EXPECT_EQ(calls("dpaSetUp").size(), 1u);

  // A FIFO named as the option file fails the same way at once (timeout
  // ends a run that would wait for a writer, with 124).
  std::string fifo = dir + "/fifo.opt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  r = run("/usr/bin/timeout", {"20", AGENTCFG_PATH, "SHOWENV", "-VEXO_OPTfile=" + fifo});
  EXPECT_EQ(r.exit, 2534 & 0xFF);
  EXPECT_EQ(r.out, banner() + text({131}) + text({2, optMsg(2615, fifo).c_str()}) +
                       texts({{2534}, {131}}));
  EXPECT_EQ(calls("dpaSetUp").size(), 1u);
}

// An option file that cannot be used stops either program at its start-up
// with the file's own message on the terminal (not only in an error log the
// operator may not know of), then 2534; a good file shows none of this.
TEST_F(Programs, BadOptionFileShowsItsOwnMessage) {
  struct Case {
    const char* label;
    const char* content;   // null: no file
    std::string message;   // filled below, the path known
  } cases[] = {
      {"missing", nullptr, ""},
      {"unknown keyword", "VEXO_NODE N1\nBOGUS value\n", ""},
      {"keyword without value", "DPAI_DIR\n", ""},
  };
  std::string bad = dir + "/bad.opt";
  cases[0].message = optMsg(2615, bad);
  cases[1].message = optMsg(2603, "BOGUS", bad);
  cases[2].message = optMsg(2616, "DPAI_DIR", bad);
  for (const Case& c : cases) {
    for (const char* program : {AGENTCFG_PATH, CATPRUNE_PATH}) {
      SCOPED_TRACE(std::string(c.label) + " " + program);
      std::filesystem::remove(bad);
      if (c.content != nullptr) writeFile(bad, c.content);
      const char* command = program == std::string(AGENTCFG_PATH) ? "SHOWENV" : "SYNCdb";
      Outcome r = run(program, {command, "-VEXO_OPTfile=" + bad});
      EXPECT_EQ(r.exit, 2534 & 0xFF);
      EXPECT_EQ(r.out, banner() + text({131}) + text({2, c.message.c_str()}) +
                           texts({{2534}, {131}}));
    }
  }
  // Run as root, a file that another user owns or others may write.
  if (geteuid() == 0) {
    writeFile(bad, readFile(optFile));
    const struct {
      uid_t owner;
      mode_t mode;
      std::string message;
    } untrusted[] = {
        {65534, 0644, [&bad] {
           char* t = nullptr;
           nlsprintf(t, 2670, bad.c_str(), 65534);
           std::string out = t != nullptr ? t : "<none>";
           free(t);
           return out;
         }()},
        {0, 0620, optMsg(2672, bad)},
    };
    for (const auto& u : untrusted) {
      ASSERT_EQ(chown(bad.c_str(), u.owner, (gid_t)-1), 0);
      ASSERT_EQ(chmod(bad.c_str(), u.mode), 0);
      for (const char* program : {AGENTCFG_PATH, CATPRUNE_PATH}) {
        SCOPED_TRACE(u.message + " " + program);
        const char* command = program == std::string(AGENTCFG_PATH) ? "SHOWENV" : "SYNCdb";
        Outcome r = run(program, {command, "-VEXO_OPTfile=" + bad});
        EXPECT_EQ(r.exit, 2534 & 0xFF);
        EXPECT_EQ(r.out, banner() + text({131}) + text({2, u.message.c_str()}) +
                             texts({{2534}, {131}}));
      }
    }
  }
  EXPECT_TRUE(calls("dpaSetUp").empty());
  Outcome good = run(AGENTCFG_PATH, {"SYNCdb"});
  EXPECT_EQ(good.exit, 0) << good.out;
  EXPECT_EQ(good.out.find("BKA2534E"), std::string::npos) << good.out;
}

// An error log that another user planted in a directory anyone may write is
// refused, and the utility says so on the terminal once, however many lines
// were lost (here the trace file's 201 and the failed log-on's text).
TEST_F(Programs, ARefusedErrorLogIsShownOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's file needs root";
  std::string shared = dir + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  std::string log = shared + "/vexoerror.log";
  writeFile(log, "theirs\n");
  ASSERT_EQ(chown(log.c_str(), 65534, 65534), 0);
  optFile = agentOptions("VEXO_NODE TESTNODE\nDPAI_LOG " + shared + "\nVEXO_TRACE_FILE " + dir +
                         "/missing/trace\n");
  Outcome r = run(CATPRUNE_PATH, {"SYNCdb"});
  EXPECT_NE(r.exit, 0);
  char* t = nullptr;
  nlsprintf(t, 2671, log.c_str(), strerror(EACCES));
  std::string said = t != nullptr ? t : "<none>";
  free(t);
  size_t at = r.out.find(said);
  EXPECT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(said, at + 1), std::string::npos) << r.out;
  EXPECT_EQ(readFile(log), "theirs\n");
}

// A storage API without one of its entry points cannot be bound: message
// 156 on a line of its own, exit 104.
TEST_F(Programs, LibraryLackingAnEntryPointExits104) {
  Outcome r = run(AGENTCFG_PATH, {"HELP"}, {{"LD_LIBRARY_PATH", DEPOT_OMIT_LIB_PATH}});
  EXPECT_EQ(r.exit, 104);
  EXPECT_EQ(r.out, banner() + text({156}) + "\n");
}

// The help offers -OUTfile only with the command that writes the file: the
// other report commands accept the option but leave the file alone.
TEST_F(Programs, HelpOffersOutFileOnlyWhereItIsWritten) {
  Outcome help = run(AGENTCFG_PATH, {"HELP"});
  std::istringstream in(help.out);
  int offered = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("-OUTfile") == std::string::npos) continue;
    offered++;
    EXPECT_NE(line.find("SHOWENVironment"), std::string::npos) << line;
  }
  EXPECT_GE(offered, 1) << help.out;

  for (const char* word : {"SHOWCLIOP", "SHOWSESSOP", "SHOWSESSINFO", "SHOWVER"}) {
    std::string report = dir + "/report." + word;
    run(AGENTCFG_PATH, {word, "-OUTfile=" + report});
    EXPECT_FALSE(std::filesystem::exists(report)) << word;
  }
  std::string report = dir + "/report.env";
  EXPECT_EQ(run(AGENTCFG_PATH, {"SHOWENV", "-OUTfile=" + report}).exit, 0);
  EXPECT_NE(readFile(report).find(text({2551})), std::string::npos);
}

// A refused API set-up prints the API's text and exits with its code (1
// when the code's low byte is 0); no clean-up follows a failed set-up.
TEST_F(Programs, RefusedSetUpShowsTheApiTextAndSkipsCleanUp) {
  struct Case {
    int code;
    int exit;
  } cases[] = {{57, 57}, {512, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    writeFile(clientOpt, "STOREDIR " + store + "\nJOURNAL " + journal + "\nFAULT dpaSetUp 1 0 " +
                             std::to_string(c.code) + "\n");
    Outcome r = run(CATPRUNE_PATH, {"SYNC"});
    EXPECT_EQ(r.exit, c.exit);
    std::string head = banner() + text({131});
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    std::string apiText = r.out.substr(head.size());
    EXPECT_NE(apiText.find(std::to_string(c.code)), std::string::npos) << apiText;
    EXPECT_EQ(apiText.back(), '\n');
    EXPECT_TRUE(calls("dpaCleanUp").empty());
  }
}

// On a terminal the start-up clears the screen before the banner (run
// under script(1), which gives the program a pseudo-terminal).
TEST_F(Programs, TerminalIsClearedBeforeTheBanner) {
  std::string clear;
  FILE* p = popen("TERM=xterm tput clear", "r");
  ASSERT_NE(p, nullptr);
  for (int c; (c = fgetc(p)) != EOF;) clear += (char)c;
  pclose(p);
  ASSERT_FALSE(clear.empty());

  Outcome r = run("/usr/bin/script",
                  {"-qec", std::string(AGENTCFG_PATH) + " HELP", "/dev/null"},
                  {{"TERM", "xterm"}});
  EXPECT_EQ(r.exit, 0) << r.out;
  std::string line = banner();
  line.insert(line.size() - 1, "\r");
  EXPECT_EQ(r.out.substr(0, clear.size() + line.size()), clear + line);
}

}  // namespace
