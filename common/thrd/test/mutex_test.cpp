// Process mutexes and their modes, MutexDesc nesting, try and owner rules,
// and threads contending one MutexDesc.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "thrd/test/childproc.h"
#include "thrd/vxthread.h"

namespace {

// Runs fn on a thread of its own and returns its result.
int onOtherThread(const std::function<int()>& fn) {
  int rc = -12345;
  std::thread t([&] { rc = fn(); });
  // The join orders the thread's write to rc before the read below, so a plain int is enough.
  t.join();
  return rc;
}

// What another thread gets when it tries the mutex (releasing it again when
// it got it): 0 free, THRD_RC_BUSY held.
int otherTry(MutexDesc* md) {
  return onOtherThread([md] {
    int rc = pkTryMutex(md);
    // The thread that got the mutex has to release it: pkReleaseMutex ignores a caller that is not
    // the owner and returns 0, which would leave md locked.
    if (rc == 0) pkReleaseMutex(md);
    return rc;
  });
}

TEST(ProcessMutex, RelockByHolderIsReportedNotHung) {
  pthread_mutex_t m;
  ASSERT_EQ(psMutexInit(&m, nullptr), 0);
  ASSERT_EQ(psMutexLock(&m), 0);
  // The refused relock adds no second level, so the single unlock further down frees the mutex.
  EXPECT_EQ(psMutexLock(&m), THRD_RC_DEADLOCK);
  EXPECT_EQ(psMutexTryLock(&m), THRD_RC_BUSY);
  EXPECT_EQ(onOtherThread([&] { return psMutexTryLock(&m); }), THRD_RC_BUSY);
#ifndef __SANITIZE_THREAD__
  // ThreadSanitizer stops at this unlock by a non-holder, made on purpose.
  EXPECT_NE(onOtherThread([&] { return psMutexUnlock(&m); }), 0) << "unlock by a non-holder";
#endif
  EXPECT_EQ(psMutexUnlock(&m), 0);
  EXPECT_EQ(onOtherThread([&] {
              int rc = psMutexTryLock(&m);
              if (rc == 0) psMutexUnlock(&m);
              return rc;
            }),
            0);
  EXPECT_EQ(psMutexDestroy(&m), 0);
}

TEST(ProcessMutex, CallerAttributesAreUsed) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_t m;
  ASSERT_EQ(psMutexInit(&m, &attr), 0);
  // A mutex keeps its type once initialised, so the attributes can go before it is used.
  pthread_mutexattr_destroy(&attr);
  EXPECT_EQ(psMutexLock(&m), 0);
  EXPECT_EQ(psMutexLock(&m), 0) << "a recursive mutex given by the caller";
  EXPECT_EQ(psMutexUnlock(&m), 0);
  EXPECT_EQ(psMutexUnlock(&m), 0);
  EXPECT_EQ(psMutexDestroy(&m), 0);
}

TEST(ProcessMutex, SingleThreadModeTouchesNothing) {
  // The mode is process-wide, hence the child. Failed expectations there would not reach the
  // parent's test result, so each step returns its own exit code instead.
  int status = runInChild([] {
    if (psSetThreadMode(0) != 0) return 1;
    pthread_mutex_t m;
    // With a known pattern in every byte, any write by the calls below shows up in the memcmp. The
    // second lock also returns 0, where a real default mutex reports THRD_RC_DEADLOCK.
    std::memset(&m, 0xA5, sizeof m);
    unsigned char before[sizeof m];
    std::memcpy(before, &m, sizeof m);
    if (psMutexInit(&m, nullptr) != 0 || psMutexLock(&m) != 0 || psMutexLock(&m) != 0 ||
        psMutexTryLock(&m) != 0 || psMutexUnlock(&m) != 0 || psMutexDestroy(&m) != 0)
      return 2;
    if (std::memcmp(before, &m, sizeof m) != 0) return 3;
    // In this mode every thread counts as the main one; after the switch to mode 1 the same
    // question from another thread gives 0.
    if (psIsMainThread() != 1 || onOtherThread([] { return psIsMainThread(); }) != 1) return 4;
    if (psGetMainPID() != getpid()) return 5;
    // Back to real mutexes: the main thread and process are recorded.
    if (psSetThreadMode(1) != 0) return 6;
    if (psIsMainThread() != 1 || onOtherThread([] { return psIsMainThread(); }) != 0) return 7;
    if (psGetMainPID() != getpid()) return 8;
    pthread_mutex_t real;
    if (psMutexInit(&real, nullptr) != 0 || psMutexLock(&real) != 0) return 9;
    if (psMutexLock(&real) != THRD_RC_DEADLOCK) return 10;
    return 0;
  });
  EXPECT_TRUE(exitedWith(status, 0)) << "failed check " << WEXITSTATUS(status);
}

