// The instrumentation collector, each scenario in a child process of its
// own (the collector is process-wide and its suspension is permanent): the
// report name and how it is opened, the stack bound, invalid ends, category
// changes, activity and the per-class report sections.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "ut/instr.h"
#include "nls/nls.h"
#include "ut/trace.h"
#include "vexo_build_config.h"
#include "ut/trclass.h"
#include "cu/vxnumdate.h"
#include "thrd/vxthread.h"

namespace {

// Gives each test a directory of its own and runs the collector in forked children, so nothing a
// scenario does to the collector reaches the next one. The parent only reads what a child left
// behind: its exit code and its report file.
class InstrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/instrXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // The quotes keep a TMPDIR path with blanks in it as one argument.
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }

  // Runs fn in a child; its exit code is the number of the failed check.
  void runChild(const std::function<int()>& fn) {
    pid_t pid = fork();
    // _exit skips the exit handlers and the flush of stdio buffers that the child inherited, so
    // test output is not printed twice. It also means that text the parent later finds in the
    // report was already written out by the collector itself.
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    // Stored before the checks, as the report name is built from it. After a second runChild,
    // reportPath and report refer to the newer child.
    child = pid;
    // False when a signal ended the child, for example a crash or an alarm. An exit code holds
    // only 8 bits, so check numbers must stay between 1 and 255.
    ASSERT_TRUE(WIFEXITED(status)) << "child status " << status;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "failed check " << WEXITSTATUS(status);
  }

  std::string reportPath() const { return dir + "/dpainstr.report.p" + std::to_string(child); }

  // Gives an empty string when the file is missing, so a test fails at its first search of the
  // text.
  std::string report() const {
    std::ifstream in(reportPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The tests create no file of this name; only its directory part matters for the report.
  std::string optPath() const { return dir + "/agent.opt"; }

  std::string dir;
  pid_t child = 0;
};

// The count column of a category's line in a thread table ("" before it
// locates the table), or -1 when the line is missing.
long countOf(const std::string& text, const char* category, size_t from = 0) {
  // Names fill 21 columns, so a category may have at most 21 characters here. The line feed in
  // front and the blanks behind keep the search from matching a longer name or a name inside an
  // event line.
  std::string padded = std::string(category) + std::string(21 - std::strlen(category), ' ');
  size_t at = text.find("\n" + padded, from);
  if (at == std::string::npos) return -1;
  double actual = 0, average = 0;
  unsigned count = 0;
  // Skips the line feed (1) and the name column (25), then reads three numbers. For "Solve Tree",
  // 15 blanks, "0.000", "0.0" and "0" the result is 0, which differs from the -1 of a missing
  // line.
  if (std::sscanf(text.c_str() + at + 1 + 25, "%lf %lf %u", &actual, &average, &count) != 3) return -1;
  return count;
}

// Waits on the clock (no sleep) until it has moved on by at least us.
void spinFor(long us) {
  // The microsecond part may be negative when the second changes: from 1.999900 to 2.000400 it is
  // 1000000 + (400 - 999900) = 500. A psThreadDelay instead would be counted as a Sleep event.
  struct timeval start, now;
  GetTod(&start);
  do {
    GetTod(&now);
  } while ((now.tv_sec - start.tv_sec) * 1000000L + (now.tv_usec - start.tv_usec) < us);
}

TEST_F(InstrTest, ReportNamedAfterTheOptionDirectory) {
  runChild([this] {
    instrObj.instrInit(optPath().c_str(), iClassDetail, 0);
    return instrObj.active == iClassDetail ? 0 : 1;
  });
  struct stat st;
  // lstat, not stat, so a symbolic link at this name would be seen as a link and fail the regular
  // file check.
  ASSERT_EQ(lstat(reportPath().c_str(), &st), 0) << reportPath();
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Without a directory part: the working directory.
  runChild([this] {
    // Changes the directory of the child only; the parent and later tests keep theirs.
    if (chdir(dir.c_str()) != 0) return 1;
    instrObj.instrInit("agent.opt", iClassAPI, 0);
    return instrObj.active == iClassAPI ? 0 : 2;
  });
  EXPECT_EQ(lstat(reportPath().c_str(), &st), 0) << reportPath();
}

TEST_F(InstrTest, ReportThatCannotBeOpenedSafelyLeavesItInactive) {
  // A link at the report name is not followed.
  runChild([this] {
    // Built from getpid because reportPath cannot serve here: inside the child, the member child
    // still has the value from before the fork. The collector must find this very name already
    // taken.
    std::string own = dir + "/dpainstr.report.p" + std::to_string(getpid());
    if (symlink((dir + "/elsewhere").c_str(), own.c_str()) != 0) return 1;
    instrObj.instrInit(optPath().c_str(), iClassDetail, 0);
    struct stat st;
    if (instrObj.active != 0) return 2;
    // The link's target does not exist beforehand, so an open that followed the link and created
    // the file would leave it behind.
    if (lstat((dir + "/elsewhere").c_str(), &st) == 0) return 3;
    return 0;
  });
  // A FIFO at the report name is refused at once, not waited on for a reader.
  runChild([this] {
    std::string own = dir + "/dpainstr.report.p" + std::to_string(getpid());
    if (mkfifo(own.c_str(), 0600) != 0) return 1;
    alarm(20);  // a hanging open ends the child instead of the test run
    instrObj.instrInit(optPath().c_str(), iClassDetail, 0);
    return instrObj.active == 0 ? 0 : 2;
  });
  // A directory part that does not fit the name is refused, not cut.
  runChild([this] {
    std::string longPath = dir + "/" + std::string(1300, 'd') + "/agent.opt";
    instrObj.instrInit(longPath.c_str(), iClassDetail, 0);
    return instrObj.active == 0 ? 0 : 1;
  });
}

// Filled in the child's copy of memory, so it has to be checked there; the parent's string stays
// empty. The callback appends, so a message handed over in several pieces is still put together.
std::string shownAtSeverity6;
void captureSeverity6(char* text) { shownAtSeverity6 += text; }

// The failure is told through message 476, shown at severity 6.
TEST_F(InstrTest, ReportOpenFailureIsShownAsMessage476) {
  std::string catalog = std::string(VEXO_INSTALL_DIR) + "/en_US/vexo.cat";
  if (access(catalog.c_str(), R_OK) != 0) GTEST_SKIP() << "no catalog at " << catalog;
  runChild([this] {
    // The other severities stay null; only slot 6 gets a callback.
    nlsOutput_t callbacks[NLS_SEVERITIES] = {};
    callbacks[6] = captureSeverity6;
    newNlsGlobalObject(callbacks, 0);
    if (nlinit("vexo.cat", 10, "vexoerror.log", VEXO_INSTALL_DIR, "vexoerror.log", 0, 'D', 100, 'S',
               ctCLUtlAppl, 1, 1, 1, nullptr, "vexo.cat") != 0)
      return 1;
    std::string own = dir + "/dpainstr.report.p" + std::to_string(getpid());
    // A directory cannot be opened for writing even by root, whereas a file without write
    // permission would not stop root.
    if (mkdir(own.c_str(), 0700) != 0) return 2;  // not a regular file
    instrObj.instrInit(optPath().c_str(), iClassDetail, 0);
    if (instrObj.active != 0) return 3;
    std::string expect = "BKA0476E Instrumentation: the report file " + own + " could not be opened: ";
    // Compares the beginning only; what follows the last colon is left open.
    if (shownAtSeverity6.compare(0, expect.size(), expect) != 0) return 4;
    nlterm();
    destroyNlsGlobalObject();
    return 0;
  });
}

TEST_F(InstrTest, StackHoldsTwentyNineOpenCategories) {
  runChild([this] {
    instrObj.instrInit(optPath().c_str(), iClassDetail, 0);
    instrObj.instrStart(iClassDetail);
    // The categories run from 1 to 16 and start over: i = 15 gives 16, i = 16 gives 1 and the
    // last, i = 28, gives 13. Repeats are fine, since each begin takes an entry of its own.
    for (int i = 0; i < 29; ++i) instrObj.beginCategory(static_cast<categories>(1 + i % 16));
    if (instrObj.status != INSTR_OK || instrObj.suspended != 0) return 1;
    if (instrObj.current == nullptr || instrObj.current->depth != 29) return 2;
    // The thirtieth open category is one too many: it sets the status and suspends the collector,
    // while the depth stays at 29.
    instrObj.beginCategory(instrSolveTree);
    if (instrObj.status != INSTR_STACK_OVERFLOW || instrObj.suspended != 1) return 3;
    if (instrObj.current->depth != 29) return 4;  // never past the last entry
    // Everything that reads the top entry after the overflow.
    instrObj.beginCategory(instrCompute);
    instrObj.endCategory(instrCompute);
    instrObj.endThread(psThreadSelf());
    instrObj.instrStop(iClassDetail);
    // A later section still shows why the collector stopped.
    instrObj.instrStart(iClassDetail);
    instrObj.instrStop(iClassDetail);
    return 0;
  });
  std::string text = report();
  EXPECT_NE(text.find("ERROR: Stack overflow detected, Thread: "), std::string::npos);
  EXPECT_NE(text.find("category being entered: Solve Tree           \n"
                      "Instrumentation engine suspends operation.\n"),
            std::string::npos);
  // The status must appear twice, once for each start and stop pair, because the overflow is not
  // forgotten when a new section begins.
  size_t first = text.find("Completion status: Stack overflow\n");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("Completion status: Stack overflow\n", first + 1), std::string::npos);
  // Searches again just behind the first hit. The begin and end calls made after the overflow must
  // not add a second error.
  EXPECT_EQ(text.find("ERROR: Stack overflow", text.find("ERROR: Stack overflow") + 1), std::string::npos)
      << "suspended: no further events";
}

