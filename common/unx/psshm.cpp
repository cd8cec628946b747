// System V shared memory: private segments for the owner only, released
// only by the process that got them.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "thrd/thrdtrace.h"
#include "thrd/vxthread.h"

void* pkShmMalloc(size_t size, int* idOut) {
  if (idOut == nullptr) return nullptr;  // a segment nobody could release
  int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id == -1) {
    int e = errno;
    char number[16];
    const char* name;
    switch (e) {
      case ENOENT: name = "ENOENT"; break;
      case ENOMEM: name = "ENOMEM"; break;
      case EACCES: name = "EACCES"; break;
      case EEXIST: name = "EEXIST"; break;
      case EINVAL: name = "EINVAL"; break;
      case EIDRM: name = "EIDRM"; break;
      default:
        std::snprintf(number, sizeof number, "%d", e);
        name = number;
        break;
    }
    THRD_TRACE(TR_COMM, "Error allocating Shared Memory block: %s\n", name);
    *idOut = 0;
    return nullptr;
  }
  // The real user owns the segment, also in a program that runs set-user-id.
  struct shmid_ds ds;
  if (shmctl(id, IPC_STAT, &ds) == 0) {
    ds.shm_perm.uid = getuid();
    shmctl(id, IPC_SET, &ds);
  }
  void* address = shmat(id, nullptr, 0);
  THRD_TRACE(TR_COMM || TR_GENERAL, "Value of shrMemP (sys-client): %p\n", address);
  if (address == reinterpret_cast<void*>(-1)) {
    THRD_TRACE(TR_COMM, "Unable to attach shared memory block, errno = %d.\n", errno);
    shmctl(id, IPC_RMID, nullptr);
    *idOut = 0;
    return nullptr;
  }
  *idOut = id;
  return address;
}

int pkReleaseShrMem(int id, void* address) {
  // A failed allocation leaves id 0, which is also a valid segment id: only
  // a segment that this process has attached at the address is removed.
  if (id == -1 || address == nullptr) return 0;
  if (shmdt(address) != 0) return -1;
  return shmctl(id, IPC_RMID, nullptr);
}

void pkDeleteSemaphores(void*) {}
