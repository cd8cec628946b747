// Platform side of the thread layer: process mutexes and their modes,
// condition variables, thread identity, creation and delays, and the signal
// helpers that programs (never the library) may install.
#include "thrd/vxthread.h"

#include <sched.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ut/instr.h"
#include "thrd/thrdtrace.h"
#include "cu/vxnumdate.h"

namespace {

// Process state of the layer. Atomic: the signal thread sets bInSignalExit
// while other threads read it.
std::atomic<int> bIsSingleThread{0};
// Goes to 1 in psWaitShutdown as soon as sigwait ends, whether a signal came or the wait failed,
// and nothing here sets it back.
std::atomic<int> bInSignalExit{0};
// Stays 0 until psSetThreadMode runs with a non-zero mode. Kernel thread ids are positive, so
// until then psIsMainThread answers 0 unless single-thread mode is on.
std::atomic<uint32_t> mainThread{0};
// A child made by fork inherits the parent's number here until psSetThreadMode records its own.
std::atomic<pid_t> mainProcess{0};

// Lock, unlock, trylock and destroy ask this first and report success without touching the mutex.
// psMutexInit looks at the single-thread flag alone.
bool mutexesInert() {
  return bIsSingleThread.load(std::memory_order_relaxed) != 0 ||
         bInSignalExit.load(std::memory_order_relaxed) != 0;
}

// Name of an error number for trace lines; never NULL.
const char* errName(int e) {
  // The GNU lookup gives the symbolic name, "EINTR" for EINTR, and NULL for a number it doesn't
  // know, which must not reach a %s.
  const char* s = strerrorname_np(e);
  return s ? s : "unknown";
}

}  // namespace

// These get psTrapHandler and stay unblocked. SIGUSR1 is no fault: psThreadKill sends it to end a
// single thread, and the handler branches on it.
const int trapCatchTable[] = {SIGILL, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGUSR1};
const int trapCatchCount = sizeof(trapCatchTable) / sizeof(trapCatchTable[0]);
// These get no handler. They are blocked and then collected by sigwait in psWaitShutdown, so a
// signal added here also has to be blocked in the threads.
const int sigCatchTable[] = {SIGQUIT, SIGTRAP, SIGABRT, SIGTERM,
                             SIGPWR,  SIGXCPU, SIGXFSZ, SIGINT};
const int sigCatchCount = sizeof(sigCatchTable) / sizeof(sigCatchTable[0]);

void* GAnchorP = nullptr;

// ---- Process mutexes --------------------------------------------------------

int psSetThreadMode(int mode) {
  // A non-zero mode makes the calling thread the main one, so the call belongs in the thread that
  // psIsMainThread is to recognize. A later call from another thread replaces both records.
  if (mode != 0) {
    bIsSingleThread = 0;
    mainThread = psThreadSelf();
    mainProcess = getpid();
  } else {
    // The recorded thread and process stay as they were. psIsMainThread and psGetMainPID look at
    // this flag first and ignore them, while psSignalProcess still uses the recorded process.
    bIsSingleThread = 1;
  }
  return 0;
}

// In single-thread mode m is left uninitialized, so the mode has to be settled before the first
// mutex is set up.
int psMutexInit(pthread_mutex_t* m, const pthread_mutexattr_t* attr) {
  if (bIsSingleThread.load(std::memory_order_relaxed) != 0) return 0;
  // With the caller's attributes the mutex type is the caller's choice too, and psMutexLock
  // reports a deadlock only if that type detects one.
  if (attr != nullptr) return pthread_mutex_init(m, attr);
  // Error-checking by default: a relock by the holder reports EDEADLK and an
  // unlock by another thread EPERM, where a plain mutex would hang or corrupt.
  pthread_mutexattr_t errorCheck;
  int rc = pthread_mutexattr_init(&errorCheck);
  if (rc != 0) return rc;
  rc = pthread_mutexattr_settype(&errorCheck, PTHREAD_MUTEX_ERRORCHECK);
  if (rc == 0) rc = pthread_mutex_init(m, &errorCheck);
  // The mutex doesn't depend on the attribute object after init. The result is dropped so that rc
  // keeps the outcome of settype or init.
  pthread_mutexattr_destroy(&errorCheck);
  return rc;
}

