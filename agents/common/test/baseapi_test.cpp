// Call timing: the interval arithmetic, the running total, concurrent calls
// on one shared status object, and the API base class's name.
#include <gtest/gtest.h>

#include <time.h>
#include <cstring>
#include <thread>
#include <vector>

#include "common/baseapi.h"

namespace {

timeval tv(long s, long us) {
  timeval t;
  t.tv_sec = s;
  t.tv_usec = us;
  return t;
}

// Monotonic time does not jump when the system clock is set, so differences between two readings
// are usable as bounds. 2 s and 5000000 ns give 2005000.
unsigned long long monoUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (unsigned long long)ts.tv_sec * 1000000ULL + (unsigned long long)ts.tv_nsec / 1000ULL;
}

class TestApi : public DBaseApi {
public:
  // Leaves the name to the base class's default constructor; the Names test expects "undefined"
  // from it.
  TestApi() = default;
  explicit TestApi(const char* n) : DBaseApi(n) {}
  int Setup() override { return 0; }
  int Cleanup() override { return 0; }
  int Init(DBaseApiStatus*, RC_TYPE*) override { return 0; }
  int Term(DBaseApiStatus*) override { return 0; }
};

}  // namespace

// In the first case the seconds differ by 1 and the microseconds by -800000, so 1000 - 800 = 200
// ms. The last case, 4000000 s, gives 4000000000 ms, more than a signed 32-bit number can hold.
TEST(Timer, ElapsedMilliseconds) {
  struct Case {
    timeval start, end;
    unsigned long ms;
  } cases[] = {
      {tv(10, 900000), tv(11, 100000), 200},   // a second borrowed
      {tv(10, 100000), tv(11, 900000), 1800},
      {tv(0, 0), tv(0, 999), 0},               // below a millisecond dropped
      {tv(5, 0), tv(5, 0), 0},
      {tv(11, 0), tv(10, 500000), 0},          // end before start: no negative interval
      {tv(0, 0), tv(4000000, 0), 4000000000UL},
  };
  for (const Case& c : cases) {
    DIfcTimeUtil t;
    // Both ends are set by hand, so the arithmetic is tested without a clock.
    t.start = c.start;
    t.end = c.end;
    EXPECT_EQ(t.getElapsedMs(), c.ms) << c.start.tv_sec << "." << c.start.tv_usec;
    // The seconds are derived from the whole milliseconds: 999 microseconds give 0 ms and
    // therefore 0.0 s.
    EXPECT_DOUBLE_EQ(t.getElapsedSec(), c.ms / 1000.0);
  }
}

TEST(Timer, RealIntervalIsMeasured) {
  DIfcTimeUtil t;
  ASSERT_EQ(t.startTimer(), 1);
  ASSERT_EQ(t.milliSleep(30), 1);
  ASSERT_EQ(t.endTimer(), 1);
  // Only a lower bound is checked, because a sleep may last longer than asked.
  EXPECT_GE(t.getElapsedMs(), 30u);
}