TEST(ProcessMutex, ThreadIdsAreKernelIds) {
  uint32_t self = psThreadSelf();
  EXPECT_NE(self, 0u);
  EXPECT_EQ(self, static_cast<uint32_t>(gettid()));
  // The id passes through int because onOtherThread returns one; the cast back restores the same
  // 32 bits.
  uint32_t other = static_cast<uint32_t>(onOtherThread([] { return static_cast<int>(psThreadSelf()); }));
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, self);
  EXPECT_EQ(psThreadEqual(self, self), 1);
  EXPECT_EQ(psThreadEqual(self, other), 0);
}

class MutexDescTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(md = pkCreateMutex(), nullptr); }
  // Each test must leave md unlocked, since destroying a locked pthread mutex is undefined. If
  // SetUp failed, md is null and the destroy returns 0.
  void TearDown() override { EXPECT_EQ(pkDestroyMutex(md), 0); }
  MutexDesc* md = nullptr;
};

TEST_F(MutexDescTest, NestedAcquireLocksOnceAndUnlocksAtTheLastRelease) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pkAcquireMutexNested(md), 0);
  EXPECT_EQ(md->count, 3u);
  for (int i = 0; i < 2; ++i) {
    // The count goes from 3 to 2 to 1 here with the platform mutex still locked; the third
    // release, after the loop, finds 1, sets 0 and unlocks.
    EXPECT_EQ(pkReleaseMutexNested(md), 0);
    EXPECT_EQ(otherTry(md), THRD_RC_BUSY) << "still held after release " << i + 1;
    EXPECT_EQ(pkDoIhaveMutex(md), 1);
  }
  EXPECT_EQ(pkReleaseMutexNested(md), 0);
  EXPECT_EQ(pkDoIhaveMutex(md), 0);
  EXPECT_EQ(otherTry(md), 0);
  // A fourth release does nothing, even while another thread holds it.
  std::thread holder;
  // Two events order the threads: taken says the holder has md, done lets it go. Posted flags stay
  // set, so a post that comes before its wait is not lost.
  conditionBundle taken, done;
  ASSERT_EQ(pkInitCb(&taken, nullptr), 0);
  ASSERT_EQ(pkInitCb(&done, nullptr), 0);
  holder = std::thread([&] {
    pkAcquireMutexNested(md);
    pkPostCb(&taken);
    pkAcquireMutex(done.mutex);
    pkWaitCb(&done);
    pkReleaseMutex(done.mutex);
    pkReleaseMutexNested(md);
  });
  // pkWaitCb refuses a caller that does not hold the event's mutex, so it is taken first and
  // released afterwards.
  pkAcquireMutex(taken.mutex);
  EXPECT_EQ(pkWaitCb(&taken), 0);
  pkReleaseMutex(taken.mutex);
  EXPECT_EQ(pkReleaseMutexNested(md), 0);
  // BUSY shows that the release above left the holder's lock alone, although it returned 0.
  EXPECT_EQ(pkTryMutex(md), THRD_RC_BUSY);
  EXPECT_EQ(pkPostCb(&done), 0);
  // The holder still uses done's mutex after it wakes, so both events may be deleted only after
  // the join.
  holder.join();
  EXPECT_EQ(pkDeleteCb(&taken), 0);
  EXPECT_EQ(pkDeleteCb(&done), 0);
  EXPECT_EQ(otherTry(md), 0);
}

