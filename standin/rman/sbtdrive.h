/* sbtdrive, the backup-tool stand-in: shared declarations of its parts.
   sbtdrive loads the media-management library with dlopen and calls it the
   way the database's backup tool does: through the SBT 2.0 entry-point table
   that sbtinit hands back, or through the SBT 1.x entry points by name. */
#ifndef SBTDRIVE_H
#define SBTDRIVE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "sbtapi.h"

/* Exit codes of the program. */
enum { DRV_OK = 0, DRV_FAILED = 1, DRV_USAGE = 2 };

/* Everything the command line sets. */
struct drvOptions {
  const char* library = "libmmlink.so";   /* path, or plain name through the loader path */
  bool rtldGlobal = false;                 /* dlopen with RTLD_GLOBAL instead of RTLD_LOCAL */
  bool sbt1 = false;                       /* SBT 1.x entry points instead of the 2.0 table */
  uint64_t blockSize = 8192;
  unsigned copyNumber = 1;
  unsigned mediaPool = 0;
  const char* traceFile = nullptr;         /* SBT trace file handed to sbtinit */
  uint64_t traceLevel = 0;                 /* trace level handed to sbtinit2 */
  unsigned channels = 1;                   /* processes at once */
  uint64_t blocks = 16;                    /* conformance: blocks of the test piece */
  uint64_t seed = 1;                       /* conformance: seed of the block pattern */
  const char* piece = nullptr;             /* conformance: piece name, else one is made up */
  const char* dbName = "SBTDRIVE";         /* DBNAME item of the backup object list */
  uint64_t dbId = 1;                       /* DBID item */
};

/* The loaded library and the entry points resolved by name. */
struct drvLib {
  void* handle = nullptr;
  const char* path = nullptr;
  sbtinit_fn* sbtinit = nullptr;
  sbtopen_fn* sbtopen = nullptr;
  sbtwrite_fn* sbtwrite = nullptr;
  sbtread_fn* sbtread = nullptr;
  sbtclose_fn* sbtclose = nullptr;
  sbtinfo_fn* sbtinfo = nullptr;
  sbtremove_fn* sbtremove = nullptr;
};

/* What sbtinit's output list reported. */
struct drvInitInfo {
  bool haveMaxSize = false, haveVersion = false, haveDesc = false, haveTable = false;
  bool haveCtxSize = false, haveMmsVersion = false, haveProxy = false, haveMaxProxy = false;
  uint64_t maxSize = 0, apiVersion = 0, ctxSize = 0, mmsVersion = 0, maxProxyFiles = 0;
  const char* desc = nullptr;
  sbt_mms_fptr* table = nullptr;
  unsigned items = 0;                      /* items before the end item */
};

/* One SBT 2.0 session: the table and the context area of the reported size. */
struct drvSession {
  drvInitInfo info;
  sbt_mms_fptr* t = nullptr;
  unsigned char* ctx = nullptr;
  size_t ctxSize = 0;
};

