// Start-up scenarios against the storage stand-in. CTest runs each of them
// as a process of its own (see CMakeLists.txt), with the stand-in's
// directory, the one lacking an entry point, or none on the search path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/agttrace.h"
#include "common/dpaapiobj.h"
#include "oracle/common/rmantrace.h"
#include "oracle/common/vexosess.h"
#include "nls/nls.h"
#include "oracle/common/test/starttest.h"
#include "common/test/stdredirect.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoopt.h"

namespace {

using agenttest::StartTest;

// The storage API bound into gDpaApiObjP for the pieces that use it alone.
class BoundTest : public StartTest {
 protected:
  void bind() {
    auto* api = new DDpaApiDL;
    gDpaApiObjP = api;
    ASSERT_EQ(api->Setup(), 0);
  }
  void TearDown() override {
    if (gDpaApiObjP != nullptr) {
      gDpaApiObjP->Cleanup();
      delete gDpaApiObjP;
      gDpaApiObjP = nullptr;
    }
    StartTest::TearDown();
  }
};

// ---- the API level, one process per level ----

struct LevelCase {
  const char* level;
  short rc;
  const char* found;   /* the 2572 text, when refused */
};

class ApiLevel : public BoundTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ApiLevel, IsCheckedAgainst5500) {
  const LevelCase& c = GetParam();
  depot(std::string("APILEVEL ") + c.level + "\n");
  agentOptions();
  ASSERT_EQ(startMessages(), 0);
  bind();
  EXPECT_EQ(vexoCheck_API_Level(), c.rc);
  std::string log = agenttest::readFile(errorLog());
  if (c.rc == 0) {
    EXPECT_EQ(log.find("BKA2572"), std::string::npos) << log;
  } else {
    EXPECT_NE(log.find(std::string("BKA2572E The storage server API found is at level ") + c.found),
              std::string::npos) << log;
    EXPECT_NE(log.find("BKA2573I This agent needs the storage server API at level 5.5.0 or later."),
              std::string::npos) << log;
    EXPECT_LT(log.find("BKA2572"), log.find("BKA2573"));
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ApiLevel,
                         ::testing::Values(LevelCase{"5.5.0.0", 0, ""},
                                           LevelCase{"5.6.0.0", 0, ""},
                                           LevelCase{"5.4.9.9", 2507, "5.4.9."},
                                           LevelCase{"5.4.10.0", 2507, "5.4.10."}),
                         [](const auto& info) {
                           std::string n = info.param.level;
                           for (char& ch : n)
                             if (ch == '.') ch = '_';
                           return "L" + n;
                         });

// ---- the API's environment set-up ----

// Without node and owner the API gets a new set-user-id file that is gone
// afterwards; with a node, no argument vector.
TEST_F(BoundTest, SetUpPassesATemporaryFileOnlyWithoutNodeAndOwner) {
  depot();
  for (int withNode = 0; withNode < 2; ++withNode) {
    agentOptions(withNode ? "VEXO_NODE TESTNODE\n" : "");
    orcObj_t ctx;
    ASSERT_EQ(vexoSetOptions(&ctx), 0);
    ASSERT_EQ(ctx.noNodeNoOwner, withNode ? 0 : 1);
    if (gDpaApiObjP == nullptr) bind();
    EXPECT_EQ(psDoDpaSetUp(&ctx), 0);
    EXPECT_EQ(ctx.state, ORC_STATE_SETUP);
    auto setups = calls("dpaSetUp");
    ASSERT_EQ(setups.size(), (size_t)withNode + 1);
    const std::string& line = setups.back();
    EXPECT_EQ(field(line, "dir"), dir);
    EXPECT_EQ(field(line, "config"), clientOpt);
    EXPECT_EQ(field(line, "log"), logDir);
    EXPECT_EQ(field(line, "flag"), "1");
    std::string argv0 = field(line, "argv0");
    if (withNode) {
      EXPECT_EQ(argv0, "<null>");
    } else {
      EXPECT_EQ(argv0.rfind("/tmp/VEXO.", 0), 0u) << line;
      EXPECT_EQ(argv0.size(), sizeof VEXO_SETUP_TMP_TEMPLATE - 1);
      struct stat st;
      EXPECT_NE(lstat(argv0.c_str(), &st), 0) << argv0 << " left behind";
    }
  }
}

// A refused set-up: the API's code, its text in errorText and in the error
// log, the state unchanged, and the temporary file gone as well.
TEST_F(BoundTest, FailedSetUpReportsTheApiTextAndLeavesNoFile) {
  depot("FAULT dpaSetUp 1 0 57\n");
  agentOptions("");
  ASSERT_EQ(startMessages(), 0);
  orcObj_t ctx;
  ASSERT_EQ(vexoSetOptions(&ctx), 0);
  bind();
  EXPECT_EQ(psDoDpaSetUp(&ctx), 57);
  EXPECT_EQ(ctx.state, ORC_STATE_NEW);
  std::string text = ctx.errorText;
  EXPECT_NE(text.find("57"), std::string::npos) << text;
  EXPECT_TRUE(has(errorLog(), text)) << agenttest::readFile(errorLog());
  auto setups = calls("dpaSetUp");
  ASSERT_EQ(setups.size(), 1u);
  std::string argv0 = field(setups[0], "argv0");
  ASSERT_EQ(argv0.rfind("/tmp/VEXO.", 0), 0u) << setups[0];
  struct stat st;
  EXPECT_NE(lstat(argv0.c_str(), &st), 0) << argv0 << " left behind";
}

// ---- vexoInit and vexoCleanUp ----

// Nothing of a start-up is left in the process.
void expectTornDown() {
  EXPECT_EQ(oracleThrdCtr, 0);
  EXPECT_EQ(bNlsSetUp, 0);
  EXPECT_EQ(bDpaSetUp, 0);
  EXPECT_EQ(trcClass, nullptr);
  EXPECT_EQ(rmanTrcClass, nullptr);
  EXPECT_EQ(gDpaApiObjP, nullptr);
  EXPECT_EQ(DDpaApiDL::m_hDepoDll, nullptr);
  EXPECT_EQ(pOrcBlock, nullptr);
  EXPECT_EQ(nls_mutex, nullptr);
  EXPECT_FALSE(TR_ORCLEVEL1);
  EXPECT_FALSE(TEST_ORACLEDATA.set);
}

class StartUp : public StartTest {
 protected:
  void TearDown() override {
    vexoCleanUp(nullptr);
    StartTest::TearDown();
  }
};

// The first start-up builds everything and leaves the record copy in the
// process's entry; the last shutdown takes all of it down again, and a
// second shutdown finds nothing to do.
TEST_F(StartUp, BuildsAndTearsDownEverything) {
  depot();
  agentOptions();
  ASSERT_EQ(psvexoInit(), 0);
  ASSERT_EQ(vexoInit(), 0);
  EXPECT_EQ(oracleThrdCtr, 1);
  EXPECT_EQ(bNlsSetUp, 1);
  EXPECT_EQ(bDpaSetUp, 1);
  ASSERT_NE(trcClass, nullptr);
  ASSERT_NE(rmanTrcClass, nullptr);
  ASSERT_NE(gDpaApiObjP, nullptr);
  EXPECT_NE(DDpaApiDL::m_hDepoDll, nullptr);
  EXPECT_NE(nls_mutex, nullptr);
  EXPECT_STREQ(getNlsGlobalObjectHandle()->msgPrefix, "BKA");
  EXPECT_EQ(getNlsGlobalObjectHandle()->msgOutCallbacks[0], &vexoErrorMsg);

  short i = FindOrcBlock();
  ASSERT_GE(i, 0);
  EXPECT_EQ(pOrcBlock[i].ownerId, (unsigned)getpid());
  EXPECT_STREQ(pOrcBlock[i].nodeName, "TESTNODE");
  ASSERT_NE(pOrcBlock[i].ctx, nullptr);
  EXPECT_EQ(pOrcBlock[i].ctx->state, ORC_STATE_SETUP);
  EXPECT_EQ(pOrcBlock[i].ctx->dpaHandle, 0u);
  EXPECT_EQ(pOrcBlock[i].ctx->nlsClientType, 9u);
  EXPECT_STREQ(pOrcBlock[i].ctx->optValue[OPT_VEXO_NODE], "TESTNODE");

  EXPECT_EQ(calls("dpaQueryApiVersionEx").size(), 2u);
  ASSERT_EQ(calls("dpaSetUp").size(), 1u);
  EXPECT_EQ(field(calls("dpaSetUp")[0], "argv0"), "<null>");
  EXPECT_TRUE(calls("dpaCleanUp").empty());

  // The SBT trace file gets the last line of the session.
  std::string sbtTrace = dir + "/sbt.trc";
  ASSERT_EQ(rmanTrcClass->trBegin(sbtTrace.c_str()), 0u);
  rmanTrcClass->trEnable(RMANTRC_FLOW, 1);

  vexoCleanUp(nullptr);
  expectTornDown();
  EXPECT_EQ(calls("dpaCleanUp").size(), 1u);
  EXPECT_TRUE(calls("dpaTerminate").empty());
  EXPECT_TRUE(has(sbtTrace, " sbtend(): Exit - OK   Last trace for this session\n"))
      << agenttest::readFile(sbtTrace);

  vexoCleanUp(nullptr);
  expectTornDown();
  EXPECT_EQ(calls("dpaCleanUp").size(), 1u);
}

// Start-up, shutdown, start-up, shutdown in one process: the second
// start-up builds everything anew.
TEST_F(StartUp, RunsTwiceInOneProcess) {
  depot();
  agentOptions();
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(psvexoInit(), 0);
    ASSERT_EQ(vexoInit(), 0) << "round " << round;
    EXPECT_EQ(oracleThrdCtr, 1);
    EXPECT_GE(FindOrcBlock(), 0);
    vexoCleanUp(nullptr);
    expectTornDown();
  }
  EXPECT_EQ(calls("dpaSetUp").size(), 2u);
  EXPECT_EQ(calls("dpaCleanUp").size(), 2u);
}

