/* Trace reports and message-based trace calls, against a trace file. */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ut/dlogfile.h"
#include "nls/test/nlstest.h"
#include "ut/trace.h"
#include "ut/trreport.h"

namespace fs = std::filesystem;

// Runs the trace functions against real files in a temporary directory of each test and compares
// what they return, write and report. The fixture starts the message system, then creates the
// trace object; startTrace names the file and turns classes on, and openErrorLog attaches a log
// through the global errorLogFile. Refusals of a file name show up in delivered, while trace lines
// and log lines are read back from their files. TearDown undoes this in reverse, so streams are
// closed before the directory is removed.
class TrReportTest : public NlsTest {
 protected:
  std::string dir;

  void SetUp() override
  {
    NlsTest::SetUp();
    // mkdtemp writes the generated name into its argument, so the template must be an array and
    // not a literal.
    char tmpl[] = "/tmp/trreportXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(start("en_US"), 0);
    ASSERT_EQ(new_TraceObject(ctUtlAppl, psThreadSelf(), trTIDProc), 0);
  }

  void TearDown() override
  {
    delete_TraceObject();
    // Test flags outlive the trace object; left set, DISABLEDIAGLOGMSGS would keep diagnostic
    // lines out of the error log in later tests.
    trClearTestFlags();
    if (errorLogFile.fileP)
      fclose(errorLogFile.fileP);
    errorLogFile.fileP = nullptr;
    errorLogFile.isOpen = 0;
    fs::remove_all(dir);
    NlsTest::TearDown();
  }

  // Trace lines are in the file when the trace call returns, but the error log is buffered, so
  // callers flush it before reading. A file that cannot be opened reads as empty.
  std::string read(const std::string& path)
  {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string startTrace(const char* classes)
  {
    std::string file = dir + "/trace.out";
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; a failed
    // begin is recorded and the test goes on.
    EXPECT_EQ(trBegin(file.c_str(), 0), 0);
    EXPECT_EQ(trEnable(classes, 1), 0);
    return file;
  }

  std::string openErrorLog()
  {
    std::string path = dir + "/error.log";
    errorLogFile.fileP = fopen(path.c_str(), "a");
    errorLogFile.isOpen = 1;
    return path;
  }
};

TEST_F(TrReportTest, ALinkIsNeverTakenAsTraceFile)
{
  std::string target = dir + "/target", link = dir + "/link.trc";
  std::ofstream(target) << "x";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The link is removed but the call still fails and sets no name, so a caller who wants this file
  // has to set the name again.
  EXPECT_EQ(trSetTraceFileName(link.c_str()), TR_RC_SYMLINK);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_STREQ(trGetTraceFileName(), "") << "no name set";
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].second, "BKA0383W Trace file " + link + " is a link.\n");
  EXPECT_EQ(delivered[1].second, "BKA0384W Link " + link + " -> " + target + " removed.\n");

  /* A link whose target is too long to show is refused and left. */
  delivered.clear();
  // The target need not exist: symlink stores any text, and is_symlink looks at the link itself
  // without following it.
  ASSERT_EQ(symlink((dir + "/" + std::string(1500, 'f')).c_str(), link.c_str()), 0);
  EXPECT_EQ(trSetTraceFileName(link.c_str()), TR_RC_SYMLINK);
  EXPECT_TRUE(fs::is_symlink(link));
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].second, "BKA0385E Link " + link + " not removed.\n");
  fs::remove(link);

  delivered.clear();
  EXPECT_EQ(trSetTraceFileName(""), -1);
  ASSERT_EQ(delivered.size(), 1u);
  // The two blanks surround the empty name. The first number in brackets is the longest name
  // taken.
  EXPECT_EQ(delivered[0].second, "BKA0368E Bad trace name  (1023, 1267).\n");

  std::string plain = dir + "/plain.trc";
  EXPECT_EQ(trSetTraceFileName(plain.c_str()), 0);
  EXPECT_EQ(std::string(trGetTraceFileName()), plain);
  // The result is 0 although the new name is ignored, so success does not mean that this name is
  // in use.
  EXPECT_EQ(trSetTraceFileName("/other/name"), 0) << "a name already set stays";
  EXPECT_EQ(std::string(trGetTraceFileName()), plain);
}

