// Server session against in-process fakes of the storage API's entry points:
// the log-on retries by script, the log-on record, the password buffer at the
// calls that follow the log-on, the ending of sessions that failed log-ons
// left open, and the two session queries.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "oracle/common/test/agenttest.h"
#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "oracle/common/vexoglob.h"
#include "oracle/unx/vexopswd.h"
#include "oracle/common/vexosession.h"

namespace {

// One answer of the fake log-on: its code and the handle it leaves.
struct Answer {
  short rc;
  // A nonzero handle beside a failing code stands for a session that the failed try left open and
  // that has to be ended; 0 stands for none.
  unsigned handle;
};

// State shared by the fake entry points below: what they are to answer, and what they saw. A test
// starts afresh with f = Fake(), which keeps the object's address, so the global pointer to it
// stays good.
struct Fake {
  // Taken in order, one answer per log-on call. Past the end, initEx answers code 0 with handle
  // 500.
  std::vector<Answer> script;
  int initCalls = 0;
  std::vector<unsigned> terminated;
  // What the last log-on received.
  uint16_t inVersion = 0, apiStVersion = 0, apiV = 0, apiR = 0, apiL = 0, apiS = 0;
  uint16_t outVersion = 0;
  std::string node, owner, app, config, password;
  bool passwordNull = false, userNameNull = false, userPasswordNull = false, optionsNull = false;
  // The caller's buffer itself, not a copy, so that later calls can see what is left in it. The
  // text as it stood at log-on is kept in password.
  char* passwordBuffer = nullptr;
  // Whether every call after the log-on tries found the password buffer all zero.
  int laterCalls = 0;
  // Starts true and can only turn false, so it proves nothing unless laterCalls is above 0.
  bool bufferClearedAtLaterCalls = true;
  short optionsRc = 0, infoRc = 0;
  int infoCalls = 0;
  // Starts at a value other than the 0 a test expects, so that 0 can only come from a real call.
  uint16_t infoVersionSeen = 99;
  // Differs from the 3 that the tests put into the context, which shows whether the answer was
  // taken over.
  uint16_t maxObj = 77;
};
// The entry points are plain functions without a context argument, so they reach the running
// test's Fake through this pointer.
Fake* fake = nullptr;

// Does nothing until a log-on has handed over a buffer. After that it reads all VEXO_PSWD_SIZE
// bytes, so one leftover byte behind a terminating zero counts too.
void checkBuffer() {
  if (fake->passwordBuffer == nullptr) return;
  fake->laterCalls++;
  for (int i = 0; i < VEXO_PSWD_SIZE; i++)
    if (fake->passwordBuffer[i] != 0) fake->bufferClearedAtLaterCalls = false;
}

// Makes null and empty look alike; where the difference matters, initEx records a separate null
// flag.
std::string text(const char* s) { return s != nullptr ? s : ""; }

// Copies the strings during the call, because the password buffer is expected to be zeroed
// afterwards. The handle is stored even when the code is a failure.
dsInt16_t initEx(dsUint32_t* h, dpaInitExIn_t* in, dpaInitExOut_t* out) {
  Answer a = fake->initCalls < (int)fake->script.size() ? fake->script[fake->initCalls]
                                                       : Answer{0, 500};
  fake->initCalls++;
  fake->inVersion = in->stVersion;
  fake->apiStVersion = in->apiVersionExP->stVersion;
  fake->apiV = in->apiVersionExP->version;
  fake->apiR = in->apiVersionExP->release;
  fake->apiL = in->apiVersionExP->level;
  fake->apiS = in->apiVersionExP->subLevel;
  fake->outVersion = out->stVersion;
  fake->node = text(in->node);
  fake->owner = text(in->owner);
  fake->app = text(in->applicationType);
  fake->config = text(in->configFile);
  fake->passwordNull = in->password == nullptr;
  fake->password = text(in->password);
  fake->passwordBuffer = in->password;
  fake->userNameNull = in->userName == nullptr;
  fake->userPasswordNull = in->userPassword == nullptr;
  fake->optionsNull = in->options == nullptr;
  *h = a.handle;
  return a.rc;
}

// Keeps the ended handles in call order. It does not look at the password buffer, so ending a
// session does not add to laterCalls.
dsInt16_t terminate(dsUint32_t h) {
  fake->terminated.push_back(h);
  return 0;
}

dsInt16_t sessOptions(dsUint32_t, optStruct* o) {
  checkBuffer();
  snprintf(o->serverName, sizeof o->serverName, "%s", "FAKESRV");
  return fake->optionsRc;
}

// The version is noted before the scripted failure returns; on failure the caller's structure is
// left unchanged.
dsInt16_t sessInfo(dsUint32_t, ApiSessInfo* i) {
  checkBuffer();
  fake->infoCalls++;
  fake->infoVersionSeen = i->stVersion;
  if (fake->infoRc != 0) return fake->infoRc;
  i->maxObjPerTxn = fake->maxObj;
  i->backDel = 1;
  return 0;
}

// Checking the buffer here covers failed log-ons as well, which ask for a message text but never
// reach the information query. For -50 the text is "FAK0050E fake text of code -50", and the tests
// search for its "code -50" part.
dsInt16_t rcMsg(dsUint32_t, dsInt16_t rc, char* msg) {
  checkBuffer();
  snprintf(msg, DPA_RCMSG_MAX + 1, "FAK%04dE fake text of code %d", rc < 0 ? -rc : rc, rc);
  return 0;
}

dsInt16_t rcMsgEx(dpaRCMsgIn_t* in, dpaRCMsgOut_t* out) {
  return rcMsg(in->handle, (dsInt16_t)in->rc, out->msg);
}

// The password-file cipher: a key from the node, blocks turned by it.
dsInt16_t makeKey(unsigned* key, char* node) {
  key[0] = 0x5a5a0000u + (unsigned)strlen(node);
  key[1] = 1;
  return 0;
}
// XOR with the low key byte undoes itself, so this one function serves as both encryption and
// decryption. Node "N1" gives key[0] = 0x5a5a0002, so each of the 8 bytes is XORed with 2 and 'p'
// (0x70) becomes 0x72.
dsInt16_t turn(unsigned* key, char* in, char* out) {
  for (int i = 0; i < 8; i++) out[i] = (char)(in[i] ^ (char)key[0]);
  return 0;
}

class Session : public agenttest::AgentTest {
 protected:
  Fake f;
  std::unique_ptr<orcObj_t> ctx{new orcObj_t()};
  DDpaApiDL* api = nullptr;

