// The password command on a pseudo-terminal: the password dialogue in
// process (answers, limits, mismatches, cleared buffers), and agentcfg
// PASSWord run as a process of its own against the storage stand-in (who may
// run it, the log-on and change roads, the password file, an interrupt).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "common/dpaapiobj.h"
#include "common/test/ptychild.h"
#include "oracle/common/test/starttest.h"
#include "oracle/utility/test/utiltest.h"
#include "oracle/common/vexoglob.h"
#include "oracle/unx/vexopswd.h"
#include "oracle/utility/vexoutil.h"

namespace {

using agenttest::readFile;
using agenttest::writeFile;
using utiltest::Msg;

// What a terminal shows of text: every line end as CR LF.
std::string onTerminal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string joined(const std::vector<Msg>& msgs) {
  std::string out;
  for (const std::string& t : utiltest::texts(msgs)) out += t;
  return out;
}

// One step of a dialogue: the messages shown up to the prompt, then the
// answer typed once echo is off.
struct Step {
  std::vector<Msg> shown;
  std::string answer;
};

// Types the answers of steps into child, each once its prompt is on the
// screen and the reader has turned echo off; the text expected so far.
std::string converse(PtyChild& child, const std::string& head, const std::vector<Step>& steps) {
  std::string expected = head;
  for (const Step& s : steps) {
    expected += onTerminal(joined(s.shown));
    EXPECT_TRUE(child.waitFor(expected)) << child.output();
    EXPECT_TRUE(child.waitEchoOff());
    child.send(s.answer + "\n");
  }
  return expected;
}

// ---- the dialogue, in process ---------------------------------------------

// Messages go to standard output, as in the utilities.
void toStdout(char* text) { fputs(text, stdout); }

class PasswordInput : public agenttest::AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    ASSERT_EQ(startMessages(VEXO_INSTALL_DIR, toStdout), 0);
  }
};

// Each row: the answers typed at the prompts, what is shown, the result and
// the three buffers afterwards (all cleared on a failure).
TEST_F(PasswordInput, AnswersLimitsAndMismatches) {
  const std::string p64(64, 'a'), p65(65, 'b'), huge(2000, 'c');
  const std::vector<Msg> cur = {{131}, {250}}, nw = {{131}, {251}}, again = {{131}, {252}};
  const std::vector<Msg> mismatch = {{131}, {162}, {131}, {251}};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Msg> tail;
    int rc;
    std::string current, newPw, confirm;
  } cases[] = {
      {"match", {{{{131}, {250}}, "old"}, {{{131}, {251}}, "new1"}, {again, "new1"}},
       {{131}}, 0, "old", "new1", "new1"},
      {"64 characters are a password",
       {{{{131}, {250}}, p64}, {{{131}, {251}}, p64}, {again, p64}}, {{131}}, 0, p64, p64, p64},
      {"65 characters as the current password", {{cur, p65}}, {{131}, {161}}, -1, "", "", ""},
      {"65 characters as the new password", {{cur, "old"}, {{{131}, {251}}, p65}},
       {{131}, {161}}, -1, "", "", ""},
      {"65 characters as the repetition",
       {{cur, "old"}, {{{131}, {251}}, "n"}, {again, p65}}, {{131}, {161}}, -1, "", "", ""},
      {"a line longer than the read buffer", {{cur, huge}}, {{131}, {161}}, -1, "", "", ""},
      {"empty current password", {{cur, ""}}, {{258}}, -1, "", "", ""},
      {"empty new password", {{cur, "old"}, {{{131}, {251}}, ""}}, {{258}}, -1, "", "", ""},
      {"empty repetition", {{cur, "old"}, {{{131}, {251}}, "n"}, {again, ""}}, {{258}}, -1, "",
       "", ""},
      {"empty new password after a mismatch",
       {{cur, "old"}, {{{131}, {251}}, "n1"}, {again, "n2"}, {{{131}, {162}, {131}, {251}}, ""}},
       {{258}}, -1, "", "", ""},
      {"two mismatches, then a match",
       {{cur, "old"}, {{{131}, {251}}, "a"}, {again, "b"}, {mismatch, "c"}, {again, "d"},
        {mismatch, "e"}, {again, "e"}},
       {{131}}, 0, "old", "e", "e"},
      {"three mismatches",
       {{cur, "old"}, {{{131}, {251}}, "a"}, {again, "b"}, {mismatch, "c"}, {again, "d"},
        {mismatch, "e"}, {again, "f"}},
       {{131}, {131}, {161}, {131}}, -1, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fflush(nullptr);
    PtyChild child(24, 80, [] {
      vexoPswdBuffer a, b, d;
      int rc = getPwInput(a.text, b.text, d.text);
      printf("<%d|%s|%s|%s>", rc, a.text, b.text, d.text);
    });
    ASSERT_TRUE(child.started());
    std::string expected = converse(child, "", c.steps);
    int st = child.finish();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    expected += onTerminal(joined(c.tail)) + "<" + std::to_string(c.rc) + "|" + c.current + "|" +
                c.newPw + "|" + c.confirm + ">";
    EXPECT_EQ(child.output(), expected);
  }
}