int psMutexLock(pthread_mutex_t* m) {
  if (mutexesInert()) return 0;
  int rc = pthread_mutex_lock(m);
  if (rc == 0) return 0;
  // The second lock by the holder fails without adding a level: the mutex is still held once, and
  // one unlock frees it.
  if (rc == EDEADLK) {
    THRD_TRACE(TR_THREAD, "psMutexLock: Deadlock condition\n");
    return THRD_RC_DEADLOCK;
  }
  THRD_TRACE(TR_THREAD, "psMutexLock: rc = %d Out of memory\n", rc);
  return THRD_RC_LOCK_FAILED;
}

// Unlike psMutexLock, this hands back the raw pthread error number, for example EPERM when another
// thread holds the mutex.
int psMutexUnlock(pthread_mutex_t* m) {
  if (mutexesInert()) return 0;
  return pthread_mutex_unlock(m);
}

int psMutexTryLock(pthread_mutex_t* m) {
  if (mutexesInert()) return 0;
  int rc = pthread_mutex_trylock(m);
  if (rc == 0) return 0;
  // Busy is an ordinary answer, and the caller must not unlock after it. The holder itself also
  // gets EBUSY here, not EDEADLK.
  return rc == EBUSY ? THRD_RC_BUSY : -1;
}

int psMutexDestroy(pthread_mutex_t* m) {
  if (mutexesInert()) return 0;
  return pthread_mutex_destroy(m);
}

int psIsMainThread(void) {
  if (bIsSingleThread.load(std::memory_order_relaxed) != 0) return 1;
  return psThreadSelf() == mainThread.load(std::memory_order_relaxed) ? 1 : 0;
}

pid_t psGetMainPID(void) {
  // Single-thread mode may never have recorded a process, so the current one is asked for.
  if (bIsSingleThread.load(std::memory_order_relaxed) != 0) return getpid();
  return mainProcess.load(std::memory_order_relaxed);
}

int getGlobalInSignal(void) { return bInSignalExit.load(std::memory_order_relaxed); }

void psDestroyAllMutex(void) {}
void pkDestroyAllMutex(void) {}

// ---- Condition variables ----------------------------------------------------

int psCreateCondition(pthread_cond_t* c) {
  // Null attributes leave the condition on the realtime clock, so deadlines given to
  // psTimedWaitConditionUntil must be absolute times on that clock, not monotonic ones.
  int rc = pthread_cond_init(c, nullptr);
  if (rc != 0) THRD_TRACE(TR_THREAD, "Create condition failed: %d.\n", rc);
  return rc;
}

// The caller must hold m, which is released during the wait and held again on return. A return of
// 0 can be a spurious wake-up, so callers recheck their own state in a loop.
int psWaitCondition(pthread_cond_t* c, pthread_mutex_t* m) {
  int rc;
  // Begin and end enclose the whole retry loop, and the error return comes after the end, so the
  // two calls pair on every path.
  instrObj.beginCategory(instrThreadWait);
  do {
    rc = pthread_cond_wait(c, m);
  } while (rc == EINTR);
  instrObj.endCategory(instrThreadWait);
  if (rc != 0) {
    THRD_TRACE(TR_THREAD, "Condition wait failed: error %d\n", rc);
    return THRD_RC_WAIT_FAILED;
  }
  return 0;
}

void psDeadlineAfter(unsigned ms, struct timespec* deadline) {
  struct timeval now;
  GetTod(&now);
  // For ms = 2500 at 100 s and 700000 us, ns is 700000000 + 500000000 = 1200000000. The deadline
  // becomes 100 + 2 + 1 = 103 s and 200000000 ns.
  long long ns = static_cast<long long>(now.tv_usec) * 1000LL +
                 static_cast<long long>(ms % 1000) * 1000000LL;
  deadline->tv_sec = now.tv_sec + static_cast<time_t>(ms / 1000) +
                     static_cast<time_t>(ns / 1000000000LL);
  // The remainder keeps tv_nsec below one second; pthread_cond_timedwait rejects larger values
  // with EINVAL.
  deadline->tv_nsec = static_cast<long>(ns % 1000000000LL);
}