  void SetUp() override {
    AgentTest::SetUp();
    optionFile("DPAI_LOG " + dir + "\n");
    fake = &f;
    api = new DDpaApiDL();
    gDpaApiObjP = api;
    // These pointers are static members that outlive the test, which is why TearDown clears them.
    DDpaApi::m_fndpaInitExP = initEx;
    DDpaApi::m_fndpaTerminateP = terminate;
    DDpaApi::m_fndpaQuerySessOptionsP = sessOptions;
    DDpaApi::m_fndpaQuerySessInfoP = sessInfo;
    DDpaApi::m_fndpaRCMsgP = rcMsg;
    DDpaApi::m_fndpaRCMsgExP = rcMsgEx;
    DDpaApi::m_fndpaCreateDesKeyExP = makeKey;
    DDpaApi::m_fndpaEncryptExP = turn;
    DDpaApi::m_fndpaDecryptExP = turn;
    set(OPT_VEXO_NODE, "N1");
    set(OPT_VEXO_OWNER, "oracle");
    set(OPT_DPAI_ORC_CONFIG, dir + "/dpt.opt");
    set(OPT_VEXO_PSWDPATH, dir + "/pw");
    ctx->state = ORC_STATE_IDLE;
    // This handle and the 3 below are marks: a test that still finds them knows that vexoSession
    // left the fields alone.
    ctx->dpaHandle = 4242;
    ctx->maxObjPerTxn = 3;
  }
  // The pointers and the global go before the object is deleted, so nothing refers to it
  // afterwards.
  void TearDown() override {
    DDpaApi::ClearPointers();
    gDpaApiObjP = nullptr;
    delete api;
    fake = nullptr;
    AgentTest::TearDown();
  }
  void set(int pos, const std::string& v) {
    snprintf(ctx->optValue[pos], sizeof ctx->optValue[pos], "%s", v.c_str());
  }
  // Writes the file through the agent's own code, with the node and path now set in ctx, so set()
  // calls for those must come first. A failing ASSERT here leaves only this helper; the calling
  // test runs on.
  void passwordFile(const char* pw) {
    char buf[VEXO_PSWD_SIZE] = {};
    snprintf(buf, sizeof buf, "%s", pw);
    ASSERT_EQ(psvexoUpdatePswd(buf, ctx.get()), 0);
  }
  std::vector<std::string> logLines() { return agenttest::ownLines(dir + "/vexoerror.log"); }
};

TEST_F(Session, LogonRetriesOnlyWhileTheServerAsks) {
  struct Case {
    const char* what;
    // Answers behind the expected last call are traps: after five times -50, a sixth try would get
    // 0 and handle 13, and the case would fail on both code and count.
    std::vector<Answer> script;
    short rc;
    int calls;
    std::vector<unsigned> terminated;   // sessions failed tries left open
  } cases[] = {
      {"at once", {{0, 11}}, 0, 1, {}},
      {"-50 four times, then 0", {{-50, 0}, {-50, 0}, {-50, 0}, {-50, 0}, {0, 12}}, 0, 5, {}},
      {"-50 five times", {{-50, 0}, {-50, 0}, {-50, 0}, {-50, 0}, {-50, 0}, {0, 13}}, -50, 5, {}},
      {"137 at once", {{137, 0}, {0, 14}}, 137, 1, {}},
      {"a failed try that left a session", {{-50, 21}, {0, 15}}, 0, 2, {21}},
      {"expired password, session left open", {{52, 22}, {0, 16}}, 52, 1, {22}},
  };
  passwordFile("p4ssw0rd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f = Fake();
    f.script = c.script;
    ctx->state = ORC_STATE_IDLE;
    ctx->dpaHandle = 4242;
    ctx->errorText[0] = '\0';
    ctx->maxObjPerTxn = 3;
    size_t logBefore = logLines().size();
    EXPECT_EQ(vexoSession(ctx.get()), c.rc);
    EXPECT_EQ(f.initCalls, c.calls);
    EXPECT_EQ(f.terminated, c.terminated);
    EXPECT_GT(f.laterCalls, 0);
    EXPECT_TRUE(f.bufferClearedAtLaterCalls) << "the password stayed in the buffer";
    if (c.rc == 0) {
      // The handle must come from the last answer used: with 5 calls that is script[4], handle 12.
      EXPECT_EQ(ctx->dpaHandle, c.script[c.calls - 1].handle);
      EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
      EXPECT_EQ(ctx->maxObjPerTxn, 77);
      EXPECT_EQ(logLines().size(), logBefore);
    } else {
      EXPECT_EQ(ctx->dpaHandle, 4242u);
      EXPECT_EQ(ctx->state, ORC_STATE_SETUP);
      EXPECT_EQ(ctx->maxObjPerTxn, 3);
      std::string code = "code " + std::to_string(c.rc);
      EXPECT_NE(std::string(ctx->errorText).find(code), std::string::npos) << ctx->errorText;
      auto lines = logLines();
      ASSERT_EQ(lines.size(), logBefore + 1);
      EXPECT_NE(lines.back().find(code), std::string::npos) << lines.back();
      // No session query may follow a failed log-on.
      EXPECT_EQ(f.infoCalls, 0);
    }
  }
}

TEST_F(Session, LogonRecordCarriesTheOptionsAndThePasswordFile) {
  // 29 characters, so the password spans four of the cipher's 8-byte blocks.
  passwordFile("a-password-of-more-than-eight");
  ASSERT_EQ(vexoSession(ctx.get()), 0);
  EXPECT_EQ(f.inVersion, 4);
  EXPECT_EQ(f.apiStVersion, 2);
  // Packs the four numbers into one: 5 * 1000 + 5 * 100 + 0 * 10 + 0 = 5500.
  EXPECT_EQ(f.apiV * 1000 + f.apiR * 100 + f.apiL * 10 + f.apiS, 5500);
  EXPECT_EQ(f.outVersion, 2);
  EXPECT_EQ(f.node, "N1");
  EXPECT_EQ(f.owner, "oracle");
  EXPECT_EQ(f.config, dir + "/dpt.opt");
  EXPECT_EQ(f.app, "VEX Oracle SUN");
  EXPECT_EQ(f.password, "a-password-of-more-than-eight");
  EXPECT_TRUE(f.userNameNull && f.userPasswordNull && f.optionsNull);
  EXPECT_EQ(f.infoVersionSeen, 0);
}

TEST_F(Session, NoNodeNoOwnerReadsNoPasswordFile) {
  // The password directory does not exist: reading it would fail.
  set(OPT_VEXO_NODE, "");
  set(OPT_VEXO_OWNER, "");
  set(OPT_DPAI_ORC_CONFIG, "");
  ctx->noNodeNoOwner = 1;
  ASSERT_EQ(vexoSession(ctx.get()), 0);
  // The API must get a pointer to an empty string, not null; the text comparison alone could not
  // tell the two apart.
  EXPECT_FALSE(f.passwordNull);
  EXPECT_EQ(f.password, "");
  EXPECT_EQ(f.node, "");
  EXPECT_EQ(f.owner, "");
  EXPECT_EQ(f.config, "");
}

TEST_F(Session, MissingPasswordFileEndsBeforeLogon) {
  ASSERT_EQ(vexoSession(ctx.get()), VEXO_RC_NO_PASS_FILE);
  EXPECT_EQ(f.initCalls, 0);
  EXPECT_NE(std::string(ctx->errorText).find("2519"), std::string::npos) << ctx->errorText;
  // Unlike a failed log-on, this early end leaves the state as it was.
  EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
  EXPECT_EQ(ctx->dpaHandle, 4242u);
}

// No password file exists during the loop, so getting this code instead of VEXO_RC_NO_PASS_FILE
// shows that the lengths are checked before the file is read.
TEST_F(Session, NamesTooLongForTheApiAreRefused) {
  for (int pos : {OPT_VEXO_NODE, OPT_VEXO_OWNER}) {
    SCOPED_TRACE(pos);
    f = Fake();
    set(OPT_VEXO_NODE, "N1");
    set(OPT_VEXO_OWNER, "oracle");
    set(pos, std::string(65, 'n'));
    ctx->state = ORC_STATE_IDLE;
    EXPECT_EQ(vexoSession(ctx.get()), VEXO_RC_NAME_TOO_LONG);
    EXPECT_EQ(f.initCalls, 0);
    EXPECT_EQ(ctx->state, ORC_STATE_SETUP);
    std::string name = pos == OPT_VEXO_NODE ? "VEXO_NODE" : "VEXO_OWNER";
    EXPECT_NE(std::string(ctx->errorText).find(name), std::string::npos) << ctx->errorText;
    EXPECT_NE(std::string(ctx->errorText).find("64"), std::string::npos) << ctx->errorText;
  }
  // 64 characters still fit.
  f = Fake();
  set(OPT_VEXO_OWNER, std::string(64, 'o'));
  passwordFile("pw");
  EXPECT_EQ(vexoSession(ctx.get()), 0);
  EXPECT_EQ(f.owner, std::string(64, 'o'));
}

TEST_F(Session, FailingSessionQueries) {
  passwordFile("pw");
  // The options query failing is reported; the log-on goes on.
  f.optionsRc = 2001;
  f.script = {{0, 31}};
  EXPECT_EQ(vexoSession(ctx.get()), 0);
  EXPECT_EQ(f.infoCalls, 1);
  EXPECT_EQ(ctx->dpaHandle, 31u);
  EXPECT_EQ(ctx->maxObjPerTxn, 77);
  // The text stays in the context although the result is 0, so a filled errorText does not by
  // itself mean failure.
  EXPECT_NE(std::string(ctx->errorText).find("code 2001"), std::string::npos) << ctx->errorText;
  auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("code 2001"), std::string::npos);