// A second start-up while the first is in place counts once more and keeps
// the process's one entry; only the last shutdown tears down.
TEST_F(StartUp, SecondStartUpIsCountedAndUndoneFirst) {
  depot();
  agentOptions();
  ASSERT_EQ(psvexoInit(), 0);
  ASSERT_EQ(vexoInit(), 0);
  VEXCTrace* trace = trcClass;
  ASSERT_EQ(vexoInit(), 0);
  EXPECT_EQ(oracleThrdCtr, 2);
  EXPECT_EQ(trcClass, trace);
  int entries = 0;
  for (int i = 0; i < arraySize; ++i)
    if (pOrcBlock[i].ownerId == (unsigned)getpid()) ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(calls("dpaSetUp").size(), 1u);

  std::string sbtTrace = dir + "/sbt.trc";
  ASSERT_EQ(rmanTrcClass->trBegin(sbtTrace.c_str()), 0u);
  rmanTrcClass->trEnable(RMANTRC_FLOW, 1);
  vexoCleanUp(nullptr);
  EXPECT_EQ(oracleThrdCtr, 1);
  EXPECT_NE(gDpaApiObjP, nullptr);
  EXPECT_GE(FindOrcBlock(), 0);
  EXPECT_TRUE(calls("dpaCleanUp").empty());
  EXPECT_TRUE(has(sbtTrace, " sbtend(): Exit - OK\n\n")) << agenttest::readFile(sbtTrace);
  vexoCleanUp(nullptr);
  expectTornDown();
  EXPECT_EQ(calls("dpaCleanUp").size(), 1u);
}

