// Thread creation and exit, the signal helpers (in child processes: they
// change process-wide state) and System V shared memory.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "thrd/test/childproc.h"
#include "thrd/vxthread.h"

namespace {

// An event that a started thread posts, with what it saw.
struct Started {
  conditionBundle ev;
  void* arg = nullptr;
  uint32_t tid = 0;
};

void* noteStart(void* p) {
  Started* s = static_cast<Started*>(p);
  s->arg = p;
  s->tid = psThreadSelf();
  pkPostCb(&s->ev);
  return nullptr;
}

void waitStarted(Started* s) {
  ASSERT_EQ(pkAcquireMutex(s->ev.mutex), 0);
  EXPECT_EQ(pkWaitCb(&s->ev), 0);
  pkReleaseMutex(s->ev.mutex);
}

TEST(Thread, CreateDetachedAndWrapped) {
  struct Form {
    const char* what;
    int (*create)(ThreadCreate*);
  } forms[] = {
      {"plain", [](ThreadCreate* tc) { return psThreadCreate(tc); }},
      {"wrapped", [](ThreadCreate* tc) { return psAPIthreadCreate(tc, "worker"); }},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.what);
    Started s;
    ASSERT_EQ(pkInitCb(&s.ev, nullptr), 0);
    ThreadCreate tc;
    pthread_t id;
    tc.threadIdP = &id;
    tc.startFunc = noteStart;
    tc.startArg = &s;
    tc.stackSize = 256 * 1024;
    ASSERT_EQ(f.create(&tc), 0);
    waitStarted(&s);
    EXPECT_EQ(s.arg, &s) << "the start argument arrives unchanged";
    EXPECT_NE(s.tid, 0u);
    EXPECT_NE(s.tid, psThreadSelf());
    EXPECT_EQ(tc.startFunc, noteStart) << "the request is not changed";
    // Detached: it cannot be joined.
    EXPECT_EQ(pthread_join(id, nullptr), EINVAL);
    // The event is destroyed only once the thread let go of its mutex.
    pkAcquireMutex(s.ev.mutex);
    pkReleaseMutex(s.ev.mutex);
    EXPECT_EQ(pkDeleteCb(&s.ev), 0);
  }
}

void* exitWithArg(void* p) { psThreadExit(p, nullptr); }

TEST(Thread, JoinableAttributeAndExitValue) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  int detachState = 7;
  ThreadCreate tc;
  pthread_t id;
  int token = 42;
  tc.threadIdP = &id;
  tc.attrP = &attr;
  tc.detachStateP = &detachState;
  tc.startFunc = exitWithArg;
  tc.startArg = &token;
  ASSERT_EQ(psThreadCreate(&tc), 0);
  EXPECT_EQ(detachState, 0);
  void* value = nullptr;
  EXPECT_EQ(pthread_join(id, &value), 0);
  EXPECT_EQ(value, &token);
  // Without a detach-state pointer nothing is stored.
  tc.detachStateP = nullptr;
  ASSERT_EQ(psThreadCreate(&tc), 0);
  EXPECT_EQ(pthread_join(id, nullptr), 0);
  pthread_attr_destroy(&attr);
}

TEST(Thread, RefusedRequests) {
  EXPECT_EQ(psThreadCreate(nullptr), THRD_RC_NULL_REQUEST);
  EXPECT_EQ(psAPIthreadCreate(nullptr, "x"), THRD_RC_NULL_REQUEST);
  ThreadCreate noStart;
  EXPECT_EQ(psThreadCreate(&noStart), THRD_RC_NULL_REQUEST);
  EXPECT_EQ(psSetThreadStackSize(nullptr, 1 << 20), THRD_RC_NULL_REQUEST);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  EXPECT_EQ(psSetThreadStackSize(&attr, 1 << 20), 0);
  EXPECT_NE(psSetThreadStackSize(&attr, 1), 0) << "below the platform minimum";
  int state = -1;
  EXPECT_EQ(psThread_attr_getdetachstate(&attr, &state), 0);
  EXPECT_EQ(state, PTHREAD_CREATE_JOINABLE);
  pthread_attr_destroy(&attr);
}

TEST(Thread, DelaySleepsAtLeastTheTime) {
  struct timespec before, after;
  for (unsigned ms : {0u, 25u, 1000u}) {
    clock_gettime(CLOCK_MONOTONIC, &before);
    psThreadDelay(ms);
    clock_gettime(CLOCK_MONOTONIC, &after);
    double elapsed = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_GE(elapsed, ms - 1.0) << ms;
  }
}

// ---- Signals (each in a child of its own) -------------------------------------

void* waitShutdown(void* sets) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(psWaitShutdown(static_cast<psSignalSets*>(sets))));
}

