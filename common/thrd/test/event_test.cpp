// Events and condition variables: the holder precondition, posts before and
// during a wait, and timed waits that expire or are cut short by a post.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "thrd/vxthread.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pkInitCb(&cb, nullptr), 0); }
  void TearDown() override { EXPECT_EQ(pkDeleteCb(&cb), 0); }
  conditionBundle cb;
};

TEST_F(EventTest, WaitWithoutTheMutexIsRefused) {
  EXPECT_EQ(cb.posted, 0);
  EXPECT_EQ(pkWaitCb(&cb), -1);
  EXPECT_EQ(pkTimedWaitCb(&cb, 10), -1);
  // Held by another thread is not held by the caller either.
  std::promise<void> taken, checked;
  std::thread t([&] {
    pkAcquireMutex(cb.mutex);
    taken.set_value();
    checked.get_future().wait();
    pkReleaseMutex(cb.mutex);
  });
  taken.get_future().wait();
  EXPECT_EQ(pkWaitCb(&cb), -1);
  checked.set_value();
  t.join();
}

TEST_F(EventTest, PostedEventReturnsAtOnceAndStaysPosted) {
  ASSERT_EQ(pkPostCb(&cb), 0);
  ASSERT_EQ(pkAcquireMutex(cb.mutex), 0);
  EXPECT_EQ(pkWaitCb(&cb), 0);
  EXPECT_EQ(pkWaitCb(&cb), 0) << "posted stays set";
  Clock::time_point start = Clock::now();
  EXPECT_EQ(pkTimedWaitCb(&cb, 60000), 0);
  EXPECT_LT(secondsSince(start), 30.0) << "a posted event does not wait out the time";
  EXPECT_EQ(pkDoIhaveMutex(cb.mutex), 1);
  EXPECT_EQ(pkReleaseMutex(cb.mutex), 0);
}

TEST_F(EventTest, PostFromAnotherThreadWakesTheWaiter) {
  for (bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "timed" : "untimed");
    conditionBundle ev;
    ASSERT_EQ(pkInitCb(&ev, nullptr), 0);
    ASSERT_EQ(pkAcquireMutex(ev.mutex), 0);
    // The poster can take the mutex only once the wait has released it.
    std::thread poster([&] { EXPECT_EQ(pkPostCb(&ev), 0); });
    EXPECT_EQ(timed ? pkTimedWaitCb(&ev, 120000) : pkWaitCb(&ev), 0);
    EXPECT_EQ(ev.posted, 1);
    EXPECT_EQ(pkDoIhaveMutex(ev.mutex), 1) << "the owner is restored after the wait";
    EXPECT_EQ(pkReleaseMutex(ev.mutex), 0);
    poster.join();
    EXPECT_EQ(pkDeleteCb(&ev), 0);
  }
}

// A waiter that holds the event's mutex nested holds it at the same depth
// after the wait, also when another thread took it nested meanwhile.
TEST_F(EventTest, WaitKeepsTheWaitersNestingDepth) {
  for (bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "timed" : "untimed");
    conditionBundle ev;
    ASSERT_EQ(pkInitCb(&ev, nullptr), 0);
    ASSERT_EQ(pkAcquireMutexNested(ev.mutex), 0);
    ASSERT_EQ(pkAcquireMutexNested(ev.mutex), 0);
    std::thread other([&] {
      EXPECT_EQ(pkAcquireMutexNested(ev.mutex), 0);
      EXPECT_EQ(pkReleaseMutexNested(ev.mutex), 0);
      EXPECT_EQ(pkPostCb(&ev), 0);
    });
    EXPECT_EQ(timed ? pkTimedWaitCb(&ev, 120000) : pkWaitCb(&ev), 0);
    EXPECT_EQ(pkReleaseMutexNested(ev.mutex), 0);
    EXPECT_EQ(pkDoIhaveMutex(ev.mutex), 1) << "the outer level is still held";
    EXPECT_EQ(pkReleaseMutexNested(ev.mutex), 0);
    EXPECT_EQ(pkDoIhaveMutex(ev.mutex), 0);
    other.join();
    EXPECT_EQ(pkDeleteCb(&ev), 0);
  }
}

TEST_F(EventTest, TimedWaitWithoutPostExpires) {
  ASSERT_EQ(pkAcquireMutex(cb.mutex), 0);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(pkTimedWaitCb(&cb, 1500), THRD_RC_TIMEOUT);
  double waited = secondsSince(start);
  EXPECT_GE(waited, 1.45);
  EXPECT_LT(waited, 30.0);
  EXPECT_EQ(pkDoIhaveMutex(cb.mutex), 1);
  EXPECT_EQ(pkReleaseMutex(cb.mutex), 0);
}

TEST(Condition, TimedWaitExpiresAndSignalWakes) {
  pthread_cond_t c;
  pthread_mutex_t m;
  ASSERT_EQ(psCreateCondition(&c), 0);
  ASSERT_EQ(psMutexInit(&m, nullptr), 0);
  ASSERT_EQ(psMutexLock(&m), 0);
  // Deadlines past a second boundary are normalised.
  for (unsigned ms : {0u, 30u, 999u}) {
    Clock::time_point start = Clock::now();
    EXPECT_EQ(psTimedWaitCondition(&c, &m, ms), THRD_RC_TIMEOUT) << ms;
    EXPECT_GE(secondsSince(start), ms / 1000.0 - 0.005) << ms;
  }
  bool ready = false;
  std::thread t([&] {
    psMutexLock(&m);
    ready = true;
    psSignalCondition(&c);
    psMutexUnlock(&m);
  });
  int rc = 0;
  while (!ready && rc == 0) rc = psWaitCondition(&c, &m);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(ready);
  EXPECT_EQ(psMutexUnlock(&m), 0);
  t.join();
#ifndef __SANITIZE_THREAD__
  // A wait without holding the mutex is a failed wait (ThreadSanitizer
  // stops at this misuse, made on purpose).
  EXPECT_EQ(psWaitCondition(&c, &m), THRD_RC_WAIT_FAILED);
#endif
  EXPECT_EQ(psDestroyCondition(&c), 0);
  EXPECT_EQ(psMutexDestroy(&m), 0);
}

TEST(Condition, DeadlineIsNormalised) {
  struct timespec d;
  for (unsigned ms : {0u, 1u, 999u, 1000u, 1999u, 123456u}) {
    psDeadlineAfter(ms, &d);
    EXPECT_GE(d.tv_nsec, 0) << ms;
    EXPECT_LT(d.tv_nsec, 1000000000L) << ms;
  }
}

}  // namespace
