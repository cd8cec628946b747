/* sbtdrive: moving a file into a piece and back, shared by the SBT 2.0 and
   1.x commands. A piece made from a file is a header block (the file's
   length, see drvdata.cpp), then the file in blocks, the last one padded
   with zeros; the restore writes back exactly the file's length. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sbtdrive.h"

// The caller owns the returned descriptor. The length is the size at open time, and drvSendFile
// holds the file to it.
int drvOpenInput(const char* file, uint64_t* length) {
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    drvErr("cannot open %s: %s", file, strerror(errno));
    return -1;
  }
  struct stat st;
  // The header with the length goes out before any data, so the size must be known beforehand; a
  // pipe or device cannot promise one.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    drvErr("%s is not a regular file", file);
    close(fd);
    return -1;
  }
  *length = static_cast<uint64_t>(st.st_size);
  return fd;
}

// O_EXCL also means that the file is this run's own creation, which is what lets drvCloseOutput
// delete it after a failure.
int drvOpenOutput(const char* file) {
  /* A restore never replaces an existing file. */
  int fd = open(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) drvErr("cannot create %s: %s", file, strerror(errno));
  return fd;
}

unsigned char* drvBlockBuffer(size_t blockSize) {
  unsigned char* buf = drvAlloc(blockSize);
  if (buf == nullptr) drvErr("cannot allocate a block buffer of %zu bytes", blockSize);
  return buf;
}

// One buffer serves the header and every block in turn, so put must be done with it when it
// returns. A file of 1,000,000 bytes with blocks of 262,144 makes five puts: the header, three
// full blocks, and one with 213,568 bytes of data and 48,576 zeros. An empty file makes only the
// header.
bool drvSendFile(int fd, const char* file, uint64_t length, unsigned char* buf, size_t blockSize,
                 drvPutFn* put, void* arg) {
  drvHeaderPut(buf, blockSize, length);
  if (!put(arg, buf)) return false;
  for (uint64_t left = length; left > 0;) {
    size_t want = left < blockSize ? static_cast<size_t>(left) : blockSize;
    long long got = drvReadFull(fd, buf, want);
    // Reading stops at the length in the header, so bytes appended since the open are left out,
    // while a shorter file is an error.
    if (got != static_cast<long long>(want)) {
      if (got < 0)
        drvErr("cannot read %s: %s", file, strerror(errno));
      else
        drvErr("%s became shorter during the backup", file);
      return false;
    }
    // Clears what the previous block left behind the data; for a full block the count is zero.
    memset(buf + want, 0, blockSize - want);
    left -= want;
    if (!put(arg, buf)) return false;
  }
  return true;
}

bool drvReceiveFile(int fd, const char* file, const char* piece, unsigned char* buf,
                    size_t blockSize, drvGetFn* get, void* arg, uint64_t* length) {
  drvGot got = get(arg, buf);
  if (got != DRV_GOT_BLOCK) {
    if (got == DRV_GOT_END) drvErr("piece '%s' is empty", piece);
    return false;
  }
  const char* bad = drvHeaderGet(buf, blockSize, length);
  if (bad != nullptr) {
    drvErr("piece '%s': %s", piece, bad);
    return false;
  }
  // The loop does not stop when left reaches 0: one more get must answer DRV_GOT_END, which proves
  // that the piece holds nothing beyond its stated length.
  for (uint64_t left = *length;;) {
    got = get(arg, buf);
    if (got == DRV_GOT_ERROR) return false;
    if (got == DRV_GOT_END) {
      if (left == 0) break;
      drvErr("piece '%s' ends %llu bytes short of its length", piece, (unsigned long long)left);
      return false;
    }
    if (left == 0) {
      drvErr("piece '%s' holds more data than its header says", piece);
      return false;
    }
    // Only the file's own bytes of the last block are written; the zero padding is dropped.
    size_t part = left < blockSize ? static_cast<size_t>(left) : blockSize;
    if (!drvWriteFull(fd, buf, part)) {
      drvErr("cannot write %s: %s", file, strerror(errno));
      return false;
    }
    left -= part;
  }
  // Brings delayed write errors to light before the restore is reported as good.
  if (fsync(fd) != 0) {
    drvErr("cannot write %s: %s", file, strerror(errno));
    return false;
  }
  return true;
}

// Takes the result so far and returns the final one. A close error is reported only if nothing
// failed earlier, so the first cause is not followed by a second message.
bool drvCloseOutput(int fd, const char* file, bool ok) {
  if (close(fd) != 0 && ok) {
    drvErr("cannot write %s: %s", file, strerror(errno));
    ok = false;
  }
  if (!ok) unlink(file);   /* never leave a partial file that looks restored */
  return ok;
}

// Adds to *bytes instead of setting it, so a caller can total several transfers. The start time
// must come from drvNow, which is read again here.
void drvTransferDone(const char* what, const char* file, const char* piece, uint64_t length,
                     double start, uint64_t* bytes) {
  *bytes += length;
  char text[600];
  if (strcmp(what, "backup") == 0)
    snprintf(text, sizeof text, "backup of %s as piece '%s'", file, piece);
  else
    snprintf(text, sizeof text, "restore of piece '%s' to %s", piece, file);
  drvThroughput(text, length, drvNow() - start);
}