  // The information query failing returns its code with the session open.
  f = Fake();
  f.infoRc = 2014;
  f.script = {{0, 32}};
  // The first half left 77 here; without the reset an unchanged value would look like a stored
  // one.
  ctx->maxObjPerTxn = 3;
  EXPECT_EQ(vexoSession(ctx.get()), 2014);
  EXPECT_EQ(ctx->dpaHandle, 32u);
  EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
  EXPECT_EQ(ctx->maxObjPerTxn, 3);
  EXPECT_TRUE(f.terminated.empty()) << "the caller ends that session";
  EXPECT_NE(std::string(ctx->errorText).find("code 2014"), std::string::npos) << ctx->errorText;
  // One line from the options query above and one from this failure.
  EXPECT_EQ(logLines().size(), 2u);
}

TEST_F(Session, EveryTraceClassOnThePasswordNeverShows) {
  std::string trcPath = dir + "/agent.trc";
  VEXCTrace* trc = new VEXCTrace;
  ASSERT_EQ(trc->rc, 0u);
  ASSERT_EQ(trc->trBegin(trcPath.c_str(), 0), 0u);
  for (const TrClass* r = vexTrcClassTable; r->name; ++r) *r->flag = true;
  const char* pw = "Sup3r-S3cret-Pw-17";
  passwordFile(pw);
  f.script = {{-50, 0}, {0, 41}};
  EXPECT_EQ(vexoSession(ctx.get()), 0);
  f = Fake();
  f.script = {{137, 0}};
  EXPECT_EQ(vexoSession(ctx.get()), 137);
  for (const TrClass* r = vexTrcClassTable; r->name; ++r) *r->flag = false;
  delete trc;
  std::string trace = agenttest::readFile(trcPath);
  EXPECT_NE(trace.find("vexoSession()"), std::string::npos);
  EXPECT_NE(trace.find("psvexoReadPswd"), std::string::npos);
  EXPECT_NE(trace.find("psvexoPreparePswdFile"), std::string::npos);
  for (std::string piece : {std::string(pw), std::string(pw, 8), std::string(pw + 8, 8)})
    EXPECT_EQ(trace.find(piece), std::string::npos) << piece;
}

TEST_F(Session, NoStorageApiObject) {
  gDpaApiObjP = nullptr;
  EXPECT_NE(vexoSession(ctx.get()), 0);
  // Tells this failure from a missing password file, which would leave the state idle.
  EXPECT_EQ(ctx->state, ORC_STATE_SETUP);
  EXPECT_NE(ctx->errorText[0], '\0');
  gDpaApiObjP = api;
}

}  // namespace
