// The error log: where its lines go (DPAI_LOG of the option file, the
// install directory, the current directory), the line layouts of both
// writers, cutting, the safe open (mode, links, FIFOs), serialisation of
// threads and processes, the writer that must not recurse when its own
// messages fail, the storage API's text for a code, and catalog naming.
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "oracle/common/test/agenttest.h"
#include "common/dpaapiobj.h"
#include "ut/trace.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexoopt.h"

using agenttest::AgentTest;
using agenttest::installLog;
using agenttest::ownLines;
using agenttest::readFile;
using agenttest::writeFile;

namespace {

const std::string installDir = VEXO_INSTALL_DIR;

class ErrorLog : public AgentTest {
 protected:
  std::string tid() const { return "TID<" + std::to_string(getpid()) + ">"; }

  size_t installLogged(const std::string& text) {
    size_t n = 0;
    for (const auto& line : ownLines(installLog()))
      if (line.find(text) != std::string::npos) n++;
    return n;
  }
};

TEST_F(ErrorLog, PathFollowsDpaiLogOfTheOptionFile) {
  const std::string logDir = dir + "/logs";
  ASSERT_EQ(mkdir(logDir.c_str(), 0700), 0);
  const std::pair<std::string, std::string> rows[] = {
      {"DPAI_LOG " + logDir + "\n", logDir + "/vexoerror.log"},
      {"DPAI_LOG " + logDir + "/\n", logDir + "/vexoerror.log"},
      {"DPAI_LOG /first\nDPAI_LOG \"" + logDir + "\"\n", logDir + "/vexoerror.log"},
      {"DPAI_LOG " + dir + "/missing\n", "vexoerror.log"},
      {"VEXO_NODE n\n", installDir + "/vexoerror.log"},
  };
  for (const auto& [content, expected] : rows) {
    optionFile(content);
    char path[VEXO_PATH_SIZE];
    EXPECT_EQ(getErrorLog(path), 0);
    EXPECT_EQ(std::string(path), expected) << content;
  }
}

// A log directory the process may not write: the current directory's log.
// Run in a child without privileges (as root, the child takes the user
// nobody, for whom the directory is read-only).
TEST_F(ErrorLog, ALogDirectoryThatIsNotWritableGivesTheCurrentDirectory) {
  const std::string logDir = dir + "/readonly";
  ASSERT_EQ(mkdir(logDir.c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  std::string opt = optionFile("DPAI_LOG " + logDir + "\n");
  ASSERT_EQ(chmod(opt.c_str(), 0644), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    char path[VEXO_PATH_SIZE];
    getErrorLog(path);
    _exit(strcmp(path, "vexoerror.log") == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ErrorLog, WithoutTheOptionFileLinesGoToTheInstallDirectoryAfter2615) {
  ASSERT_EQ(startMessages(), 0);
  setenv("VEXO_OPTFILE", (dir + "/gone.opt").c_str(), 1);
  std::string text = "agent line " + dir;
  vexoErrorMsg(text.data());
  std::vector<std::string> lines = ownLines(installLog());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find("  ==>  BKA2615E The option file " + dir + "/gone.opt"),
            std::string::npos);
  EXPECT_NE(lines.back().find(tid() + " ==> " + text), std::string::npos);
}

TEST_F(ErrorLog, LineLayoutsOfBothWriters) {
  optionFile("DPAI_LOG " + dir + "\n");
  const std::string log = dir + "/vexoerror.log";
  // Outside text is never a format; a text with its own line end shows an
  // empty line after it.
  char percent[] = "50%s done %d%n";
  vexoErrorMsg(percent);
  char ownEnd[] = "ends itself\n";
  vexoErrorMsg(ownEnd);
  std::string content = readFile(log);
  std::regex normal("[^\n]+ " + tid() + " ==> 50%s done %d%n\n[^\n]+ " + tid() +
                    " ==> ends itself\n\n");
  EXPECT_TRUE(std::regex_match(content, normal)) << content;
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The pre-catalog writer: two blanks on either side of the arrow.
  char oom[] = "BKA2522E There is not enough system memory to complete command.";
  size_t before = installLogged(oom);
  char when[VEXO_TIME_TEXT_SIZE];
  vexoGetCurTime(when);
  psNonNlsErrorMsg(oom);
  char whenAfter[VEXO_TIME_TEXT_SIZE];
  vexoGetCurTime(whenAfter);
  EXPECT_EQ(installLogged(oom), before + 1);
  const std::string last = ownLines(installLog()).back();
  std::regex pre("\\S+ +\\S+ " + tid() + "  ==>  BKA2522E There is not enough system memory to "
                 "complete command\\.");
  EXPECT_TRUE(std::regex_match(last, pre)) << last;
  // The line starts with the date text of the moment it was written.
  std::string date(when, strchr(when, ' ') - when);
  std::string dateAfter(whenAfter, strchr(whenAfter, ' ') - whenAfter);
  EXPECT_TRUE(last.compare(0, date.size(), date) == 0 ||
              last.compare(0, dateAfter.size(), dateAfter) == 0)
      << last << " / " << when;
}

TEST_F(ErrorLog, ATextTooLongForTheLineIsCutAndTheLineStillEnds) {
  optionFile("DPAI_LOG " + dir + "\n");
  std::string big(3000, 'x');
  vexoErrorMsg(big.data());
  char after[] = "next";
  vexoErrorMsg(after);
  std::string content = readFile(dir + "/vexoerror.log");
  size_t nl = content.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(nl + 1, (size_t)VEXO_ERRLINE_SIZE - 1);
  EXPECT_NE(content.find(" ==> next\n", nl), std::string::npos);
}

TEST_F(ErrorLog, LinksFifosAndDirectoriesAreNeverWritten) {
  optionFile("DPAI_LOG " + dir + "\n");
  const std::string log = dir + "/vexoerror.log";
  const std::string target = dir + "/target";
  writeFile(target, "");
  char text[] = "must not land";

  ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
  vexoErrorMsg(text);
  EXPECT_EQ(readFile(target), "");

  ASSERT_EQ(unlink(log.c_str()), 0);
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  vexoErrorMsg(text);   // returns: no reader is waited for

  ASSERT_EQ(unlink(log.c_str()), 0);
  ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
  vexoErrorMsg(text);
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // A log another user made beforehand in a directory anyone may write.
  if (geteuid() != 0) return;
  ASSERT_EQ(rmdir(log.c_str()), 0);
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  writeFile(log, "theirs\n");
  ASSERT_EQ(chown(log.c_str(), 65534, 65534), 0);
  vexoErrorMsg(text);
  EXPECT_EQ(readFile(log), "theirs\n");
}

// Counts the texts that appear in text.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// A log another user planted in a directory anyone may write is refused;
// the library says so once, in its trace (it writes nothing to a terminal),
// as soon as a trace can take the line. A utility's echo gets it instead.
TEST_F(ErrorLog, ARefusedLogIsSaidOnceWhereTheCallerSeesIt) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's file needs root";
  ASSERT_EQ(startMessages(), 0);
  const std::string logDir = dir + "/shared";
  ASSERT_EQ(mkdir(logDir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(logDir.c_str(), 0777), 0);
  const std::string log = logDir + "/vexoerror.log";
  writeFile(log, "theirs\n");
  ASSERT_EQ(chown(log.c_str(), 65534, 65534), 0);
  optionFile("DPAI_LOG " + logDir + "\n");
  char text[] = "an error line";
  const std::string said = "BKA2671E The error log " + log + " cannot be written (";
  // A utility (another process, whose refusal is not said yet): to its
  // echo, also once.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    static std::string echoed;
    vexoSetErrorLogEcho([](char* t) { echoed += std::string(t) + "|"; });
    vexoErrorMsg(text);
    vexoErrorMsg(text);
    vexoSetErrorLogEcho(nullptr);
    _exit(echoed.rfind(said, 0) == 0 && count(echoed, "|") == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the echo did not get the refusal exactly once";

  // The library.
  vexoErrorMsg(text);   // no trace yet: nowhere to say it

  const std::string trace = dir + "/agent.trc";
  ASSERT_EQ(new_TraceObject(ctUtlAppl, 0, nullptr), 0);
  ASSERT_EQ(trBegin(trace.c_str(), 0), 0);
  vexoErrorMsg(text);
  vexoErrorMsg(text);
  trClose(1);
  delete_TraceObject();
  EXPECT_EQ(count(readFile(trace), said), 1u) << readFile(trace);
  EXPECT_EQ(readFile(log), "theirs\n");
}

TEST_F(ErrorLog, ThreadsAndProcessesNeverLoseOrMixLines) {
  optionFile("DPAI_LOG " + dir + "\n");
  const int threads = 8, perWriter = 200;
  auto writer = [&](const std::string& name) {
    for (int i = 0; i < perWriter; i++) {
      std::string text = name + " " + std::to_string(i) + " " + std::string(300, 'p');
      vexoErrorMsg(text.data());
    }
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    writer("child");
    _exit(0);
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) pool.emplace_back(writer, "thread" + std::to_string(t));
  for (auto& t : pool) t.join();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::istringstream in(readFile(dir + "/vexoerror.log"));
  std::regex shape("[^\n]+ TID<[0-9]+> ==> (child|thread[0-7]) ([0-9]+) p{300}");
  std::map<std::string, int> next;
  int lines = 0;
  for (std::string line; std::getline(in, line); lines++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 120);
    // Each writer's lines arrive whole and in order.
    EXPECT_EQ(std::stoi(m[2]), next[m[1]]++);
  }
  EXPECT_EQ(lines, (threads + 1) * perWriter);
}

// When the message about a missing option file cannot be looked up, the
// message system reports that through the error-log writer again; the
// nested line goes to the pre-catalog writer instead of recursing.
TEST_F(ErrorLog, AFailingMessageLookupDoesNotRecurse) {
  ASSERT_EQ(startMessages(VX_NOOPT_CATALOG_DIR, vexoErrorMsg), 0);
  setenv("VEXO_OPTFILE", (dir + "/gone.opt").c_str(), 1);
  std::string text = "survives " + dir;
  vexoErrorMsg(text.data());
  EXPECT_EQ(installLogged(" ==> " + text), 1u);
  EXPECT_GE(installLogged("  ==>  BKC9999E"), 1u);
  // The message itself still reaches the log, in English.
  EXPECT_EQ(installLogged("  ==>  BKA2615E The option file " + dir + "/gone.opt could not be opened"),
            1u);
}

// The storage API's text for a code.
struct RCMsgCall {
  dpaRCMsgIn_t in;
  dpaRCMsgOut_t out;
  int calls = 0;
} lastRCMsg;

dsInt16_t fakeRCMsgEx(dpaRCMsgIn_t* in, dpaRCMsgOut_t* out) {
  lastRCMsg.in = *in;
  lastRCMsg.out = *out;
  lastRCMsg.calls++;
  std::string text = "DPT" + std::to_string((short)in->rc) + "E " + std::string(2000, 'm');
  strcpy(out->msg, text.c_str());
  return 0;
}

TEST_F(ErrorLog, ApiMessageTextOrAFallbackNamingTheCode) {
  char msg[VEXO_ERRTEXT_SIZE];
  ASSERT_EQ(gDpaApiObjP, nullptr);
  strcpy(msg, "stale");
  vexoGetApiMsg(3, 1, 2014, msg);
  EXPECT_NE(std::string(msg).find("2014"), std::string::npos) << msg;

  DDpaApiDL api;
  gDpaApiObjP = &api;
  // Not bound: the entry point writes nothing.
  strcpy(msg, "stale");
  vexoGetApiMsg(3, 1, 110, msg);
  EXPECT_NE(std::string(msg).find("110"), std::string::npos) << msg;
  EXPECT_EQ(std::string(msg).find("stale"), std::string::npos);

  // Bound: the API's text, cut to the buffer.
  DDpaApi::m_fndpaRCMsgExP = fakeRCMsgEx;
  vexoGetApiMsg(7, 1, -50, msg);
  EXPECT_EQ(lastRCMsg.calls, 1);
  EXPECT_EQ(lastRCMsg.in.stVersion, 1);
  EXPECT_EQ(lastRCMsg.in.handle, 7u);
  EXPECT_EQ((short)lastRCMsg.in.rc, -50);
  EXPECT_EQ(lastRCMsg.in.flag, 1);
  EXPECT_EQ(lastRCMsg.out.stVersion, 0);
  EXPECT_EQ(strlen(msg), (size_t)VEXO_ERRTEXT_SIZE - 1);
  EXPECT_EQ(std::string(msg).rfind("DPT-50E mmm", 0), 0u);
  DDpaApi::ClearPointers();
  gDpaApiObjP = nullptr;
}

TEST_F(ErrorLog, CatalogNameIgnoresTheLanguage) {
  for (const char* lang : {"", "AMENG", "DEUTSCH"}) {
    char name[64] = "x";
    psNlsGetReposName(name, lang);
    EXPECT_STREQ(name, "vexo.cat") << lang;
  }
}

}  // namespace
