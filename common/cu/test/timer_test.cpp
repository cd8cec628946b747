// Interval timers and the callback-driven wait. Time passing is simulated by
// moving a timer's start back, so no test sleeps.
#include <gtest/gtest.h>

#include <vector>

#include "cu/vxnumdate.h"

// Checks timers through their start, interval and running fields, then runs the wait through a
// callback. recordEvent logs every event in a SleepLog, advances the simulated clock and can end
// the wait, so the tests compare exact event sequences.
TEST(Timer, Lifecycle)
{
  dsTimer_t *t = dsCreateTimer();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->running, 0);
  EXPECT_EQ(t->interval, 0.0);
  EXPECT_EQ(dsHasTimerPopped(t), 0);   // not running
  EXPECT_EQ(dsTimeRemaining(t), 0.0);

  dsStartTimer(t, 10);
  EXPECT_EQ(t->running, 1);
  EXPECT_EQ(dsHasTimerPopped(t), 0);
  EXPECT_GT(dsTimeRemaining(t), 8.0);
  t->start -= 10;
  EXPECT_GE(dsElapsedTime(t), 10.0);
  EXPECT_EQ(dsTimeRemaining(t), 0.0);
  // A pop restarts the timer, so elapsed and remaining time must be read before this call.
  EXPECT_EQ(dsHasTimerPopped(t), 1);
  EXPECT_LT(dsElapsedTime(t), 2.0);    // restarted from now
  EXPECT_EQ(dsHasTimerPopped(t), 0);

  dsStopTimer(t);
  // 100 seconds exceed the interval of 10, so only the stopped state can keep this from popping.
  t->start -= 100;
  EXPECT_EQ(dsHasTimerPopped(t), 0);

  testing::internal::CaptureStderr();
  dsAdjustTime(t, -25.0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(t->interval, 0.0);   // not below 0
  EXPECT_EQ(err, "\npopIncrement is 0.000000e+00 \t");
  dsDestroyTimer(t);
}

TEST(Timer, ZeroSecondsNeverPops)
{
  dsTimer_t *t = dsCreateTimer();
  ASSERT_NE(t, nullptr);
  dsStartTimer(t, 0);
  t->start -= 100000;
  EXPECT_EQ(dsHasTimerPopped(t), 0);
  dsDestroyTimer(t);
}

TEST(Timer, NullIsHarmless)
{
  dsDestroyTimer(NULL);
  dsStartTimer(NULL, 5);
  dsStopTimer(NULL);
  dsAdjustTime(NULL, 1.0);
  EXPECT_EQ(dsElapsedTime(NULL), 0.0);
  EXPECT_EQ(dsHasTimerPopped(NULL), 0);
  EXPECT_EQ(dsTimeRemaining(NULL), 0.0);
}

TEST(Timer, FormatTime)
{
  // Fractions are dropped and negatives give zero. 1e12 is capped at 4294967295 seconds: 1193046 *
  // 3600 + 28 * 60 + 15.
  struct { double s; unsigned h, m, sec; } cases[] = {
    {0, 0, 0, 0}, {59.9, 0, 0, 59}, {3725, 1, 2, 5}, {86399, 23, 59, 59},
    {360000, 100, 0, 0}, {-5, 0, 0, 0}, {1e12, 1193046, 28, 15},
  };
  for (auto &c : cases) {
    // Starting at 9 shows that zero results were really written.
    unsigned h = 9, m = 9, s = 9;
    dsFormatTime(c.s, &h, &m, &s);
    EXPECT_EQ(h, c.h) << c.s;
    EXPECT_EQ(m, c.m) << c.s;
    EXPECT_EQ(s, c.sec) << c.s;
  }
}

namespace {

struct SleepLog {
  std::vector<int> events;
  int stopAtCheck;   // the check that answers stop; 0 never
  int checks = 0;
};

int recordEvent(int event, dsTimer_t *timer, void *context)
{
  SleepLog *log = static_cast<SleepLog *>(context);
  log->events.push_back(event);
  // Only check events are counted, and the count is at least 1 when compared, so a stopAtCheck of
  // 0 never matches.
  if (event == DPA_SLEEP_CHECK && ++log->checks == log->stopAtCheck)
    return DPA_SLEEP_STOP;
  if (event == DPA_SLEEP_WAIT)
    timer->start -= 1;   // one second passes per wait
  return 0;
}

}  // namespace

TEST(Timer, SleepStoppedByCallback)
{
  SleepLog log{{}, 1};
  EXPECT_EQ(dpaSleep(5, recordEvent, &log), 0);
  EXPECT_EQ(log.events, (std::vector<int>{0, 1, 3}));

  SleepLog zero{{}, 4};   // 0 seconds: only the callback ends the wait
  EXPECT_EQ(dpaSleep(0, recordEvent, &zero), 0);
  // Three full rounds pass, then the fourth check stops the wait.
  EXPECT_EQ(zero.events, (std::vector<int>{0, 1, 2, 5, 1, 2, 5, 1, 2, 5, 1, 3}));
}

TEST(Timer, SleepExpires)
{
  SleepLog log{{}, 0};
  EXPECT_EQ(dpaSleep(2, recordEvent, &log), 1);
  // Two simulated seconds use up the interval, so no third check comes before the end.
  EXPECT_EQ(log.events, (std::vector<int>{0, 1, 2, 5, 1, 2, 5, 2, 4}));
  EXPECT_EQ(dpaSleep(2, NULL, NULL), -1);
}