/* ---- output (sbtdrive.cpp) ---- */
void drvSay(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void drvErr(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void drvSetChannel(unsigned channel);     /* 0: no channel prefix */
double drvNow();                           /* monotonic seconds */
void drvThroughput(const char* what, uint64_t bytes, double seconds);

/* ---- library, init lists, errors (drvlib.cpp) ---- */
bool drvLoad(const drvOptions& o, drvLib* lib, bool sbt1Names);
void drvUnload(drvLib* lib);
/* Calls sbtinit with the trace-file item; reads the output list. */
bool drvInit(const drvOptions& o, const drvLib& lib, drvInitInfo* info, const char* label);
/* sbtinit, the context area, sbtinit2: an SBT 2.0 session ready for work. */
bool drvBegin(const drvOptions& o, const drvLib& lib, drvSession* s);
/* The same after sbtinit: s->info holds what sbtinit reported. */
bool drvStart(const drvOptions& o, drvSession* s);
/* sbtend and the release of the context area; false when sbtend failed. */
bool drvEnd(drvSession* s);
/* Reads sbtinit's output list into info; false after reporting a malformed one. */
bool drvParseOutput(const sbtInitItem* out, drvInitInfo* info, const char* label);
/* What sbterror hands back. The text is read no further than the end of the
   context area when it lies inside it. */
struct drvSbtErr {
  unsigned long code = 0;
  const char* text = "";
  int len = 0;
  bool textSet = false, inside = false, utf8Null = false;
};
bool drvSbtError(const drvSession& s, drvSbtErr* e);   /* false: sbterror returned -1 */
/* After a failed SBT 2.0 call: sbterror's code and text, printed. Returns the
   code (0 when sbterror itself failed). */
unsigned long drvReportError(const drvSession& s, const char* call);
/* The SBT error code of the session, or 0 when sbterror failed. */
unsigned long drvErrorCode(const drvSession& s);
void drvReportBserc(const char* call, const bserc& se);

/* ---- blocks, pattern, piece header (drvdata.cpp) ---- */
void drvPatternFill(unsigned char* buf, size_t len, uint64_t seed, uint64_t blockNo);
/* Offset of the first byte that differs from the pattern, or len. */
size_t drvPatternCheck(const unsigned char* buf, unsigned char* scratch, size_t len,
                       uint64_t seed, uint64_t blockNo);
enum { DRV_HEADER_SIZE = 40 };
void drvHeaderPut(unsigned char* block, size_t blockSize, uint64_t fileLength);
/* 0 on success; else a text of what is wrong (the length is set only on success). */
const char* drvHeaderGet(const unsigned char* block, size_t blockSize, uint64_t* fileLength);
/* The size estimate of a piece of bytes bytes as the backup tool hands it
   to sbtbackup (its max_size): whole MiB, rounded up, so any piece with data
   counts at least 1; 0 (no estimate) only for an empty piece. */
uint64_t drvSizeEstimate(uint64_t bytes);
/* The bytes of the piece of a file backup: the header block and the file's
   data in whole blocks. */
uint64_t drvFilePieceBytes(uint64_t fileLength, size_t blockSize);
/* Reads up to len bytes (stops early only at end of file); -1 on error. */
long long drvReadFull(int fd, unsigned char* buf, size_t len);
bool drvWriteFull(int fd, const unsigned char* buf, size_t len);
unsigned char* drvAlloc(size_t len);      /* aligned block buffer, null on failure */

/* ---- files to pieces and back (drvfile.cpp) ---- */
int drvOpenInput(const char* file, uint64_t* length);   /* regular files only; -1 on failure */
int drvOpenOutput(const char* file);                     /* a new file; -1 on failure */
unsigned char* drvBlockBuffer(size_t blockSize);        /* null after reporting */
/* Closes a restored file; removes it when the restore failed. */
bool drvCloseOutput(int fd, const char* file, bool ok);
/* One block to the library; false after reporting a failure. */
typedef bool drvPutFn(void* arg, unsigned char* buf);
enum drvGot { DRV_GOT_BLOCK, DRV_GOT_END, DRV_GOT_ERROR };
/* One block from the library; DRV_GOT_ERROR after reporting a failure. */
typedef drvGot drvGetFn(void* arg, unsigned char* buf);
bool drvSendFile(int fd, const char* file, uint64_t length, unsigned char* buf, size_t blockSize,
                 drvPutFn* put, void* arg);
bool drvReceiveFile(int fd, const char* file, const char* piece, unsigned char* buf,
                    size_t blockSize, drvGetFn* get, void* arg, uint64_t* length);
template <typename F>
bool drvSendFile(int fd, const char* file, uint64_t length, unsigned char* buf, size_t blockSize,
                 F& put) {
  return drvSendFile(fd, file, length, buf, blockSize,
                     [](void* a, unsigned char* b) { return (*static_cast<F*>(a))(b); }, &put);
}
template <typename F>
bool drvReceiveFile(int fd, const char* file, const char* piece, unsigned char* buf,
                    size_t blockSize, F& get, uint64_t* length) {
  return drvReceiveFile(fd, file, piece, buf, blockSize,
                        [](void* a, unsigned char* b) { return (*static_cast<F*>(a))(b); }, &get,
                        length);
}

/* The frame of a file backup: opens the file, a block buffer and the piece
   name; run(fd, length, buf, name, &start) does the SBT calls (and sets start
   when the transfer begins); on success the throughput is printed. */
void drvTransferDone(const char* what, const char* file, const char* piece, uint64_t length,
                     double start, uint64_t* bytes);
template <typename F>
int drvBackupFile(const drvOptions& o, const char* file, const char* piece, uint64_t* bytes, F run) {
  uint64_t length = 0;
  int fd = drvOpenInput(file, &length);
  if (fd < 0) return DRV_FAILED;
  unsigned char* buf = drvBlockBuffer(o.blockSize);
  char name[4096];
  snprintf(name, sizeof name, "%s", piece);
  double start = drvNow();
  int rc = buf == nullptr ? DRV_FAILED : run(fd, length, buf, name, &start);
  if (rc == DRV_OK) drvTransferDone("backup", file, piece, length, start, bytes);
  free(buf);
  close(fd);
  return rc;
}
/* The frame of a restore into a new file: run(fd, buf, name, &length, &start). */
template <typename F>
int drvRestoreFile(const drvOptions& o, const char* piece, const char* file, uint64_t* bytes, F run) {
  int fd = drvOpenOutput(file);
  if (fd < 0) return DRV_FAILED;
  unsigned char* buf = drvBlockBuffer(o.blockSize);
  char name[4096];
  snprintf(name, sizeof name, "%s", piece);
  double start = drvNow();
  uint64_t length = 0;
  int rc = buf == nullptr ? DRV_FAILED : run(fd, buf, name, &length, &start);
  free(buf);
  if (!drvCloseOutput(fd, file, rc == DRV_OK)) rc = DRV_FAILED;
  if (rc == DRV_OK) drvTransferDone("restore", file, piece, length, start, bytes);
  return rc;
}

/* ---- commands ---- */
/* Each returns a DRV_ exit code and adds the data bytes it moved to *bytes. */
int drvConformance(const drvOptions& o, const char* piece, uint64_t* bytes);
int drvBackup2(const drvOptions& o, const char* file, const char* piece, uint64_t* bytes);
int drvRestore2(const drvOptions& o, const char* piece, const char* file, uint64_t* bytes);
int drvQuery2(const drvOptions& o, char** pieces);
int drvDelete2(const drvOptions& o, char** pieces);
int drvBackup1(const drvOptions& o, const char* file, const char* piece, uint64_t* bytes);
int drvRestore1(const drvOptions& o, const char* piece, const char* file, uint64_t* bytes);
int drvQuery1(const drvOptions& o, char** pieces);
int drvDelete1(const drvOptions& o, char** pieces);
int drvScript(const drvOptions& o, const char* path);

#endif