TEST_F(TrReportTest, StatusReportListsTheClasses)
{
  startTrace("NLS");
  char buf[16384] = "";
  for (char kind : {'e', 'f', 'g'})
    EXPECT_EQ(trStatus(kind, buf, sizeof buf), 0);
  std::string s = buf;
  std::string header = "  TRACEFILE:    " + dir + "/trace.out\n  TRACEMAX :    0\n"
                       "  TRACESEGSIZE: 0\n  TRACE STATUS: Enabled\n\n";
  ASSERT_EQ(s.compare(0, header.size(), header), 0) << s;
  // The section starts are checked before they are used as bounds, because npos in the
  // subtractions below would search the wrong part.
  size_t enabled = s.find("Enabled:\n"), disabled = s.find("Disabled:\n"), all = s.find("All:\n");
  ASSERT_NE(enabled, std::string::npos);
  ASSERT_NE(disabled, std::string::npos);
  ASSERT_NE(all, std::string::npos);
  // The line end right after the name keeps the match to the plain lists; the full table puts
  // blanks and ON or OFF there.
  EXPECT_NE(s.substr(enabled, disabled - enabled).find("  NLS\n"), std::string::npos);
  EXPECT_EQ(s.substr(disabled, all - disabled).find("  NLS\n"), std::string::npos);
  EXPECT_NE(s.find("  NLS                    ON "), std::string::npos);
  EXPECT_NE(s.find("  ADMIN                  OFF"), std::string::npos);

  char small[64] = "";
  // A report that does not fit is no error: the result stays 0 and the text ends after 63
  // characters and the zero.
  EXPECT_EQ(trStatus('g', small, sizeof small), 0);
  EXPECT_EQ(strlen(small), 63u) << "cut to the buffer";
}

TEST_F(TrReportTest, DumpShowsBytesAndCharacters)
{
  std::string file = startTrace("GENERAL");
  unsigned char bytes[20];
  for (int i = 0; i < 20; ++i)
    bytes[i] = (unsigned char)('A' + i);
  // The byte replaces the D (44) and must show as 00 on the left and as a dot on the right.
  bytes[3] = 0;
  // At 16 bytes a line, 20 bytes give one full line and one of 4. The padding keeps the character
  // column in place.
  trPrintFormattedDump(bytes, 20, 16);
  std::string s = read(file);
  EXPECT_NE(s.find("(20 Bytes)"), std::string::npos) << s;
  EXPECT_NE(s.find("41 42 43 00 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50     ABC.EFGHIJKLMNOP\n"),
            std::string::npos) << s;
  /* The last line: 4 bytes, 12 missing ones padded with three blanks each. */
  EXPECT_NE(s.find("51 52 53 54 " + std::string(36, ' ') + "    QRST\n\n"), std::string::npos) << s;
}

TEST_F(TrReportTest, MessagesBecomeTraceAndErrorLogLines)
{
  std::string file = startTrace("ERROR");
  std::string log = openErrorLog();
  EXPECT_GT(trNlsLogPrintf(__FILE__, __LINE__, false, 124, "traced"), 0);
  EXPECT_NE(read(file).find("BKA0124E Error traced"), std::string::npos);
  fflush(errorLogFile.fileP);
  EXPECT_NE(read(log).find("BKA0124E Error traced\n"), std::string::npos) << "E is logged";

  EXPECT_GT(trLogDiagMsg(__FILE__, __LINE__, false, "checked %d", 7), 0);
  fflush(errorLogFile.fileP);
  EXPECT_NE(read(log).find("DIAG: "), std::string::npos);
  EXPECT_NE(read(log).find("checked 7\n"), std::string::npos);

  // The flag stops only the copy to the error log; the same call still writes its trace line and
  // returns a length above 0.
  ASSERT_EQ(trProcTestFlags("DISABLEDIAGLOGMSGS"), 0);
  EXPECT_GT(trLogDiagMsg(__FILE__, __LINE__, false, "only traced %d", 8), 0);
  fflush(errorLogFile.fileP);
  EXPECT_EQ(read(log).find("only traced 8"), std::string::npos);
  EXPECT_NE(read(file).find("only traced 8"), std::string::npos);
}

/* The query line names the classes that are on and where the trace goes. */
TEST_F(TrReportTest, QueryNamesTheClassesAndTheTraceFile)
{
  std::string file = startTrace("NLS");
  // Enabling a second class must leave the first one on, which the comma in the report proves.
  ASSERT_EQ(trEnable("ADMIN", 1), 0);
  EXPECT_EQ(trQuery(), 0);
  std::string s = read(file);
  size_t at = s.find("Current trace classes enabled: \n ");
  ASSERT_NE(at, std::string::npos) << s;
  // The search starts at the report's heading, so trace lines written before it cannot satisfy the
  // checks.
  std::string rest = s.substr(at);
  EXPECT_NE(rest.find("ADMIN"), std::string::npos) << rest;
  EXPECT_NE(rest.find(", "), std::string::npos) << "a comma between the two classes";
  EXPECT_NE(rest.find("\n\nTracing is active to file '" + file + "'.\n"), std::string::npos) << rest;
}

/* The refusal of a name states the limits the check applies, and a name of
   the longest length stated is taken. */
