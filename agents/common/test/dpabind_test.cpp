// Run-time binding of the storage API, one process per scenario: CTest runs
// each suite of this program with its own library search path (no library,
// the stand-in without its last entry point, the full stand-in). The full
// stand-in also carries a session through the wrappers.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "depot_helpers.h"
#include "common/test/dpaapi_testutil.h"
#include "common/test/tracefile.h"

namespace {

// The not-loaded stubs, as the pointers hold them before any binding.
const std::vector<void*> stubs = dpatest::currentPointers();

// Whether the loader still has the library in the process.
bool libraryInProcess() {
  // RTLD_NOLOAD makes dlopen answer only for a library that is already resident. The probe does
  // not bring it in, so asking leaves the answer unchanged.
  void* h = dlopen("libApiDP64.so", RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  // The successful probe took a reference of its own. Without this dlclose the library would stay
  // in the process and later probes would still report it.
  dlclose(h);
  return true;
}

class Binding : public AgentTraceFile {
protected:
  // The library handle and the entry pointers are static, so whatever one test leaves bound is
  // visible to the next. The last two assertions stop a test that does not start unbound.
  void SetUp() override {
    AgentTraceFile::SetUp();
    ASSERT_EQ(trc->trEnable("API", 1), 0u);
    ASSERT_EQ(DDpaApiDL::m_hDepoDll, nullptr);
    ASSERT_EQ(dpatest::currentPointers(), stubs);
  }
  void TearDown() override {
    // Also runs when a test stopped at a failed ASSERT with the library still bound. After a
    // test's own Cleanup() it finds nothing loaded.
    api.Cleanup();
    AgentTraceFile::TearDown();
  }
  // Every one of the wrappers answers 1 and reaches nothing; the five
  // without a result leave their record as it was.
  void expectEveryWrapperUnbound() {
    for (const auto& w : dpatest::plainWrappers()) {
      dpatest::Bytes sent;
      short rc = w.call(api, &status, 1, &sent);
      // For a wrapper without a result, rc says nothing about the call, so only the others are
      // compared with 1.
      if (!w.returnsNothing) {
        EXPECT_EQ(rc, 1) << w.name;
      }
    }
    EXPECT_EQ(api.ddpaTerminate(&status, 3), 1);
    EXPECT_EQ(api.ddpaEndTxnEx(&status, 3, DPA_VOTE_COMMIT, nullptr, nullptr), 1);
    EXPECT_EQ(api.ddpaEndSendObjEx(&status, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // A preset of 7 tells an untouched handle from one that was set to 0 or to a real session.
    dsUint32_t h = 7;
    char pw[] = "pw";
    EXPECT_EQ(api.ddpaInit(&status, &h, nullptr, nullptr, nullptr, pw, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(h, 7u) << "nothing reached the library";
    dpaApiVersionEx v;
    memset(&v, 0, sizeof v);
    api.ddpaQueryApiVersionEx(&status, &v);
    EXPECT_EQ(v.version + v.release + v.level + v.subLevel, 0);
  }
  DDpaApiStatus status;
  DDpaApiDL api;
};

}  // namespace

TEST_F(Binding, NoLibraryOnTheSearchPath) {
  EXPECT_EQ(api.Setup(), 104);
  EXPECT_EQ(DDpaApiDL::m_hDepoDll, nullptr);
  EXPECT_EQ(dpatest::currentPointers(), stubs);
  std::string t = newText();
  EXPECT_EQ(count(t, "Calling dlopen()\n"), 1u);
  EXPECT_EQ(count(t, "ERROR: could not load the DPT API.\nerrno = "), 1u);
  EXPECT_EQ(count(t, "dlerror() returned\n libApiDP64.so: cannot open shared object file"), 1u) << t;
  EXPECT_EQ(count(t, "DPT API is not loaded\n"), 1u);   // the clean-up after the failure
  EXPECT_EQ(count(t, "Exit DDpaApiDL::Setup(), rc = 104\n"), 1u);

  // The process goes on: a wrapper answers 1 and says why.
  EXPECT_EQ(api.ddpaBeginTxn(&status, 1), 1);
  EXPECT_EQ(count(newText(), "Depo function not loaded\n"), 1u);
  EXPECT_EQ(api.Cleanup(), 0);
  t = newText();
  EXPECT_EQ(count(t, "DPT API is not loaded\n"), 1u);
  EXPECT_EQ(count(t, "Exit DDpaApiDL::Cleanup(), rc = 0\n"), 1u);
  expectEveryWrapperUnbound();
}

TEST_F(Binding, LibraryLackingItsLastEntryPoint) {
  // The code is 104 as with no library at all, but the failure comes later: the trace first
  // reports a successful load and then names the missing entry point. Pointers already bound by
  // then have to go back to their stubs.
  EXPECT_EQ(api.Setup(), 104);
  EXPECT_EQ(DDpaApiDL::m_hDepoDll, nullptr);
  EXPECT_EQ(dpatest::currentPointers(), stubs);
  // A null m_hDepoDll would not prove that the library was released, so the loader itself is
  // asked.
  EXPECT_FALSE(libraryInProcess()) << "the library was not closed again";
  std::string t = newText();
  EXPECT_EQ(count(t, "DPT API loaded successfully\n"), 1u);
  EXPECT_EQ(count(t, "dpaUpdateObj"), 1u);
  EXPECT_EQ(count(t, "Exit DDpaApiDL::Setup(), rc = 104\n"), 1u);
  expectEveryWrapperUnbound();
}

TEST_F(Binding, FullLibraryBindsAllAndCleanupUnbindsAll) {
  ASSERT_EQ(api.Setup(), 0);
  ASSERT_NE(DDpaApiDL::m_hDepoDll, nullptr);
  std::vector<void*> bound = dpatest::currentPointers();
  // Index i ties three lists together: the pointers, the stubs and dpaFunctionNames must keep the
  // same order. Comparing with dlsym catches two swapped entries, which a mere "no longer a stub"
  // check would let through.
  for (int i = 0; i < DPA_ENTRY_POINT_COUNT; i++) {
    EXPECT_EQ(bound[i], dlsym(DDpaApiDL::m_hDepoDll, dpaFunctionNames[i])) << dpaFunctionNames[i];
    EXPECT_NE(bound[i], stubs[i]) << dpaFunctionNames[i];
  }
  // A call that needs no session reaches the library.
  dpaApiVersionEx v;
  memset(&v, 0, sizeof v);
  api.ddpaQueryApiVersionEx(&status, &v);
  EXPECT_EQ(v.version, 5);
  EXPECT_EQ(v.release, 5);
  // Drops the trace written so far, so the count below covers the second Setup() alone.
  newText();

  EXPECT_EQ(api.Setup(), 0);
  EXPECT_EQ(count(newText(), "DPT API already loaded\n"), 1u);
  EXPECT_EQ(dpatest::currentPointers(), bound);

  EXPECT_EQ(api.Cleanup(), 0);
  EXPECT_EQ(DDpaApiDL::m_hDepoDll, nullptr);
  EXPECT_EQ(dpatest::currentPointers(), stubs);
  // Two Setup() calls were followed by a single Cleanup(). The library can only be gone if the
  // second Setup() took no further loader reference.
  EXPECT_FALSE(libraryInProcess());
  expectEveryWrapperUnbound();

  // The statics outlive the object: a new one binds again.
  api.Cleanup();
  {
    // api is still alive here. Both objects work on the same static handle and pointers, so
    // second's Cleanup() unbinds for api as well.
    DDpaApiDL second;
    EXPECT_EQ(second.Setup(), 0);
    EXPECT_NE(DDpaApiDL::m_hDepoDll, nullptr);
    EXPECT_EQ(second.Cleanup(), 0);
  }
  EXPECT_EQ(dpatest::currentPointers(), stubs);
}

// ---- a session through the wrappers and the stand-in ----

namespace {

// Adds to the bound library a private depot in a temporary directory: a store with one registered
// node, an options file and a journal. Tests start after Setup() and Init() have succeeded and
// only have to log on.
class StandInSession : public Binding {
protected:
  void SetUp() override {
    Binding::SetUp();
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/dpabind-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    work = tmpl;
    store = work + "/store";
    opt = work + "/dpt.opt";
    journal = work + "/journal";
    // The stream is a temporary, flushed and closed at the end of this statement, so the options
    // file is complete before any later step can read it.
    std::ofstream(opt) << "STOREDIR " << store << "\nNODENAME node1\nJOURNAL " << journal << "\n";
    ASSERT_EQ(adm("init"), 0);
    ASSERT_EQ(adm("register node1 secret1"), 0);
    // The three variables are set before Setup() and Init(), so they are in place for anything the
    // library reads while loading or starting.
    setenv("DPAI_CONFIG", opt.c_str(), 1);
    setenv("DPAI_DIR", work.c_str(), 1);
    setenv("DPAI_LOG", work.c_str(), 1);
    ASSERT_EQ(api.Setup(), 0);
    RC_TYPE type = 0;
    ASSERT_EQ(api.Init(&status, &type), 0) << type;
  }
  void TearDown() override {
    // Term() has to come before Binding::TearDown(), which unbinds the library. The directory goes
    // last, once nothing is loaded that could still use it.
    EXPECT_EQ(api.Term(&status), 0);
    Binding::TearDown();
    unsetenv("DPAI_CONFIG");
    unsetenv("DPAI_DIR");
    unsetenv("DPAI_LOG");
    std::string cmd = "rm -rf '" + work + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << work;
  }
  int adm(const std::string& args, std::string* out = nullptr) {
    return depotAdm(DEPOTADM_PATH, store, args, out);
  }
  short logon(dsUint32_t* h, const char* node, const char* pw) {
    DepotLogonRecord r(node, pw);
    return api.ddpaInitEx(&status, h, &r.in, &r.out);
  }
  std::string work, store, opt, journal;
};

}  // namespace

TEST_F(StandInSession, LogonRegisterTransactAndTexts) {
  dpaApiVersionEx v;
  EXPECT_EQ(api.checkCompatibility(&status, &v), 0);

  dsUint32_t h = 0;
  ASSERT_EQ(logon(&h, "node1", "secret1"), 0);
  ASSERT_NE(h, 0u);
  ApiSessInfo info;
  memset(&info, 0, sizeof info);
  info.stVersion = 3;
  EXPECT_EQ(api.ddpaQuerySessInfo(&status, h, &info), 0);
  EXPECT_GT(info.maxObjPerTxn, 0);

  S_regFSData fs;
  memset(&fs, 0, sizeof fs);
  fs.stVersion = 1;
  fs.fsName = const_cast<char*>("/vedivuz");
  fs.fsType = const_cast<char*>("ORACLE");
  // The wrapper turns "already registered" into success, while the plain ddpaRegisterFS below
  // hands DPA_RC_FS_REGISTERED through. Calling them in turn on one file space shows both.
  EXPECT_EQ(api.registerFilespace(&status, h, &fs), 0);
  EXPECT_EQ(api.ddpaRegisterFS(&status, h, &fs), DPA_RC_FS_REGISTERED);
  EXPECT_EQ(api.registerFilespace(&status, h, &fs), 0);   // already there: success

  EXPECT_EQ(api.ddpaBeginTxn(&status, h), 0);
  // Preset to 99 so that the 0 expected after the commit must have been written by the call.
  dsUint16_t reason = 99;
  EXPECT_EQ(api.ddpaEndTxn(&status, h, DPA_VOTE_COMMIT, &reason), 0);
  EXPECT_EQ(reason, 0);

  // The API's texts, cut to the caller's buffer, and the server's log.
  char small[10];
  // The 10-byte buffer receives 9 characters and the terminator, while len reports more than 9,
  // the length before the cut.
  unsigned len = 0;
  EXPECT_EQ(api.AgtDpaRCMsg(&status, h, DPA_RC_AUTH_FAILURE, small, sizeof small, &len), 0);
  EXPECT_EQ(strlen(small), 9u);
  EXPECT_GT(len, 9u);
  char text[2048];
  api.GetApiError(&status, h, DPA_RC_AUTH_FAILURE, text, sizeof text, &len, nullptr);
  EXPECT_EQ(len, strlen(text));
  EXPECT_NE(std::string(text).find("137"), std::string::npos) << text;
  std::string actlog;
  EXPECT_EQ(adm("actlog", &actlog), 0);
  EXPECT_NE(actlog.find("MSG"), std::string::npos) << actlog;
  // The last character of the text is left out of the search, so the log need not contain whatever
  // ends the message.
  EXPECT_NE(actlog.find(std::string(text, len - 1)), std::string::npos) << actlog;

  EXPECT_EQ(api.Logoff(&status, h), 0);
  EXPECT_EQ(api.ddpaTerminate(&status, 0), 0);
  EXPECT_GT(status.getTotalTime(), 0.0) << "the calls into the library were timed";
  EXPECT_EQ(status.getInApiCall(), 0);

  // A wrong password is an authentication failure.
  dsUint32_t bad = 0;
  short rc = logon(&bad, "node1", "wrong");
  EXPECT_EQ(isAuthFailure(rc), 1) << rc;
  // Should the refused logon still have handed out a handle, it is ended here, before TearDown()
  // calls Term().
  if (bad != 0) api.ddpaTerminate(&status, bad);
}

TEST_F(StandInSession, InitHandsAnEmptyPasswordOnAsNull) {
  char node[] = "node1", empty[] = "", pw[] = "secret1", app[] = "VEX Oracle SUN";
  dpaApiVersion v{5, 5, 0};
  dsUint32_t h = 0;
  // The result is not checked, since this test is about what reached the library, which the
  // journal shows further down.
  api.ddpaInit(&status, &h, &v, node, nullptr, empty, app, nullptr, nullptr);
  if (h != 0) api.ddpaTerminate(&status, h);
  // Cleared again so that a non-zero handle can only come from the second logon.
  h = 0;
  EXPECT_EQ(api.ddpaInit(&status, &h, &v, node, nullptr, pw, app, nullptr, nullptr), 0);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(api.ddpaTerminate(&status, h), 0);
  std::string j = dpatest::readFile(journal);
  // The journal tells a null password from an empty one and masks a real one. The first logon must
  // appear as <null>, the second as ***, and <empty> must not occur.
  EXPECT_NE(j.find("dpaInit h=0 node=node1 owner=<null> pw=<null>"), std::string::npos) << j;
  EXPECT_EQ(j.find("pw=<empty>"), std::string::npos) << j;
  EXPECT_NE(j.find("pw=***"), std::string::npos) << j;
}