// The deadline is absolute, so retries don't lengthen the wait, and a caller rechecking its state
// can pass the same deadline again. The mutex is held again after a timeout too.
int psTimedWaitConditionUntil(pthread_cond_t* c, pthread_mutex_t* m,
                              const struct timespec* deadline) {
  int rc;
  do {
    rc = pthread_cond_timedwait(c, m, deadline);
  } while (rc == EINTR);
  return rc == ETIMEDOUT ? THRD_RC_TIMEOUT : rc;
}

// Each call starts a fresh interval. A caller that loops over spurious wake-ups and wants one
// total limit computes the deadline once and uses psTimedWaitConditionUntil.
int psTimedWaitCondition(pthread_cond_t* c, pthread_mutex_t* m, unsigned ms) {
  struct timespec deadline;
  psDeadlineAfter(ms, &deadline);
  return psTimedWaitConditionUntil(c, m, &deadline);
}

// A signal with no waiter is not remembered, so the state it announces must be changed under the
// mutex that the waiters use.
int psSignalCondition(pthread_cond_t* c) {
  int rc = pthread_cond_signal(c);
  if (rc != 0) THRD_TRACE(TR_THREAD, "Signal condition failed: %d.\n", rc);
  return rc;
}

int psDestroyCondition(pthread_cond_t* c) {
  // Only the shutdown flag skips the destroy. Single-thread mode does not, as psCreateCondition
  // initializes the condition in that mode as well.
  if (bInSignalExit.load(std::memory_order_relaxed) != 0) return 0;
  int rc;
  while ((rc = pthread_cond_destroy(c)) == EBUSY) {
    pthread_cond_broadcast(c);
    sched_yield();
  }
  if (rc != 0) THRD_TRACE(TR_THREAD, "Destroy condition failed: %d.\n", rc);
  return rc;
}

// ---- Threads and delays -----------------------------------------------------

uint32_t psThreadSelf(void) { return static_cast<uint32_t>(gettid()); }

int psThreadEqual(uint32_t a, uint32_t b) { return a == b ? 1 : 0; }

int psThreadHandleSelf(pthread_t*) { return 0; }

void psThreadYield(void) { sched_yield(); }

void psThreadDelay(unsigned ms) {
  const bool announce = ms >= 1000;
  if (announce) {
    THRD_TRACE(TR_THREAD_STATUS, "Thread %d delaying for %d milliseconds.\n",
               static_cast<int>(psThreadSelf()), static_cast<int>(ms));
  }
  struct timeval left;
  // 2500 ms splits into 2 s and 500000 us; select wants the microseconds below one million.
  left.tv_sec = static_cast<time_t>(ms / 1000);
  left.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  instrObj.beginCategory(instrSleep);
  // An interrupted select leaves the time still to sleep in left.
  while (select(0, nullptr, nullptr, nullptr, &left) == -1 && errno == EINTR) {
  }
  instrObj.endCategory(instrSleep);
  if (announce) {
    THRD_TRACE(TR_THREAD_STATUS, "Thread %d awakened.\n", static_cast<int>(psThreadSelf()));
  }
}

namespace {

// What a wrapped thread start needs; the new thread frees it first. Thread
// ids are the kernel's, known only to the thread itself, so a new thread
// registers with the instrumentation before its start function runs.
struct StartPair {
  void* (*func)(void*);
  void* arg;
  bool registerThread;
};

// The pair is copied and freed before func runs, because func may end the thread through
// psThreadExit and not come back here.
void* apiStartFunc(void* p) {
  StartPair pair = *static_cast<StartPair*>(p);
  delete static_cast<StartPair*>(p);
  if (pair.registerThread) instrObj.newThread(psThreadSelf());
  return pair.func(pair.arg);
}

bool validRequest(const ThreadCreate* tc) { return tc != nullptr && tc->startFunc != nullptr; }

bool instrumenting() { return instrObj.active.load(std::memory_order_relaxed) != 0; }

// Creates the thread of the request with the given start.
int createThread(ThreadCreate* tc, void* (*func)(void*), void* arg) {
  pthread_t unused;
  // pthread_create needs a place for the id even when the caller doesn't want it.
  pthread_t* idP = tc->threadIdP != nullptr ? tc->threadIdP : &unused;
  // Caller attributes are used as they stand, so stackSize is ignored. detachStateP is written
  // only for a joinable thread; callers must preset it to recognize the other case.
  if (tc->attrP != nullptr) {
    int state = 0;
    if (pthread_attr_getdetachstate(tc->attrP, &state) == 0 &&
        state == PTHREAD_CREATE_JOINABLE && tc->detachStateP != nullptr) {
      *tc->detachStateP = 0;
    }
    return pthread_create(idP, tc->attrP, func, arg);
  }
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return rc;
  // Without caller attributes the thread is detached: nobody may join it, and its resources go
  // when it ends.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // A refused stack size is traced by the callee but doesn't stop the creation; the thread then
  // gets the default size.
  if (tc->stackSize != 0) psSetThreadStackSize(&attr, tc->stackSize);
  rc = pthread_create(idP, &attr, func, arg);
  pthread_attr_destroy(&attr);
  return rc;
}

// On success the pair belongs to the new thread, which may already have freed it, so it must not
// be touched here. On failure no thread runs, and it is freed here.
int createWrapped(ThreadCreate* tc, StartPair* pair) {
  int rc = createThread(tc, apiStartFunc, pair);
  if (rc != 0) delete pair;
  return rc;
}

}  // namespace

