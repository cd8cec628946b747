// Platform helpers: locations, directories, disk space, the file test, the
// screen size and the console reads, the latter in child processes on a
// pseudo-terminal (the interrupt they pass on would end the test program).
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "common/psunix.h"
#include "common/test/ptychild.h"
#include "vexo_build_config.h"
#include "thrd/vxthread.h"

namespace {

// Returns an empty string if no directory could be made; DirTest::SetUp() checks for that.
std::string makeTempDir() {
  char tmpl[] = "/tmp/vxpsunixXXXXXX";
  char* d = mkdtemp(tmpl);
  return d ? d : "";
}

// Returns void because ASSERT_EQ can only be used in a function without a result.
void removeTree(const std::string& dir) {
  std::string cmd = "rm -rf '" + dir + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
}

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined counts as no directory.
bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets or unsets one environment variable for the life of the object.
struct EnvVar {
  std::string name;
  EnvVar(const char* n, const char* value) : name(n) {
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  // Unsets the variable in either case; a value it had before the object existed is not put back.
  ~EnvVar() { unsetenv(name.c_str()); }
};

}  // namespace

TEST(ByteOrder, MostSignificantFirst) {
  unsigned char b[4] = {0, 0, 0, 0};
  // 2011 is 7 * 256 + 219, so the bytes are 0x07 and 0xDB whatever the byte order of the machine.
  psSetTwo(b, 2011);
  EXPECT_EQ(b[0], 0x07);
  EXPECT_EQ(b[1], 0xDB);
  EXPECT_EQ(psGetTwo(b), 2011);
  psSetFour(b, 0x01020304u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(psGetFour(b), 0x01020304u);
  // With the top bit set, a sign extension while the bytes are put together would show up here.
  psSetFour(b, 0xFFFFFFFEu);
  EXPECT_EQ(psGetFour(b), 0xFFFFFFFEu);
}

TEST(ThreadAttr, InitialisedJoinable) {
  pthread_attr_t attr;
  ThreadCreate tc;
  // The caller supplies the attribute object and destroys it afterwards; psThreadSetAttr() only
  // initialises it. A record without one, like none below, is refused with EINVAL.
  tc.attrP = &attr;
  ASSERT_EQ(psThreadSetAttr(&tc), 0);
  int state = -1;
  ASSERT_EQ(pthread_attr_getdetachstate(&attr, &state), 0);
  EXPECT_EQ(state, PTHREAD_CREATE_JOINABLE);
  pthread_attr_destroy(&attr);
  ThreadCreate none;
  EXPECT_EQ(psThreadSetAttr(&none), EINVAL);
  EXPECT_EQ(psThreadSetAttr(nullptr), EINVAL);
}

TEST(Locations, EnvironmentAndDefaults) {
  const std::string agent = VEXO_INSTALL_DIR;
  // The configured directory may or may not end in a slash. The agent's directory is expected
  // exactly as configured, while file names are built on the form with a slash.
  const std::string agentSlash = agent.back() == '/' ? agent : agent + "/";
  typedef int (*Fn)(char*, int);
  // The table covers four rules: a directory from the environment gains a final slash if it has
  // none, an empty DPAI_DIR counts as unset, a configuration path is taken as it stands, and the
  // agent's own locations ignore the variables.
  struct Case {
    Fn fn;
    const char* var;
    const char* value;
    std::string expect;
  } cases[] = {
      {psGetDEPOAPIDir, "DPAI_DIR", "/usr/api", "/usr/api/"},
      {psGetDEPOAPIDir, "DPAI_DIR", "/usr/api/", "/usr/api/"},
      {psGetDEPOAPIDir, "DPAI_DIR", nullptr, VEXO_API_DIR},
      {psGetDEPOAPIDir, "DPAI_DIR", "", VEXO_API_DIR},
      {psGetDEPOAPILog, "DPAI_LOG", "/var/log/api", "/var/log/api/"},
      {psGetDEPOAPILog, "DPAI_LOG", nullptr, agent},
      {psGetDEPOAPIConfig, "DPAI_CONFIG", "/etc/dpa.opt", "/etc/dpa.opt"},
      {psGetDEPOAPIConfig, "DPAI_CONFIG", nullptr, agentSlash + "dpa.opt"},
      {psGetAgentDir, "DPAI_DIR", "/elsewhere", agent},
      {psGetAgentLog, "DPAI_LOG", "/elsewhere", agent},
      {psGetAgentConfig, "DPAI_CONFIG", "/elsewhere/x.opt", agentSlash + "vexo.opt"},
  };
  for (const Case& c : cases) {
    EnvVar env(c.var, c.value);
    char buf[1024];
    EXPECT_EQ(c.fn(buf, sizeof buf), 0) << c.expect;
    EXPECT_EQ(std::string(buf), c.expect);
    // Exactly the text and its terminator fit; one byte less does not.
    int need = (int)c.expect.size() + 1;
    // For "/usr/api/" need is 9 + 1 = 10. A size of 10 succeeds, while 9 gives 1702 and leaves an
    // empty string rather than a cut path.
    char exact[1024];
    EXPECT_EQ(c.fn(exact, need), 0) << c.expect;
    EXPECT_EQ(std::string(exact), c.expect);
    EXPECT_EQ(c.fn(exact, need - 1), 1702) << c.expect;
    EXPECT_STREQ(exact, "");
  }
  EnvVar env("DPAI_DIR", "/usr/api");
  // "/usr/api" alone has 8 characters, so neither the added slash nor the terminator has room.
  char eight[8];
  EXPECT_EQ(psGetDEPOAPIDir(eight, sizeof eight), 1702);
}

class DirTest : public ::testing::Test {
protected:
  std::string top;
  void SetUp() override {
    top = makeTempDir();
    ASSERT_FALSE(top.empty());
  }
  void TearDown() override { removeTree(top); }
};

TEST_F(DirTest, CreatesEveryMissingDirectoryButTheLastPart) {
  // What follows the last slash is taken as a file name and not created. In "/d/e/" below that
  // part is empty, so e itself becomes a directory.
  std::string path = top + "/a/b/c.log";
  // Kept to show that the caller's path is unchanged after the call, even if it is split up along
  // the way.
  std::string copy = path;
  EXPECT_EQ(psCreateDirectory(path.c_str()), 0);
  EXPECT_EQ(path, copy);
  EXPECT_TRUE(isDir(top + "/a"));
  EXPECT_TRUE(isDir(top + "/a/b"));
  EXPECT_FALSE(isDir(top + "/a/b/c.log"));
  EXPECT_EQ(psCreateDirectory(path.c_str()), 0);  // all there already
  EXPECT_EQ(psCreateDirectory((top + "/d/e/").c_str()), 0);
  EXPECT_TRUE(isDir(top + "/d/e"));
}

TEST_F(DirTest, Refusals) {
  int fd = open((top + "/file").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  // A single overlong part. The other long case starts with a short, creatable "ok", and the final
  // check that "ok" is absent shows that the length is tested before the first directory is made.
  std::string longName = "/" + std::string(1030, 'x') + "/f";
  struct Case {
    std::string path;
    int rc;
  } cases[] = {
      {top + "/file/b/c.log", 403},   // a regular file in the way
      {top + "/file/c.log", 403},
      {"a/b", 424},
      {"", 424},
      {longName, 404},
      {top + "/ok/" + std::string(1100, 'y') + "/f", 404},
  };
  for (const Case& c : cases) EXPECT_EQ(psCreateDirectory(c.path.c_str()), c.rc) << c.path.substr(0, 60);
  EXPECT_EQ(psCreateDirectory(nullptr), 424);
  EXPECT_FALSE(isDir(top + "/ok"));  // a refused path creates nothing
}

TEST_F(DirTest, DiskSpaceAndFileTest) {
  unsigned long freeBytes = 1, total = 1;
  // x.dat does not exist; only the directory part has to. That is why "/missing/x.dat" fails with
  // 401 further down.
  EXPECT_EQ(psGetDiskSpaceInfo((top + "/x.dat").c_str(), freeBytes, total), 0);
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeBytes, total);
  unsigned long f2 = 0, t2 = 0;
  EXPECT_EQ(psGetDiskSize((top + "/x.dat").c_str(), t2), 0);
  EXPECT_EQ(t2, total);
  // Free space can change between two calls, so it is only checked to be above zero, whereas the
  // total must match exactly.
  EXPECT_EQ(psGetFreeDiskBytes((top + "/x.dat").c_str(), f2), 0);
  EXPECT_GT(f2, 0u);

  // Non-zero presets show that a failing call resets both results. "noslash" has no directory part
  // to examine, hence 419.
  freeBytes = total = 7;
  EXPECT_EQ(psGetDiskSpaceInfo("noslash", freeBytes, total), 419);
  EXPECT_EQ(freeBytes, 0u);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(psGetDiskSpaceInfo((top + "/missing/x.dat").c_str(), freeBytes, total), 401);

  int fd = open((top + "/reg").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  // A missing file is an ordinary answer, rc 0 and not a file. Only a path that cannot be examined
  // gives an error, and isFile is set to 0 then too.
  struct Case {
    std::string path;
    int rc, isFile;
  } cases[] = {
      {top + "/reg", 0, 1},
      {top, 0, 0},
      {top + "/missing", 0, 0},
      {top + "/reg/below", 419, 0},  // cannot be examined (not a directory on the way)
  };
  for (const Case& c : cases) {
    int isFile = 5;
    EXPECT_EQ(psIsAFile(c.path.c_str(), isFile), c.rc) << c.path;
    EXPECT_EQ(isFile, c.isFile) << c.path;
  }
}

// ---- child processes ----

namespace {

// Runs fn in a child with stdout on the given descriptor; returns what the
// child wrote to the pipe it gets as argument.
std::string inChildWithStdout(int stdoutFd, const std::function<void(int)>& fn) {
  int p[2];
  if (pipe(p) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    dup2(stdoutFd, STDOUT_FILENO);
    fn(p[1]);
    // _exit skips the exit handlers and stdio buffers copied from the test program, which would
    // otherwise run or be written a second time.
    _exit(0);
  }
  // The parent must drop its own write end, or the read loop would never see the end of the pipe.
  close(p[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
  close(p[0]);
  int st;
  // Waiting comes after reading: a child that fills the pipe would block for ever if the parent
  // waited for it first.
  waitpid(pid, &st, 0);
  return out;
}

// Reports through the pipe and not with printf, because standard output is the very thing being
// varied.
void reportSize(int fd) {
  unsigned rows = 0, cols = 0;
  psGetScreenSize(&rows, &cols);
  dprintf(fd, "%ux%u redirected=%d", rows, cols, psIsStdoutRedirected());
}

// Compares the flag words and control characters one by one, so padding or other fields of the
// structure cannot cause a difference.
bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The program's own interrupt handler: records whether echo was back on.
volatile sig_atomic_t handlerRuns = 0, echoInHandler = -1;
// Reads the terminal state at the moment the interrupt arrives. An echoInHandler of 1 means the
// settings were restored before the signal was passed on; -1 means the handler did not run.
void ownHandler(int) {
  struct termios t;
  echoInHandler = (tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO)) ? 1 : 0;
  handlerRuns = handlerRuns + 1;
}
void installOwnHandler() {
  struct sigaction sa;
  // The flags stay zero, so SA_RESTART is not set and a blocking read is broken off by the signal
  // instead of being resumed.
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = ownHandler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

// Child side of a console test: installs the handler, notes the settings,
// says READY, runs the read and reports.
void consoleChild(const std::function<std::string()> &read) {
  // The handler has to be in place before READY goes out, since the test may send its interrupt as
  // soon as it sees the echo go off.
  installOwnHandler();
  struct termios before, after;
  tcgetattr(STDIN_FILENO, &before);
  printf("READY\n");
  // Pushes READY out before the read blocks; the test waits for it before typing.
  fflush(stdout);
  std::string res = read();
  tcgetattr(STDIN_FILENO, &after);
  printf("\nRESULT %s same=%d handler=%d echoInHandler=%d END\n", res.c_str(),
         sameSettings(before, after) ? 1 : 0, (int)handlerRuns, (int)echoInHandler);
}

std::string passwordRead(unsigned size, int upper) {
  char buf[64];
  // Filled with Z so that "cleared" is reported only if the read zeroed all size bytes, not just
  // the first. The size must not exceed the 64 bytes of buf.
  memset(buf, 'Z', sizeof buf);
  int n = readPassword(buf, size, upper);
  bool cleared = true;
  for (unsigned i = 0; i < size; i++) cleared = cleared && buf[i] == '\0';
  std::string r = "rc=" + std::to_string(n) + " text=[" + std::string(n >= 0 ? buf : "") + "]";
  r += cleared ? " cleared" : "";
  return r;
}

}  // namespace

TEST(Screen, SizeAndRedirection) {
  // O_TMPFILE gives a regular file without a name, which disappears when it is closed.
  int fd = open("/tmp", O_TMPFILE | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(inChildWithStdout(fd, reportSize), "23x1024 redirected=1");
  close(fd);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(inChildWithStdout(p[1], reportSize), "23x1024 redirected=1");
  close(p[0]);
  close(p[1]);
  // The null device is expected not to count as a redirection, unlike the file and the pipe above,
  // and so gets a different default width.
  int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  EXPECT_EQ(inChildWithStdout(null, reportSize), "23x79 redirected=0");  // no window size
  close(null);

  PtyChild child(40, 120, [] {
    unsigned rows = 0, cols = 0;
    psGetScreenSize(&rows, &cols);
    printf("SIZE %ux%u redirected=%d\n", rows, cols, psIsStdoutRedirected());
    psGetScreenSize(nullptr, &cols);  // nothing happens
  });
  ASSERT_TRUE(child.started());
  child.finish();
  // For a terminal of 40 by 120 the result is one less each way, 39 by 119.
  EXPECT_NE(child.output().find("SIZE 39x119 redirected=0"), std::string::npos) << child.output();
}

TEST(Screen, ClearRunsTheTerminalsClearSequence) {
  PtyChild child(24, 80, [] {
    // Fixes the terminal type in the child, so the expected sequence does not depend on where the
    // tests run.
    setenv("TERM", "xterm", 1);
    printf("BEFORE\n");
    psClearScrn();
    printf("AFTER\n");
  });
  ASSERT_TRUE(child.started());
  child.finish();
  const std::string& out = child.output();
  size_t clear = out.find("\033[2J");
  ASSERT_NE(clear, std::string::npos) << out;
  EXPECT_LT(out.find("BEFORE"), clear);  // standard output flushed first
  EXPECT_GT(out.find("AFTER"), clear);
}

TEST(Console, PasswordIsNotEchoedAndSettingsComeBack) {
  PtyChild child(24, 80, [] {
    consoleChild([] {
      std::string a = passwordRead(4, 0);  // "abcdefg": kept "abc", rest of the line dropped
      std::string b = passwordRead(16, 0);
      std::string c = passwordRead(16, 1);
      return a + " | " + b + " | " + c;
    });
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitFor("READY"));
  // Characters typed before the echo is off would be shown by the terminal itself and spoil the
  // checks below.
  ASSERT_TRUE(child.waitEchoOff());
  // All three lines are sent at once. The second and third reads can only succeed if changing and
  // restoring the settings between reads does not discard input already waiting.
  child.send("abcdefg\nsecret\nMixed-case9\n");
  child.finish();
  const std::string& out = child.output();
  // The RESULT line repeats the passwords on purpose, so the search for echoed text stops before
  // it.
  const std::string shown = out.substr(0, out.find("RESULT"));  // what the terminal showed
  EXPECT_EQ(shown.find("abc"), std::string::npos) << out;
  EXPECT_EQ(shown.find("secret"), std::string::npos) << out;
  EXPECT_EQ(shown.find("Mixed"), std::string::npos) << out;
  // Each rc is the number of characters kept. A size of 4 leaves room for 3 and the terminator,
  // and upper-casing leaves the hyphen and the digit as they are.
  EXPECT_NE(out.find("RESULT rc=3 text=[abc] | rc=6 text=[secret] | rc=11 text=[MIXED-CASE9] same=1 handler=0"),
            std::string::npos)
      << out;
}

TEST(Console, InterruptedPasswordReadIsEmptyAndInterruptComesAfterRestore) {
  PtyChild child(24, 80, [] { consoleChild([] { return passwordRead(16, 0); }); });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitFor("READY"));
  ASSERT_TRUE(child.waitEchoOff());
  child.send("hun");
  // This is Ctrl-C, sent after part of a password. The read must give 0 and a fully zeroed buffer,
  // and the program's own handler must run once with the echo back on.
  child.send("\003");
  child.finish();
  const std::string& out = child.output();
  EXPECT_EQ(out.find("hun"), std::string::npos) << out;
  EXPECT_NE(out.find("RESULT rc=0 text=[] cleared same=1 handler=1 echoInHandler=1"), std::string::npos)
      << out;
}

TEST(Console, WaitForEnterKey) {
  // Enter and the interrupt both give rc 0; only the handler count tells them apart.
  struct Case {
    std::string input;
    int handler;
  } cases[] = {{"typed words\n", 0}, {"typed\003", 1}};
  for (const Case& c : cases) {
    PtyChild child(24, 80, [] { consoleChild([] { return "rc=" + std::to_string(psWaitForEnterKey()); }); });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitFor("READY"));
    ASSERT_TRUE(child.waitEchoOff());
    child.send(c.input);
    child.finish();
    const std::string& out = child.output();
    EXPECT_EQ(out.find("typed"), std::string::npos) << out;
    std::string expect = "RESULT rc=0 same=1 handler=" + std::to_string(c.handler);
    // Without an interrupt echoInHandler keeps its start value of -1, so it is only compared when
    // the handler ran.
    if (c.handler) expect += " echoInHandler=1";
    EXPECT_NE(out.find(expect), std::string::npos) << out;
  }
}

TEST(Console, WaitForSpecifiedKeys) {
  PtyChild child(24, 80, [] {
    consoleChild([] {
      // From "abyq" the keys a and b are passed over and y is returned, because it is typed before
      // q; the order within "qy" does not matter. An empty set of keys gives 0.
      std::string r(1, psWaitForSpecifedKeys("qy"));
      return "key=" + r + " empty=" + std::to_string((int)psWaitForSpecifedKeys(""));
    });
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitFor("READY"));
  ASSERT_TRUE(child.waitEchoOff());
  child.send("abyq\n");
  child.finish();
  EXPECT_NE(child.output().find("RESULT key=y empty=0 same=1"), std::string::npos) << child.output();
}

TEST(Console, NoTerminal) {
  int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  std::string out = inChildWithStdout(null, [](int fd) {
    // A forked child is not a process group leader, so setsid succeeds and detaches it from the
    // terminal.
    setsid();  // no controlling terminal any more
    char buf[8] = "xyz";
    // Kept as a statement of its own, because the arguments of dprintf are evaluated in no fixed
    // order and buf must be settled first. The preset "xyz" shows that a failed read empties the
    // buffer.
    int rc = readPassword(buf, sizeof buf, 0);
    dprintf(fd, "pw=%d buf=[%s] enter=%d keys=%d", rc, buf, psWaitForEnterKey(),
            (int)psWaitForSpecifedKeys("y"));
  });
  close(null);
  EXPECT_EQ(out, "pw=-1 buf=[] enter=419 keys=0");
}