TEST(Timer, TimeStampLayouts) {
  struct tm t;
  memset(&t, 0, sizeof t);
  // struct tm counts years from 1900 and months from 0, so month 8 is September and prints as 09.
  t.tm_year = 2011 - 1900;
  t.tm_mon = 8;
  t.tm_mday = 2;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  struct Case {
    IFC_TIMESTAMPFORMAT f;
    const char* text;
  } cases[] = {
      {IFC_TS_YEAR_TIME, "2011140509"},
      {IFC_TS_DATE_TIME, "09022011140509"},
      {IFC_TS_DATE_TIME_SEP, "09/02/2011 14:05:09"},
      {IFC_TS_TIME, "14:05:09"},
  };
  // The year form has no month or day: 2011 is followed directly by 140509.
  for (const Case& c : cases) {
    char buf[32];
    ASSERT_EQ(DIfcTimeUtil::formatTimeStamp(c.f, t, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, c.text);
  }
  char small[8] = "keep";
  // "09/02/2011 14:05:09" needs 19 characters and a terminator, but only 8 bytes are offered.
  // Neither this failure nor the unknown format 7 may write to the buffer, as the check for "keep"
  // shows.
  EXPECT_EQ(DIfcTimeUtil::formatTimeStamp(IFC_TS_DATE_TIME_SEP, t, small, sizeof small), 1702);
  EXPECT_EQ(DIfcTimeUtil::formatTimeStamp((IFC_TIMESTAMPFORMAT)7, t, small, sizeof small), -1);
  EXPECT_STREQ(small, "keep");
  DIfcTimeUtil u;
  char now[32];
  EXPECT_EQ(u.getTimeStamp(IFC_TS_TIME, now, sizeof now), 0);
  EXPECT_EQ(strlen(now), 8u);
}

TEST(Status, TotalAddsUpCallsAndInCallFlag) {
  DBaseApiStatus st;
  EXPECT_EQ(st.getTotalTime(), 0.0);
  EXPECT_EQ(st.getInApiCall(), 0);
  st.callStarted();
  EXPECT_EQ(st.getInApiCall(), 1);
  // callEnded returns the running total, not the length of the call: 200 first, then 200 + 300 =
  // 500.
  EXPECT_EQ(st.callEnded(200, nullptr), 200.0);
  st.callStarted();
  EXPECT_EQ(st.callEnded(300, nullptr), 500.0);
  EXPECT_EQ(st.getTotalTime(), 500.0);
  EXPECT_EQ(st.getInApiCall(), 0);
}

TEST(Status, TimedCallThroughTheApiObject) {
  TestApi api("DPT");
  DDpaApiStatus st;
  // The outer readings enclose the start and end calls and the inner ones lie between them, so the
  // timed interval falls between the two differences. Rounding both down to milliseconds keeps
  // that order.
  unsigned long long outer0 = monoUs();
  DBaseApi::StartApiCall(&st);
  EXPECT_EQ(st.getInApiCall(), 1);
  unsigned long long inner0 = monoUs();
  DIfcTimeUtil().milliSleep(20);
  unsigned long long inner1 = monoUs();
  api.EndApiCall(&st);
  unsigned long long outer1 = monoUs();
  EXPECT_EQ(st.getInApiCall(), 0);
  EXPECT_GE(st.getTotalTime(), (double)((inner1 - inner0) / 1000));
  EXPECT_LE(st.getTotalTime(), (double)((outer1 - outer0) / 1000));
  // An end without a start on this thread adds nothing.
  double before = st.getTotalTime();
  api.EndApiCall(&st);
  EXPECT_EQ(st.getTotalTime(), before);
}

// Several threads timing calls on one status object at once: each call's
// interval lies between what the thread saw inside and outside its brackets,
// so the total must lie between the sums of both.
TEST(Status, ConcurrentCallsOnSharedStatus) {
  TestApi api("DPT");
  DDpaApiStatus st;
  const int threads = 8, calls = 6;
  // The vectors start at zero, and each thread writes only its own element, so they need no lock.
  std::vector<unsigned long long> lower(threads), upper(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and stays alive until the joins below.
    pool.emplace_back([&, t] {
      for (int i = 0; i < calls; i++) {
        unsigned long long o0 = monoUs();
        DBaseApi::StartApiCall(&st);
        unsigned long long i0 = monoUs();
        // Sleeps between 3 and 7 ms, varied by thread and round, so that calls overlap in
        // different ways: t = 4, i = 3 gives 3 + 7 % 5 = 5.
        DIfcTimeUtil().milliSleep((unsigned)(3 + (t + i) % 5));
        unsigned long long i1 = monoUs();
        api.EndApiCall(&st);
        unsigned long long o1 = monoUs();
        lower[t] += (i1 - i0) / 1000;
        // The added 1 makes up for the fraction lost in the division; 5900 microseconds count as 6
        // ms, not 5. Otherwise the upper sum could fall below the true total.
        upper[t] += (o1 - o0) / 1000 + 1;
      }
    });
  }
  for (auto& th : pool) th.join();
  unsigned long long lo = 0, hi = 0;
  for (int t = 0; t < threads; t++) {
    lo += lower[t];
    hi += upper[t];
  }
  EXPECT_GE(st.getTotalTime(), (double)lo);
  EXPECT_LE(st.getTotalTime(), (double)hi);
  EXPECT_EQ(st.getInApiCall(), 0);
}

TEST(BaseApi, Names) {
  TestApi undefinedApi;
  EXPECT_STREQ(undefinedApi.GetApiName(), "undefined");
  TestApi dpt("DPT");
  EXPECT_STREQ(dpt.GetApiName(), "DPT");
  TestApi longest("ABCDEFGHIJKLMNOPQRSTUVW");  // 23 characters fit
  EXPECT_STREQ(longest.GetApiName(), "ABCDEFGHIJKLMNOPQRSTUVW");
  TestApi tooLong("ABCDEFGHIJKLMNOPQRSTUVWX");  // 24 do not: never cut into another name
  EXPECT_STREQ(tooLong.GetApiName(), "undefined");
  // Deleting through the base pointer runs the derived destructor.
  static int destroyed;
  // The counter is static because a local class cannot use the function's automatic variables. It
  // is set here so that a repeated run starts again from 0.
  destroyed = 0;
  struct Counted : TestApi {
    ~Counted() override { destroyed++; }
  };
  DBaseApi* p = new Counted;
  delete p;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(FunctionNotLoaded(), 419);
  // Both global pointers must already refer to the global status objects, with no set-up call
  // before.
  EXPECT_EQ(DpaApiStatusObjP, &depoApiStatus);
  EXPECT_EQ(ApiStatusObjP, &depoBaseApiStatus);
}
