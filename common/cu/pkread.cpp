/* The open of files this system reads from a configured path: never waited
   on (a FIFO or a device is refused at once) and only regular files. */
#include "vxfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int pkOpenReadRegular(const char* path, int flags)
{
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  /* O_NONBLOCK keeps a FIFO without a writer, or a device, from holding the
     open or the first read; it is cleared once the file is known to be
     regular. */
  int fd = open(path, O_RDONLY | flags | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return -1;
  struct stat st;
  int fl = -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (fl = fcntl(fd, F_GETFL)) < 0 ||
      fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

FILE* pkFopenReadRegular(const char* path, int flags)
{
  int fd = pkOpenReadRegular(path, flags);
  if (fd < 0)
    return nullptr;
  FILE* f = fdopen(fd, "r");
  if (f == nullptr) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}
