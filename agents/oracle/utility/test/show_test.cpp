// The report commands of agentcfg against the storage stand-in, in process:
// what each prints on standard output, its code, the -OUTfile copy of the
// environment report, and that each ends its session. The fixed-width
// pieces (communication method, option-file path, the session-information
// lines) are checked from seeded values. agentcfg itself runs once per
// command, to show the words reach these functions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "oracle/common/test/depotsession.h"
#include "oracle/unx/psvexo.h"
#include "oracle/utility/test/utiltest.h"
#include "oracle/common/vexoerr.h"
#include "oracle/unx/vexopswd.h"
#include "oracle/utility/vexoshow.h"
#include "oracle/utility/vexoutil.h"

namespace {

using agenttest::readFile;
using agenttest::writeFile;

// A catalog message with its inserts, as the running message system has it.
template <typename... A>
std::string msg(int num, A... inserts) {
  char* t = nullptr;
  nlsprintf(t, num, inserts...);
  std::string out = t != nullptr ? t : "<none>";
  free(t);
  return out;
}

class Show : public agenttest::DepotSession {
 protected:
  vexoOptionsInfo_t opts;

  std::string extraOptions() override { return "VEXO_PSWDPATH " + dir + "/pw\n"; }

  // The utilities' message output: standard output.
  static void toStdout(char* text) { fputs(text, stdout); }

