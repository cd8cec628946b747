/* Delivery: output routines by severity, the console switch of client type 4,
   streams, the error log and event records. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ut/dlogfile.h"
#include "ut/trace.h"
#include "nls/test/nlstest.h"

// Follows finished texts to where they go: the output routine of their severity, a stream, the
// error log or an event record. The recorders installed by start put severity and text into
// delivered, so order and number of deliveries can be checked. The error log is the global
// errorLogFile, which ErrorLogTest opens and closes itself; LogMsg also needs the mutex of a
// started message system. nlLogPrintf instead fills a buffer of the caller and returns the bytes
// used.
TEST_F(NlsTest, MessagesGoToTheRoutineOfTheirSeverity)
{
  ASSERT_EQ(start("en_US"), 0);
  EXPECT_EQ(nlprintf(124, "disk"), 0);
  EXPECT_EQ(nlprintf(125, 7), 0);
  EXPECT_EQ(nlprintf(123, "late"), 0);
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0], std::make_pair(6, std::string("BKA0124E Error disk")));
  EXPECT_EQ(delivered[1], std::make_pair(0, std::string("Line 7")));
  EXPECT_EQ(delivered[2], std::make_pair(5, std::string("BKA0123W Warning late")));

  delivered.clear();
  // The result is 0 here as it is for a delivered message, so only the report tells that the
  // number is unknown.
  EXPECT_EQ(nlprintf(4242), 0);
  ASSERT_EQ(delivered.size(), 1u) << "only the report of the missing message";
  EXPECT_NE(delivered[0].second.find("Message No 4242 could not be found"), std::string::npos);
}

TEST_F(NlsTest, ClientType4ShowsNothing)
{
  ASSERT_EQ(start("en_US", ctCLAPI), 0);
  nlprintf(1);
  EXPECT_TRUE(delivered.empty());
  testing::internal::CaptureStderr();
  nlfprintf(stderr, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A start without a stop keeps the open catalogs, so the type 4 run must end before type 9 can
  // read message 124 from its own catalog.
  nlterm();
  ASSERT_EQ(start("en_US", ctUtlAppl), 0);
  testing::internal::CaptureStderr();
  nlfprintf(stderr, 124, "disk");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "BKA0124E Error disk");
}

TEST_F(NlsTest, OutputCopiesAreCutToTheirBuffer)
{
  ASSERT_EQ(start("en_US"), 0);
  std::string big(5000, 'z');
  msgOut(4, big.c_str());
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].second, std::string(4859, 'z'));
  // The recorders cover severities 0 to 8; a 9 must be dropped and not used as an index.
  msgOut(9, "out of range");
  EXPECT_EQ(delivered.size(), 1u);
}

/* The error log, opened by hand as its owner would. */
class ErrorLogTest : public NlsTest {
 protected:
  char path[64] = "/tmp/nlslogXXXXXX";

  // mkstemp creates the file first, so mode "r" opens too and gives a log whose writes fail. A
  // failed ASSERT only leaves this method; the calling test goes on.
  void openLog(const char* mode)
  {
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    errorLogFile.fileP = fopen(path, mode);
    ASSERT_NE(errorLogFile.fileP, nullptr);
    errorLogFile.isOpen = 1;
  }

  void TearDown() override
  {
    // errorLogFile outlives the test, so it is closed and reset before the base class stops the
    // message system, and no later test finds a stale stream.
    if (errorLogFile.fileP)
      fclose(errorLogFile.fileP);
    errorLogFile.fileP = nullptr;
    errorLogFile.isOpen = 0;
    unlink(path);
    NlsTest::TearDown();
  }

