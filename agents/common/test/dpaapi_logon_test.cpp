// Log-on of the API object against an in-process server: the password logic
// (prompt and generate, the callback, the one retry), the as-node option, the
// password change, the four forms, what a failed log-on leaves behind, and
// that no password reaches the trace.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "common/dpaapiobj.h"
#include "common/test/tracefile.h"

namespace {

struct InitCall {
  std::string node, owner, password, options, configFile, appType;
  bool nodeNull;
  uint16_t inVersion, apiVersion, apiRelease;
};

// What the fake server answers and what it saw.
struct LogonServer {
  int passwordAccess = DPA_PASSWD_PROMPT;
  std::vector<short> initCodes;   // per call; past the end: 0
  std::vector<InitCall> inits;
  std::vector<unsigned> terminated;
  short changeCode = 0;
  std::vector<std::string> changes;   // "old>new"
  short sessCode = 0;
  int sessCalls = 0;
  // The callback's script: what it writes and answers, and what it was asked.
  std::string cbAnswer;
  int cbResult = 0;
  std::vector<short> cbReasons;
  std::vector<std::string> cbStored;
};
LogonServer* srv = nullptr;

std::string textOf(const char* p) { return p ? p : "<null>"; }

extern "C" {
dsInt16_t fakeQueryCliOptions(optStruct* o) {
  o->passwordAccess = srv->passwordAccess;
  return 0;
}
dsInt16_t fakeInitEx(dsUint32_t* handle, dpaInitExIn_t* in, dpaInitExOut_t*) {
  size_t n = srv->inits.size();
  srv->inits.push_back({textOf(in->node), textOf(in->owner), textOf(in->password),
                        textOf(in->options), textOf(in->configFile), textOf(in->applicationType),
                        in->node == nullptr, in->stVersion, in->apiVersionExP->version,
                        in->apiVersionExP->release});
  *handle = (dsUint32_t)(100 + n);   // the API hands out a handle even on failure
  return n < srv->initCodes.size() ? srv->initCodes[n] : 0;
}
dsInt16_t fakeTerminate(dsUint32_t handle) {
  srv->terminated.push_back(handle);
  return 0;
}
dsInt16_t fakeChangePW(dsUint32_t, char* oldPw, char* newPw) {
  srv->changes.push_back(textOf(oldPw) + ">" + textOf(newPw));
  return srv->changeCode;
}
dsInt16_t fakeQuerySessInfo(dsUint32_t, ApiSessInfo* info) {
  srv->sessCalls++;
  snprintf(info->serverHost, sizeof info->serverHost, "%s", "depot1");
  return srv->sessCode;
}
dsInt16_t fakeRCMsg(dsUint32_t, dsInt16_t rc, char* msg) {
  snprintf(msg, 64, "ANS%04d text of %d", rc, rc);
  return 0;
}
}

int scriptedCallback(short rc, int, char*, char*, char* newPassword, unsigned size,
                     char* stored) {
  srv->cbReasons.push_back(rc);
  srv->cbStored.push_back(textOf(stored));
  snprintf(newPassword, size, "%s", srv->cbAnswer.c_str());
  return srv->cbResult;
}

// A callback that fills the whole buffer without a terminator.
int floodingCallback(short, int, char*, char*, char* newPassword, unsigned size, char*) {
  memset(newPassword, 'z', size);
  return 0;
}

class Logon : public AgentTraceFile {
protected:
  LogonServer server;
  DBaseApiStatus status;
  DDpaApiDL* api = nullptr;
  unsigned handle = 77;