// ---- agentcfg PASSWord ------------------------------------------------------

struct Outcome {
  int status = -1;
  std::string out;
};

class PasswordCommand : public agenttest::StartTest {
 protected:
  std::string optFile, pwdir;

  void SetUp() override {
    StartTest::SetUp();
    ASSERT_EQ(startMessages(), 0);
    depot();
    pwdir = dir + "/pw";
    std::filesystem::create_directories(pwdir);
    optFile = agentOptions("VEXO_NODE TESTNODE\nVEXO_PSWDPATH " + pwdir + "\n");
    unsetenv("VEXO_OPTFILE");
    adm("register TESTNODE oldpw");
  }

  void adm(const std::string& args) {
    std::string out;
    ASSERT_EQ(depotAdm(args, &out), 0) << args << ": " << out;
  }
  int depotAdm(const std::string& args, std::string* out) {
    std::string cmd = std::string(DEPOTADM_PATH) + " -store=" + store + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  // The environment of a run: the test's option file, the stand-in's and
  // mmlink's directories on the library search path.
  std::vector<std::string> environment() {
    std::map<std::string, std::string> env = {
        {"VEXO_OPTFILE", optFile},
        {"LD_LIBRARY_PATH", std::string(DEPOT_LIB_PATH) + ":" + MMLINK_DIR},
        {"LANG", "C"}, {"LC_ALL", ""}, {"TERM", "dumb"}};
    return utiltest::environment(env);
  }

  // Starts "agentcfg PASSWord" on a pseudo-terminal (through prefix, a
  // program and its words that run it, when given). With keepAlive the
  // terminal's first process ignores the interrupt, waits for agentcfg and
  // reports how it ended and whether echo is on afterwards.
  std::unique_ptr<PtyChild> start(const std::vector<std::string>& prefix = {},
                                  bool keepAlive = false) {
    std::vector<std::string> words = prefix;
    words.push_back(AGENTCFG_PATH);
    words.push_back("PASSWord");
    std::vector<std::string> env = environment();
    std::string cwd = dir;
    fflush(nullptr);
    return std::make_unique<PtyChild>(24, 200, [words, env, cwd, keepAlive] {
      std::vector<char*> argv, envp;
      std::vector<std::string> w = words, e = env;
      for (auto& s : w) argv.push_back(s.data());
      argv.push_back(nullptr);
      for (auto& s : e) envp.push_back(s.data());
      envp.push_back(nullptr);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      if (!keepAlive) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
      }
      pid_t pid = fork();
      if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
      }
      signal(SIGINT, SIG_IGN);
      int st = 0;
      waitpid(pid, &st, 0);
      struct termios t;
      int echo = tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO) ? 1 : 0;
      printf("<signal %d echo %d>", WIFSIGNALED(st) ? WTERMSIG(st) : 0, echo);
    });
  }

  // Runs the command with the answers typed in turn; how it ended and what
  // it showed from the banner's end on.
  Outcome dialogue(const std::vector<std::string>& answers,
               const std::vector<std::string>& prefix = {}) {
    auto child = start(prefix);
    std::string expected = onTerminal(joined({{2588}, {131}, {250}}));
    if (!answers.empty()) {
      EXPECT_TRUE(child->waitFor(expected)) << child->output();
      const std::vector<Msg> prompts[] = {{{131}, {251}}, {{131}, {252}}};
      for (size_t i = 0; i < answers.size(); i++) {
        EXPECT_TRUE(child->waitEchoOff());
        child->send(answers[i] + "\n");
        if (i + 1 < answers.size()) {
          expected += onTerminal(joined(prompts[i < 2 ? i : 1]));
          EXPECT_TRUE(child->waitFor(expected)) << child->output();
        }
      }
    }
    Outcome r;
    r.status = child->finish();
    size_t at = child->output().find(onTerminal(joined({{2588}})));
    r.out = at == std::string::npos ? child->output() : child->output().substr(at);
    return r;
  }
  static int exitOf(const Outcome& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }
  static std::string shown(const std::vector<Msg>& msgs) { return onTerminal(joined(msgs)); }
  std::string dialogueText() {
    return shown({{2588}, {131}, {250}, {131}, {251}, {131}, {252}, {131}});
  }

  // The password in the password file, read back through the stand-in's
  // cipher; "<unreadable>" when it cannot be read.
  std::string filePassword() {
    DDpaApiDL api;
    if (api.Setup() != 0) return "<no API>";
    gDpaApiObjP = &api;
    std::unique_ptr<orcObj_t> ctx(new orcObj_t());
    snprintf(ctx->optValue[OPT_VEXO_NODE], sizeof ctx->optValue[0], "%s", "TESTNODE");
    unsigned key[2];
    psvexoSetKey(key, ctx.get());
    std::string path = pwdir + "/VEXO.TESTNODE";
    vexoPswdBuffer pw;
    short rc = psvexoReadPswdFromFile(path.data(), pw.text, key);
    gDpaApiObjP = nullptr;
    api.Cleanup();
    return rc == 0 ? std::string(pw.text) : "<unreadable>";
  }
};

