// Start-up scenarios against the storage stand-in. CTest runs each of them
// as a process of its own (see CMakeLists.txt), with the stand-in's
// directory, the one lacking an entry point, or none on the search path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dpaapiobj.h"
#include "nls.h"
#include "starttest.h"
#include "vexoglob.h"
#include "vexoinit.h"
#include "vexoopt.h"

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

}  // namespace
