/* Test only: a small fake media-management library for the tests of
   sbtdrive. It keeps pieces as files in the directory FAKESBT_DIR, appends
   one line per call to FAKESBT_JOURNAL when that is set, and misbehaves on
   purpose as FAKESBT_FAULTS asks (a comma-separated list):
     corrupt-read=N  flip one byte of block N (from 0) of every restore
     short-read      report the end of a piece one block early
     long-read       deliver one block more than the piece holds
     eof-code=N      report the end of a piece with SBT error N
     fail-write=N    the Nth write of a piece fails
     init2-fails     the second sbtinit fails
     no-table        sbtinit reports no entry-point table
     bad-slot        the table's sbtend slot is not the exported sbtend
     proxy           announce proxy copy and fill its slots
     proxy-half      announce proxy copy but fill only some slots
     ctx-size=N      report a context size of N bytes
   It is never built into anything but the tests. */
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sbtapi.h"

namespace {

/* ---- controls ---- */

long fault(const char* word) {
  // Looks a fault word up in the list: -1 when absent, 1 when given without a number, else the
  // number after the equals sign. With short-read,fail-write=3 the word fail-write gives 3 and
  // short-read gives 1. The environment is read again on each call.
  const char* all = getenv("FAKESBT_FAULTS");
  if (all == nullptr) return -1;
  size_t len = strlen(word);
  for (const char* p = all; *p;) {
    const char* end = strchr(p, ',');
    size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    // The entry must end after the word or go on with an equals sign. Without that test, proxy
    // would also match the entry proxy-half.
    if (n >= len && strncmp(p, word, len) == 0 && (n == len || p[len] == '=')) {
      // strtol stops at the comma, so the entries that follow do not disturb the number.
      return n == len ? 1 : strtol(p + len + 1, nullptr, 10);
    }
    p += n;
    if (*p == ',') ++p;
  }
  return -1;
}

void journal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void journal(const char* fmt, ...) {
  const char* path = getenv("FAKESBT_JOURNAL");
  if (path == nullptr) return;
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // One byte is kept for the newline: a longer text is cut to 1022 characters, and the newline
  // takes the place of the terminating zero.
  size_t len = static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
  line[len++] = '\n';
  // Append mode and a single write put each line at the end of the file, even when several channel
  // processes journal at once.
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t w = write(fd, line, len);
  (void)w;
  close(fd);
}

/* The piece's file; false for names the fake does not take. */
bool piecePath(const char* name, const char* suffix, char* out, size_t outSize) {
  const char* dir = getenv("FAKESBT_DIR");
  // Refusing a slash keeps every piece directly inside the directory. A missing directory setting
  // or an empty name is refused in the same way.
  if (dir == nullptr || name == nullptr || *name == 0 || strchr(name, '/') != nullptr) return false;
  int n = snprintf(out, outSize, "%s/%s%s", dir, name, suffix);
  // A path that did not fit is refused, as a cut one could name another file.
  return n > 0 && static_cast<size_t>(n) < outSize;
}

/* ---- SBT 2.0 context ---- */

constexpr uint32_t kMagic = 0x46414b45;
// IDLE is 0, so a zeroed context, and the static g1, start with nothing open.
enum { IDLE, WRITING, READING };

struct FakeCtx {
  // Set to kMagic by sbtinit2 and cleared by sbtend; ctxOf accepts a context only in between.
  uint32_t magic;
  int state;
  unsigned long err;
  char text[256];
  int fd;
  uint64_t blockSize;
  uint64_t block;     /* blocks moved on the open piece */
  uint64_t blocks;    /* blocks of the piece being read */
  // Limits long-read to one surplus block for each opening of a piece.
  bool extraGiven;
  char name[256];
  // The list last handed out by sbtinfo2. The context owns it, so the caller's pointer is good
  // only until the next sbtinfo2 that gets a list, or sbtend.
  sbtbfinfo* reply;
  // Counts the allocated entries, not the used ones; the unused hold null values, which free
  // accepts.
  unsigned replyEntries;
};

FakeCtx* ctxOf(void* ctx) {
  // Screens the context at the start of the 2.0 calls: null, or an area without the magic number,
  // gives null, and the callers then return -1.
  FakeCtx* c = static_cast<FakeCtx*>(ctx);
  return c != nullptr && c->magic == kMagic ? c : nullptr;
}

// Stores code and text for a later sbterror and returns -1 for the caller to pass on. A successful
// call does not clear them, so they describe the last failure.
int fail(FakeCtx* c, unsigned long err, const char* text) {
  c->err = err;
  snprintf(c->text, sizeof c->text, "%s", text);
  return -1;
}

void freeReply(FakeCtx* c) {
  if (c->reply == nullptr) return;
  for (unsigned i = 0; i < c->replyEntries; ++i) free(c->reply[i].value);
  free(c->reply);
  c->reply = nullptr;
  c->replyEntries = 0;
}

// Only its address matters: it makes a proxy copy slot non-null.
int pcSlot() { return 0; }
// Does the same as sbtend but has another address, so bad-slot fails a comparison of pointers
// while ending a session still works.
int otherEnd(void* ctx, unsigned long flags) { return sbtend(ctx, flags); }

// sbtinit hands out pointers to these objects, so they have static storage and outlive the call.
sbt_mms_fptr gTable;
sbtInitItem gOutput[10];
char gDesc[SBT_DESC_SIZE];
uint64_t gMaxSize = 0, gVersion = 0x200, gCtxSize = 65536, gMmsVersion = 0x01020304, gMaxPc = 7;
unsigned gInitCalls = 0;

/* ---- SBT 1.x state ---- */
bool gStarted = false;
// Number of successful 1.x opens. The handle given out is this plus 40, so the first is 41 and the
// next 42, and a handle from an earlier open no longer matches.
int gHandle = 0;
FakeCtx g1;   /* the one piece of SBT 1.x, kept like a context */
char gPool[] = "FAKEPOOL";
char* gInfo[2] = {gPool, nullptr};

/* Reads the next block of an open piece into buf; 0 data, 1 end, -1 error. */
int readBlock(FakeCtx* c, void* buf) {
  // With 4 blocks, three are delivered; then block is 3, 3 + 1 reaches 4 and the end is reported
  // early.
  if (fault("short-read") > 0 && c->block + 1 >= c->blocks) return 1;
  // Zeroing first means a short last read is padded with zeros, and the surplus block of long-read
  // is all zeros.
  memset(buf, 0, c->blockSize);
  ssize_t n = read(c->fd, buf, c->blockSize);
  if (n < 0) return -1;
  if (n == 0) {
    if (fault("long-read") > 0 && !c->extraGiven) {
      c->extraGiven = true;
      ++c->block;
      return 0;
    }
    return 1;
  }
  // block is still the index of the block just read, since it is raised only afterwards. One bit
  // of the middle byte changes: byte 4096 of an 8192-byte block. Without the fault the comparison
  // is with -1, which no index equals.
  if (static_cast<long>(c->block) == fault("corrupt-read")) static_cast<unsigned char*>(buf)[c->blockSize / 2] ^= 1;
  ++c->block;
  return 0;
}

/* Opens a piece for reading. */
bool openRead(FakeCtx* c, const char* name, uint64_t blockSize) {
  char path[4096];
  // Looks for the final name, so a piece still being written is not found under it.
  if (!piecePath(name, "", path, sizeof path)) return false;
  c->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (c->fd < 0) return false;
  struct stat st;
  fstat(c->fd, &st);
  c->blockSize = blockSize;
  c->block = 0;
  // Counts whole blocks: 131072 bytes at 8192 give 16. The test keeps a block size of 0 from
  // dividing by zero.
  c->blocks = blockSize ? static_cast<uint64_t>(st.st_size) / blockSize : 0;
  c->extraGiven = false;
  c->state = READING;
  snprintf(c->name, sizeof c->name, "%s", name);
  return true;
}

bool openWrite(FakeCtx* c, const char* name, uint64_t blockSize) {
  char path[4096];
  // Data goes to a .part file first; the piece appears under its own name only when closePiece
  // renames it.
  if (!piecePath(name, ".part", path, sizeof path)) return false;
  c->fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (c->fd < 0) return false;
  c->blockSize = blockSize;
  c->block = 0;
  c->state = WRITING;
  // closePiece builds both file names again from this copy.
  snprintf(c->name, sizeof c->name, "%s", name);
  return true;
}

/* Ends the open piece: a written one is kept unless aborted. */
bool closePiece(FakeCtx* c, bool abort) {
  // With nothing open this stays true and no file is touched, which lets sbtend call closePiece in
  // any state.
  bool ok = true;
  if (c->state == WRITING) {
    char part[4096], path[4096];
    piecePath(c->name, ".part", part, sizeof part);
    piecePath(c->name, "", path, sizeof path);
    close(c->fd);
    ok = abort ? unlink(part) == 0 : rename(part, path) == 0;
  } else if (c->state == READING) {
    close(c->fd);
  }
  c->state = IDLE;
  c->fd = -1;
  return ok;
}

bool pieceExists(const char* name) {
  char path[4096];
  struct stat st;
  // A name that piecePath refuses counts as absent; openWrite then turns it down when a backup
  // tries to use it.
  return piecePath(name, "", path, sizeof path) && stat(path, &st) == 0;
}

}  // namespace