  void SetUp() override {
    DepotSession::SetUp();
    stopMessages();
    ASSERT_EQ(startMessages(VEXO_INSTALL_DIR, toStdout), 0);
    api->ddpaTerminate(DpaApiStatusObjP, ctx.dpaHandle);
    ctx.dpaHandle = 0;
    passwordFile("secret1");
    ASSERT_EQ(adm("clear-faults"), 0);
    memset(&opts, 0, sizeof opts);
    setenv("VEXO_OPTFILE", (dir + "/vexo.opt").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEXO_OPTFILE");
    DepotSession::TearDown();
  }

  void passwordFile(const char* pw) {
    char buf[VEXO_PSWD_SIZE] = {};
    snprintf(buf, sizeof buf, "%s", pw);
    ASSERT_EQ(psvexoUpdatePswd(buf, &ctx), 0);
  }

  // Runs a command with standard output going to a file; rc receives its
  // code. Returns what it printed.
  std::string capture(const std::function<short()>& command, short* rc) {
    std::string path = dir + "/stdout";
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    *rc = command();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return readFile(path);
  }

  // The environment report the stand-in's answers give (without the log-on
  // text that follows it after a failed log-on).
  std::string envReport(bool session) {
    vexoVersion_t v;
    vexoQueryVersion(&v);
    optStruct o;
    memset(&o, 0, sizeof o);
    EXPECT_EQ(api->ddpaQueryCliOptions(DpaApiStatusObjP, &o), 0);
    std::string nl = msg(131);
    std::string r = nl + msg(2565) + nl + msg(2566, (int)v.version) + nl +
                    msg(2567, (int)v.release) + nl + msg(2568, (int)v.level) + nl +
                    msg(2569, (int)v.sublevel) + nl + msg(2570, v.text) + nl + nl;
    r += msg(2545) + nl + msg(2546, o.serverName) + nl + msg(2548, o.serverAddress) + nl;
    if (session) r += msg(2547, "Linux/x86_64") + nl + msg(2549, 1500) + nl;
    r += msg(2550, "TCP/IP") + nl + nl;
    r += msg(2551) + nl + msg(2552, "") + nl + msg(2553, "NODE1") + nl;
    if (session) r += msg(2554, "VEX Oracle SUN") + nl;
    r += msg(2555, o.dpaiDir) + nl + msg(2556, o.dpaiConfig) + nl +
         msg(2557, (dir + "/vexo.opt").c_str()) + nl;
    r += msg(2558, (dir + "/pw").c_str()) + nl;
    r += msg(2559, "FALSE") + nl + nl + nl;
    return r;
  }

  // The API's text for rc, as the commands print it (message 2).
  std::string apiText(short rc) {
    char text[VEXO_ERRTEXT_SIZE];
    vexoGetApiMsg(0, 1, rc, text);
    return msg(2, text);
  }
};

// SHOWENVironment with and without a session, with no -OUTfile, a
// writable one and one in a missing directory: the session-only lines, the
// log-on text after a failed log-on, the copy without that text (appended
// by every run), and code 6 with only the reason shown.
TEST_F(Show, EnvironmentReportWithAndWithoutSessionAndOutFile) {
  struct Case {
    bool logonWorks;
    const char* outFile;  // relative to the test directory; "" none
  } cases[] = {
      {true, ""}, {true, "report"}, {true, "missing/report"},
      {false, ""}, {false, "report"}, {false, "missing/report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.logonWorks ? "session " : "no session ") + c.outFile);
    passwordFile(c.logonWorks ? "secret1" : "wrong");
    std::string out = dir + "/" + c.outFile;
    if (c.outFile[0] != '\0') std::filesystem::remove(out);
    snprintf(opts.outFile, sizeof opts.outFile, "%s", c.outFile[0] ? out.c_str() : "");
    size_t ended = calls("dpaTerminate").size();
    bool missing = std::string(c.outFile).find("missing") != std::string::npos;

    short rc = -1;
    std::string shown = capture([&] { return vexoShowEnv(&ctx, opts); }, &rc);
    if (missing) {
      EXPECT_EQ(rc, 6);
      EXPECT_EQ(shown, msg(131) + msg(2641, out.c_str(), strerror(ENOENT)) + msg(131));
      EXPECT_FALSE(std::filesystem::exists(out));
    } else {
      EXPECT_EQ(rc, 0);
      std::string report = envReport(c.logonWorks);
      std::string tail = c.logonWorks ? "" : apiText(DPA_RC_AUTH_FAILURE) + msg(131);
      EXPECT_EQ(shown, report + tail);
      if (c.outFile[0] != '\0') {
        EXPECT_EQ(readFile(out), report);
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        capture([&] { return vexoShowEnv(&ctx, opts); }, &rc);
        EXPECT_EQ(readFile(out), report + report);
      }
    }
    EXPECT_EQ(ctx.dpaHandle, 0u);
    if (c.logonWorks) {
      EXPECT_GT(calls("dpaTerminate").size(), ended);
    }
  }
}

// The -OUTfile copy is never written through a link, nor into anything but
// a regular file; the refusal is shown with its reason, which the error log
// holds as well, and nothing else is printed.
TEST_F(Show, OutFileRefusesLinksAndNonRegularFiles) {
  std::string target = dir + "/target";
  writeFile(target, "kept\n");
  std::string link = dir + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path, why;
  } cases[] = {{link, msg(2642)}, {fifo, msg(2643)}, {dir, strerror(EISDIR)}};
  std::string log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    snprintf(opts.outFile, sizeof opts.outFile, "%s", c.path.c_str());
    short rc = -1;
    std::string refusal = msg(2641, c.path.c_str(), c.why.c_str());
    EXPECT_EQ(capture([&] { return vexoShowEnv(&ctx, opts); }, &rc), msg(131) + refusal + msg(131));
    EXPECT_EQ(rc, 6);
    log = readFile(dir + "/vexoerror.log");
    EXPECT_NE(log.find(refusal), std::string::npos) << log;
  }
  EXPECT_EQ(readFile(target), "kept\n");
}

// A failing query after a good log-on returns its code with nothing shown,
// and the session is ended all the same.
TEST_F(Show, EnvironmentQueryFailureReturnsItsCode) {
  ASSERT_EQ(adm("fault dpaQuerySessInfo 2 1 3009"), 0);
  short rc = -1;
  EXPECT_EQ(capture([&] { return vexoShowEnv(&ctx, opts); }, &rc), "");
  EXPECT_EQ(rc, 3009);
  EXPECT_EQ(ctx.dpaHandle, 0u);
  EXPECT_EQ(calls("dpaTerminate").size(), calls("dpaInitEx").size());
}

// The option-file path shown: matching quotes removed, one quote character
// kept, a file that cannot be read shown as empty; without VEXO_OPTFILE the
// default file when it can be read.
TEST_F(Show, OptionFilePathShown) {
  std::string file = dir + "/vexo.opt";
  std::string quote = dir + "/'";
  writeFile(quote, "");
  char defaultPath[VEXO_PATH_SIZE] = {};
  psvexoGetDefaultOptfile(defaultPath);
  std::string defaultShown = access(defaultPath, R_OK) == 0 ? defaultPath : "";
  struct Case {
    const char* env;  // nullptr: unset
    std::string shown;
  } cases[] = {
      {nullptr, defaultShown},
      {"FILE", file},
      {"'FILE'", file},
      {"\"FILE\"", file},
      {"'FILE\"", ""},
      {"QUOTE", quote},
      {"DIR/none.opt", ""},
      {"DIR", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env != nullptr ? c.env : "<unset>");
    if (c.env == nullptr) {
      unsetenv("VEXO_OPTFILE");
    } else {
      std::string v = c.env;
      auto put = [&](const std::string& key, const std::string& value) {
        size_t p = v.find(key);
        if (p != std::string::npos) v.replace(p, key.size(), value);
      };
      put("FILE", file);
      put("QUOTE", quote);
      put("DIR", dir);
      setenv("VEXO_OPTFILE", v.c_str(), 1);
    }
    char shown[VEXO_PATH_SIZE];
    vexoShownOptFile(shown, sizeof shown);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(ShowPieces, CommunicationMethodText) {
  struct Case {
    int method;
    const char* text;
  } cases[] = {{1, "TCP/IP"}, {2, "NAMEDPIPE"}, {3, "SHARED MEMORY"}, {4, ""}, {0, ""}, {-1, ""}};
  for (const Case& c : cases) EXPECT_STREQ(vexoCommMethodText(c.method), c.text) << c.method;
}

// All 25 lines from a seeded record: dates without leading zeros, a
// transaction limit above 2^31 as a positive number, control characters
// from the server shown as "?".
TEST(ShowPieces, SessionInformationLines) {
  ApiSessInfo i;
  memset(&i, 0, sizeof i);
  snprintf(i.serverHost, sizeof i.serverHost, "depot.example");
  i.serverPort = 1500;
  i.serverDate = {2011, 3, 2, 9, 5, 7};
  snprintf(i.serverType, sizeof i.serverType, "Linux\x1b[2J");
  i.serverVer = 8;
  i.serverRel = 1;
  i.serverLev = 12;
  i.serverSubLev = 300;
  snprintf(i.nodeType, sizeof i.nodeType, "VEX Oracle SUN");
  i.fsdelim = '/';
  i.hldelim = '\a';
  i.compression = 1;
  i.archDel = 1;
  i.backDel = 0;
  i.maxBytesPerTxn = 3000000000u;
  i.maxObjPerTxn = 256;
  snprintf(i.id, sizeof i.id, "NODE1");
  snprintf(i.owner, sizeof i.owner, "oracle");
  snprintf(i.confFile, sizeof i.confFile, "/etc/dpt 100%%.opt");
  i.opNoTrace = 1;
  snprintf(i.domainName, sizeof i.domainName, "STANDARD");
  snprintf(i.policySetName, sizeof i.policySetName, "ACTIVE");
  i.polActDate = {2026, 12, 31, 23, 59, 0};
  snprintf(i.dfltMCName, sizeof i.dfltMCName, "DEFAULT");
  i.gpBackRetn = 30;
  i.gpArchRetn = 365;
  snprintf(i.depoServerName, sizeof i.depoServerName, "DEPOT1\r");
  i.archiveRetentionProtection = 1;

  vexoScrubSessInfo(&i);
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  ASSERT_NE(f, nullptr);
  vexoPrintSessInfo(f, i);
  fclose(f);
  std::string out(text, size);
  free(text);
  EXPECT_EQ(out,
            "   Network Server Host Name:        depot.example\n"
            "   Server Port:                     1500\n"
            "   Server Date:                     3/2/2011 9:5:7\n"
            "   Server OS Type:                  Linux?[2J\n"
            "   Server Version:                  8.1.12.300\n"
            "   Client Node Type:                VEX Oracle SUN\n"
            "   File Space Delimeter:            /\n"
            "   High Level Delimeter:            ?\n"
            "   Compression:                     1\n"
            "   Archive Delete Permissions:      1\n"
            "   Backup Delete Permissions:       0\n"
            "   Max Bytes Per Txn:               3000000000\n"
            "   Max Objects Per Txn:             256\n"
            "   Sign-in Node Name:               NODE1\n"
            "   Sign-in Owner Name:              oracle\n"
            "   Config File Name:                /etc/dpt 100%.opt\n"
            "   Option: No Trace:                1\n"
            "   Domain Name:                     STANDARD\n"
            "   Policy Set Name:                 ACTIVE\n"
            "   Policy Set Activation Date:      12/31/2026 23:59:0\n"
            "   Default Managment Class:         DEFAULT\n"
            "   Grace Period Backup Retention:   30\n"
            "   Grace Period Archive Retention:  365\n"
            "   DPT Server Name:                 DEPOT1?\n"
            "   Archive Retention Protection:    1\n");
}

// SHOWSESSINFO: a line end and the 25 lines; a failed log-on or query
// shows the API's text and returns its code; the session is always ended.
TEST_F(Show, SessionInformation) {
  short rc = -1;
  std::string out = capture([&] { return vexoShowSessInfo(&ctx, opts); }, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out.rfind("\n   Network Server Host Name:        127.0.0.1\n", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 26);
  EXPECT_NE(out.find("   Sign-in Node Name:               NODE1\n"), std::string::npos);
  EXPECT_EQ(ctx.dpaHandle, 0u);

  ASSERT_EQ(adm("clear-faults"), 0);
  ASSERT_EQ(adm("fault dpaQuerySessInfo 2 1 3009"), 0);
  out = capture([&] { return vexoShowSessInfo(&ctx, opts); }, &rc);
  EXPECT_EQ(rc, 3009);
  EXPECT_EQ(out, msg(131) + apiText(3009));
  EXPECT_EQ(ctx.dpaHandle, 0u);

  passwordFile("wrong");
  out = capture([&] { return vexoShowSessInfo(&ctx, opts); }, &rc);
  EXPECT_EQ(rc, DPA_RC_AUTH_FAILURE);
  EXPECT_EQ(out, msg(131) + apiText(DPA_RC_AUTH_FAILURE));
  EXPECT_EQ(calls("dpaTerminate").size(), calls("dpaInitEx").size() - 1);
}

// SHOWVERsions: the agent, API and server blocks; a failing
// session-information query still shows the server block, as 0.0.0.0, and
// its code is the result; a failed log-on stops after the agent block.
TEST_F(Show, Versions) {
  vexoVersion_t v;
  vexoQueryVersion(&v);
  std::string nl = msg(131);
  auto block = [&](int title, int a, int b, int c, int d) {
    return nl + msg(title) + nl + msg(2566, a) + nl + msg(2567, b) + nl + msg(2568, c) + nl +
           msg(2569, d) + nl;
  };
  std::string agent = block(2565, v.version, v.release, v.level, v.sublevel);
  std::string apiBlock = block(2574, 5, 5, 0, 0);

  short rc = -1;
  std::string out = capture([&] { return vexoShowVersions(&ctx, opts); }, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, agent + apiBlock + block(2545, 5, 5, 0, 0));

  ASSERT_EQ(adm("clear-faults"), 0);
  ASSERT_EQ(adm("fault dpaQuerySessInfo 2 1 3009"), 0);
  out = capture([&] { return vexoShowVersions(&ctx, opts); }, &rc);
  EXPECT_EQ(rc, 3009);
  EXPECT_EQ(out, agent + apiBlock + nl + apiText(3009) + block(2545, 0, 0, 0, 0));
  EXPECT_EQ(ctx.dpaHandle, 0u);

  passwordFile("wrong");
  out = capture([&] { return vexoShowVersions(&ctx, opts); }, &rc);
  EXPECT_EQ(rc, DPA_RC_AUTH_FAILURE);
  EXPECT_EQ(out, agent + nl + apiText(DPA_RC_AUTH_FAILURE));
  EXPECT_EQ(calls("dpaTerminate").size(), calls("dpaInitEx").size() - 1);
}

// SHOWCLIOPtions and SHOWSESSOPtions: the title and nine option lines; a
// value holding "%" is shown as it is; a failed session log-on shows the
// API's text.
TEST_F(Show, ClientAndSessionOptions) {
  writeFile(dptOpt, readFile(dptOpt) + "SERVERNAME DEPOT%s%n\nCOMMMETHOD SHAREDMEM\n");
  // The client options come from the API's set-up, before the file
  // changed; the session reads the file again.
  auto lines = [&](const char* title, const std::string& server, int comm) {
    optStruct o;
    memset(&o, 0, sizeof o);
    EXPECT_EQ(api->ddpaQueryCliOptions(DpaApiStatusObjP, &o), 0);
    return std::string(title) + "\n   dpaiDir        = " + o.dpaiDir +
           "\n   dpaiConfig     = " + o.dpaiConfig + "\n   serverName     = " + server +
           "\n   commMethod     = " + std::to_string(comm) + "\n   serverAddress  = " +
           o.serverAddress + "\n   nodeName       = NODE1" + "\n   compression    = 0" +
           "\n   compressalways = 0\n   passwordAccess = " + std::to_string(o.passwordAccess) +
           "\n";
  };
  short rc = -1;
  std::string out = capture([&] { return vexoShowCliOpts(&ctx, opts); }, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, lines("DPT CLIENT OPTIONS:", "DEPOT1", 1));

  out = capture([&] { return vexoShowSessOpts(&ctx, opts); }, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, lines("DPT SESSION OPTIONS:", "DEPOT%s%n", 3));
  EXPECT_EQ(ctx.dpaHandle, 0u);

  passwordFile("wrong");
  out = capture([&] { return vexoShowSessOpts(&ctx, opts); }, &rc);
  EXPECT_EQ(rc, DPA_RC_AUTH_FAILURE);
  EXPECT_EQ(out, apiText(DPA_RC_AUTH_FAILURE) + msg(131));
}

}  // namespace