// A change as the superuser with the agent's password file: the server
// takes the new password (the next change logs on with it), the file holds
// it with mode 0640; expired passwords log on to be changed.
TEST_F(PasswordCommand, ChangesTheServerPasswordAndWritesTheFile) {
  Outcome r = dialogue({"oldpw", "newpw", "newpw"});
  EXPECT_EQ(exitOf(r), 0) << r.out;
  EXPECT_EQ(r.out, dialogueText() + shown({{260}}));
  EXPECT_EQ(filePassword(), "newpw");
  struct stat st;
  ASSERT_EQ(stat((pwdir + "/VEXO.TESTNODE").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_size, VEXO_PSWD_HEADER_LEN + 9);
  EXPECT_EQ(calls("dpaChangePW").size(), 1u);
  EXPECT_EQ(calls("dpaTerminate").size(), 1u);

  // The old password no longer logs on; the new one does, also when expired.
  adm("expire TESTNODE");
  r = dialogue({"newpw", "a-longer-password-of-three-blocks", "a-longer-password-of-three-blocks"});
  EXPECT_EQ(exitOf(r), 0) << r.out;
  EXPECT_EQ(r.out, dialogueText() + shown({{260}}));
  EXPECT_EQ(filePassword(), "a-longer-password-of-three-blocks");
  ASSERT_EQ(stat((pwdir + "/VEXO.TESTNODE").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, VEXO_PSWD_HEADER_LEN + 5 * 9);
}

// A refused log-on shows the API's text and logs it, returns its code and
// leaves the file alone; a refused change also ends the session.
TEST_F(PasswordCommand, RefusedLogOnOrChangeShowsTheApiText) {
  writeFile(pwdir + "/VEXO.TESTNODE", "old file");
  Outcome r = dialogue({"wrongpw", "newpw", "newpw"});
  EXPECT_EQ(exitOf(r), 137);
  std::string head = dialogueText();
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  std::string apiText = r.out.substr(head.size());
  EXPECT_NE(apiText.find("137"), std::string::npos) << apiText;
  EXPECT_TRUE(has(errorLog(), apiText.substr(0, apiText.size() - 2))) << readFile(errorLog());
  EXPECT_TRUE(calls("dpaChangePW").empty());
  EXPECT_TRUE(calls("dpaTerminate").empty());

  writeFile(clientOpt, "STOREDIR " + store + "\nJOURNAL " + journal +
                           "\nFAULT dpaChangePW 1 1 3009\n");
  r = dialogue({"oldpw", "newpw", "newpw"});
  EXPECT_EQ(exitOf(r), 3009 & 0xFF);
  apiText = r.out.substr(std::min(head.size(), r.out.size()));
  EXPECT_NE(apiText.find("3009"), std::string::npos) << r.out;
  EXPECT_EQ(calls("dpaTerminate").size(), 1u);
  EXPECT_EQ(readFile(pwdir + "/VEXO.TESTNODE"), "old file");
}

// A password file that cannot be written is found out before the server is
// asked: nothing changes anywhere, message 163, exit 163. /proc opens as a
// directory but takes no file, even from the superuser.
TEST_F(PasswordCommand, UnwritablePasswordFileLeavesTheServerAlone) {
  optFile = agentOptions("VEXO_NODE TESTNODE\nVEXO_PSWDPATH /proc\n");
  unsetenv("VEXO_OPTFILE");
  Outcome r = dialogue({"oldpw", "newpw", "newpw"});
  EXPECT_EQ(exitOf(r), 163);
  EXPECT_EQ(r.out, dialogueText() + shown({{163}}));
  EXPECT_TRUE(calls("dpaChangePW").empty());
  EXPECT_EQ(calls("dpaTerminate").size(), 1u);
}

// The new file waits beside the old one while the server changes: a file
// that cannot be put in place afterwards (here a directory holds its name)
// shows 160 and the run fails with 160, with no copy of the password left
// behind; a refused change removes it and keeps the old file. A temporary
// file an earlier run left is removed.
TEST_F(PasswordCommand, TheNewFileIsPutInPlaceOnlyAfterTheServerSaidYes) {
  auto names = [this] {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(pwdir)) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  };
  writeFile(pwdir + "/VEXO.TESTNODE", "old file");
  writeFile(pwdir + "/.VEXO.TESTNODE.x1Y2z3", "left by a killed run");
  writeFile(clientOpt, "STOREDIR " + store + "\nJOURNAL " + journal +
                           "\nFAULT dpaChangePW 1 1 3009\n");
  Outcome r = dialogue({"oldpw", "newpw", "newpw"});
  EXPECT_EQ(exitOf(r), 3009 & 0xFF) << r.out;
  EXPECT_EQ(readFile(pwdir + "/VEXO.TESTNODE"), "old file");
  EXPECT_EQ(names(), std::vector<std::string>{"VEXO.TESTNODE"});

  writeFile(clientOpt, "STOREDIR " + store + "\nJOURNAL " + journal + "\n");
  std::filesystem::remove(pwdir + "/VEXO.TESTNODE");
  std::filesystem::create_directories(pwdir + "/VEXO.TESTNODE/in-the-way");
  r = dialogue({"oldpw", "newpw", "newpw"});
  EXPECT_EQ(exitOf(r), 160);
  EXPECT_EQ(r.out, dialogueText() + shown({{160}}));
  EXPECT_EQ(calls("dpaChangePW").size(), 2u);
  EXPECT_EQ(names(), std::vector<std::string>{"VEXO.TESTNODE"});
}

// Who may run the command, and a password directory that cannot be opened:
// refused before any prompt. An ordinary user is the nobody account, through
// setpriv.
TEST_F(PasswordCommand, RefusedBeforeThePrompts) {
  std::string missing = dir + "/missing";
  bool canDrop = access("/usr/bin/setpriv", X_OK) == 0 && geteuid() == 0;
  // The ordinary user must reach the option files and the logs.
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  std::filesystem::permissions(logDir, std::filesystem::perms::all);
  const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  struct Case {
    const char* name;
    std::string options;
    bool asNobody;
    int exit;
    std::vector<Msg> msgs;
  } cases[] = {
      {"no node and no owner, as the superuser", "", false, 2621 & 0xFF,
       {{2588}, {131}, {2621}, {131}, {131}}},
      {"missing password directory", "VEXO_NODE TESTNODE\nVEXO_PSWDPATH " + missing + "\n", false,
       2521 & 0xFF, {{2588}, {131}, {2521, missing.c_str()}, {131}}},
      {"password file in use, an ordinary user", "VEXO_NODE TESTNODE\n", true, 2620 & 0xFF,
       {{2588}, {131}, {2620}, {131}, {131}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ordinary user's row comes last: skipping ends the test there.
    if (c.asNobody && !canDrop)
      GTEST_SKIP() << "cannot run as an ordinary user here (setpriv as root needed)";
    optFile = agentOptions(c.options);
    unsetenv("VEXO_OPTFILE");
    chmod(optFile.c_str(), 0644);
    Outcome r = dialogue({}, c.asNobody ? nobody : std::vector<std::string>{});
    EXPECT_EQ(exitOf(r), c.exit) << r.out;
    EXPECT_EQ(r.out, shown(c.msgs));
    EXPECT_TRUE(calls("dpaInitEx").empty());
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Without a node and an owner the storage API keeps the password itself: an
// ordinary user changes it, and neither the password directory is looked at
// nor a password file written.
TEST_F(PasswordCommand, ApiKeptPasswordIsChangedByAnOrdinaryUser) {
  if (access("/usr/bin/setpriv", X_OK) != 0 || geteuid() != 0)
    GTEST_SKIP() << "cannot run as an ordinary user here (setpriv as root needed)";
  writeFile(clientOpt, "STOREDIR " + store + "\nJOURNAL " + journal +
                           "\nNODENAME TESTNODE\nPASSWORDACCESS GENERATE\nPASSWORDDIR " + dir +
                           "/client\n");
  std::filesystem::create_directories(dir + "/client");
  std::string missing = dir + "/missing";
  optFile = agentOptions("VEXO_PSWDPATH " + missing + "\n");
  unsetenv("VEXO_OPTFILE");
  // The ordinary user must reach and write the store, the logs and the journal.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    std::filesystem::permissions(e.path(), std::filesystem::perms::all);
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  writeFile(journal, "");
  std::filesystem::permissions(journal, std::filesystem::perms::all);

  Outcome r = dialogue({"oldpw", "newpw", "newpw"},
                       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(exitOf(r), 0) << r.out;
  EXPECT_EQ(r.out, dialogueText() + shown({{260}}));
  EXPECT_EQ(calls("dpaChangePW").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(std::filesystem::exists(pwdir + "/VEXO.TESTNODE"));
}

// Interrupting the program at a prompt puts echo back and ends it by the
// interrupt; started with the interrupt ignored, the interrupted answer
// counts as empty.
TEST_F(PasswordCommand, InterruptRestoresEchoAndEndsTheRun) {
  auto child = start({}, true);
  std::string expected = shown({{2588}, {131}, {250}});
  ASSERT_TRUE(child->waitFor(expected)) << child->output();
  ASSERT_TRUE(child->waitEchoOff());
  child->send("old\x03");
  int st = child->finish();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  EXPECT_NE(child->output().find(expected + "<signal 2 echo 1>"), std::string::npos)
      << child->output();
  EXPECT_TRUE(calls("dpaInitEx").empty());

  child = start({"/bin/sh", "-c", "trap '' INT; exec \"$0\" \"$@\""});
  ASSERT_TRUE(child->waitFor(expected)) << child->output();
  ASSERT_TRUE(child->waitEchoOff());
  child->send("old\x03");
  st = child->finish();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 255) << st;
  EXPECT_NE(child->output().find(expected + shown({{258}})), std::string::npos)
      << child->output();
  EXPECT_TRUE(calls("dpaInitEx").empty());
}

}  // namespace