TEST(Signals, ShutdownSignalMakesMutexesInert) {
  int status = runInChild([] {
    if (psSetThreadMode(1) != 0) return 1;
    psSignalSets* sets = nullptr;
    if (psSetupSignals(&sets) != 0 || sets == nullptr) return 2;
    pthread_t waiter;
    if (pthread_create(&waiter, nullptr, waitShutdown, sets) != 0) return 3;
    pthread_mutex_t m;
    if (psMutexInit(&m, nullptr) != 0 || psMutexLock(&m) != 0) return 4;
    // SIGTERM to the recorded main process: this one.
    if (psSignalProcess(1) != 0) return 5;
    void* rc = nullptr;
    pthread_join(waiter, &rc);
    if (rc != nullptr) return 6;
    if (getGlobalInSignal() != 1) return 7;
    // The process is going down: mutexes do nothing, a relock does not block.
    if (psMutexLock(&m) != 0 || psMutexTryLock(&m) != 0 || psMutexUnlock(&m) != 0 ||
        psMutexDestroy(&m) != 0)
      return 8;
    pthread_cond_t c;
    if (psCreateCondition(&c) != 0 || psDestroyCondition(&c) != 0) return 9;
    delete sets;
    return 0;
  });
  EXPECT_TRUE(exitedWith(status, 0)) << "failed check " << WEXITSTATUS(status);
}

TEST(Signals, SignalProcessNeverSignalsTheGroup) {
  // In a child whose main process was never recorded: were the target taken
  // as 0, SIGTERM would reach the child's whole process group, itself too.
  int status = runInChild([] {
    if (psSignalProcess(1) != -1) return 1;
    if (psSignalProcess(2) != -1) return 2;
    if (psSignalProcess(0) != -1) return 3;
    return 0;
  });
  EXPECT_TRUE(exitedWith(status, 0)) << "status " << status;
}

void* blockForever(void*) {
  for (;;) pause();
}

TEST(Signals, KillEndsOneThreadAndTrapsAbort) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the thread ends in its signal handler, which ThreadSanitizer "
                  "reports as a call that is not signal-safe";
#endif
  int status = runInChild([] {
    psSignalSets* sets = nullptr;
    if (psSetupSignals(&sets) != 0) return 1;
    pthread_t victim;
    if (pthread_create(&victim, nullptr, blockForever, nullptr) != 0) return 2;
    if (psThreadKill(victim, nullptr) != 0) return 3;
    void* value = nullptr;
    if (pthread_join(victim, &value) != 0 || value != ThreadExitCode) return 4;
    delete sets;
    return 0;
  });
  EXPECT_TRUE(exitedWith(status, 0)) << "failed check " << WEXITSTATUS(status);

  // Any other trap signal aborts the process.
  status = runInChild([] {
    psSignalSets* sets = nullptr;
    psSetupSignals(&sets);
    raise(SIGFPE);
    return 99;
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;
}

TEST(Signals, Tables) {
  EXPECT_EQ(trapCatchCount, 6);
  EXPECT_EQ(sigCatchCount, 8);
  sigset_t all;
  sigemptyset(&all);
  for (int i = 0; i < trapCatchCount; ++i) sigaddset(&all, trapCatchTable[i]);
  for (int i = 0; i < sigCatchCount; ++i) {
    EXPECT_FALSE(sigismember(&all, sigCatchTable[i])) << "in both tables: " << sigCatchTable[i];
    sigaddset(&all, sigCatchTable[i]);
  }
  EXPECT_TRUE(sigismember(&all, SIGUSR1));
  EXPECT_TRUE(sigismember(&all, SIGTERM));
}

// ---- Shared memory --------------------------------------------------------------

bool segmentExists(int id) {
  struct shmid_ds ds;
  return shmctl(id, IPC_STAT, &ds) == 0;
}

TEST(SharedMemory, CreateUseRelease) {
  int id = -1;
  char* p = static_cast<char*>(pkShmMalloc(4096, &id));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(id, -1);
  std::memset(p, 'x', 4096);
  p[4095] = '\0';
  EXPECT_EQ(std::strlen(p), 4095u);
  struct shmid_ds ds;
  ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
  EXPECT_EQ(ds.shm_perm.uid, getuid());
  EXPECT_EQ(ds.shm_segsz, 4096u);
  EXPECT_EQ(pkReleaseShrMem(id, p), 0);
  EXPECT_FALSE(segmentExists(id));
}

TEST(SharedMemory, FailedAllocationAndForeignSegments) {
  int id = 77;
  EXPECT_EQ(pkShmMalloc(0, &id), nullptr);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(pkShmMalloc(64, nullptr), nullptr);

  // A live segment this code did not get: releasing it by id alone (as after
  // a failed allocation, which leaves id 0) or with an address it is not
  // attached at must leave it in place.
  int foreign = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  ASSERT_NE(foreign, -1);
  int local = 0;
  struct Case {
    const char* what;
    int id;
    void* address;
  } cases[] = {
      {"id -1", -1, &local},
      {"no address", foreign, nullptr},
      {"address not attached", foreign, &local},
  };
  for (const Case& c : cases) {
    pkReleaseShrMem(c.id, c.address);
    EXPECT_TRUE(segmentExists(foreign)) << c.what;
  }
  shmctl(foreign, IPC_RMID, nullptr);
}

}  // namespace
