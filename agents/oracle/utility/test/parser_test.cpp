// The utilities' command line: command and option matching, the options
// each command allows, option values and the messages of every refusal, as
// printed through the agent's catalog; and the exit code of a run's code.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "nls/nls.h"
#include "oracle/utility/test/utiltest.h"
#include "oracle/utility/vexoutil.h"

namespace {

std::vector<std::string> printed;
void capture(char* text) { printed.push_back(text); }

using utiltest::Msg;

class Parser : public ::testing::Test {
 protected:
  vexoCommandsInfo_t cmds{};
  vexoOptionsInfo_t opts{};

  void SetUp() override {
    static nlsOutput_t outputs[NLS_SEVERITIES];
    for (auto& o : outputs) o = capture;
    ASSERT_NE(newNlsGlobalObject(outputs, 1), nullptr);
    setNlsGlobalObjectMsgPrefix("BKA");
    printed.clear();
  }
  void TearDown() override {
    nlterm();
    destroyNlsGlobalObject();
  }

  short parse(std::vector<std::string> words) {
    std::vector<std::vector<char>> store;
    for (auto& w : words) store.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    return vexoParseCmdLine((int)words.size(), argv.data(), &cmds, &opts);
  }

  void expectPrinted(const std::vector<Msg>& msgs) {
    EXPECT_EQ(printed, utiltest::texts(msgs));
  }

