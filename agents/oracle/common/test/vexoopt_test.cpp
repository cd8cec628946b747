// The option file: defaults and the zeroed record, the line rules (keyword
// case and delimiters, cleaning, raw test flags, duplicates, line ends),
// the errors and their messages, over-long values and lines, finding the
// file through VEXO_OPTFILE, and the look-up of one keyword.
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "oracle/common/test/agenttest.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoopt.h"

using agenttest::AgentTest;
using agenttest::installLog;
using agenttest::ownLines;
using agenttest::readFile;

namespace {

class OptionFile : public AgentTest {
 protected:
  orcObj_t ctx;

  void SetUp() override {
    AgentTest::SetUp();
    // Junk in the whole record makes a field that vexoSetOptions leaves untouched show up in the
    // checks for zero.
    memset(&ctx, 0xAB, sizeof ctx);
  }

  // The error-log lines this process wrote that hold text.
  static size_t logged(const std::string& text) {
    size_t n = 0;
    // The tests compare this count before and after a call, because the log can already hold lines
    // with the same text.
    for (const auto& line : ownLines(installLog()))
      if (line.find(text) != std::string::npos) n++;
    return n;
  }

  std::string value(int pos) const { return ctx.optValue[pos]; }
};

const std::string installDir = VEXO_INSTALL_DIR;

// The defaults, every other field zero, and a zeroed error state.
TEST_F(OptionFile, EmptyOrCommentOnlyFileKeepsTheDefaultsInAZeroedRecord) {
  for (const char* content : {"", "* only a comment\n\n   \n  * indented comment\n\t\n"}) {
    optionFile(content);
    // Filled again on each pass, or the second content would start from the record the first pass
    // had already zeroed.
    memset(&ctx, 0xAB, sizeof ctx);
    ASSERT_EQ(vexoSetOptions(&ctx), 0) << content;
    std::map<int, std::string> expected = {
        {OPT_DPAI_DIR, VEXO_API_DIR},        {OPT_DPAI_LOG, installDir},
        {OPT_DPAI_ORC_DIR, installDir},      {OPT_VEXO_PSWDPATH, installDir},
        {OPT_VEXO_AVG_SIZE, "50"},           {OPT_VEXO_NUM_BUFFERS, "1"},
        {OPT_VEXO_FS, "/vedivuz"}};
    // count is asked first, so the map's operator[] runs only for keys that exist and adds none. A
    // position without a default, such as OPT_VEXO_NODE, must be empty.
    for (int i = 0; i < OPT_COUNT; i++)
      EXPECT_EQ(value(i), expected.count(i) ? expected[i] : "") << optLookup[i];
    EXPECT_EQ(ctx.noNodeNoOwner, 1);
    EXPECT_EQ(ctx.sbtErrorCode, 0);
    EXPECT_EQ(ctx.errorText[0], '\0');
    EXPECT_EQ(ctx.state, ORC_STATE_NEW);
    EXPECT_EQ(ctx.dpaHandle, 0u);
    EXPECT_EQ(ctx.infoReply, nullptr);
    EXPECT_EQ(ctx.vaoBuffP, nullptr);
    EXPECT_EQ(ctx.testDataFile, nullptr);
    // Past the option values everything is zero too.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&ctx.objInfo);
    // One past the end of the record. The range covers padding bytes as well, so the record has to
    // be cleared as a whole, not field by field. noNodeNoOwner is 1 here and so must lie before
    // objInfo.
    const unsigned char* end = reinterpret_cast<const unsigned char*>(&ctx + 1);
    EXPECT_TRUE(std::all_of(p, end, [](unsigned char c) { return c == 0; }));
  }
}

// An OPT_ position indexes both optLookup and optValue. A keyword put into the table without the
// matching position would shift the ones after it, and values would be stored under the wrong
// keyword.
TEST_F(OptionFile, KeywordTableMatchesThePositions) {
  EXPECT_STREQ(optLookup[OPT_DPAI_DIR], "DPAI_DIR");
  EXPECT_STREQ(optLookup[OPT_VEXO_FS], "VEXO_FS");
  EXPECT_STREQ(optLookup[OPT_VEXO_NUM_BUFFERS], "VEXO_NUM_BUFFERS");
  EXPECT_STREQ(optLookup[OPT_VEXO_TEST_FLAGS], "VEXO_TEST_FLAGS");
}

// Lines that are accepted: the stored value of one keyword.
struct Accepted {
  const char* what;
  std::string content;
  // Index into optValue of the value to compare.
  int pos;
  std::string expected;
};

TEST_F(OptionFile, AcceptedLinesStoreTheirValues) {
  const std::string long511(511, 'v');
  const Accepted rows[] = {
      {"lower-case keyword, comma, quoted value, trailing blanks", "vexo_fs,\"/ora fs\"  \n",
       OPT_VEXO_FS, "/ora fs"},
      {"one delimiter only: the rest starts with the comma", "VEXO_FS , /orafs\n", OPT_VEXO_FS,
       "/, /orafs"},
      {"filespace without a slash", "VEXO_FS orafs\n", OPT_VEXO_FS, "/orafs"},
      {"filespace with a backslash", "VEXO_FS \\orafs\n", OPT_VEXO_FS, "/orafs"},
      {"quotes removed wherever they stand", "DPAI_LOG \t \"/var/\"log\"\"  \t\n", OPT_DPAI_LOG,
       "/var/log"},
      {"tab delimiter and leading blanks", "   VEXO_NODE\tnode1\n", OPT_VEXO_NODE, "node1"},
      {"test flags raw, quotes and the second blank kept",
       "VEXO_TEST_FLAGS  \"ORACLEDATA\" BUFFERORACLEDATA:4\n", OPT_VEXO_TEST_FLAGS,
       " \"ORACLEDATA\" BUFFERORACLEDATA:4"},
      {"the last of several lines wins", "VEXO_OWNER first\nVEXO_OWNER second\n", OPT_VEXO_OWNER,
       "second"},
      {"DOS line end: the carriage return is white space of the value",
       "VEXO_NODE node1\r\nVEXO_OWNER own\r\n", OPT_VEXO_NODE, "node1"},
      {"last line without a line end", "VEXO_AVG_SIZE 70", OPT_VEXO_AVG_SIZE, "70"},
      {"a value of 511 characters", "VEXO_MGMT_CLASS_2 " + long511 + "\n", OPT_VEXO_MGMT_CLASS_2,
       long511},
      {"lines of delimiters only say nothing and are skipped",
       ",,,\n , \t,\nVEXO_NODE n\n", OPT_VEXO_NODE, "n"},
      {"a comment line longer than any line buffer is skipped whole",
       "*" + std::string(5000, ' ') + "VEXO_TRACE_FILE /tmp/x\nVEXO_NODE n\n", OPT_VEXO_TRACE_FILE,
       ""},
  };
  for (const auto& r : rows) {
    optionFile(r.content);
    EXPECT_EQ(vexoSetOptions(&ctx), 0) << r.what;
    EXPECT_EQ(value(r.pos), r.expected) << r.what;
  }
}

// Either keyword alone clears the flag, while an unrelated one such as VEXO_FS leaves it at 1.
TEST_F(OptionFile, NoNodeNoOwnerOnlyWhenBothAreMissing) {
  const std::pair<const char*, int> rows[] = {
      {"VEXO_FS /x\n", 1}, {"VEXO_NODE n\n", 0}, {"VEXO_OWNER o\n", 0}, {"VEXO_NODE n\nVEXO_OWNER o\n", 0}};
  for (const auto& [content, expected] : rows) {
    optionFile(content);
    ASSERT_EQ(vexoSetOptions(&ctx), 0);
    EXPECT_EQ(ctx.noNodeNoOwner, expected) << content;
  }
}

// Lines that are refused: 2534 and the message in the error log.
struct Refused {
  const char* what;
  std::string content;
  std::string message;   // what the error-log line holds
};

TEST_F(OptionFile, RefusedLinesFailWithTheirMessages) {
  ASSERT_EQ(startMessages(), 0);
  const Refused rows[] = {
      {"keyword without a value", "VEXO_NODE\n", "BKA2616E The keyword VEXO_NODE in the option file "},
      {"keyword and blanks only", "VEXO_NODE   \n", "BKA2616E The keyword VEXO_NODE"},
      {"value empty after cleaning", "VEXO_OWNER \"\" \n", "BKA2616E The keyword VEXO_OWNER"},
      {"keywords are matched whole", "VEXO_TRACE /tmp/t\n", "BKA2603E Unknown keyword VEXO_TRACE in"},
      {"the unknown token is shown upper-cased", "bogus_key 1\n", "BKA2603E Unknown keyword BOGUS_KEY in"},
      {"a bare keyword with a DOS line end is no keyword", "VEXO_NODE\r\n",
       "BKA2603E Unknown keyword VEXO_NODE\r in"},
      {"a value of 512 characters", "VEXO_FS /" + std::string(511, 'f') + "\n",
       "BKA2625E The value of the keyword VEXO_FS in the option file "},
      {"a long value whose tail looks like a line",
       "DPAI_LOG /" + std::string(520, 'l') + " VEXO_TRACE_FILE /tmp/t\n",
       "BKA2625E The value of the keyword DPAI_LOG"},
      // A line longer than the line buffer: said so with its number and
      // keyword, whether its value is long or only its blanks are.
      {"a line longer than any line buffer", "VEXO_NODE " + std::string(6000, 'n') + "\n",
       "BKA2627E Line 1 of the option file "},
      {"a long line with a short value", "VEXO_OWNER o\nVEXO_NODE n" + std::string(5000, ' ') + "\n",
       "vexo.opt (keyword VEXO_NODE) is too long: a line may have at most 4095 characters"},
      {"the line number counts comment and blank lines",
       "* comment\n\nVEXO_NODE " + std::string(4100, 'n') + "\n", "BKA2627E Line 3 of the option file "},
      {"a filespace that no longer fits with its slash", "VEXO_FS " + std::string(511, 'f') + "\n",
       "BKA2625E The value of the keyword VEXO_FS"},
  };
  for (const auto& r : rows) {
    std::string path = optionFile(r.content);
    size_t before = logged(r.message);
    EXPECT_EQ(vexoSetOptions(&ctx), VEXO_RC_OPTFILE) << r.what;
    EXPECT_EQ(logged(r.message), before + 1) << r.what;
    EXPECT_GE(logged(path), 1u) << r.what;
  }
}

// Reading stops at the first bad line: n1 comes before it and is stored, o1 comes after it and is
// not. The defaults are set before the file is read, so the average size is still 50.
TEST_F(OptionFile, AFailureKeepsWhatWasReadAndTheDefaults) {
  optionFile("VEXO_NODE n1\nNOT_A_KEYWORD x\nVEXO_OWNER o1\n");
  EXPECT_EQ(vexoSetOptions(&ctx), VEXO_RC_OPTFILE);
  EXPECT_EQ(value(OPT_VEXO_NODE), "n1");
  EXPECT_EQ(value(OPT_VEXO_OWNER), "");
  EXPECT_EQ(value(OPT_VEXO_AVG_SIZE), "50");
}

// Before the catalog is open the messages are written in English with the
// same id: an option-file error is never lost.
TEST_F(OptionFile, MessagesBeforeTheCatalogIsOpenAreWrittenInEnglish) {
  // startMessages is not called in this test, so the text cannot come from an open catalog.
  std::string path = optionFile("VEXO_NODE\n");
  size_t before = logged("BKA2616E The keyword VEXO_NODE in the option file " + path + " has no value.");
  EXPECT_EQ(vexoSetOptions(&ctx), VEXO_RC_OPTFILE);
  EXPECT_EQ(logged("BKA2616E The keyword VEXO_NODE in the option file " + path + " has no value."),
            before + 1);
}

// Finding the file.
TEST_F(OptionFile, OptFileVariableWithQuotes) {
  std::string real = dir + "/q.opt";
  agenttest::writeFile(real, "VEXO_NODE quoted\n");
  for (const std::string& v : {"'" + real + "'", "\"" + real + "\"", real}) {
    setenv("VEXO_OPTFILE", v.c_str(), 1);
    FILE* fp = nullptr;
    char path[VEXO_PATH_SIZE];
    // Starts at -1 so that the 0 below must have been written by the call.
    int rc = -1;
    ASSERT_EQ(vexoOpenOptionFile(&fp, path, &rc, nullptr), 0) << v;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(std::string(path), real);
    // On success the open stream belongs to the caller.
    fclose(fp);
  }
  // One quote character alone, or quotes that do not match, are taken as
  // they stand.
  for (const std::string& v : {std::string("'"), "'" + real + "\""}) {
    // A lone quote is both the first and the last character of its value, so quotes may be
    // stripped only from a value of at least two characters. The path is filled in even when the
    // open fails, which lets the caller name the file in its message.
    setenv("VEXO_OPTFILE", v.c_str(), 1);
    FILE* fp = nullptr;
    char path[VEXO_PATH_SIZE];
    EXPECT_EQ(vexoOpenOptionFile(&fp, path, nullptr, nullptr), VEXO_RC_OPTFILE) << v;
    EXPECT_EQ(std::string(path), v);
    EXPECT_EQ(fp, nullptr);
  }
}

TEST_F(OptionFile, WithoutTheVariableTheInstallDirectoryFileIsUsed) {
  // Unset, and set to nothing.
  for (bool empty : {false, true}) {
    // The unset case has to run first, because nothing in the loop removes the variable again.
    if (empty) setenv("VEXO_OPTFILE", "", 1);
    FILE* fp = nullptr;
    char path[VEXO_PATH_SIZE];
    short r = vexoOpenOptionFile(&fp, path, nullptr, nullptr);
    EXPECT_EQ(std::string(path), installDir + "/vexo.opt");
    if (fp != nullptr) fclose(fp);
    struct stat st;
    // The install directory may or may not hold a vexo.opt, so the expected code follows from
    // whether the file exists.
    EXPECT_EQ(r, stat(path, &st) == 0 ? 0 : VEXO_RC_OPTFILE);
  }
}

TEST_F(OptionFile, FilesThatCannotBeReadAreRefusedWith2615) {
  ASSERT_EQ(startMessages(), 0);
  const std::pair<const char*, std::string> rows[] = {
      {"missing file", dir + "/none.opt"},
      {"a directory", dir},
      // Too long to take: refused, never replaced by the default file.
      {"a value longer than a path", dir + "/" + std::string(1100, 'p')},
  };
  // On Unix, fopen can open a directory for reading and only the read then fails, so a successful
  // open is not enough to accept the path.
  for (const auto& [what, v] : rows) {
    setenv("VEXO_OPTFILE", v.c_str(), 1);
    // Only the first 200 characters are compared, so the message may cut a very long path.
    std::string shown = "BKA2615E The option file " + v.substr(0, 200);
    size_t before = logged(shown);
    EXPECT_EQ(vexoSetOptions(&ctx), VEXO_RC_OPTFILE) << what;
    EXPECT_EQ(logged(shown), before + 1) << what;
  }
}

// A FIFO at the option file's path is refused at once, at start-up and
// when an error-log line looks for its directory, which then falls back to
// the install directory. Run in a child that an alarm ends, so a hanging
// open fails the test instead of holding it.
TEST_F(OptionFile, AFifoAtThePathIsRefusedWithoutWaiting) {
  ASSERT_EQ(startMessages(), 0);
  const std::string fifo = dir + "/fifo.opt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("VEXO_OPTFILE", fifo.c_str(), 1);
  const std::string refused = "BKA2615E The option file " + fifo + " could not be opened";
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);
    int failed = 0;
    size_t before = logged(refused);
    if (vexoSetOptions(&ctx) != VEXO_RC_OPTFILE) failed |= 1;
    if (logged(refused) != before + 1) failed |= 2;
    char line[] = "an error line while the option file is a FIFO";
    vexoErrorMsg(line);
    if (logged(refused) != before + 2 || logged(line) != 1) failed |= 4;
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child hung on the FIFO";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 result, 2 start-up message, 4 error-log line";
}