  void SetUp() override {
    AgentTraceFile::SetUp();
    srv = &server;
    DDpaApi::m_fndpaQueryCliOptionsP = fakeQueryCliOptions;
    DDpaApi::m_fndpaInitExP = fakeInitEx;
    DDpaApi::m_fndpaTerminateP = fakeTerminate;
    DDpaApi::m_fndpaChangePWP = fakeChangePW;
    DDpaApi::m_fndpaQuerySessInfoP = fakeQuerySessInfo;
    DDpaApi::m_fndpaRCMsgP = fakeRCMsg;
    api = new DDpaApiDL("OLDNODE", "oldpw", "/old.opt", scriptedCallback);
  }
  void TearDown() override {
    delete api;
    DDpaApi::ClearPointers();
    srv = nullptr;
    AgentTraceFile::TearDown();
  }
  short full(const char* node, const char* pw, const char* newPw = nullptr,
             dpaPWCallback_t cb = scriptedCallback, const char* asNode = nullptr,
             ApiSessInfo* info = nullptr) {
    std::string n = node ? node : "", p = pw ? pw : "", np = newPw ? newPw : "";
    std::string a = asNode ? asNode : "";
    char opt[] = "/new.opt";
    char owner[] = "ownerX";
    return api->Logon(&status, info, &handle, node ? n.data() : nullptr,
                      asNode ? a.data() : nullptr, owner, pw ? p.data() : nullptr,
                      newPw ? np.data() : nullptr, opt, cb);
  }
  // The stored password, as the short form hands it to the server.
  std::string storedPassword() {
    LogonServer saved = server;
    server = LogonServer();
    server.passwordAccess = DPA_PASSWD_GENERATE;
    unsigned h = 0;
    EXPECT_EQ(api->Logon(&status, nullptr, &h), 0);
    std::string pw = server.inits.empty() ? "<none>" : server.inits.back().password;
    server = saved;
    return pw;
  }
};

// The password logic: password access, a given password, the callback and
// the server's answers decide how many initialisations run, with which
// password, and the result.
TEST_F(Logon, PasswordLogicTable) {
  enum Cb { NONE, CANCELS, GIVES, GIVES_NOTHING, DEFAULT };
  struct Row {
    int access;
    const char* given;
    Cb cb;
    std::vector<short> initCodes;
    short rc;
    std::vector<std::string> passwords;   // per initialisation
    size_t callbackCalls;
    std::vector<unsigned> terminated;
  };
  const Row rows[] = {
      // Prompt mode: a given password goes straight to the server.
      {0, "given", GIVES, {0}, 0, {"given"}, 0, {}},
      // Prompt mode, no password: the callback is asked first.
      {0, "", GIVES, {0}, 0, {"cbpw"}, 1, {}},
      {0, nullptr, CANCELS, {0}, 101, {}, 1, {}},
      {0, "", GIVES_NOTHING, {0}, 137, {}, 1, {}},
      {0, "", NONE, {0}, 137, {}, 0, {}},
      // Prompt mode, a rejected password: no retry.
      {0, "given", GIVES, {137}, 137, {"given"}, 0, {100}},
      // Generate mode: the API's own password first; one retry through the
      // callback after an authentication failure.
      {1, "", GIVES, {0}, 0, {""}, 0, {}},
      {1, "", GIVES, {137, 0}, 0, {"", "cbpw"}, 1, {100}},
      {1, "gen", GIVES, {169, 0}, 0, {"gen", "cbpw"}, 1, {100}},
      {1, "", GIVES, {137, 137}, 137, {"", "cbpw"}, 1, {100, 101}},
      {1, "", DEFAULT, {137}, 137, {""}, 0, {100}},
      {1, "", CANCELS, {168}, 101, {""}, 1, {100}},
      // Not an authentication failure: no retry.
      {1, "", GIVES, {157}, 157, {""}, 0, {100}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "access " << r.access << " given "
                                    << (r.given ? r.given : "<null>") << " cb " << r.cb
                                    << " first code " << r.initCodes[0]);
    server = LogonServer();
    server.passwordAccess = r.access;
    server.initCodes = r.initCodes;
    server.cbAnswer = r.cb == GIVES ? "cbpw" : "";
    server.cbResult = r.cb == CANCELS ? 101 : 0;
    dpaPWCallback_t cb = r.cb == NONE ? nullptr
                         : r.cb == DEFAULT ? defaultPWCallback
                                           : scriptedCallback;
    EXPECT_EQ(full("NODE1", r.given, nullptr, cb), r.rc);
    std::vector<std::string> seen;
    for (const InitCall& c : server.inits) seen.push_back(c.password);
    EXPECT_EQ(seen, r.passwords);
    EXPECT_EQ(server.cbReasons.size(), r.callbackCalls);
    for (short reason : server.cbReasons) EXPECT_EQ(reason, 137);
    EXPECT_EQ(server.terminated, r.terminated);
    if (r.rc == 0) {
      EXPECT_EQ(handle, 100 + r.passwords.size() - 1);
      EXPECT_STREQ(api->getDptNode(), "NODE1");
      EXPECT_STREQ(api->getDptOptFile(), "/new.opt");
      EXPECT_EQ(storedPassword(), r.passwords.back());
    } else {
      EXPECT_EQ(handle, 0u);
    }
    delete api;
    api = new DDpaApiDL("OLDNODE", "oldpw", "/old.opt", scriptedCallback);
  }
}

// What goes into the initialisation: the node as given, no owner, the
// application type, the option file, the API level, the as-node option.
TEST_F(Logon, InitialisationRecordAndAsNode) {
  EXPECT_EQ(full(nullptr, "pw", nullptr, scriptedCallback, "x"), 0);
  ASSERT_EQ(server.inits.size(), 1u);
  const InitCall& c = server.inits[0];
  EXPECT_TRUE(c.nodeNull);
  EXPECT_EQ(c.owner, "<null>");
  EXPECT_EQ(c.appType, "VEX Oracle SUN");
  EXPECT_EQ(c.configFile, "/new.opt");
  EXPECT_EQ(c.inVersion, 4);
  EXPECT_EQ(c.apiVersion, 5);
  EXPECT_EQ(c.apiRelease, 5);
  EXPECT_EQ(c.options, "");   // a one-character as-node name is not passed
  EXPECT_STREQ(api->getDptNode(), "");

  const std::string longest(64, 'N');
  struct Row {
    std::string asNode;
    short rc;
    const char* options;   // nullptr: no initialisation
  } rows[] = {
      {"NODE2", 0, " -ASNODE=NODE2"},
      {longest, 0, nullptr},
      {longest + "N", 108, nullptr},
      {"A -PASSWORD=x", 108, nullptr},
      {"A=B", 108, nullptr},
      {"A\tB", 108, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.asNode);
    server = LogonServer();
    EXPECT_EQ(full("NODE1", "pw", nullptr, scriptedCallback, r.asNode.c_str()), r.rc);
    if (r.rc != 0) {
      EXPECT_TRUE(server.inits.empty());
      EXPECT_EQ(handle, 0u);
    } else {
      ASSERT_EQ(server.inits.size(), 1u);
      EXPECT_EQ(server.inits[0].options, r.options ? r.options : " -ASNODE=" + r.asNode);
    }
  }
}

// The password change: asked for by the caller, or demanded by the server
// (52) with the new password from the callback.
TEST_F(Logon, PasswordChange) {
  EXPECT_EQ(full("NODE1", "pw", "newpw"), 0);
  EXPECT_EQ(server.changes, std::vector<std::string>{"pw>newpw"});
  EXPECT_EQ(handle, 100u);
  EXPECT_TRUE(server.terminated.empty());
  EXPECT_EQ(storedPassword(), "newpw");

  struct Row {
    const char* newPw;
    std::string cbAnswer;
    int cbResult;
    short changeCode;
    short rc;
    std::vector<std::string> changes;
  } rows[] = {
      {nullptr, "cbnew", 0, 0, 0, {"pw>cbnew"}},
      {"callers", "cbnew", 0, 0, 0, {"pw>callers"}},
      {nullptr, "", 0, 0, 52, {}},
      {nullptr, "", 101, 0, 101, {}},
      {nullptr, "cbnew", 0, 137, 137, {"pw>cbnew"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.cbAnswer << " " << r.cbResult << " " << r.changeCode);
    const std::string nodeBefore = api->getDptNode(), pwBefore = storedPassword();
    server = LogonServer();
    server.initCodes = {52};
    server.cbAnswer = r.cbAnswer;
    server.cbResult = r.cbResult;
    server.changeCode = r.changeCode;
    EXPECT_EQ(full("NODE2", "pw", r.newPw), r.rc);
    EXPECT_EQ(server.inits.size(), 1u);
    EXPECT_EQ(server.changes, r.changes);
    if (r.newPw == nullptr) {
      EXPECT_EQ(server.cbReasons, std::vector<short>{52});
    }
    if (r.rc == 0) {
      EXPECT_EQ(handle, 100u);
      EXPECT_STREQ(api->getDptNode(), "NODE2");
      EXPECT_EQ(storedPassword(), r.changes[0].substr(3));
    } else {
      // A failed log-on leaves no session open and the object unchanged.
      EXPECT_EQ(handle, 0u);
      EXPECT_EQ(server.terminated, std::vector<unsigned>{100});
      EXPECT_EQ(api->getDptNode(), nodeBefore);
      EXPECT_EQ(storedPassword(), pwBefore);
    }
  }
}

// A failed change after a successful initialisation, a failed session query
// and refused texts leave *handle 0, no session and the object unchanged.
TEST_F(Logon, FailureLeavesNothingBehind) {
  ApiSessInfo info;
  server.changeCode = 400;
  EXPECT_EQ(full("NODE1", "pw", "newpw"), 400);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(server.terminated, std::vector<unsigned>{100});

  server = LogonServer();
  server.sessCode = 33;
  EXPECT_EQ(full("NODE1", "pw", nullptr, scriptedCallback, nullptr, &info), 33);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(server.terminated, std::vector<unsigned>{100});

  const std::string tooLong(65, 'p');
  const char* refused[][3] = {{tooLong.c_str(), "pw", nullptr},
                              {"NODE1", tooLong.c_str(), nullptr},
                              {"NODE1", "pw", tooLong.c_str()}};
  for (auto& r : refused) {
    server = LogonServer();
    handle = 5;
    EXPECT_EQ(full(r[0], r[1], r[2]), 108);
    EXPECT_EQ(handle, 0u);
    EXPECT_TRUE(server.inits.empty());
  }
  EXPECT_STREQ(api->getDptNode(), "OLDNODE");
  EXPECT_STREQ(api->getDptOptFile(), "/old.opt");
  EXPECT_EQ(storedPassword(), "oldpw");

  // A callback that fills its whole buffer gives at most 64 characters.
  server = LogonServer();
  EXPECT_EQ(full("NODE1", "", nullptr, floodingCallback), 0);
  ASSERT_EQ(server.inits.size(), 1u);
  EXPECT_EQ(server.inits[0].password, std::string(64, 'z'));

  // Success with session information.
  server = LogonServer();
  EXPECT_EQ(full("NODE1", "pw", nullptr, scriptedCallback, nullptr, &info), 0);
  EXPECT_EQ(info.stVersion, 3);
  EXPECT_STREQ(info.serverHost, "depot1");
  EXPECT_EQ(server.sessCalls, 1);
}

// The record forms and the short form.
TEST_F(Logon, RecordAndShortForms) {
  char node[] = "RECNODE", pw[] = "recpw", opt[] = "/rec.opt";
  DpaApiLogonInfo_t info = {node, pw, nullptr, opt, scriptedCallback};
  EXPECT_EQ(api->Logon(&status, nullptr, &handle, &info), 0);
  ASSERT_EQ(server.inits.size(), 1u);
  EXPECT_EQ(server.inits[0].node, "RECNODE");
  EXPECT_EQ(server.inits[0].password, "recpw");
  EXPECT_EQ(server.inits[0].configFile, "/rec.opt");

  // The short form logs on again with what the last log-on stored,
  // callback included.
  server = LogonServer();
  server.initCodes = {52};
  server.cbAnswer = "cbnew";
  EXPECT_EQ(api->Logon(&status, nullptr, &handle), 0);
  ASSERT_EQ(server.inits.size(), 1u);
  EXPECT_EQ(server.inits[0].node, "RECNODE");
  EXPECT_EQ(server.inits[0].password, "recpw");
  EXPECT_EQ(server.inits[0].configFile, "/rec.opt");
  EXPECT_EQ(server.cbStored, std::vector<std::string>{"recpw"});
  EXPECT_EQ(server.changes, std::vector<std::string>{"recpw>cbnew"});

  // The as-node form takes the stored password, not the record's.
  server = LogonServer();
  char other[] = "ignored";
  info.password = other;
  char asNode[] = "PROXY";
  EXPECT_EQ(api->Logon(&status, nullptr, &handle, &info, asNode), 0);
  ASSERT_EQ(server.inits.size(), 1u);
  EXPECT_EQ(server.inits[0].password, "cbnew");
  EXPECT_EQ(server.inits[0].options, " -ASNODE=PROXY");
}

// With the API class traced, the failure texts reach the trace and no
// password ever does.
TEST_F(Logon, TraceShowsCodesButNoPassword) {
  TR_API = true;
  server.passwordAccess = DPA_PASSWD_GENERATE;
  server.initCodes = {137, 52};
  server.cbAnswer = "Secret1callback";
  server.changeCode = 0;
  EXPECT_EQ(full("NODE1", "Secret0given"), 0);
  EXPECT_EQ(server.changes.size(), 1u);
  std::string text = newText();
  TR_API = false;
  EXPECT_NE(text.find("DPAINITEX() failed, rc = 137"), std::string::npos);
  EXPECT_NE(text.find("ANS0137"), std::string::npos);
  EXPECT_NE(text.find("DPACHANGEPW() was successful."), std::string::npos);
  EXPECT_NE(text.find("ownerX"), std::string::npos);
  EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("oldpw"), std::string::npos);
}

}  // namespace