extern "C" {

int sbtinit(bserc* se, sbtInitItem* input, sbtInitItem** outputP) {
  // Failed calls count too, so init2-fails hits exactly the second call in a process and a third
  // would succeed.
  ++gInitCalls;
  se->code = se->secondary = 0;
  const char* trace = "";
  for (sbtInitItem* it = input; it != nullptr && it->type != SBTINIT_IN_END; ++it)
    if (it->type == SBTINIT_IN_TRACE_FILE && it->value) trace = static_cast<const char*>(it->value);
  journal("sbtinit trace=%s", trace);
  // The failure leaves *outputP unset, and gStarted stays true from the first call.
  if (gInitCalls == 2 && fault("init2-fails") > 0) {
    se->code = SBT_E_INIT_FAILED;
    se->secondary = 99;
    return -1;
  }
  gStarted = true;
  long size = fault("ctx-size");
  // Absent is -1, so a requested size of 0 is honoured. The new size also stays for later calls.
  if (size >= 0) gCtxSize = static_cast<uint64_t>(size);
  snprintf(gDesc, sizeof gDesc, "Fake media manager for sbtdrive tests");
// Expanded over the entry-point list, this stores each exported function in the table slot of the
// same name.
#define FAKE_SLOT(slot, name, ret, params) gTable.name = name;
  SBT_V2_ENTRY_POINTS(FAKE_SLOT)
#undef FAKE_SLOT
  if (fault("bad-slot") > 0) gTable.sbtend = otherEnd;
  bool proxy = fault("proxy") > 0 || fault("proxy-half") > 0;
// With proxy every slot is filled, with proxy-half only those numbered below 15, and with neither
// all are null.
#define FAKE_PC(slot, name) gTable.name = proxy && (slot < 15 || fault("proxy") > 0) ? pcSlot : nullptr;
  SBT_PC_ENTRY_POINTS(FAKE_PC)
#undef FAKE_PC
  unsigned n = 0;
  gOutput[n++] = {SBTINIT_OUT_MAX_FILE_SIZE, &gMaxSize};
  gOutput[n++] = {SBTINIT_OUT_API_VERSION, &gVersion};
  gOutput[n++] = {SBTINIT_OUT_DESCRIPTION, gDesc};
  // Under no-table only the item is left out; the table itself has been filled all the same.
  if (fault("no-table") < 0) gOutput[n++] = {SBTINIT_OUT_FUNCTIONS, &gTable};
  gOutput[n++] = {SBTINIT_OUT_CTX_SIZE, &gCtxSize};
  gOutput[n++] = {SBTINIT_OUT_MMS_VERSION, &gMmsVersion};
  if (proxy) {
    // This item carries no value; its presence is the announcement.
    gOutput[n++] = {SBTINIT_OUT_PROXY, nullptr};
    gOutput[n++] = {SBTINIT_OUT_MAX_PROXY_FILES, &gMaxPc};
  }
  gOutput[n++] = {SBTINIT_OUT_END, nullptr};
  *outputP = gOutput;
  return 0;
}

int sbtinit2(void* ctx, unsigned long, sbtInitItem* input, sbtInitItem**) {
  // ctxOf cannot be used yet, because the magic number is written only further down.
  if (ctx == nullptr) return -1;
  uint64_t level = 0, client = 0;
  for (sbtInitItem* it = input; it != nullptr && it->type != SBTINIT2_IN_END; ++it) {
    if (it->type == SBTINIT2_IN_TRACE_LEVEL && it->value) level = *static_cast<uint64_t*>(it->value);
    if (it->type == SBTINIT2_IN_CLIENT_VERSION && it->value) client = *static_cast<uint64_t*>(it->value);
  }
  journal("sbtinit2 level=%llu client=0x%llx", (unsigned long long)level, (unsigned long long)client);
  // Clears sizeof(FakeCtx) bytes, so the caller's area must be at least that large. Any state of
  // an earlier session in it is lost.
  memset(ctx, 0, sizeof(FakeCtx));
  FakeCtx* c = static_cast<FakeCtx*>(ctx);
  c->magic = kMagic;
  // 0 would be a valid descriptor, so a closed one is marked with -1.
  c->fd = -1;
  return 0;
}

int sbtbackup(void* ctx, unsigned long, char* name, sbtobject* objects, unsigned long blockSize,
              unsigned long maxSize, unsigned int copy, unsigned int pool) {
  FakeCtx* c = ctxOf(ctx);
  if (c == nullptr) return -1;
  char db[256] = "";
  uint64_t dbid = 0, type = 0;
  for (sbtobject* o = objects; o != nullptr && o->type != SBTOBJ_END; ++o) {
    // Several name items are joined in order; the limit is the room left in db, less the
    // terminating zero.
    if (o->type == SBTOBJ_DBNAME) strncat(db, static_cast<char*>(o->value), sizeof db - strlen(db) - 1);
    if (o->type == SBTOBJ_DBID) dbid = *static_cast<uint64_t*>(o->value);
    if (o->type == SBTOBJ_FILETYPE) type = *static_cast<uint64_t*>(o->value);
  }
  // Written before the checks, so calls that are refused show up in the journal too.
  journal("sbtbackup %s block=%lu max=%lu copy=%u pool=%u db=%s dbid=%llu type=%llu", name ? name : "(null)",
          blockSize, maxSize, copy, pool, db, (unsigned long long)dbid, (unsigned long long)type);
  if (c->state != IDLE) return fail(c, SBT_E_GENERAL, "fake: wrong state");
  // An existing piece is never overwritten by a backup.
  if (pieceExists(name)) return fail(c, SBT_E_EXISTS, "fake: the piece exists already");
  if (!openWrite(c, name, blockSize)) return fail(c, SBT_E_GENERAL, "fake: cannot create the piece");
  return 0;
}

int sbtwrite2(void* ctx, unsigned long, void* buf) {
  FakeCtx* c = ctxOf(ctx);
  if (c == nullptr) return -1;
  if (c->state != WRITING || buf == nullptr) return fail(c, SBT_E_GENERAL, "fake: no piece open for writing");
  // Counted before the fault is tested, so fail-write counts from 1: with 3, two blocks reach the
  // file and the third is refused, yet the close reports 3 blocks.
  ++c->block;
  if (static_cast<long>(c->block) == fault("fail-write")) return fail(c, SBT_E_GENERAL, "fake: write refused");
  if (write(c->fd, buf, c->blockSize) != static_cast<ssize_t>(c->blockSize))
    return fail(c, SBT_E_GENERAL, "fake: write failed");
  return 0;
}

int sbtclose2(void* ctx, unsigned long flags) {
  FakeCtx* c = ctxOf(ctx);
  if (c == nullptr) return -1;
  journal("sbtclose2 flags=%lu blocks=%llu", flags, (unsigned long long)c->block);
  if (c->state == IDLE) return fail(c, SBT_E_GENERAL, "fake: nothing open");
  // Flag value 1 discards the .part file; any other value keeps the piece.
  if (!closePiece(c, flags == 1)) return fail(c, SBT_E_GENERAL, "fake: close failed");
  return 0;
}

int sbtrestore(void* ctx, unsigned long, char* name, size_t blockSize) {
  FakeCtx* c = ctxOf(ctx);
  if (c == nullptr) return -1;
  journal("sbtrestore %s block=%zu", name ? name : "(null)", blockSize);
  if (c->state != IDLE) return fail(c, SBT_E_GENERAL, "fake: wrong state");
  // Every failure to open, including a refused name, is reported as not found.
  if (!openRead(c, name, blockSize)) return fail(c, SBT_E_NOTFOUND, "fake: no such piece");
  return 0;
}

int sbtread2(void* ctx, unsigned long, void* buf) {
  FakeCtx* c = ctxOf(ctx);
  if (c == nullptr) return -1;
  if (c->state != READING) return fail(c, SBT_E_GENERAL, "fake: no piece open for reading");
  int r = readBlock(c, buf);
  if (r < 0) return fail(c, SBT_E_GENERAL, "fake: read failed");
  // The end of a piece is a failed call with an empty text; the caller tells it from a real error
  // by the code, which eof-code can replace.
  if (r > 0) {
    long code = fault("eof-code");
    return fail(c, code >= 0 ? static_cast<unsigned long>(code) : static_cast<unsigned long>(SBT_E_EOF), "");
  }
  return 0;
}

int sbtinfo2(void* ctx, unsigned long, char** files, sbtbfinfo** reply) {
  FakeCtx* c = ctxOf(ctx);
  if (c == nullptr) return -1;
  if (files == nullptr) return fail(c, SBT_E_GENERAL, "fake: no list");
  freeReply(c);
  unsigned count = 0;
  while (files[count] != nullptr) ++count;
  journal("sbtinfo2 count=%u", count);
  // A found name uses eight entries and a missing one two, so SBT_BFINFO_PER_NAME must be at least
  // eight. The extra entry is for the end item.
  c->replyEntries = count * SBT_BFINFO_PER_NAME + 1;
  c->reply = static_cast<sbtbfinfo*>(calloc(c->replyEntries, sizeof(sbtbfinfo)));
  sbtbfinfo* r = c->reply;
  // Each number gets heap memory of its own, because freeReply frees every value separately.
  auto num = [](uint64_t v) {
    uint64_t* p = static_cast<uint64_t*>(malloc(sizeof v));
    *p = v;
    return p;
  };
  for (unsigned i = 0; i < count; ++i) {
    char* name = static_cast<char*>(calloc(1, SBT_BFINFO_NAME_SIZE));
    snprintf(name, SBT_BFINFO_NAME_SIZE, "%s", files[i]);
    *r++ = {SBTBFINFO_NAME, name};
    char path[4096];
    struct stat st;
    // A missing piece does not fail the call: it gets its name and a not-found item, and the next
    // name follows.
    if (!piecePath(files[i], "", path, sizeof path) || stat(path, &st) != 0) {
      *r++ = {SBTBFINFO_NOTFOUND, nullptr};
      continue;
    }
    *r++ = {SBTBFINFO_METHOD, num(SBTBFINFO_METHOD_STREAM)};
    *r++ = {SBTBFINFO_SHARE, num(1)};
    *r++ = {SBTBFINFO_ORDER, num(1)};
    *r++ = {SBTBFINFO_CREATED, num(static_cast<uint64_t>(st.st_mtime))};
    *r++ = {SBTBFINFO_EXPIRES, num(0)};
    char* label = static_cast<char*>(calloc(1, SBT_BFINFO_LABEL_SIZE));
    snprintf(label, SBT_BFINFO_LABEL_SIZE, "%d", 0);
    *r++ = {SBTBFINFO_LABEL, label};
    *r++ = {SBTBFINFO_COMMENT, strdup("FAKECLASS")};
  }
  *r = {SBTBFINFO_END, nullptr};
  *reply = c->reply;
  return 0;
}

int sbtremove2(void* ctx, unsigned long, char** files) {
  FakeCtx* c = ctxOf(ctx);
  if (c == nullptr) return -1;
  if (files == nullptr) return fail(c, SBT_E_GENERAL, "fake: no list");
  for (char** f = files; *f != nullptr; ++f) {
    journal("sbtremove2 %s", *f);
    char path[4096];
    // The result is not looked at, so removing a piece that does not exist succeeds here, unlike
    // in sbtremove.
    if (piecePath(*f, "", path, sizeof path)) unlink(path);
  }
  return 0;
}

int sbtcommand(void* ctx, unsigned long, char* command) {
  journal("sbtcommand %s", command ? command : "(null)");
  return ctxOf(ctx) ? 0 : -1;
}

int sbterror(void* ctx, unsigned long, unsigned long* err, void** nativeMsg, void** utf8Msg) {
  FakeCtx* c = ctxOf(ctx);
  // The text handed back lies inside the context itself, so the next failure overwrites it and
  // sbtend's caller must not use it after freeing the area.
  if (c == nullptr) return -1;
  *err = c->err;
  *nativeMsg = c->text;
  *utf8Msg = nullptr;
  return 0;
}

int sbtend(void* ctx, unsigned long) {
  journal("sbtend");
  FakeCtx* c = ctxOf(ctx);
  if (c == nullptr) return -1;
  // A piece still open for writing is dropped, not kept.
  closePiece(c, true);
  freeReply(c);
  // From here on ctxOf refuses this context, so a second sbtend returns -1.
  c->magic = 0;
  return 0;
}

/* ---- SBT 1.x: one piece per process; the read close, sbtinfo and
   sbtremove end the start-up, as the real library's shutdown does. ---- */

int sbtopen(bserc* se, char* name, unsigned long mode, size_t blockSize) {
  *se = {0, 0};
  journal("sbtopen %s mode=%lu block=%zu", name ? name : "(null)", mode, blockSize);
  // The comma operator sets the error and then yields -1, a form used throughout the 1.x calls.
  if (!gStarted) return *se = {SBT_E_OPEN_NOENTRY, 2014}, -1;
  // A refused open also ends the start-up, so sbtinit has to be called again before the next
  // attempt.
  if (mode != 1 && mode != 2 && mode != 6) return gStarted = false, *se = {SBT_E_OPEN_MODE, 2500}, -1;
  if (name == nullptr || *name == 0) return gStarted = false, *se = {SBT_E_OPEN_NONAME, 2501}, -1;
  if (blockSize % 512 != 0) return gStarted = false, *se = {SBT_E_OPEN_BLOCKSIZE, 2502}, -1;
  // Mode 1 reads; the other two accepted modes both write a new piece.
  if (mode == 1) {
    if (!openRead(&g1, name, blockSize)) return gStarted = false, *se = {SBT_E_OPEN_NOTFOUND, 0}, -1;
  } else {
    if (pieceExists(name)) return gStarted = false, *se = {SBT_E_OPEN_FAILED, 2503}, -1;
    if (!openWrite(&g1, name, blockSize)) return gStarted = false, *se = {SBT_E_OPEN_FAILED, 1}, -1;
  }
  return ++gHandle + 40;
}

int sbtwrite(bserc* se, int fd, char* buf) {
  *se = {0, 0};
  if (!gStarted) return *se = {SBT_E_WRITE_NOENTRY, 2014}, -1;
  // Failed reads and writes leave gStarted alone, so the caller can still close the piece.
  if (g1.state != WRITING || fd != gHandle + 40) return *se = {SBT_E_WRITE_STATE, 2508}, -1;
  ++g1.block;
  if (static_cast<long>(g1.block) == fault("fail-write")) return *se = {SBT_E_WRITE_FAILED, 157}, -1;
  if (write(g1.fd, buf, g1.blockSize) != static_cast<ssize_t>(g1.blockSize))
    return *se = {SBT_E_WRITE_FAILED, 1}, -1;
  return 0;
}

int sbtread(bserc* se, int fd, char* buf) {
  *se = {0, 0};
  if (!gStarted) return *se = {SBT_E_READ_NOENTRY, 2014}, -1;
  if (g1.state != READING || fd != gHandle + 40) return *se = {SBT_E_READ_STATE, 2506}, -1;
  int r = readBlock(&g1, buf);
  if (r < 0) return *se = {SBT_E_READ_FAILED, 1}, -1;
  // As in sbtread2, the end of a piece is an error return, here with its own code in se.
  if (r > 0) return *se = {SBT_E_READ_EOF, 2505}, -1;
  return 0;
}

int sbtclose(bserc* se, int fd, unsigned long flags) {
  *se = {0, 0};
  journal("sbtclose flags=%lu blocks=%llu", flags, (unsigned long long)g1.block);
  if (!gStarted) return *se = {SBT_E_CLOSE_NOENTRY, 2014}, -1;
  if (flags != 1 && flags != 2) return gStarted = false, *se = {SBT_E_CLOSE_FLAGS, 2509}, -1;
  if (g1.state == IDLE || fd != gHandle + 40) return gStarted = false, *se = {SBT_E_CLOSE_STATE, 0}, -1;
  // Remembered now, because closePiece sets the state back to IDLE.
  bool reading = g1.state == READING;
  // Both accepted flag values keep a written piece; this interface never asks for an abort.
  if (!closePiece(&g1, false)) return gStarted = false, *se = {SBT_E_CLOSE_FAILED, 1}, -1;
  // After a write the start-up stays valid, so another open, sbtinfo or sbtremove can follow
  // without a new sbtinit.
  if (reading) gStarted = false;
  return 0;
}

char** sbtinfo(bserc* se, char* name) {
  *se = {0, 0};
  journal("sbtinfo %s", name ? name : "(null)");
  if (!gStarted) return *se = {SBT_E_INFO_NOENTRY, 2014}, nullptr;
  // Cleared before the name is checked, so success and failure alike end the start-up.
  gStarted = false;
  if (name == nullptr || *name == 0) return *se = {SBT_E_INFO_NONAME, 2501}, nullptr;
  if (!pieceExists(name)) return *se = {SBT_E_INFO_NOTFOUND, 2}, nullptr;
  // Every existing piece gets the same static, null-terminated list, which the caller must not
  // free.
  return gInfo;
}

int sbtremove(bserc* se, char* name) {
  *se = {0, 0};
  journal("sbtremove %s", name ? name : "(null)");
  if (!gStarted) return *se = {SBT_E_REMOVE_NOENTRY, 2014}, -1;
  gStarted = false;
  char path[4096];
  // A refused name and a failed unlink give the same not-found error.
  if (!piecePath(name, "", path, sizeof path) || unlink(path) != 0) return *se = {SBT_E_REMOVE_NOTFOUND, 2}, -1;
  return 0;
}

void vexoQueryVersion(vexoVersion_t* v) {
  if (v != nullptr) *v = vexoVersion_t{1, 2, 3, 4, "fake"};
}

}  // extern "C"