// A shutdown with a session ends it; the session table's copy is the
// record it is given.
TEST_F(StartUp, ShutdownEndsTheRecordsSession) {
  depot();
  std::string cmd = std::string(DEPOTADM_PATH) + " -store=" + store + " register TESTNODE pw >/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  agentOptions();
  ASSERT_EQ(psvexoInit(), 0);
  ASSERT_EQ(vexoInit(), 0);
  orcObj_t* ctx = pOrcBlock[FindOrcBlock()].ctx;
  dpaApiVersion v{};
  unsigned handle = 0;
  char node[] = "TESTNODE", owner[] = "", pw[] = "pw", app[] = "TEST", opts[] = "";
  ASSERT_EQ(gDpaApiObjP->ddpaInit(DpaApiStatusObjP, &handle, &v, node, owner, pw, app,
                                  nullptr, opts), 0);
  ASSERT_NE(handle, 0u);
  ctx->dpaHandle = handle;
  vexoCleanUp(ctx);
  expectTornDown();
  auto ends = calls("dpaTerminate");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_NE(ends[0].find(" h=" + std::to_string(handle) + " "), std::string::npos) << ends[0];
}

// Without a trace file the trace classes have no effect, the test flags do;
// the last shutdown clears both.
TEST_F(StartUp, TestFlagsWorkWithoutTraceFile) {
  depot();
  agentOptions("VEXO_NODE TESTNODE\nVEXO_TRACE_FLAGS ORCLEVEL1 ORCLEVEL2\nVEXO_TEST_FLAGS ORACLEDATA\n");
  ASSERT_EQ(psvexoInit(), 0);
  ASSERT_EQ(vexoInit(), 0);
  EXPECT_FALSE(TR_ORCLEVEL1);
  EXPECT_FALSE(TR_ORCLEVEL2);
  EXPECT_TRUE(TEST_ORACLEDATA.set);
  vexoCleanUp(nullptr);
  expectTornDown();
}

