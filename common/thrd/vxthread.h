// Threads and mutexes of the common runtime: process mutexes that can be
// switched off, the owner-tracking and re-entrant MutexDesc, events and
// condition variables, sleeping, thread identity and creation, signal helpers
// (never installed by the library itself) and System V shared memory.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// Return codes of this layer.
enum {
  THRD_RC_LOCK_FAILED = 102,  // lock failed (not a deadlock)
  THRD_RC_NULL_REQUEST = 109, // NULL thread request or attribute
  THRD_RC_WAIT_FAILED = 131,  // condition wait failed
  THRD_RC_BUSY = 932,         // try-lock: mutex held elsewhere
  THRD_RC_DEADLOCK = 936,     // lock: the caller already holds it
  THRD_RC_TIMEOUT = 964       // timed wait expired
};

// ---- Process mutexes --------------------------------------------------------
// A process mutex is a platform mutex owned by the caller. Without attributes
// it is made error-checking, so that a relock by the holder is reported
// (THRD_RC_DEADLOCK) instead of hanging the thread.

// mode not 0: multi-threaded (real mutexes), records the main thread and
// process; mode 0: single-thread mode, every psMutex call is a no-op. Only
// programs call it; the library never does.
int psSetThreadMode(int mode);
int psMutexInit(pthread_mutex_t* m, const pthread_mutexattr_t* attr);
int psMutexLock(pthread_mutex_t* m);
int psMutexUnlock(pthread_mutex_t* m);
int psMutexTryLock(pthread_mutex_t* m);  // 0, THRD_RC_BUSY or -1
int psMutexDestroy(pthread_mutex_t* m);
int psIsMainThread(void);
pid_t psGetMainPID(void);
int getGlobalInSignal(void);
void psDestroyAllMutex(void);
void pkDestroyAllMutex(void);

// ---- MutexDesc --------------------------------------------------------------
// The owner is read without the lock: only the owning thread can find its own
// id there, so the test "do I own it" is exact for the caller.
struct MutexDesc {
  pthread_mutex_t mutex;
  std::atomic<uint32_t> owner;  // thread id of the holder, 0 when free
  uint32_t count;               // nesting depth of the nested operations
};

MutexDesc* pkCreateMutex(void);
int pkAcquireMutex(MutexDesc* md);
int pkAcquireMutexNested(MutexDesc* md);
int pkTryMutex(MutexDesc* md);
int pkTryMutexNested(MutexDesc* md);
int pkReleaseMutex(MutexDesc* md);
int pkReleaseMutexNested(MutexDesc* md);
int pkDoIhaveMutex(MutexDesc* md);
int pkDestroyMutex(MutexDesc* md);

// ---- Events and conditions --------------------------------------------------
// An event: once posted it stays posted.
struct conditionBundle {
  int posted;
  MutexDesc* mutex;
  pthread_cond_t cond;
};

int pkInitCb(conditionBundle* cb, void* unused);
int pkDeleteCb(conditionBundle* cb);
int pkPostCb(conditionBundle* cb);
int pkWaitCb(conditionBundle* cb);
int pkTimedWaitCb(conditionBundle* cb, unsigned ms);
int psCreateCondition(pthread_cond_t* c);
int psWaitCondition(pthread_cond_t* c, pthread_mutex_t* m);
int psTimedWaitCondition(pthread_cond_t* c, pthread_mutex_t* m, unsigned ms);
int psSignalCondition(pthread_cond_t* c);
int psDestroyCondition(pthread_cond_t* c);
// The absolute deadline ms milliseconds from now, and a wait up to such a
// deadline (0, THRD_RC_TIMEOUT or the platform's error): a caller that waits
// in a loop keeps one deadline across spurious wake-ups.
void psDeadlineAfter(unsigned ms, struct timespec* deadline);
int psTimedWaitConditionUntil(pthread_cond_t* c, pthread_mutex_t* m,
                              const struct timespec* deadline);

// ---- Threads and delays -----------------------------------------------------
// Thread ids are the kernel's thread ids: unique among live threads, never 0.
uint32_t psThreadSelf(void);
int psThreadEqual(uint32_t a, uint32_t b);
int psThreadHandleSelf(pthread_t* handle);
void psThreadYield(void);
void psThreadDelay(unsigned ms);

// A thread-creation request; zero-filled by its constructor.
struct ThreadCreate {
  pthread_t* threadIdP;           // receives the new thread's id
  pthread_attr_t* attrP;          // NULL: a detached attribute is made
  void* (*startFunc)(void*);
  int* detachStateP;              // receives 0 when a given attribute is joinable
  void* reserved;                 // not read
  void* startArg;
  size_t stackSize;               // bytes; 0: platform default
  ThreadCreate()
      : threadIdP(nullptr), attrP(nullptr), startFunc(nullptr), detachStateP(nullptr),
        reserved(nullptr), startArg(nullptr), stackSize(0) {}
};

// Value a thread ends with when it is stopped through psThreadKill.
#define ThreadExitCode ((void*)(intptr_t)-1)

int psThreadCreate(ThreadCreate* tc);
int psAPIthreadCreate(ThreadCreate* tc, const char* name);
[[noreturn]] void psThreadExit(void* value, void* unused);
int psThread_attr_getdetachstate(const pthread_attr_t* attr, int* state);
int psSetThreadStackSize(pthread_attr_t* attr, size_t size);
int psCheckStackSize(pthread_attr_t* attr);

// ---- Signals ----------------------------------------------------------------
// None of these is called by the library: the signal mask and the handlers of
// the host process are not ours to change.
extern const int trapCatchTable[];
extern const int trapCatchCount;
extern const int sigCatchTable[];
extern const int sigCatchCount;

// The two signal sets of psSetupSignals: trap signals, shutdown signals.
// Allocated by psSetupSignals; the caller deletes it.
struct psSignalSets {
  sigset_t trapSet;
  sigset_t shutdownSet;
};

// Anchor that could name the current thread for the trap handler; nothing
// sets it.
extern void* GAnchorP;

int psThreadKill(pthread_t thread, void* unused);
int psSignalProcess(int code);
void psSignalUnload(void* unused);
int psSignalInit(void);
int psSetupSignals(psSignalSets** sets);
int psWaitShutdown(psSignalSets* sets);
void psTrapHandler(int sig);
[[noreturn]] void psAbort(void);
int pkInstallSignalHandler(int sig, void (*handler)(int));

// ---- Shared memory ----------------------------------------------------------
void* pkShmMalloc(size_t size, int* idOut);
int pkReleaseShrMem(int id, void* address);
void pkDeleteSemaphores(void* unused);
