/* sbtdrive: the seeded block pattern of the conformance test, the header
   block that file backups begin with, a piece's size estimate, and
   whole-buffer file reads and writes. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sbtdrive.h"

namespace {

// Each step can be undone modulo 2^64 (the multipliers are odd), so different inputs always give
// different outputs.
uint64_t splitmix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

/* The header block: magic, format version, block size, file length, all
   little-endian; the rest of the block is zero. */
const char kMagic[16] = {'S', 'B', 'T', 'D', 'R', 'I', 'V', 'E', ' ', 'P', 'I', 'E', 'C', 'E', 0, 0};
constexpr uint32_t kFormat = 1;

// Shifting makes the layout independent of the host's byte order: 0x0102 is stored as 02 01 and
// six zero bytes.
void put64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint64_t get64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

void drvPatternFill(unsigned char* buf, size_t len, uint64_t seed, uint64_t blockNo) {
  // Each block has its own start state and can be made without the ones before it. Hashing blockNo
  // first keeps seed 1, block 2 from equalling seed 2, block 1, as a plain XOR would.
  uint64_t state = splitmix(seed ^ splitmix(blockNo));
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    state = splitmix(state);
    memcpy(buf + i, &state, 8);
  }
  // The tail takes the first bytes of one more word: for len 20, two words fill 16 bytes and a
  // third gives the last 4.
  if (i < len) {
    state = splitmix(state);
    memcpy(buf + i, &state, len - i);
  }
}

size_t drvPatternCheck(const unsigned char* buf, unsigned char* scratch, size_t len,
                       uint64_t seed, uint64_t blockNo) {
  drvPatternFill(scratch, len, seed, blockNo);
  if (memcmp(buf, scratch, len) == 0) return len;
  // The scan needs no bound, because memcmp has just shown a difference before len.
  size_t i = 0;
  while (buf[i] == scratch[i]) ++i;
  return i;
}

uint64_t drvSizeEstimate(uint64_t bytes) {
  const uint64_t mib = 1048576;
  // Rounds up to whole MiB: 1048576 gives 1, 1048577 gives 2, and 0 stays 0.
  return bytes / mib + (bytes % mib != 0 ? 1 : 0);
}

uint64_t drvFilePieceBytes(uint64_t fileLength, size_t blockSize) {
  // One header block plus the data rounded up to whole blocks: 1000 bytes in blocks of 512 give 1
  // + 1 + 1 = 3 blocks, or 1536 bytes. An empty file still takes the header block.
  return (1 + fileLength / blockSize + (fileLength % blockSize != 0 ? 1 : 0)) * blockSize;
}

// The fields end at byte 40, so blockSize must be at least that.
void drvHeaderPut(unsigned char* block, size_t blockSize, uint64_t fileLength) {
  memset(block, 0, blockSize);
  memcpy(block, kMagic, sizeof kMagic);
  put64(block + 16, kFormat);
  put64(block + 24, blockSize);
  put64(block + 32, fileLength);
}

// Returns null on success and otherwise the message to show; *fileLength is set only on success.
const char* drvHeaderGet(const unsigned char* block, size_t blockSize, uint64_t* fileLength) {
  if (memcmp(block, kMagic, sizeof kMagic) != 0) return "the piece was not written by sbtdrive backup";
  if (get64(block + 16) != kFormat) return "the piece has a header format sbtdrive does not know";
  if (get64(block + 24) != blockSize) return "the piece was written with another block size";
  *fileLength = get64(block + 32);
  return nullptr;
}

long long drvReadFull(int fd, unsigned char* buf, size_t len) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = read(fd, buf + got, len - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file is no error here: the caller sees it as a count below len.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long long>(got);
}

bool drvWriteFull(int fd, const unsigned char* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, buf + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

unsigned char* drvAlloc(size_t len) {
  void* p = nullptr;
  // A request for 0 bytes may yield a null pointer, which callers would take for a failure, so at
  // least 1 is asked for. The memory is released with free.
  if (posix_memalign(&p, 64, len == 0 ? 1 : len) != 0) return nullptr;
  return static_cast<unsigned char*>(p);
}
