// MutexDesc: a process mutex that knows its owner, with plain operations
// (owner only) and nested ones (re-entry by the owner is counted).
#include <new>

#include "thrd/thrdtrace.h"
#include "thrd/vxthread.h"

namespace {

bool ownedByCaller(const MutexDesc* md) {
  return md->owner.load(std::memory_order_relaxed) == psThreadSelf();
}

void setOwner(MutexDesc* md, uint32_t tid) {
  md->owner.store(tid, std::memory_order_relaxed);
}

// Clears the owner and unlocks; the caller owns the mutex.
int unlockOwned(MutexDesc* md) {
  setOwner(md, 0);
  int rc = psMutexUnlock(&md->mutex);
  if (rc != 0) THRD_LOG(TR_GENERAL, "Release Mutex failed: %d.\n", rc);
  return rc;
}

// Nested take: the owner counts one more; anyone else locks (or tries) and
// becomes the owner at depth 1.
int takeNested(MutexDesc* md, int (*lock)(pthread_mutex_t*)) {
  if (md == nullptr) return -1;
  if (ownedByCaller(md)) {
    ++md->count;
    return 0;
  }
  int rc = lock(&md->mutex);
  if (rc == 0) {
    md->count = 1;
    setOwner(md, psThreadSelf());
  } else if (lock == psMutexLock) {
    THRD_LOG(TR_GENERAL, "Acquire Mutex failed.\n");
  } else if (rc == -1) {
    THRD_LOG(TR_GENERAL, "Try Mutex failed: .\n");
  }
  return rc;
}

}  // namespace

MutexDesc* pkCreateMutex(void) {
  // Value-initialised: a mutex left alone by single-thread mode is still a
  // valid, unlocked platform mutex.
  MutexDesc* md = new (std::nothrow) MutexDesc{};
  if (md == nullptr) {
    THRD_LOG(TR_GENERAL, "Create Mutex failed: %d.\n", -1);
    return nullptr;
  }
  int rc = psMutexInit(&md->mutex, nullptr);
  if (rc != 0) {
    THRD_LOG(TR_GENERAL, "Create Mutex failed: %d.\n", rc);
    delete md;
    return nullptr;
  }
  return md;
}

int pkAcquireMutex(MutexDesc* md) {
  if (md == nullptr) return -1;
  int rc = psMutexLock(&md->mutex);
  if (rc == 0) {
    setOwner(md, psThreadSelf());
  } else {
    THRD_LOG(TR_GENERAL, "Acquire Mutex failed: invalid mutex.\n");
  }
  return rc;
}

int pkAcquireMutexNested(MutexDesc* md) { return takeNested(md, psMutexLock); }

int pkTryMutex(MutexDesc* md) {
  if (md == nullptr) return -1;
  int rc = psMutexTryLock(&md->mutex);
  if (rc == 0) {
    setOwner(md, psThreadSelf());
  } else if (rc == -1) {
    THRD_LOG(TR_GENERAL, "Acquire Mutex failed: .\n");
  }
  return rc;
}

int pkTryMutexNested(MutexDesc* md) { return takeNested(md, psMutexTryLock); }

int pkReleaseMutex(MutexDesc* md) {
  if (md == nullptr || !ownedByCaller(md)) return 0;
  return unlockOwned(md);
}

int pkReleaseMutexNested(MutexDesc* md) {
  if (md == nullptr || !ownedByCaller(md)) return 0;
  // A mutex taken with the plain acquire has count 0: its nested release
  // unlocks it rather than wrapping the count around.
  if (md->count > 1) {
    --md->count;
    return 0;
  }
  md->count = 0;
  return unlockOwned(md);
}

int pkDoIhaveMutex(MutexDesc* md) {
  if (md == nullptr) return 0;
  if (ownedByCaller(md)) return 1;
  uint32_t owner = md->owner.load(std::memory_order_relaxed);
  if (owner != 0) {
    THRD_TRACE(TR_THREAD, "Mutex held by thread %d (%x)\n", static_cast<int>(owner), owner);
  } else {
    THRD_TRACE(TR_THREAD, "Mutex held by no thread.\n");
  }
  return 0;
}

int pkDestroyMutex(MutexDesc* md) {
  if (md == nullptr) return 0;
  int rc = psMutexDestroy(&md->mutex);
  if (rc != 0) THRD_LOG(TR_GENERAL, "Destroy Mutex failed: %d.\n", rc);
  delete md;
  return rc;
}
