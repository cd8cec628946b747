// Events: a posted flag with its own MutexDesc and condition variable. The
// waiter holds the event's mutex; the wait releases and re-takes it.
#include "thrd/thrdtrace.h"
#include "thrd/vxthread.h"

int pkInitCb(conditionBundle* cb, void*) {
  if (cb == nullptr) return -1;
  cb->posted = 0;
  cb->mutex = nullptr;
  if (psCreateCondition(&cb->cond) != 0) return 1;
  cb->mutex = pkCreateMutex();
  if (cb->mutex == nullptr) {
    pthread_cond_destroy(&cb->cond);
    return -1;
  }
  return 0;
}

int pkDeleteCb(conditionBundle* cb) {
  if (cb == nullptr) return 0;
  int rc = pkDestroyMutex(cb->mutex);
  cb->mutex = nullptr;
  rc |= psDestroyCondition(&cb->cond);
  return rc;
}

int pkPostCb(conditionBundle* cb) {
  if (cb == nullptr) return -1;
  int rc = pkAcquireMutex(cb->mutex);
  if (rc != 0) return rc;
  cb->posted = 1;
  rc = psSignalCondition(&cb->cond);
  pkReleaseMutex(cb->mutex);
  return rc;
}

namespace {

bool waiterHoldsMutex(conditionBundle* cb) {
  if (cb != nullptr && cb->mutex != nullptr && pkDoIhaveMutex(cb->mutex)) return true;
  THRD_LOG(TR_GENERAL, "Mutex not held on condition wait.\n");
  return false;
}

// The wait lets other threads take the mutex, plainly or nested, and they
// leave owner and depth cleared: the waiter's are set back once it has the
// mutex again.
void retake(MutexDesc* md, uint32_t depth) {
  md->owner.store(psThreadSelf(), std::memory_order_relaxed);
  md->count = depth;
}

}  // namespace

int pkWaitCb(conditionBundle* cb) {
  if (!waiterHoldsMutex(cb)) return -1;
  uint32_t depth = cb->mutex->count;
  int rc = 0;
  while (cb->posted == 0 && rc == 0) rc = psWaitCondition(&cb->cond, &cb->mutex->mutex);
  retake(cb->mutex, depth);
  return rc;
}

int pkTimedWaitCb(conditionBundle* cb, unsigned ms) {
  if (!waiterHoldsMutex(cb)) return -1;
  // Waits until the event is posted or the time is up: an event posted before
  // the wait returns at once, a spurious wake-up waits on to the same deadline.
  uint32_t depth = cb->mutex->count;
  struct timespec deadline;
  psDeadlineAfter(ms, &deadline);
  int rc = 0;
  while (cb->posted == 0 && rc == 0) {
    rc = psTimedWaitConditionUntil(&cb->cond, &cb->mutex->mutex, &deadline);
  }
  retake(cb->mutex, depth);
  return rc;
}