// The look-up of one keyword.
// Run as root, only an option file that root owns and no one else can write
// is used: another owner, or write permission for the group or the others,
// refuses it with a message naming the file and the reason, and its
// DPAI_LOG does not steer the error log. An ordinary user reads a file of
// another user as before.
TEST_F(OptionFile, RunAsRootOnlyAFileRootOwnsAndNoOneElseWritesIsUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule holds for root; this test runs as another user";
  ASSERT_EQ(startMessages(), 0);
  const std::string logDir = dir + "/logs";
  ASSERT_EQ(mkdir(logDir.c_str(), 0700), 0);
  struct Row {
    const char* what;
    uid_t owner;
    mode_t mode;
    const char* refusal;   // the start of the message, or null: the file is used
  } rows[] = {
      {"root's, 0644", 0, 0644, nullptr},
      {"root's, 0600", 0, 0600, nullptr},
      {"another user's", 65534, 0644, "is not used: it belongs to user 65534"},
      {"another user's, private", 65534, 0600, "is not used: it belongs to user 65534"},
      {"root's, the group may write", 0, 0664, "is not used: users other than root may write"},
      {"root's, anyone may write", 0, 0646, "is not used: users other than root may write"},
  };
  for (const Row& r : rows) {
    std::string path = optionFile("DPAI_LOG " + logDir + "\nVEXO_NODE N1\n");
    ASSERT_EQ(chown(path.c_str(), r.owner, (gid_t)-1), 0);
    ASSERT_EQ(chmod(path.c_str(), r.mode), 0);
    std::string shown = "The option file " + path + " " + (r.refusal ? r.refusal : "");
    size_t before = logged(shown);
    short rc = vexoSetOptions(&ctx);
    std::string line = std::string("an error line, ") + r.what;
    vexoErrorMsg(line.data());
    std::string inLogDir = readFile(logDir + "/vexoerror.log");
    if (r.refusal == nullptr) {
      EXPECT_EQ(rc, 0) << r.what;
      EXPECT_EQ(value(OPT_VEXO_NODE), "N1") << r.what;
      EXPECT_NE(inLogDir.find(line), std::string::npos) << r.what;
    } else {
      EXPECT_EQ(rc, VEXO_RC_OPTFILE) << r.what;
      EXPECT_EQ(logged(shown), before + 2) << r.what << ": at start-up and for the error line";
      EXPECT_EQ(inLogDir.find(line), std::string::npos) << r.what << ": DPAI_LOG was followed";
    }
  }

  // An ordinary user: another user's file (root's) and the user's own.
  std::string path = optionFile("VEXO_NODE N2\n");
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(9);
    FILE* fp = nullptr;
    char p[VEXO_PATH_SIZE];
    int rc = -1;
    _exit(vexoOpenOptionFile(&fp, p, &rc, nullptr) == 0 && fp != nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "an ordinary user's option file is another user's";
}

// The look-up of one keyword.
TEST_F(OptionFile, GetOptionFindsTheCleanedValue) {
  std::string path = optionFile(
      "* comment\nvexo_node  \"n 1\" \nDPAI_LOG\nVEXO_OWNER first\nVEXO_OWNER last\nDPAI_ORC_DIR /a\nDPAI_ORC_DIR\n");
  FILE* fp = fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  char v[VEXO_OPT_VALUE_SIZE];
  const std::tuple<const char*, short, const char*> rows[] = {
      {"VEXO_NODE", 0, "n 1"},
      {"VEXO_OWNER", 0, "last"},      // the last line counts, as when the file is read
      {"DPAI_LOG", -1, ""},           // no value
      {"VEXO_FS", -1, ""},            // not in the file
      {"DPAI_ORC_DIR", -1, ""},       // its last line has no value
  };
  // All rows share one open stream, so each look-up has to start again from the top of the file.
  // Finding the last VEXO_OWNER line means reading on after the first match, and the last line
  // also decides when it has no value: DPAI_ORC_DIR gives -1, not the earlier /a.
  for (const auto& [name, rc, expected] : rows) {
    // Old text in the buffer shows that a failed look-up empties it.
    strcpy(v, "stale");
    EXPECT_EQ(vexoGetOption(fp, name, v, 0, 0), rc) << name;
    EXPECT_STREQ(v, expected) << name;
  }
  // The look-up leaves the stream open, and the caller closes it.
  fclose(fp);
}

}  // namespace