int psThreadCreate(ThreadCreate* tc) {
  if (!validRequest(tc)) return THRD_RC_NULL_REQUEST;
  if (instrumenting()) {
    StartPair* pair = new (std::nothrow) StartPair{tc->startFunc, tc->startArg, true};
    // Without the pair the thread still starts, only unregistered.
    if (pair != nullptr) return createWrapped(tc, pair);
  }
  return createThread(tc, tc->startFunc, tc->startArg);
}

// The name is only traced. The thread goes through apiStartFunc even without instrumentation, so a
// failed allocation ends the request with -1.
int psAPIthreadCreate(ThreadCreate* tc, const char* name) {
  if (!validRequest(tc)) return THRD_RC_NULL_REQUEST;
  THRD_TRACE(TR_THREAD, "Starting thread %s\n", name != nullptr ? name : "");
  StartPair* pair = new (std::nothrow) StartPair{tc->startFunc, tc->startArg, instrumenting()};
  if (pair == nullptr) return -1;
  return createWrapped(tc, pair);
}

void psThreadExit(void* value, void*) {
  THRD_TRACE(TR_THREAD, "Thread %d exit called.\n", static_cast<int>(psThreadSelf()));
  // This has to come first, as pthread_exit does not return.
  instrObj.endThread(psThreadSelf());
  pthread_exit(value);
}

int psThread_attr_getdetachstate(const pthread_attr_t* attr, int* state) {
  return pthread_attr_getdetachstate(attr, state);
}

int psSetThreadStackSize(pthread_attr_t* attr, size_t size) {
  if (attr == nullptr) return THRD_RC_NULL_REQUEST;
  int rc = pthread_attr_setstacksize(attr, size);
  if (rc == 0) {
    THRD_TRACE(TR_THREAD, "pthread_attr_setstacksize: new stacksize=%u\n",
               static_cast<unsigned>(size));
  } else {
    // The pthread calls return their error number and don't set errno, so rc is what gets printed.
    THRD_TRACE(TR_THREAD, "pthread_attr_setstacksize failed: errno=%d\n", rc);
  }
  return rc;
}

int psCheckStackSize(pthread_attr_t*) { return 0; }

// ---- Signals ----------------------------------------------------------------

int psThreadKill(pthread_t thread, void*) {
  // psTrapHandler turns this into the end of that one thread. Unless psSetupSignals has installed
  // it, the default action of SIGUSR1 ends the whole process.
  int rc = pthread_kill(thread, SIGUSR1);
  if (rc != 0) {
    THRD_TRACE(TR_THREAD, "pthread_kill argument invalid: %s\n",
               rc == EINVAL ? "EINVAL" : rc == ESRCH ? "ESRCH" : "unkown");
  }
  return rc;
}

int psSignalProcess(int code) {
  if (code != 1) {
    THRD_TRACE(TR_THREAD, "Called with invalid signal (%d).\n", code);
    return -1;
  }
  // Without a recorded main process the target would be 0, which kill()
  // takes as the whole process group: the host's processes, not ours.
  pid_t target = mainProcess.load(std::memory_order_relaxed);
  if (target <= 0) {
    THRD_TRACE(TR_THREAD, "psSignalProcess: no main process recorded, no signal sent.\n");
    return -1;
  }
  // SIGTERM is in sigCatchTable, so a main process waiting in psWaitShutdown takes it as an
  // orderly shutdown request.
  return kill(target, SIGTERM);
}