  std::string contents()
  {
    // The log is read through a second stream, which sees only what has left the buffer of the
    // first.
    fflush(errorLogFile.fileP);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ErrorLogTest, LinesCarryDateAndTimeAndOneLineEnd)
{
  EXPECT_EQ(LogMsg("before start"), 0) << "log not open";
  openLog("a");
  // With the log open but the message system not started, LogMsg gives an error code; without an
  // open log it gave 0. Only a start makes it write.
  EXPECT_EQ(LogMsg("no mutex"), NLS_RC_NO_MUTEX);
  ASSERT_EQ(start("en_US"), 0);
  EXPECT_GT(LogMsg("first"), 0);
  EXPECT_GT(LogMsg("second\n"), 0);
  nlprintf(124, "copied");       /* E: copied to the log */
  nlprintf(126);                 /* I: not copied */
  std::string log = contents();
  std::istringstream lines(log);
  std::string line;
  int n = 0;
  const char* expect[] = {"first", "second", "BKA0124E Error copied"};
  while (std::getline(lines, line)) {
    // Stops before an extra line would index past the three expected texts.
    ASSERT_LT(n, 3) << log;
    /* date (10), blank, time (8), blank, text */
    EXPECT_EQ(line.size(), 20 + strlen(expect[n])) << line;
    EXPECT_EQ(line.substr(20), expect[n]) << line;
    EXPECT_EQ(line[2], '/') << line;
    ++n;
  }
  EXPECT_EQ(n, 3);
}

TEST_F(ErrorLogTest, TraceLogLinesReachTheErrorLog)
{
  openLog("a");
  ASSERT_EQ(start("en_US"), 0);
  trLogPrintf(__FILE__, __LINE__, false, "traced %d\n", 5);
  std::string log = contents();
  EXPECT_NE(log.find("traced 5\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("traced 5\n\n"), std::string::npos) << log;
}

TEST_F(ErrorLogTest, AFailedWriteIsReported)
{
  // The stream is open for reading only, so the write itself fails although the log counts as
  // open.
  openLog("r");
  ASSERT_EQ(start("en_US"), 0);
  EXPECT_EQ(LogMsg("cannot be written"), NLS_RC_LOG_WRITE);
  EXPECT_NE(errorLogFile.lastErrno, 0u);
}

TEST_F(NlsTest, EventRecordsPackTheInserts)
{
  ASSERT_EQ(start("en_US"), 0);
  // avail is an int because va_start may not name a parameter, such as an unsigned short, that
  // default promotion would change.
  auto record = [](eventLog_t* ev, char* buf, int avail, ...) {
    va_list args;
    va_start(args, avail);
    unsigned short n = nlLogPrintf(ev, buf, (unsigned short)avail, args);
    va_end(args);
    return n;
  };
  char buf[64];
  eventLog_t ev{};
  ev.msgNum = 100;
  ev.flags = EV_INSERTS | EV_MSGOUT;
  unsigned short n = record(&ev, buf, sizeof buf, 300);
  /* One item of type 3 (8 bytes: length 8, type 3, the value in 4 bytes),
     then the text. */
  const char item[] = "\0\x08\0\x03\0\0\x01\x2c";
  // 300 is 0x012c, stored high byte first. The 8 bytes of the item and the 21 of the text give 29,
  // and msgLen counts the 21 alone.
  ASSERT_EQ(n, 8 + strlen("BKA0100I Count is 300"));
  EXPECT_EQ(memcmp(buf, item, 8), 0);
  EXPECT_EQ(std::string(buf + 8, n - 8), "BKA0100I Count is 300");
  EXPECT_EQ(ev.insertCount, 1);
  EXPECT_EQ(ev.category, 2);
  EXPECT_EQ(ev.msgLen, n - 8);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, 4);

  /* Too little room: nothing, and nothing written past the room. */
  char small[16];
  // The fill byte shows any write beyond the 6 bytes offered, since the array itself is larger.
  memset(small, 'q', sizeof small);
  ev.msgNum = 100;
  EXPECT_EQ(record(&ev, small, 6, 1), 0) << "the item does not fit";
  for (int i = 6; i < 16; ++i)
    EXPECT_EQ(small[i], 'q') << i;
  ev.msgNum = 124;
  EXPECT_EQ(record(&ev, small, 10, "x"), 0) << "the text does not fit";
  // "BKA0124E Error x" has 16 characters, as many as the room, so there is no place for a
  // terminating zero.
  EXPECT_EQ(record(&ev, small, 16, "x"), 16) << "exactly fits";
}

TEST(GlobalRC, KeepsNothing)
{
  GlobalRC* rc = GlobalRC::Instance();
  ASSERT_NE(rc, nullptr);
  // The value given to set is dropped: get returns 0 afterwards, not 2522.
  EXPECT_EQ(rc->set(2522), 0);
  EXPECT_EQ(rc->get(), 0);
  EXPECT_EQ(GlobalRC::Instance(), rc);
  delete rc;
}