TEST_F(MutexDescTest, OwnerRules) {
  // Plain acquire records the owner but does not count.
  ASSERT_EQ(pkAcquireMutex(md), 0);
  EXPECT_EQ(md->owner.load(), psThreadSelf());
  EXPECT_EQ(md->count, 0u);
  // The failed acquire returns before the owner is stored, and the mutex stays locked just once.
  EXPECT_EQ(pkAcquireMutex(md), THRD_RC_DEADLOCK) << "plain re-entry is a deadlock";
  EXPECT_EQ(pkTryMutex(md), THRD_RC_BUSY);
  // A non-owner's release returns 0 and leaves it held.
  EXPECT_EQ(onOtherThread([this] { return pkReleaseMutex(md); }), 0);
  EXPECT_EQ(onOtherThread([this] { return pkReleaseMutexNested(md); }), 0);
  EXPECT_EQ(onOtherThread([this] { return pkDoIhaveMutex(md); }), 0);
  EXPECT_EQ(otherTry(md), THRD_RC_BUSY);
  EXPECT_EQ(pkDoIhaveMutex(md), 1);
  // The owner's nested calls on a plainly taken mutex count from there; the
  // nested release that brings the count down unlocks it.
  EXPECT_EQ(pkTryMutexNested(md), 0);
  // The nested try saw the caller as owner and raised the count from 0 to 1 without locking. This
  // release finds 1 and unlocks, so the plain acquire needs no release of its own.
  EXPECT_EQ(pkReleaseMutexNested(md), 0);
  EXPECT_EQ(pkDoIhaveMutex(md), 0);
  EXPECT_EQ(otherTry(md), 0);
  EXPECT_EQ(pkReleaseMutex(md), 0) << "release when free";
}

TEST_F(MutexDescTest, TryForms) {
  struct Case {
    const char* what;
    int (*take)(MutexDesc*);
    int (*release)(MutexDesc*);
  } cases[] = {
      {"plain", pkTryMutex, pkReleaseMutex},
      {"nested", pkTryMutexNested, pkReleaseMutexNested},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.take(md), 0);
    EXPECT_EQ(pkDoIhaveMutex(md), 1);
    // A refused take changes neither owner nor count, so the other thread has nothing to release.
    EXPECT_EQ(onOtherThread([&] { return c.take(md); }), THRD_RC_BUSY);
    EXPECT_EQ(c.release(md), 0);
    EXPECT_EQ(md->owner.load(), 0u);
    EXPECT_EQ(onOtherThread([&] {
                int rc = c.take(md);
                if (rc == 0) c.release(md);
                return rc;
              }),
              0);
  }
}

// A take must fail on null, as 0 would tell the caller it holds a lock; with nothing to release or
// destroy, those calls report success.
TEST(MutexDesc, NullArguments) {
  EXPECT_EQ(pkAcquireMutex(nullptr), -1);
  EXPECT_EQ(pkAcquireMutexNested(nullptr), -1);
  EXPECT_EQ(pkTryMutex(nullptr), -1);
  EXPECT_EQ(pkTryMutexNested(nullptr), -1);
  EXPECT_EQ(pkReleaseMutex(nullptr), 0);
  EXPECT_EQ(pkReleaseMutexNested(nullptr), 0);
  EXPECT_EQ(pkDoIhaveMutex(nullptr), 0);
  EXPECT_EQ(pkDestroyMutex(nullptr), 0);
}

// Threads contending one MutexDesc, plainly and nested: the counter that
// only the holder touches comes out whole.
TEST(MutexDesc, ContendingThreadsKeepTheCounterWhole) {
  MutexDesc* md = pkCreateMutex();
  ASSERT_NE(md, nullptr);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  // A plain long guarded by md alone: if two threads were ever inside together, increments could
  // be lost and the total would fall short.
  long counter = 0;
  int errors = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Even threads lock plainly and odd ones nested, four of each. The last nested release
        // sets the count back to 0, which the plain acquire leaves as it is.
        if (t % 2 == 0) {
          // The error count is atomic because this path runs without the mutex.
          if (pkAcquireMutex(md) != 0) { __atomic_add_fetch(&errors, 1, __ATOMIC_RELAXED); continue; }
          ++counter;
          pkReleaseMutex(md);
        } else {
          if (pkAcquireMutexNested(md) != 0 || pkAcquireMutexNested(md) != 0) {
            __atomic_add_fetch(&errors, 1, __ATOMIC_RELAXED);
            continue;
          }
          // Reading and writing the counter in separate steps, with an ownership check between
          // them, leaves more room for a break in exclusion to show.
          long seen = counter;
          if (pkDoIhaveMutex(md) != 1) __atomic_add_fetch(&errors, 1, __ATOMIC_RELAXED);
          counter = seen + 1;
          pkReleaseMutexNested(md);
          pkReleaseMutexNested(md);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(errors, 0);
  // 8 threads times 20000 rounds give 160000; a round that failed to lock skips its increment and
  // is missing here too.
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
  EXPECT_EQ(md->owner.load(), 0u);
  EXPECT_EQ(pkDestroyMutex(md), 0);
}

}  // namespace