void psSignalUnload(void*) {}

int pkInstallSignalHandler(int sig, void (*handler)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // Without SA_RESTART, a handled signal can make blocking calls fail with EINTR, which the loop
  // in psThreadDelay allows for.
  sa.sa_flags = 0;
  return sigaction(sig, &sa, nullptr);
}

namespace {

int fillSet(sigset_t* set, const int* table, int count) {
  int rc = sigemptyset(set);
  for (int i = 0; i < count; ++i) rc |= sigaddset(set, table[i]);
  return rc;
}

}  // namespace

// The mask applies to the calling thread and is inherited by threads it creates later, so this
// runs before other threads start.
int psSignalInit(void) {
  int rc = pkInstallSignalHandler(SIGXFSZ, SIG_IGN);
  sigset_t shutdown;
  rc |= fillSet(&shutdown, sigCatchTable, sigCatchCount);
  rc |= pthread_sigmask(SIG_BLOCK, &shutdown, nullptr);
  return rc;
}

// The caller owns the returned sets, which are stored even when rc reports a failed step. If the
// allocation fails, *sets is not written, though the signal changes before it remain.
int psSetupSignals(psSignalSets** sets) {
  if (sets == nullptr) return -1;
  int rc = pkInstallSignalHandler(SIGPIPE, SIG_IGN);
  rc |= psSignalInit();
  psSignalSets* s = new (std::nothrow) psSignalSets;
  if (s == nullptr) return -1;
  rc |= fillSet(&s->trapSet, trapCatchTable, trapCatchCount);
  rc |= fillSet(&s->shutdownSet, sigCatchTable, sigCatchCount);
  rc |= pthread_sigmask(SIG_BLOCK, &s->shutdownSet, nullptr);
  for (int i = 0; i < trapCatchCount; ++i) {
    if (pkInstallSignalHandler(trapCatchTable[i], psTrapHandler) != 0) {
      THRD_TRACE(TR_THREAD, "Unable to establish handler for trap %d.\n", trapCatchTable[i]);
      rc = -1;
    }
  }
  *sets = s;
  return rc;
}

int psWaitShutdown(psSignalSets* sets) {
  if (sets == nullptr) return -1;
  for (;;) {
    int sig = 0;
    // sigwait takes a pending signal without running a handler, so what follows is ordinary thread
    // code. It needs the signals blocked in the other threads as well.
    int rc = sigwait(&sets->shutdownSet, &sig);
    // Copied at once, since tracing may change errno. sigwait itself reports failure through its
    // return value.
    int e = errno;
    THRD_TRACE(TR_THREAD,
               "psWaitShutdown: sigwait returned(%d), reason(%s), errno(%d), reason(%s)\n",
               rc, errName(rc), e, errName(e));
    if (rc == EINTR) {
      THRD_TRACE(TR_THREAD, "psWaitShutdown: continue waiting...\n");
      continue;
    }
    // From here on the mutex calls return at once, so the shutdown can't block on a mutex that
    // another thread still holds.
    bInSignalExit = 1;
    if (rc == 0) {
      const char* name = sigabbrev_np(sig);
      THRD_TRACE(TR_THREAD, "DEPO shutting down, signal %s (%d) \n", name ? name : "?", sig);
      return 0;
    }
    THRD_TRACE(TR_THREAD, "sigwait failed in pkWaitshutdown.\n");
    return -1;
  }
}

void psTrapHandler(int sig) {
  // Nothing sets the anchor that could name the thread.
  const char* name = "Unknown";
  THRD_TRACE(TR_THREAD, "%s thread %p terminating on signal %d\n", name,
             reinterpret_cast<void*>(pthread_self()), sig);
  if (sig == SIGUSR1) pthread_exit(ThreadExitCode);
  THRD_TRACE(TR_GENERAL, "%s thread, fatal error, signal %d\n", name, sig);
  psAbort();
}

void psAbort(void) {
  // With the default action back in place no installed handler runs. abort unblocks SIGABRT
  // itself, which matters because psSignalInit blocks it.
  pkInstallSignalHandler(SIGABRT, SIG_DFL);
  abort();
}