TEST_F(InstrTest, EndOfACategoryNotOnTopSuspends) {
  runChild([this] {
    instrObj.instrInit(optPath().c_str(), iClassDetail, 0);
    instrObj.instrStart(iClassDetail);
    instrObj.beginCategory(instrBeginTxnVerb);
    // The top entry is BeginTxn Verb, so ending Solve Tree is invalid. The report names both, the
    // category being ended and the current one.
    instrObj.endCategory(instrSolveTree);
    if (instrObj.status != INSTR_INVALID_END || instrObj.suspended != 1) return 1;
    instrObj.instrStop(iClassDetail);
    return 0;
  });
  std::string text = report();
  EXPECT_NE(text.find("ERROR: Invalid category detected, Thread: "), std::string::npos) << text;
  EXPECT_NE(text.find("category being ended: Solve Tree           \n"
                      "Current category is: BeginTxn Verb        \n"
                      "Instrumentation engine suspends operation.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Completion status: Invalid category end call\n"), std::string::npos);
}

TEST_F(InstrTest, ChangeChargesTheOldCategoryAndCountsTheNew) {
  runChild([this] {
    // The last argument is 1 here and 0 in the other tests of this file; this is the test that
    // looks for the Begin, Replace and End lines.
    instrObj.instrInit(optPath().c_str(), iClassDetail, 1);
    instrObj.instrStart(iClassDetail);
    instrObj.beginCategory(instrOther);  // never recorded
    instrObj.beginCategory(instrCacheExamine);
    spinFor(3000);
    // Replaces the top entry instead of adding one. The next end must therefore name File I/O, and
    // the one after it resumes and ends Other.
    instrObj.chgCategory(instrFileIO);
    instrObj.endCategory(instrFileIO);
    instrObj.endCategory(instrOther);
    instrObj.instrStop(iClassDetail);
    return 0;
  });
  std::string text = report();
  EXPECT_NE(text.find(", Begin: Cache Examine        , Suspend: Other                \n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(", Replace: Cache Examine        , With: File I/O             \n"),
            std::string::npos);
  // Each change line: local date, time with milliseconds, thread id.
  std::smatch m;
  // Leaves the form of the local date open and asks only for a first word without blanks, then a
  // time ending in a point and three digits, then the thread id.
  EXPECT_TRUE(std::regex_search(text, m, std::regex("\n[^ \n]+ +[0-9][^ \n]*\\.[0-9]{3} TID: [0-9]+, Replace: ")))
      << text;
  EXPECT_NE(text.find(", End: File I/O             , Resume: Other                \n"),
            std::string::npos);
  // The searches below start at the table, so the event lines before it cannot be taken for table
  // lines.
  size_t table = text.find("Detailed Instrumentation statistics for");
  ASSERT_NE(table, std::string::npos) << text;
  EXPECT_EQ(countOf(text, "Cache Examine", table), 1);
  EXPECT_EQ(countOf(text, "File I/O", table), 1);
  // Other was begun and later resumed, yet its count stays 0.
  EXPECT_EQ(countOf(text, "Other", table), 0);
  // A category never entered is listed all the same, with average 0.0.
  size_t solve = text.find("\nSolve Tree ", table);
  ASSERT_NE(solve, std::string::npos);
  std::string zeroLine = "Solve Tree" + std::string(15, ' ') + "    0.000\t      0.0\t\t\t        0\n";
  EXPECT_EQ(text.substr(solve + 1, zeroLine.size()), zeroLine);
  size_t cache = text.find("\nCache Examine", table);
  double actual = 0;
  // cache is the position of the line feed, so 26 is that one character plus the 25 columns of the
  // name. The spin of 3000 microseconds has to show as at least 0.003 seconds.
  ASSERT_EQ(std::sscanf(text.c_str() + cache + 26, "%lf", &actual), 1);
  EXPECT_GE(actual, 0.003) << "the time up to the change is charged to Cache Examine";
}

// Hands its thread id back as the exit value, so the main thread can look for the worker's table.
// The delay lies inside File I/O and gives one Sleep event besides the one File I/O event.
void* worker(void*) {
  instrObj.beginCategory(instrFileIO);
  psThreadDelay(2);
  instrObj.endCategory(instrFileIO);
  // Exit through the thread layer closes the thread's record.
  psThreadExit(reinterpret_cast<void*>(static_cast<uintptr_t>(psThreadSelf())), nullptr);
}

TEST_F(InstrTest, SleepingOnlyIsNoActivity) {
  uint32_t mainTid = 0, workerTid = 0;
  int tids[2] = {0, 0};
  // Made before the fork so that both processes share it. Values the child puts in captured
  // variables are lost with the child, but the two thread ids stay in the pipe until the parent
  // reads them after the child's end.
  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  runChild([&] {
    instrObj.instrInit(optPath().c_str(), iClassDetail, 0);
    instrObj.instrStart(iClassDetail);
    psThreadDelay(2);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ThreadCreate tc;
    pthread_t id;
    tc.threadIdP = &id;
    tc.attrP = &attr;
    tc.startFunc = worker;
    if (psThreadCreate(&tc) != 0) return 1;
    void* value = nullptr;
    // Waits for the worker before the stop, so its events are complete when the report is written.
    pthread_join(id, &value);
    int out[2] = {static_cast<int>(psThreadSelf()), static_cast<int>(reinterpret_cast<uintptr_t>(value))};
    if (write(pipeFd[1], out, sizeof out) != sizeof out) return 2;
    instrObj.instrStop(iClassDetail);
    return 0;
  });
  ASSERT_EQ(read(pipeFd[0], tids, sizeof tids), static_cast<ssize_t>(sizeof tids));
  close(pipeFd[0]);
  close(pipeFd[1]);
  mainTid = static_cast<uint32_t>(tids[0]);
  workerTid = static_cast<uint32_t>(tids[1]);
  std::string text = report();
  EXPECT_NE(text.find("No instrumented activity reported for thread " + std::to_string(mainTid) + "\n"),
            std::string::npos)
      << text;
  // Only the worker is expected to have a table. The main thread slept too, but had no other
  // category and gets the line about no activity.
  size_t table = text.find("Thread: " + std::to_string(workerTid) + "  Elapsed time = ");
  ASSERT_NE(table, std::string::npos) << "the registered worker has a table\n" << text;
  EXPECT_EQ(countOf(text, "File I/O", table), 1);
  EXPECT_EQ(countOf(text, "Sleep", table), 1);
  double elapsed = 0;
  // "Elapsed time = " has 15 characters, so the number is read right behind it.
  ASSERT_EQ(std::sscanf(text.c_str() + text.find("Elapsed time = ", table) + 15, "%lf", &elapsed), 1);
  EXPECT_GE(elapsed, 0.002);
}

TEST_F(InstrTest, ClassesStopSeparately) {
  runChild([this] {
    // The misc lines need this flag. It is set in the child only, so it need not be put back.
    TEST_INSTRUMENT.set = 1;
    TEST_INSTRUMENT.value = 1;
    instrObj.instrInit(optPath().c_str(), iClassDetail | iClassAPI, 0);
    // Both classes are open while the events happen. API Send Data must end up in the API section
    // and Compute in the Client detail section, whatever the order of the calls.
    instrObj.instrStart(iClassDetail);
    instrObj.instrStart(iClassAPI);
    instrObj.newThread(4242424);  // registered, never in a class
    instrObj.beginCategory(instrAPISendData);
    spinFor(1000);
    instrObj.endCategory(instrAPISendData);
    instrObj.beginCategory(instrCompute);
    spinFor(1000);
    instrObj.endCategory(instrCompute);
    instrObj.addMiscData("misc line one\n");
    instrObj.addMiscData("misc line two\n");
    instrObj.instrStop(iClassAPI);
    // Stopping one class leaves the thread records and misc lines in place for the class still
    // running. Only the last stop writes the misc lines and empties both.
    if (instrObj.miscCount != 2 || instrObj.head == nullptr) return 1;
    instrObj.instrStop(iClassDetail);
    if (instrObj.miscCount != 0 || instrObj.head != nullptr) return 2;
    // A later start begins a new section in the same file.
    instrObj.instrStart(iClassAPI);
    instrObj.instrStop(iClassAPI);
    return 0;
  });
  std::string text = report();
  size_t api = text.find("Instrumentation class: API\n");
  size_t detail = text.find("Instrumentation class: Client detail\n");
  ASSERT_NE(api, std::string::npos) << text;
  ASSERT_NE(detail, std::string::npos) << text;
  EXPECT_LT(api, detail);
  EXPECT_EQ(countOf(text, "API Send Data", api), 1);
  // Equal positions mean that no Compute line lies between the start of the API section and the
  // start of the detail section.
  EXPECT_EQ(text.find("\nCompute ", api), text.find("\nCompute ", detail)) << "Compute only in the detail section";
  EXPECT_EQ(countOf(text, "Compute", detail), 1);
  // Expected order at the last stop: the detail section, the line for the thread without a class,
  // then the misc lines in the order they were added.
  size_t unowned = text.find("No instrumented class associated with thread 4242424\n");
  size_t misc = text.find("misc line one\nmisc line two\n");
  EXPECT_GT(unowned, detail);
  EXPECT_NE(misc, std::string::npos);
  EXPECT_GT(misc, unowned);
  const char* commence =
      "=======================> C O M M E N C E  N E W  R E P O R T <=======================";
  size_t banner = text.find(commence);
  EXPECT_EQ(banner, 2u) << "the report begins with two line feeds and the banner";
  // The inner search finds the second banner and the outer one the third, which must come after
  // the misc lines of the last stop.
  size_t second = text.find(commence, text.find(commence, banner + 1) + 1);
  EXPECT_GT(second, misc) << "a new section after the last stop";
}

}  // namespace