TEST_F(TrReportTest, NamesUpToTheStatedLimitAreTaken)
{
  std::string longest = dir;   /* 1023 characters in components a file system takes */
  // From the 19 characters of the directory the loop goes to 220, 421, 622 and 823; another 201
  // would make 1024. The last part is then a slash and 199 letters, giving 1023.
  while (longest.size() + 201 < 1023)
    longest += "/" + std::string(200, 'n');
  longest += "/" + std::string(1023 - longest.size() - 1, 'n');
  ASSERT_EQ(longest.size(), 1023u);
  EXPECT_EQ(trSetTraceFileName((longest + "n").c_str()), -1);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].second, "BKA0368E Bad trace name " + longest + "n (1023, 1267).\n");
  delivered.clear();
  // The directories in this name were never made: a path that does not exist yet is taken, unlike
  // one that leads through a regular file.
  EXPECT_EQ(trSetTraceFileName(longest.c_str()), 0);
  EXPECT_TRUE(delivered.empty()) << delivered[0].second;
  EXPECT_EQ(std::string(trGetTraceFileName()), longest);
}

/* A name whose directory part is a regular file is no link: it is refused
   as a file that cannot be opened, saying why. */
TEST_F(TrReportTest, ANameBelowAFileIsAFileThatCannotBeOpened)
{
  std::ofstream(dir + "/file") << "x";
  std::string name = dir + "/file/trace.trc";
  EXPECT_EQ(trSetTraceFileName(name.c_str()), -1);
  ASSERT_EQ(delivered.size(), 1u);
  // 20 is ENOTDIR, the error the system gives when a part of the path before the last is no
  // directory.
  EXPECT_EQ(delivered[0].second, "BKA0488E Cannot open " + name + " (20: Not a directory).\n");
  EXPECT_STREQ(trGetTraceFileName(), "");
  EXPECT_EQ(read(dir + "/file"), "x");
}

/* Message and diagnostic trace calls return the length of the line they
   write (source position and text), the negated code of a failed error-log
   write, and 0 when tracing cannot output. The error log gets the
   diagnostic text after message 522; the trace gets the line alone. */
TEST_F(TrReportTest, MessageTraceCallsReturnTheLengthOfTheirLine)
{
  // One call enables both classes, their names separated by a blank.
  std::string file = startTrace("ERROR PREFIX");
  std::string log = openErrorLog();
  // Rebuilds the start of a line: the file name without its directory, padded from 17 to 20
  // characters, then the line number in 4 places, 28 characters in all.
  auto position = [](unsigned at) {
    char p[64];
    snprintf(p, sizeof p, "%-20s(%4u): ", "trreport_test.cpp", at);
    return std::string(p);
  };
  // The expected text comes from the same message and insert as the traced one. Were it empty, the
  // searches below would match the position alone.
  std::string big = format(10001, "x");
  ASSERT_FALSE(big.empty());

  // The number is kept in a variable so that the call and the expected text use the same one,
  // whatever line each stands on.
  unsigned at = __LINE__;
  EXPECT_EQ(trNlsLogPrintf(__FILE__, at, false, 10001, "x"), (int)(position(at) + big).size());
  fflush(errorLogFile.fileP);
  EXPECT_NE(read(log).find(position(at) + big + "\n"), std::string::npos) << read(log);
  EXPECT_NE(read(file).find(position(at) + big), std::string::npos);

  at = __LINE__;
  EXPECT_EQ(trLogDiagMsg(__FILE__, at, false, "checked %d", 7),
            (int)(position(at) + "checked 7").size());
  // A wide format is accepted and the result counts the characters of the narrow line: 28 and the
  // 6 of "wide 8".
  EXPECT_EQ(trLogDiagMsg(__FILE__, at, false, L"wide %d", 8), (int)(position(at) + "wide 8").size());
  fflush(errorLogFile.fileP);
  EXPECT_NE(read(log).find("DIAG: " + position(at) + "checked 7\n"), std::string::npos) << read(log);
  EXPECT_NE(read(file).find(position(at) + "checked 7"), std::string::npos);
  EXPECT_EQ(read(file).find("DIAG"), std::string::npos) << "the trace gets the line alone";

  // Only the stream is exchanged; isOpen stays 1, so the log is still tried and the failure shows
  // in the result.
  fclose(errorLogFile.fileP);
  errorLogFile.fileP = fopen(log.c_str(), "r");   /* every write fails */
  EXPECT_EQ(trNlsLogPrintf(__FILE__, __LINE__, false, 10001, "y"), -621);

  trStopTracing();
  fclose(errorLogFile.fileP);
  // Append mode keeps the earlier lines and lets writes succeed again. The 0 returned below thus
  // comes from the stopped trace and says nothing about the error log.
  errorLogFile.fileP = fopen(log.c_str(), "a");
  EXPECT_EQ(trNlsLogPrintf(__FILE__, __LINE__, false, 10001, "z"), 0);
  EXPECT_EQ(trLogDiagMsg(__FILE__, __LINE__, false, "not traced %d", 9), 0);
  fflush(errorLogFile.fileP);
  EXPECT_NE(read(log).find("not traced 9\n"), std::string::npos) << "the error log still gets it";
}