// With a trace file: the header with every option value, the classes of
// VEXO_TRACE_FLAGS, and the last line; the next start-up in the process
// without trace options inherits none of them.
TEST_F(StartUp, TraceFileGetsHeaderAndClasses) {
  depot();
  std::string trace = dir + "/agent.trc";
  agentOptions("VEXO_NODE TESTNODE\nVEXO_TRACE_FILE " + trace +
               "\nVEXO_TRACE_FLAGS ORCLEVEL1 ORCLEVEL2\nVEXO_TEST_FLAGS ORACLEDATA\n");
  ASSERT_EQ(psvexoInit(), 0);
  ASSERT_EQ(vexoInit(), 0);
  EXPECT_TRUE(TR_ORCLEVEL1);
  EXPECT_TRUE(TR_ORCLEVEL2);
  vexoCleanUp(nullptr);
  expectTornDown();
  std::string text = agenttest::readFile(trace);
  for (const char* want : {"Tracing started for:", "VEX Oracle SUN 64bit", ": 5.5.2.1",
                           "Compile Time API Header : 5.5.0.0", "Run Time API Header     : 5.5.0.0",
                           "Client Code Version     : 5.5.0.5", " VEXO_NODE          : TESTNODE",
                           " VEXO_DATE_FORMAT   : ", " VEXO_LANGUAGE      : ",
                           " vexoInit(): Number of Oracle Threads = 1",
                           " vexoCleanUp(): Exit - Last trace for this session"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_LT(text.find(" DPAI_DIR           : "), text.find(" VEXO_LANGUAGE      : "));

  agentOptions();
  ASSERT_EQ(psvexoInit(), 0);
  ASSERT_EQ(vexoInit(), 0);
  EXPECT_FALSE(TR_ORCLEVEL1);
  EXPECT_FALSE(TEST_ORACLEDATA.set);
  vexoCleanUp(nullptr);
}

// A trace file that cannot be opened is reported in the error log and the
// start-up goes on; nothing reaches the database process's standard output.
TEST_F(StartUp, UnopenableTraceFileIsReported) {
  depot();
  std::string trace = dir + "/missing/agent.trc";
  agentOptions("VEXO_NODE TESTNODE\nVEXO_TRACE_FILE " + trace + "\n");
  ASSERT_EQ(psvexoInit(), 0);
  std::string out;
  short rc;
  {
    StdoutToFile redirected;
    rc = vexoInit();
    out = redirected.text();
  }
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(has(errorLog(), "BKA0201E The agent trace file " + trace + " could not be opened"))
      << agenttest::readFile(errorLog());
  vexoCleanUp(nullptr);
  expectTornDown();
}

// ---- failures: each leaves nothing behind ----

enum class Fault { NoOptionFile, OldApi, SetUpRefused, NoCatalog, LackingEntryPoint, NoLibrary };

struct FailCase {
  const char* name;
  Fault fault;
  short rc;
  const char* logged;   /* in the error log of the option file (or the install log) */
};

class StartFailure : public StartUp, public ::testing::WithParamInterface<FailCase> {};

TEST_P(StartFailure, UndoesEverything) {
  const FailCase& c = GetParam();
  depot(c.fault == Fault::OldApi ? "APILEVEL 5.4.9.9\n"
        : c.fault == Fault::SetUpRefused ? "FAULT dpaSetUp 1 0 57\n" : "");
  std::filesystem::create_directories(dir + "/nocat");
  agentOptions(c.fault == Fault::NoCatalog ? "DPAI_ORC_DIR " + dir + "/nocat\n" : "");
  if (c.fault == Fault::NoOptionFile) setenv("VEXO_OPTFILE", (dir + "/absent.opt").c_str(), 1);
  ASSERT_EQ(psvexoInit(), 0);
  EXPECT_EQ(vexoInit(), c.rc);
  expectTornDown();
  std::string log = agenttest::readFile(c.fault == Fault::NoOptionFile ? agenttest::installLog()
                                                                        : errorLog());
  EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged << "\n" << log;
  if (c.fault == Fault::SetUpRefused) {
    auto setups = calls("dpaSetUp");
    ASSERT_EQ(setups.size(), 1u);
    std::string argv0 = field(setups[0], "argv0");
    struct stat st;
    EXPECT_NE(lstat(argv0.c_str(), &st), 0) << argv0 << " left behind";
    EXPECT_TRUE(calls("dpaCleanUp").empty());
  }
  // The process can start up afterwards once the cause is gone.
  if (c.fault == Fault::NoCatalog || c.fault == Fault::NoOptionFile) {
    agentOptions();
    ASSERT_EQ(psvexoInit(), 0);
    EXPECT_EQ(vexoInit(), 0);
    vexoCleanUp(nullptr);
    expectTornDown();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StartFailure,
    ::testing::Values(
        FailCase{"NoOptionFile", Fault::NoOptionFile, 2534, "absent.opt"},
        FailCase{"OldApi", Fault::OldApi, 2507, "BKA2573I"},
        FailCase{"SetUpRefused", Fault::SetUpRefused, 57, "57"},
        FailCase{"NoCatalog", Fault::NoCatalog, 610,
                 " vexoInit(): Nls initialization failed. rc = 610"},
        FailCase{"LackingEntryPoint", Fault::LackingEntryPoint, 104, "BKA0156E"},
        FailCase{"NoLibrary", Fault::NoLibrary, 104, "BKA0156E"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