  // The number of command flags set, and whether the one of code is.
  int flagsSet() {
    int n = 0;
    for (auto flag : vexoCommandFlag) n += cmds.*flag;
    return n;
  }
};

// Words that pick a command row (or none): the upper-case prefix is the
// shortest form, and a word longer than the full name matches nothing.
TEST_F(Parser, CommandWordsPickTheirRowOrNone) {
  struct Case {
    const char* word;
    int row;
  } cases[] = {
      {"showenv", 0},       {"SHOWENVIRONMENT", 0}, {"ShowEnvir", 0},     {"SHOWEN", -1},
      {"SHOWENVIRONMENTS", -1}, {"SHOWCLIOP", 1},   {"SHOWCLIO", -1},     {"showsessop", 2},
      {"SHOWSESSINFO", 3},  {"SHOWSESSINF", -1},    {"SHOWVER", 4},       {"passw", 5},
      {"PASS", -1},         {"SYNC", 6},            {"syncdb", 6},        {"help", 7},
      {"HEL", -1},          {"-OUTFILE=X", -1},     {"", -1},
  };
  for (const Case& c : cases) {
    cmds = {};
    std::string word = c.word;
    EXPECT_EQ(validateCommand(word.data(), &cmds), c.row) << c.word;
    if (c.row >= 0) {
      EXPECT_EQ(flagsSet(), 1) << c.word;
      EXPECT_EQ(cmds.*vexoCommandFlag[vexoCommandTable[c.row].code], 1) << c.word;
    } else {
      EXPECT_EQ(flagsSet(), 0) << c.word;
    }
  }
}

// Whole command lines: the code, the messages in order, and help set on
// every refusal.
TEST_F(Parser, RefusalsPrintTheirMessagesAndSetHelp) {
  const std::string longOut(VEXO_OPTVAL_SIZE, 'o');
  const std::string longOpt(VEXO_OPTFILE_PATH_MAX + 1, 'p');
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    short rc;
    std::vector<Msg> msgs;
  } cases[] = {
      {"no command", {"agentcfg"}, 3, {{131}, {100}}},
      {"too short", {"agentcfg", "SHOWEN"}, 3, {{131}, {102}, {2, "SHOWEN"}}},
      {"too long", {"agentcfg", "showenvironments"}, 3, {{131}, {102}, {2, "SHOWENVIRONMENTS"}}},
      {"option first", {"agentcfg", "-outfile=x", "SHOWENV"}, 3,
       {{131}, {102}, {2, "-OUTFILE=X"}}},
      {"unknown option", {"agentcfg", "SHOWENV", "-bogus=1"}, 4, {{131}, {104}, {2, "-BOGUS"}}},
      {"option too short", {"agentcfg", "SHOWENV", "-VEXO_OP=x"}, 4,
       {{131}, {104}, {2, "-VEXO_OP"}}},
      {"no equals", {"agentcfg", "SHOWENV", "-OUT"}, 4, {{131}, {105}, {131}}},
      {"empty value", {"catprune", "SYNC", "-NUMCAT="}, 4, {{131}, {105}, {131}}},
      {"not digits", {"catprune", "SYNC", "-NUMCAT=3x"}, 4, {{131}, {2622}, {131}}},
      {"sign", {"catprune", "SYNC", "-NUMCAT=-3"}, 4, {{131}, {2622}, {131}}},
      {"beyond 32 bits", {"catprune", "SYNC", "-NUMCAT=2147483648"}, 4, {{131}, {2622}, {131}}},
      {"password with outfile", {"agentcfg", "PASSWord", "-OUTfile=x"}, 4, {{131}, {103}, {131}}},
      {"help with option", {"agentcfg", "HELP", "-VEXO_OPTfile=x"}, 4, {{131}, {103}, {131}}},
      {"sync with outfile", {"catprune", "SYNC", "-OUT=x"}, 4, {{131}, {103}, {131}}},
      {"show with numcat", {"agentcfg", "SHOWVER", "-NUMCAT=2"}, 4, {{131}, {103}, {131}}},
      {"later option bad", {"agentcfg", "SHOWVER", "-OUT=x", "-NUMCAT=2"}, 4,
       {{131}, {103}, {131}}},
      {"outfile too long", {"agentcfg", "SHOWENV", "-OUT=" + longOut}, 4,
       {{131}, {2624, "-OUTfile", VEXO_OPTVAL_SIZE - 1}, {131}}},
      {"optfile too long", {"agentcfg", "SHOWENV", "-VEXO_OPTFILE=" + longOpt}, 4,
       {{131}, {2624, "-VEXO_OPTfile", VEXO_OPTFILE_PATH_MAX}, {131}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cmds = {};
    opts = {};
    printed.clear();
    EXPECT_EQ(parse(c.argv), c.rc);
    expectPrinted(c.msgs);
    EXPECT_EQ(cmds.help, 1);
  }
}

// Accepted command lines store each value as given: its case, any further
// "=", the last of a repeated option, and values right at their limit.
TEST_F(Parser, AcceptedOptionsKeepTheirValues) {
  const std::string maxOut(VEXO_OPTVAL_SIZE - 1, 'o');
  const std::string maxOpt(VEXO_OPTFILE_PATH_MAX, 'p');
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string optFile, outFile;
    int numCatalogs;
  } cases[] = {
      {"command alone", {"agentcfg", "HELP"}, "", "", 0},
      {"case kept", {"agentcfg", "showver", "-outfile=/Tmp/Report", "-VEXO_OPTfile=/a/B.opt"},
       "/a/B.opt", "/Tmp/Report", 0},
      {"further equals", {"agentcfg", "SHOWENV", "-OUTfile=a=b"}, "", "a=b", 0},
      {"last one wins", {"agentcfg", "SHOWENV", "-OUT=first", "-OUT=second"}, "", "second", 0},
      {"numcat", {"catprune", "SYNCdb", "-NUMCAT=3"}, "", "", 3},
      {"numcat zero (one catalog)", {"catprune", "SYNCdb", "-NUMCAT=0"}, "", "", 0},
      {"numcat largest", {"catprune", "SYNC", "-NUMCATALOGS=2147483647"}, "", "", 2147483647},
      {"values at their limits", {"agentcfg", "SHOWENV", "-OUT=" + maxOut, "-VEXO_OPT=" + maxOpt},
       maxOpt, maxOut, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cmds = {};
    opts = {};
    printed.clear();
    EXPECT_EQ(parse(c.argv), 0);
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(opts.optFile, c.optFile);
    EXPECT_EQ(opts.outFile, c.outFile);
    EXPECT_EQ(opts.numCatalogs, c.numCatalogs);
    EXPECT_EQ(flagsSet(), 1);
  }
}

// The refusal of a -NUMCATalogs value asks for what the parser takes:
// decimal digits, 0 among them.
TEST_F(Parser, NumberRefusalAgreesWithWhatIsAccepted) {
  ASSERT_EQ(parse({"catprune", "SYNC", "-NUMCAT=0"}), 0);
  std::string refusal = utiltest::text({2622});
  EXPECT_EQ(refusal.find("at least 1"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("0 and 1 both mean one catalog"), std::string::npos) << refusal;
}

TEST_F(Parser, MissingOptionWordIsAnInternalError) {
  ASSERT_EQ(parse({"agentcfg", "HELP"}), 0);  /* starts the catalog */
  EXPECT_EQ(validateOptions(nullptr, &opts), -1);
  expectPrinted({{131}, {4}, {131}});
}

// A run's code as the exit code: the shell keeps only the low byte, so a
// failure whose low byte is 0 must not look like success.
TEST(ExitCode, NoFailureExitsZero) {
  struct Case {
    short rc;
    int exit;
  } cases[] = {{0, 0}, {3, 3}, {104, 104}, {2534, 2534}, {-1, -1},
               {256, 1}, {512, 1}, {-256, 1}, {(short)0x8000, 1}};
  for (const Case& c : cases) EXPECT_EQ(vexoExitCode(c.rc), c.exit) << c.rc;
}

}  // namespace
