// The start-up pieces that need no storage-API library: the format numbers,
// the API level rule, the set-up record, the temporary file of the API
// set-up and the restart of the message system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "oracle/common/test/agenttest.h"
#include "nls/nls.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoopt.h"
#include "nls/vxlocale.h"

namespace {

using agenttest::AgentTest;

// The value counts as its leading decimal digits, so "3x" gives 3, and "abc" gives 0 like the
// empty string. A number outside 0 to max becomes 1: "5" stays 5 under a max of 5 but turns into 1
// under a max of 4.
TEST(StartPieces, FormatNumbers) {
  struct Row { const char* value; unsigned max; unsigned want; };
  const Row rows[] = {
      {"9", 5, 1},  {"", 5, 0},   {"-1", 5, 1}, {"5", 5, 5},  {"4", 4, 4},
      {"5", 4, 1},  {"6", 6, 6},  {"7", 6, 1},  {"abc", 5, 0}, {"3x", 5, 3},
  };
  for (const Row& r : rows)
    EXPECT_EQ(vexoFormatNumber(r.value, r.max), r.want) << '"' << r.value << "\" max " << r.max;
}

TEST(StartPieces, ApiLevelIsComparedComponentByComponent) {
  struct Row { uint16_t v, r, l, s; int ok; };
  const Row rows[] = {
      {5, 5, 0, 0, 1}, {5, 5, 0, 1, 1}, {5, 5, 1, 0, 1}, {5, 6, 0, 0, 1}, {6, 0, 0, 0, 1},
      {5, 4, 9, 9, 0}, {5, 4, 10, 0, 0}, {4, 15, 0, 0, 0}, {0, 0, 0, 0, 0}, {5, 4, 99, 99, 0},
  };
  for (const Row& r : rows) {
    dpaApiVersionEx v{};
    v.version = r.v;
    v.release = r.r;
    v.level = r.l;
    v.subLevel = r.s;
    EXPECT_EQ(vexoApiLevelOk(&v), r.ok) << r.v << '.' << r.r << '.' << r.l << '.' << r.s;
  }
}

TEST_F(AgentTest, SetUpRecordTakesTheOptionValues) {
  optionFile("DPAI_DIR " + dir + "/api\nDPAI_LOG " + dir + "/log\nDPAI_ORC_CONFIG " + dir +
             "/dpt.opt\nVEXO_NODE N1\n");
  orcObj_t ctx;
  ASSERT_EQ(vexoSetOptions(&ctx), 0);
  S_envSetUp env;
  // Filled with junk so that the zero and null expected below must have been written by
  // FillEnvSetUp and cannot be left over.
  memset(&env, 0xA5, sizeof env);
  EXPECT_EQ(FillEnvSetUp(&env, &ctx), 0);
  EXPECT_EQ(env.stVersion, 4);
  EXPECT_EQ(std::string(env.dpaiDir), dir + "/api");
  EXPECT_EQ(std::string(env.dpaiConfig), dir + "/dpt.opt");
  EXPECT_EQ(std::string(env.dpaiLog), dir + "/log");
  EXPECT_STREQ(env.logName, "vexoerror.log");
  EXPECT_EQ(env.incExlCaseSensitive, 0u);
  EXPECT_EQ(env.argv, nullptr);
}

TEST(StartPieces, SetUpFileIsPrivateSetUserIdAndNew) {
  // sizeof counts the terminating null of the template, so a name of the template's length just
  // fits.
  char a[sizeof VEXO_SETUP_TMP_TEMPLATE];
  char b[sizeof VEXO_SETUP_TMP_TEMPLATE];
  ASSERT_EQ(psvexoMakeSetupFile(a), 0);
  // The first file still exists during this call, so the second must get another name.
  ASSERT_EQ(psvexoMakeSetupFile(b), 0);
  EXPECT_EQ(std::string(a).rfind("/tmp/VEXO.", 0), 0u) << a;
  EXPECT_STRNE(a, b);
  struct stat st;
  // lstat does not follow a symbolic link, so a link under this name would fail the regular-file
  // check.
  ASSERT_EQ(lstat(a, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask 07777 keeps the set-user-ID bit 04000 next to the owner's 0700; a mask of 0777 would
  // hide it.
  EXPECT_EQ(st.st_mode & 07777, 04700u);
  EXPECT_EQ(st.st_size, 0);
  unlink(a);
  unlink(b);
}

// The restart reads the formats from the record: a number out of range
// becomes 1, an empty value 0.
TEST_F(AgentTest, MessageRestartMapsTheFormats) {
  optionFile("DPAI_LOG " + dir + "\n");
  ASSERT_EQ(startMessages(), 0);
  struct Row { const char* date; const char* time; const char* num; int d, t, n; };
  const Row rows[] = {
      {"9", "3", "-1", 1, 3, 1},
      {"", "", "", 0, 0, 0},
      {"5", "4", "6", 5, 4, 6},
      {"2", "5", "7", 2, 1, 1},
  };
  // The rows run in one process, so each pass restarts the system that the pass before left
  // running, and values from an earlier row must not survive.
  for (const Row& r : rows) {
    orcObj_t ctx;
    ASSERT_EQ(vexoSetOptions(&ctx), 0);
    ctx.nlsClientType = VEXO_NLS_CLIENT_LIBRARY;
    // The formats go straight into the record after the option file is read. The limits differ by
    // field: a time of "5" is above 4 and becomes 1, while a date of "5" is kept.
    strcpy(ctx.optValue[OPT_VEXO_DATE_FMT], r.date);
    strcpy(ctx.optValue[OPT_VEXO_TIME_FMT], r.time);
    strcpy(ctx.optValue[OPT_VEXO_NUM_FMT], r.num);
    ASSERT_EQ(callNlinit(&ctx), 0);
    EXPECT_EQ(date_fmt, r.d) << r.date;
    EXPECT_EQ(time_fmt, r.t) << r.time;
    EXPECT_EQ(number_fmt, r.n) << r.num;
    EXPECT_NE(nls_mutex, nullptr);
  }
  // The restarted system still gives catalog texts.
  char* text = nullptr;
  // nlsprintf allocates the text and the caller frees it.
  nlsprintf(text, 2522);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("BKA2522E"), std::string::npos) << text;
  free(text);
}

// A message directory without the catalog: the code, the built-in text in
// the error log that the option file names, and no message system left.
TEST_F(AgentTest, MessageRestartWithoutCatalogFails) {
  std::filesystem::create_directories(dir + "/empty");
  optionFile("DPAI_LOG " + dir + "\nDPAI_ORC_DIR " + dir + "/empty\n");
  // The message system is up before the restart, so the null nls_mutex below shows that the failed
  // restart also took down the old one.
  ASSERT_EQ(startMessages(), 0);
  orcObj_t ctx;
  ASSERT_EQ(vexoSetOptions(&ctx), 0);
  ctx.nlsClientType = VEXO_NLS_CLIENT_LIBRARY;
  EXPECT_EQ(callNlinit(&ctx), NLS_RC_START_FAILED);
  // Cleared to match the state after the failure, when no message system is running.
  messagesStarted = false;
  EXPECT_EQ(nls_mutex, nullptr);
  auto lines = agenttest::ownLines(dir + "/vexoerror.log");
  bool found = false;
  for (const auto& l : lines)
    if (l.find("Error: Could not initialize NLS object. Check that the message file, vexo.cat, "
               "exists in the Vexo Agent for Oracle installation directory. rc = 610") !=
        std::string::npos)
      found = true;
  EXPECT_TRUE(found) << agenttest::readFile(dir + "/vexoerror.log");
}

}  // namespace