namespace {

void* computeRounds(void*) {
  for (int i = 0; i < 500; ++i) {
    instrObj.beginCategory(instrCompute);
    // One round takes at least 1 ms, 0.001 in a table with three decimals; the other 499 may take
    // next to no time.
    if (i == 0) spinFor(1000);
    instrObj.endCategory(instrCompute);
  }
  return nullptr;
}

// Threads recording at once: each gets a table of its own with every event
// counted.
TEST_F(InstrTest, ThreadsRecordAtOnce) {
  constexpr int kThreads = 8;
  runChild([this] {
    instrObj.instrInit(optPath().c_str(), iClassDetail, 0);
    instrObj.instrStart(iClassDetail);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_t ids[kThreads];
    for (pthread_t& id : ids) {
      ThreadCreate tc;
      tc.threadIdP = &id;
      tc.attrP = &attr;
      tc.startFunc = computeRounds;
      if (psThreadCreate(&tc) != 0) return 1;
    }
    // All threads are joined before the stop, so none is still recording and each table can be
    // held to exactly 500.
    for (pthread_t id : ids) pthread_join(id, nullptr);
    instrObj.instrStop(iClassDetail);
    // A stack shared by the threads could let one thread's end meet another's entry and suspend
    // the collector; 0 shows that this did not happen.
    return instrObj.suspended == 0 ? 0 : 2;
  });
  std::string text = report();
  int tables = 0;
  for (size_t at = text.find("Detailed Instrumentation statistics for"); at != std::string::npos;
       at = text.find("Detailed Instrumentation statistics for", at + 1)) {
    ++tables;
    // countOf takes the first Compute line behind this heading, so each pass checks its own table.
    // The main thread recorded nothing and must not add a ninth.
    EXPECT_EQ(countOf(text, "Compute", at), 500);
  }
  EXPECT_EQ(tables, kThreads) << text;
}

}  // namespace
