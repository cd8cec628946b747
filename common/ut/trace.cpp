/* The trace object and trace output: naming and starting the trace target,
   the line header, the writers every trace statement ends in, and the trace
   file in its two forms (appending with a text header, or wrapping inside a
   fixed size with a fixed header and an end marker, shared by every process
   that writes it through the offset in its header, optionally spread over
   numbered segment files). */
#include "ut/trace.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "nls/nls.h"
#include "ut/vexoIdent.h"
#include "cu/vxfile.h"
#include "cu/vxnumdate.h"
#include "string/vxstring.h"
#include "thrd/vxthread.h"

/* A quoted trace file name is read into a name buffer. */
static_assert(TR_NAME_SIZE == UT_TOKEN_MAX, "a name buffer holds a quoted token");

TraceObject* traceObj = nullptr;
pthread_mutex_t wrapMutex;
int wrapMutexExists = 0;

namespace {

TraceObject theTraceObject;
/* This thread holds the wrap mutex. */
thread_local bool holdsWrap = false;

/* Holds the wrap mutex for a scope. While a thread holds it, a second
   taker on the same thread (a trace call made from inside a write, such as a
   failing lock reporting itself, or the close of a segment switch) does not
   lock again: owner() tells the first taker from the nested one. */
class WrapLock {
public:
  WrapLock()
  {
    if (holdsWrap)
      return;
    holdsWrap = true;
    owner_ = psMutexLock(&wrapMutex) == 0;
    if (!owner_)
      holdsWrap = false;
  }
  ~WrapLock()
  {
    if (owner_) {
      holdsWrap = false;
      psMutexUnlock(&wrapMutex);
    }
  }
  WrapLock(const WrapLock&) = delete;
  WrapLock& operator=(const WrapLock&) = delete;
  bool owner() const { return owner_; }
private:
  bool owner_ = false;
};

/* Texts of the wrapping file. */
const char kMagic[] = "DPT Trace   ";
const char kEndOfData[] = "\nEND OF DATA\n\n";
const char kEndOfDataClose[] = "\nEND OF DATA - close\n\n";
const char kBeginning[] = "BEGINNING NEW TRACE\n\n";
const char kWrapFile[] = "\nContinued at beginning of file\n\n";
const char kWrapSegment[] = "\nContinued at beginning of segment ";
/* Room the wrap check keeps after every line for the longest marker that
   may follow it: the wrap marker naming a segment number of ten digits
   (the end marker and the close marker are shorter). The file then never
   passes its limit. */
const uint64_t kMarkerRoom = sizeof kWrapSegment - 1 + 10 + 2;
static_assert(kMarkerRoom >= sizeof kEndOfDataClose - 1 && kMarkerRoom >= sizeof kWrapFile - 1 &&
                  kMarkerRoom >= sizeof kEndOfData - 1,
              "the room holds every marker");
/* The next-write offset is a 12-digit field; a limit above this many MB
   would overflow it into the next field. */
const uint64_t kMaxLimitMB = 953674;
const int kOffsetField = 12;
const int kMaxField = 24;
/* Segments a writer follows at most to find the one in use (each wrap of
   another process moves it on by one). */
const int kMaxFollow = 64;

/* Labels of the client types 0 to 12 in a line header. */
const char* const kClientLabels[] = {
  "[ctClient0   ]", "[ctClient1   ]", "[ctClient2   ]", "[ctClient3   ]",
  "[ctCLAPI     ]", "[ctClient5   ]", "[ctClient6   ]", "[ctAgent7    ]",
  "[ctClient8   ]", "[ctUtlAppl   ]", "[ctCLUtlAppl ]", "[ctGUIUtlAppl]",
  "[ctAgent12   ]",
};
const char kUnknownLabel[] = "[ctUnkown    ]";

class ErrnoKeeper {
public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
private:
  int saved_;
};

/* The output is a trace file, not one of the standard streams. Taken from
   the one stream pointer, so a writer never pairs a stream with a stale kind. */
bool isTraceFile(FILE* out)
{
  return out != nullptr && out != stdout && out != stderr;
}

/* The file name of a source position without its directories. */
const char* baseOf(const char* file)
{
  if (file == nullptr)
    return "";
  const char* slash = strrchr(file, '/');
  return slash ? slash + 1 : file;
}

/* Cuts a text that vsnprintf truncated at a character boundary and ends it
   with a line feed, so a cut line still stands on its own. */
void cutLine(char* buf, size_t size)
{
  size_t keep = strFitBytes(buf, size - 2);   /* room for "\n" and the terminator */
  buf[keep] = '\n';
  buf[keep + 1] = '\0';
}

/* Formats into buf (TR_LINE_SIZE bytes) after the used bytes already there
   and returns the line's length. */
size_t formatInto(char* buf, size_t used, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
size_t formatInto(char* buf, size_t used, const char* format, va_list args)
{
  int n = vsnprintf(buf + used, TR_LINE_SIZE - used, format, args);
  if (n < 0) {
    buf[used] = '\0';
    return used;
  }
  if ((size_t)n >= TR_LINE_SIZE - used)
    cutLine(buf, TR_LINE_SIZE);
  return strlen(buf);
}

/* The source position, when class PREFIX is on; returns its length. */
size_t formatPosition(char* buf, const char* file, unsigned line)
{
  if (!TR_PREFIX) {
    buf[0] = '\0';
    return 0;
  }
  int n = snprintf(buf, TR_LINE_SIZE, "%-20s(%4u): ", baseOf(file), line);
  return n < 0 ? 0 : strlen(buf);
}

/* The same for a wide format and wide arguments, the text converted to
   multibyte. */
size_t formatInto(char* buf, size_t used, const wchar_t* format, va_list args)
{
  wchar_t* wide = new (std::nothrow) wchar_t[TR_LINE_SIZE]();
  if (wide == nullptr) {
    buf[used] = '\0';
    return used;
  }
  if (vswprintf(wide, TR_LINE_SIZE, format, args) < 0)
    wide[TR_LINE_SIZE - 1] = L'\0';   /* cut: vswprintf leaves what fitted */
  if (strWideToMb(buf + used, TR_LINE_SIZE - used, wide) == STR_CONV_ERR)
    buf[used] = '\0';
  delete[] wide;
  return strlen(buf);
}

/* One of the trace's own reports (a file it cannot name, write or close):
   on the standard output while verbose, else to the error log, so a
   process that keeps its terminal free (trSetNoStdout) still has it. */
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...)
{
  char text[TR_LINE_SIZE];
  va_list args;
  va_start(args, format);
  formatInto(text, 0, format, args);
  va_end(args);
  if (traceObj == nullptr || traceObj->verbose) {
    fputs(text, stdout);
    fflush(stdout);
  } else {
    LogMsg(text);
  }
}

/* ---- the wrapping file ----------------------------------------------------- */

/* The size limit of the file being written, in bytes. A size taken back
   while the file is open leaves it without a limit, never with one of 0,
   at which every line would wrap over the one before. */
uint64_t wrapLimit(const TraceObject* t)
{
  uint64_t mb;
  if (t->segCount >= 2)
    mb = (t->curSeg == t->segCount) ? t->lastSegSize : t->segSize;
  else
    mb = t->maxSize;
  if (mb == 0 || mb > kMaxLimitMB)
    mb = kMaxLimitMB;
  return mb << 20;
}

/* Takes the stream position as the next-write offset, stores it in the
   header and returns to it. */
bool setNextWrite(TraceObject* t, FILE* f)
{
  long pos = ftell(f);
  if (pos < 0)
    return false;
  t->nextWrite = (uint64_t)pos;
  if (fseek(f, kOffsetField, SEEK_SET) != 0)
    return false;
  if (fprintf(f, "%-12lu", (unsigned long)t->nextWrite) != kOffsetField)
    return false;
  return fseek(f, (long)t->nextWrite, SEEK_SET) == 0;
}

/* Takes the next-write offset from the file's header (its lock held): every
   process writing a wrapping file, or a segment file, goes on where the
   last writer of any of them stopped. A field that does not hold an offset
   inside the data area leaves this process's own. */
void loadNextWrite(TraceObject* t, int fd)
{
  char field[kOffsetField + 1];
  if (pread(fd, field, kOffsetField, kOffsetField) != kOffsetField)
    return;
  field[kOffsetField] = '\0';
  char* end = nullptr;
  errno = 0;
  unsigned long long at = strtoull(field, &end, 10);
  if (errno != 0 || end == field || (*end != ' ' && *end != '\0'))
    return;
  if (at >= t->dataStart && at + kMarkerRoom <= wrapLimit(t))
    t->nextWrite = at;
}

/* Whether the segment file fd (its lock held, its offset loaded) has been
   left for the next one: the wrap marker stands at its next-write offset.
   *next gets the segment the marker names. */
bool wrappedAway(const TraceObject* t, int fd, uint32_t* next)
{
  if (t->segCount < 2)
    return false;
  char buf[sizeof kWrapSegment + 16];
  ssize_t n = pread(fd, buf, sizeof buf - 1, (off_t)t->nextWrite);
  size_t prefix = sizeof kWrapSegment - 1;
  if (n < (ssize_t)prefix + 1 || memcmp(buf, kWrapSegment, prefix) != 0)
    return false;
  buf[n] = '\0';
  char* end = nullptr;
  errno = 0;
  unsigned long long seg = strtoull(buf + prefix, &end, 10);
  if (errno != 0 || end == buf + prefix || *end != '\n' || seg == 0 || seg > t->segCount)
    return false;
  *next = (uint32_t)seg;
  return true;
}

/* The header from offset 24 on: maximum size, product, build date. */
bool writeHeaderTail(TraceObject* t, FILE* f)
{
  if (fseek(f, kMaxField, SEEK_SET) != 0)
    return false;
  return fprintf(f, "%-10lu %-38.38sBuild date: %s\n\n", (unsigned long)t->maxSize,
                 vexoProductText, vexoBuildDateText()) > 0;
}

bool setEffectiveFromBase(TraceObject* t);
FILE* openWrappingFile(TraceObject* t, bool fresh);

/* Goes on in the segment file that the processes write now (lock of the
   one in use held): while the file at hand has been left for the next
   segment, on to the segment its wrap marker names, whose lock is then the
   one held. False when a segment file failed (no output left). */
bool followSegments(TraceObject* t)
{
  uint32_t next = 0;
  for (int steps = 0; steps < kMaxFollow; ++steps) {
    FILE* f = t->output.load();
    if (f == nullptr)
      return false;
    if (!wrappedAway(t, fileno(f), &next))
      return true;
    t->output.store(nullptr);
    fclose(f);   /* frees its lock */
    t->curSeg = next;
    FILE* g = setEffectiveFromBase(t) ? openWrappingFile(t, false) : nullptr;
    if (g == nullptr)
      return false;
    t->output.store(g);
  }
  return true;
}

/* Before a write of length bytes (wrap mutex and the file's lock held):
   when it would not fit, mark the wrap and go on at the data start of this
   file, or of the next segment file, made anew; then position the stream.
   The next segment is made, locked and started before the wrap marker goes
   into the one left, so a writer of another process that finds the marker
   finds the next segment ready. False when the file failed. */
bool checkWrap(TraceObject* t, uint64_t length)
{
  FILE* f = t->output.load();
  if (t->nextWrite + length + kMarkerRoom > wrapLimit(t)) {
    if (t->segCount < 2) {
      if (fseek(f, (long)t->nextWrite, SEEK_SET) != 0 || fputs(kWrapFile, f) == EOF ||
          fflush(f) != 0)
        return false;
      t->nextWrite = t->dataStart;
    } else {
      uint64_t leftAt = t->nextWrite;
      uint32_t left = t->curSeg;
      t->prevSeg = left;
      t->curSeg = left % t->segCount + 1;
      FILE* g = setEffectiveFromBase(t) ? openWrappingFile(t, true) : nullptr;
      bool ok = g != nullptr && fseek(g, (long)t->nextWrite, SEEK_SET) == 0 &&
                fprintf(g, "Continued from end of segment %lu\n\n", (unsigned long)left) > 0 &&
                setNextWrite(t, g) && fflush(g) == 0;
      ok = ok && fseek(f, (long)leftAt, SEEK_SET) == 0 &&
           fprintf(f, "%s%lu\n\n", kWrapSegment, (unsigned long)t->curSeg) > 0 && fflush(f) == 0;
      t->output.store(g);
      fclose(f);   /* frees the lock of the segment left */
      if (!ok)
        return false;
      f = g;
    }
  }
  return fseek(f, (long)t->nextWrite, SEEK_SET) == 0;
}

/* ---- opening trace files --------------------------------------------------- */

/* Tries to go on with the existing wrapping file f (its lock held). A file
   up to one marker over its limit, as a writer that kept too little room
   for its wrap marker left it, still holds lines and is continued. */
bool continueWrapping(TraceObject* t, FILE* f)
{
  char first[128];
  unsigned long next = 0, max = 0;
  struct stat st;
  if (fseek(f, 0, SEEK_SET) != 0 || fgets(first, sizeof first, f) == nullptr ||
      strchr(first, '\n') == nullptr ||
      sscanf(first, "DPT Trace   %lu %lu", &next, &max) != 2 ||
      fstat(fileno(f), &st) != 0 || (uint64_t)st.st_size > wrapLimit(t) + kMarkerRoom ||
      max > t->maxSize ||
      next < (unsigned long)strlen(first) || next > (unsigned long)st.st_size)
    return false;
  /* The header is its first line and an empty one, as createWrapping
     writes it: the data start after both. */
  size_t headerLen = strlen(first) + (fgetc(f) == '\n' ? 1 : 0);
  if (next < headerLen)
    return false;
  t->dataStart = headerLen;
  t->nextWrite = next;
  return writeHeaderTail(t, f) && fflush(f) == 0;
}

/* Makes f (its lock held) a wrapping file anew with its header. */
bool createWrapping(TraceObject* t, FILE* f)
{
  if (fseek(f, 0, SEEK_SET) != 0 || ftruncate(fileno(f), 0) != 0 || fputs(kMagic, f) == EOF ||
      fprintf(f, "%-12s", "") != kOffsetField || !writeHeaderTail(t, f) ||
      !setNextWrite(t, f))
    return false;
  t->dataStart = t->nextWrite;
  return true;
}

/* Opens the wrapping file named by the effective name and takes its lock;
   an existing one that holds a valid header is continued unless fresh is
   set (the next segment of a wrap), anything else is made anew. The lock is
   taken before the header is read, so that a second process starting at
   the same time continues the file the first one made instead of making it
   anew. */
FILE* openWrappingFile(TraceObject* t, bool fresh)
{
  FILE* f = pkFopenRegular(t->effName, O_RDWR | O_CREAT, "r+");
  if (f == nullptr)
    return nullptr;
  psFileLockWhole(fileno(f), F_WRLCK);
  if ((!fresh && continueWrapping(t, f)) || createWrapping(t, f))
    return f;
  fclose(f);
  return nullptr;
}

/* Frees the lock of the wrapping file being written, taken at its open or
   for a line (freeing a lock not held changes nothing). */
void unlockOutput(TraceObject* t)
{
  FILE* f = t->output.load();
  if (f != nullptr)
    psFileUnlockWhole(fileno(f));
}

/* Opens the wrapping file named by the effective name, goes on to the
   segment in use, and writes the first line; the caller holds the wrap
   mutex. The file's lock stays taken for the caller to free
   (unlockOutput). */
bool openWrappingLocked(TraceObject* t)
{
  FILE* f = openWrappingFile(t, false);
  if (f == nullptr)
    return false;
  t->output.store(f);
  t->fileWraps = 1;
  bool ok = followSegments(t) && checkWrap(t, strlen(kBeginning));
  f = t->output.load();
  ok = ok && f != nullptr && fputs(kBeginning, f) != EOF;
  if (!ok || f == nullptr || !setNextWrite(t, f) || fflush(f) != 0) {
    if (f != nullptr) {
      t->output.store(nullptr);
      fclose(f);
    }
    return false;
  }
  return true;
}

/* Sets the effective name from the base name and the segment number. */
bool setEffectiveFromBase(TraceObject* t)
{
  if (t->segCount >= 2) {
    int n = snprintf(t->effName, sizeof t->effName, "%s.%lu", t->baseName,
                     (unsigned long)t->curSeg);
    if (n < 0 || (size_t)n >= sizeof t->effName) {
      t->effName[0] = '\0';
      return false;
    }
  } else {
    memcpy(t->effName, t->baseName, sizeof t->effName);
  }
  return true;
}

/* Ends the output (trace mutex held). The stream is taken away and the file
   closed under the wrap mutex, so a writer either finishes before the close
   or finds no stream. */
void closeLocked(TraceObject* t)
{
  if (t->consoleMode) {
    if (t->consoleCb != nullptr)
      t->consoleCb(trConsoleClose, "", t->consoleCtx);
    t->consoleMode = 0;
  }
  if (isTraceFile(t->output.load())) {
    WrapLock lock;
    FILE* f = t->output.exchange(nullptr);
    if (f != nullptr) {
      if (t->fileWraps) {
        /* The marker goes where the last writer of any process stopped,
           unless another process has left this segment for the next; the
           close frees the lock. */
        psFileLockWhole(fileno(f), F_WRLCK);
        loadNextWrite(t, fileno(f));
        uint32_t next = 0;
        if (!wrappedAway(t, fileno(f), &next) && fseek(f, (long)t->nextWrite, SEEK_SET) == 0)
          fputs(kEndOfDataClose, f);
      }
      if (fclose(f) != 0)
        report("Unable to close trace output file %s: %s \n", t->effName, strerror(errno));
    }
  }
  t->output.store(nullptr);
  t->effName[0] = '\0';
}

/* ---- writing --------------------------------------------------------------- */

/* Writes the pieces of one line to the output; marker adds the end marker of
   a wrapping file. Returns the bytes of banner, header and text written, 0
   when there is no output, -1 when a trace file write failed (errno set). */
int writePieces(const char* banner, const char* header, const char* text, bool marker)
{
  TraceObject* t = traceObj;
  if (t == nullptr)
    return 0;
  FILE* out = t->output.load();
  if (out == nullptr)
    return 0;
  size_t lb = strlen(banner), lh = strlen(header), lt = strlen(text);

  if (t->consoleMode) {
    if (t->consoleCb != nullptr) {
      if (lb)
        t->consoleCb(trConsoleText, banner, t->consoleCtx);
      t->consoleCb(trConsoleText, text, t->consoleCtx);
    }
    return (int)lt;
  }
  if (!isTraceFile(out)) {
    if (!t->verbose)
      return 0;
    flockfile(out);
    fputs(banner, out);
    fputs(header, out);
    fputs(text, out);
    fflush(out);
    funlockfile(out);
    return (int)(lb + lh + lt);
  }

  /* A trace call made while this thread holds the wrap mutex is dropped. */
  WrapLock lock;
  if (!lock.owner())
    return 0;
  FILE* f = t->output.load();        /* may have been closed meanwhile */
  bool ok = true;
  if (f == nullptr)
    return 0;
  if (t->fileWraps) {
    /* Every process of the file writes at the offset in its header: the
       lock is held from reading it through the write and its update. */
    psFileLockWhole(fileno(f), F_WRLCK);
    ok = fflush(f) == 0;
    loadNextWrite(t, fileno(f));
    ok = ok && followSegments(t) && checkWrap(t, lb + lh + lt);
    f = t->output.load();
    if (ok && f != nullptr) {
      ok = fwrite(banner, 1, lb, f) == lb && fwrite(header, 1, lh, f) == lh &&
           fwrite(text, 1, lt, f) == lt && fflush(f) == 0 && setNextWrite(t, f);
      if (ok && marker)
        ok = fputs(kEndOfData, f) != EOF && fflush(f) == 0 &&
             fseek(f, (long)t->nextWrite, SEEK_SET) == 0;
    }
    ok = ok && f != nullptr;
    unlockOutput(t);
  } else {
    /* The file stays open between lines: only a whole-file lock is freed
       whole again after the write has moved the offset. */
    int fd = fileno(f);
    bool locked = psFileLockWhole(fd, F_WRLCK);
    ok = fwrite(banner, 1, lb, f) == lb && fwrite(header, 1, lh, f) == lh &&
         fwrite(text, 1, lt, f) == lt && fflush(f) == 0;
    if (locked)
      psFileUnlockWhole(fd);
  }
  if (!ok) {
    if (errno == 0)
      errno = EIO;
    return -1;
  }
  return (int)(lb + lh + lt);
}

/* After a failed write, outside every trace lock: stop tracing and say so. */
void writeFailed(bool withError)
{
  int err = errno;
  char name[TR_NAME_SIZE];
  snprintf(name, sizeof name, "%s", traceObj ? traceObj->effName : "");
  trReset(1);
  if (withError)
    report("Unable to write to trace file %s error is (%d) %s. Tracing disabled.\n", name, err,
           strerror(err));
  else
    report("Unable to write to trace file %s. Tracing disabled.\n", name);
}

/* Builds the line header of the switched-on parts; fills banner when the
   thread changed. */
void buildHeader(TraceObject* t, char* header, size_t size, char* banner)
{
  size_t used = 0;
  banner[0] = '\0';
  header[0] = '\0';
  if (TR_TIMESTAMP) {
    nfDate now;
    long micro = 0;
    char dateText[16], timeText[16];
    GetTimeOfDay(&now, &micro);
    dateFmt(&now, dateText, timeText);
    used += snprintf(header + used, size - used, "%s %s.%03lu ", dateText, timeText,
                     (unsigned long)(micro / 1000));
  }
  if (TR_PID && used < size)
    used += snprintf(header + used, size - used, "[%.6u] ", (unsigned)getpid());
  if (TR_TID && used < size && t->threadIdCb != nullptr) {
    char tag[TR_TAG_SIZE];
    tag[0] = '\0';
    t->threadIdCb(banner, tag);
    used += snprintf(header + used, size - used, "%s", tag);
  }
  if (TR_CLIENTTYPE && used < size) {
    uint32_t ct = t->clientType;
    used += snprintf(header + used, size - used, "%s",
                     ct <= 12 ? kClientLabels[ct] : kUnknownLabel);
  }
  if ((TR_TIMESTAMP || TR_PID || TR_TID) && used < size)
    snprintf(header + used, size - used, ": ");
}

/* A trace line of trBegin, written only when tracing can output. */
void beginLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void beginLine(const char* format, ...)
{
  if (!trCanOutPut())
    return;
  char line[TR_LINE_SIZE];
  va_list args;
  va_start(args, format);
  formatInto(line, 0, format, args);
  va_end(args);
  trOutTSTrMessage(line);
}

/* Opens the trace file named by the effective name in its form and makes
   it the output. */
bool openFileOutput(TraceObject* t)
{
  WrapLock lock;
  if (t->wrapping) {
    bool ok = openWrappingLocked(t);
    unlockOutput(t);
    return ok;
  }
  FILE* f = pkFopenRegular(t->effName, O_WRONLY | O_APPEND | O_CREAT, "a");
  if (f == nullptr)
    return false;
  if (fprintf(f, "%s%s  \nBuild Date: %s\n%s", kMagic, vexoProductText, vexoBuildDateText(),
              kBeginning) <= 0 || fflush(f) != 0) {
    fclose(f);
    return false;
  }
  t->fileWraps = 0;
  t->output.store(f);
  return true;
}

/* Recomputes the segments for a segment size in MB (not 0). */
void setSegments(TraceObject* t, uint32_t mb)
{
  if (t->maxSize != 0) {
    t->segSize = mb < t->maxSize ? mb : t->maxSize;
    t->segCount = (t->maxSize - 1) / t->segSize + 1;
    t->lastSegSize = t->maxSize % t->segSize;
    if (t->lastSegSize == 0)
      t->lastSegSize = t->segSize;
  } else {
    t->segSize = mb;
    t->segCount = TR_SEG_UNLIMITED;
    t->lastSegSize = mb;
  }
}

/* Makes sure the wrap mutex exists (once per process). */
void makeWrapMutex()
{
  if (!wrapMutexExists && psMutexInit(&wrapMutex, nullptr) == 0)
    wrapMutexExists = 1;
}

}  // namespace

/* ---- the trace object ------------------------------------------------------ */

int new_TraceObject(cliType_t clientType, uint32_t threadId, trThreadIdCallback_t threadIdCallback)
{
  if (traceObj != nullptr)
    return 0;
  TraceObject* t = &theTraceObject;
  trClearClassFlags();
  trFreeTestFlagTexts();
  trClearTestFlags();
  t->output.store(nullptr);
  t->errorRoute = nullptr;
  t->dataStart = t->nextWrite = 0;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  /* Recursive: a failure reported while a thread holds it (a write that fails
     inside a naming or reset step) must not lock the thread out. */
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  psMutexInit(&t->traceMutex, &attr);
  pthread_mutexattr_destroy(&attr);
  makeWrapMutex();
  t->lastThread.store(threadId);
  t->clientType = clientType;
  t->errorProg[0] = '\0';
  t->commTracing = 0;
  t->wrapping = 0;
  t->fileWraps = 0;
  t->firstEnable = 1;
  t->verbose = 1;
  t->baseName[0] = t->effName[0] = '\0';
  t->maxSize = t->segSize = t->segCount = 0;
  t->sizeGiven = 0;
  t->curSeg = 1;
  t->prevSeg = t->lastSegSize = 0;
  t->active = t->consoleMode = 0;
  t->consoleCb = nullptr;
  t->consoleCtx = nullptr;
  t->threadIdCb = threadIdCallback;
  t->begun = 0;
  traceObj = t;
  return 0;
}

void delete_TraceObject()
{
  TraceObject* t = traceObj;
  if (t == nullptr)
    return;
  /* An output still open is closed, so no stream is left behind. */
  psMutexLock(&t->traceMutex);
  closeLocked(t);
  psMutexUnlock(&t->traceMutex);
  traceObj = nullptr;
  psMutexDestroy(&t->traceMutex);
  trClearClassFlags();
  trFreeTestFlagTexts();
}

int trSetTraceFileNameNoLink(const char* name)
{
  ErrnoKeeper keep;
  TraceObject* t = traceObj;
  if (t == nullptr)
    return -1;
  if (name == nullptr || name[0] == '\0' || strlen(name) > TR_NAME_MAX) {
    report("Invalid trace file name\n");
    return -1;
  }
  char plain[TR_NAME_SIZE];
  if (name[0] == '"' || name[0] == '\'') {
    char* cursor = const_cast<char*>(name);
    if (GetQuotedToken(&cursor, plain) != 0 || plain[0] == '\0') {
      report("Invalid trace file name\n");
      return -1;
    }
  } else {
    snprintf(plain, sizeof plain, "%s", name);
  }
  psMutexLock(&t->traceMutex);
  int rc = 0;
  {
    /* While an output is open its names stay as they are: a name given then
       is only checked, and a writer switching segments, which renames under
       the wrap mutex, is the only one to change them. */
    WrapLock lock;
    bool open = t->output.load() != nullptr;
    if (strcasecmp(plain, "STDOUT") == 0 || strcasecmp(plain, "STDERR") == 0 ||
        strcasecmp(plain, "CONSOLE") == 0) {
      if (!open) {
        for (size_t i = 0; plain[i]; ++i)
          t->effName[i] = (char)toupper((unsigned char)plain[i]);
        t->effName[strlen(plain)] = '\0';
      }
    } else {
      char path[TR_NAME_SIZE];
      snprintf(path, sizeof path, "%s", plain);
      if (psBuildCurrentPath(path, sizeof path, plain) != 0 || strlen(path) > TR_PATH_MAX) {
        rc = -1;
      } else if (!open) {
        if (t->baseName[0] == '\0')
          memcpy(t->baseName, path, sizeof path);
        if (!setEffectiveFromBase(t))
          rc = -1;
      }
      if (rc != 0)
        report("Invalid trace file name\n");
    }
  }
  psMutexUnlock(&t->traceMutex);
  return rc;
}

int trBegin(const char* name, int banner)
{
  ErrnoKeeper keep;
  TraceObject* t = traceObj;
  if (t == nullptr)
    return -1;
  int rc = trSetTraceFileNameNoLink(name);
  if (rc != 0)
    return rc;
  if (t->output.load() != nullptr)
    return 0;

  psMutexLock(&t->traceMutex);
  enum { kNone, kStdout, kStderr, kConsole, kFile } started = kNone;
  bool firstFileBegin = false;
  if (t->output.load() != nullptr) {
    psMutexUnlock(&t->traceMutex);
    return 0;
  }
  if (strcmp(t->effName, "CONSOLE") == 0) {
    if (t->consoleCb != nullptr) {
      if (t->consoleCb(trConsoleOpen, "", t->consoleCtx) == 0) {
        t->consoleMode = 1;
        t->wrapping = 0;
        t->active = 1;
        t->output.store(stderr);
        started = kConsole;
      } else {
        t->consoleMode = 0;
      }
    }
  } else if (strcmp(t->effName, "STDOUT") == 0 || strcmp(t->effName, "STDERR") == 0) {
    bool toStdout = t->effName[3] == 'O';
    t->wrapping = 0;
    t->output.store(toStdout ? stdout : stderr);
    started = toStdout ? kStdout : kStderr;
  } else {
    if (!openFileOutput(t)) {
      if (t->verbose)
        printf("Unable to open trace output file %s\n", t->effName);
      psMutexUnlock(&t->traceMutex);
      trReset(1);
      return TR_RC_OPEN_FAILED;
    }
    started = kFile;
    firstFileBegin = !t->begun;
    if (firstFileBegin && t->sizeGiven) {
      t->active = 1;
      TR_TIMESTAMP = true;
      TR_PREFIX = true;
    }
  }
  t->begun = 1;
  char effName[TR_NAME_SIZE];
  uint32_t maxSize;
  {
    /* A writer switching segments renames the output under the wrap mutex. */
    WrapLock lock;
    memcpy(effName, t->effName, sizeof effName);
    maxSize = t->maxSize;
  }
  psMutexUnlock(&t->traceMutex);

  /* The start lines go through the writers, outside the trace mutex, so a
     write that fails there can reset tracing. */
  switch (started) {
  case kConsole:
    fprintf(stderr, "Tracing to stderr\n");
    break;
  case kStdout:
    beginLine("Tracing to stdout\n");
    break;
  case kStderr:
    beginLine("Tracing to stderr\n");
    break;
  case kFile:
    if (firstFileBegin) {
      if (banner) {
        nfDate now;
        char dateText[16], timeText[16];
        dateLocal(&now);
        dateFmt(&now, dateText, timeText);
        beginLine("Tracing to file: %s\n", effName);
        beginLine("Tracefile maximum length set to %lu MB.\n", (unsigned long)maxSize);
        beginLine("----------------------------------------------------------------\n"
                  "%s %s - Trace begun.\n", dateText, timeText);
      }
      if (traceObj != nullptr)
        traceObj->active = 1;
    }
    break;
  case kNone:
    break;
  }
  return 0;
}

int trSetMaxTraceSize(uint32_t mb)
{
  TraceObject* t = traceObj;
  if (t == nullptr)
    return 0;
  psMutexLock(&t->traceMutex);
  makeWrapMutex();
  {
    WrapLock lock;
    if (mb != 0) {
      t->maxSize = mb;
      t->wrapping = 1;
      if (t->segSize != 0)
        setSegments(t, t->segSize);
      else if (mb > 1000)
        setSegments(t, 1000);
    } else {
      t->wrapping = 0;
      t->maxSize = 0;
    }
    t->sizeGiven = 1;
  }
  psMutexUnlock(&t->traceMutex);
  return 0;
}

int trSetMaxTraceSegSize(uint32_t mb)
{
  TraceObject* t = traceObj;
  if (t == nullptr)
    return 0;
  psMutexLock(&t->traceMutex);
  makeWrapMutex();
  {
    WrapLock lock;
    if (mb != 0) {
      setSegments(t, mb);
      t->wrapping = 1;
    } else {
      t->segSize = t->lastSegSize = 0;
      t->curSeg = 1;
      t->prevSeg = 0;
      t->segCount = 0;
      /* Without a maximum size no limit is left: the file no longer wraps. */
      t->wrapping = t->maxSize != 0;
    }
    t->sizeGiven = 1;
  }
  psMutexUnlock(&t->traceMutex);
  return 0;
}

void trClose(int reset)
{
  TraceObject* t = traceObj;
  if (t == nullptr)
    return;
  ErrnoKeeper keep;
  psMutexLock(&t->traceMutex);
  {
    /* The reset and the close are one step for the writers: a line let in
       between would find the size settings gone and wrap the open file. */
    WrapLock lock;
    if (reset)
      trReset(0);
    closeLocked(t);
  }
  psMutexUnlock(&t->traceMutex);
}

void trReset(int close)
{
  TraceObject* t = traceObj;
  if (t == nullptr)
    return;
  ErrnoKeeper keep;
  psMutexLock(&t->traceMutex);
  trClearClassFlags();
  {
    /* Waits for a write in progress; a writer switching segments reads the
       settings and the base name cleared here. */
    WrapLock lock;
    if (close)
      closeLocked(t);
    /* No segment size means one file: the segment state goes with it. */
    t->maxSize = t->segSize = t->lastSegSize = t->segCount = 0;
    t->curSeg = 1;
    t->prevSeg = 0;
    t->wrapping = 0;
    t->sizeGiven = 0;
    t->begun = 0;
    t->firstEnable = 1;
    t->baseName[0] = '\0';
  }
  psMutexUnlock(&t->traceMutex);
}

void trSetNoStdout()
{
  if (traceObj != nullptr)
    traceObj->verbose = 0;
}

void trStartTracing()
{
  if (traceObj != nullptr && traceObj->effName[0] != '\0')
    traceObj->active = 1;
}

void trStopTracing()
{
  if (traceObj != nullptr)
    traceObj->active = 0;
}

int trTraceIsRunning() { return traceObj != nullptr ? traceObj->begun : 0; }
int trIsStarted() { return trTraceIsRunning(); }
int trGetTraceState() { return traceObj != nullptr ? traceObj->active.load() : 0; }

const char* trGetTraceFileName()
{
  return traceObj != nullptr ? traceObj->effName : "";
}

void trInstallConsoleCallback(trConsoleCallback_t callback, void* context)
{
  if (traceObj != nullptr) {
    traceObj->consoleCb = callback;
    traceObj->consoleCtx = context;
  }
}

int trCanOutPut()
{
  TraceObject* t = traceObj;
  FILE* out = t != nullptr ? t->output.load() : nullptr;
  if (out == nullptr || !t->active)
    return 0;
  return (t->verbose || t->consoleMode || isTraceFile(out)) ? 1 : 0;
}

/* ---- writers --------------------------------------------------------------- */

int trOutTSTrMessage(const char* text)
{
  ErrnoKeeper keep;
  TraceObject* t = traceObj;
  if (t == nullptr || t->output.load() == nullptr || text == nullptr)
    return 0;
  char header[256], banner[TR_BANNER_SIZE];
  buildHeader(t, header, sizeof header, banner);
  int n = writePieces(banner, t->consoleMode ? "" : header, text, true);
  if (n < 0)
    writeFailed(false);
  return n;
}

int trOutTrMessage(const char* text)
{
  ErrnoKeeper keep;
  TraceObject* t = traceObj;
  if (t == nullptr || t->output.load() == nullptr || text == nullptr)
    return 0;
  int n = writePieces("", "", text, true);
  if (t->consoleMode)
    return 0;
  if (n < 0)
    writeFailed(true);
  return n;
}

void trPrintStr(const unsigned char* bytes, int length, CharForm form)
{
  ErrnoKeeper keep;
  if (!trCanOutPut() || length <= 0 || bytes == nullptr)
    return;
  char* dump = new (std::nothrow) char[PrintStrBufSize(length, form)];
  if (dump == nullptr)
    return;
  dump[0] = '\0';
  PrintStrToBuf(dump, bytes, length, form);
  if (writePieces("", "", dump, false) < 0)
    writeFailed(true);
  delete[] dump;
}

void trTIDProc(char* banner, char* tag)
{
  TraceObject* t = traceObj;
  uint32_t self = psThreadSelf();
  banner[0] = '\0';
  if (t != nullptr && t->lastThread.exchange(self) != self) {
    uint32_t ct = t->clientType;
    snprintf(banner, TR_BANNER_SIZE, "\n%32s thread %s%2d================>\n", "New",
             (ct == 7 || ct == 12) ? "Agent  " : "       ", 0);
  }
  snprintf(tag, TR_TAG_SIZE, "[%u] ", self);
}

void TRACE_Fkt::operator()(bool flag, const char* format, ...)
{
  if (!flag)
    return;
  ErrnoKeeper keep;
  va_list args;
  va_start(args, format);
  trVPrintf(file, line, format, args);
  va_end(args);
}

namespace {

/* The writers, for a narrow or a wide format alike. A narrow format comes
   from a caller whose format attribute has the compiler check it (trPrintf
   and its kind); a template cannot carry that attribute, hence the pragma. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename C>
int vPrintfAt(const char* file, unsigned line, const C* format, va_list args)
{
  ErrnoKeeper keep;
  if (!trCanOutPut())
    return 0;
  char buf[TR_LINE_SIZE];
  size_t used = formatPosition(buf, file, line);
  size_t len = formatInto(buf, used, format, args);
  return trOutTSTrMessage(buf) < 0 ? 0 : (int)len;
}

/* Hands a formatted line to the error log, then to the trace when the class
   or ERROR is on. */
template <typename C>
int vLogPrintfAt(const char* file, unsigned line, bool classFlag, const C* format, va_list args)
{
  ErrnoKeeper keep;
  char buf[TR_LINE_SIZE];
  size_t used = formatPosition(buf, file, line);
  size_t len = formatInto(buf, used, format, args);
  LogMsg(buf);
  if (!trCanOutPut())
    return 0;
  if (TR_ERROR || classFlag)
    trOutTSTrMessage(buf);
  return (int)len;
}

template <typename C>
int vPrint(const C* format, va_list args)
{
  ErrnoKeeper keep;
  if (traceObj == nullptr || traceObj->output.load() == nullptr)
    return 0;
  char buf[TR_LINE_SIZE];
  formatInto(buf, 0, format, args);
  return trOutTrMessage(buf);
}
#pragma GCC diagnostic pop

}  // namespace

size_t trVFormatLine(char* buf, const char* file, unsigned line, const char* format, va_list args)
{
  return formatInto(buf, formatPosition(buf, file, line), format, args);
}

int trVPrintf(const char* file, unsigned line, const char* format, va_list args)
{
  return vPrintfAt(file, line, format, args);
}

int trPrintf(const char* file, unsigned line, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int n = vPrintfAt(file, line, format, args);
  va_end(args);
  return n;
}

int trLogPrintf(const char* file, unsigned line, bool classFlag, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int n = vLogPrintfAt(file, line, classFlag, format, args);
  va_end(args);
  return n;
}

int trPrint(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int n = vPrint(format, args);
  va_end(args);
  return n;
}

/* ---- wide forms ------------------------------------------------------------ */

int trVPrintf(const char* file, unsigned line, const wchar_t* format, va_list args)
{
  return vPrintfAt(file, line, format, args);
}

int trPrintf(const char* file, unsigned line, const wchar_t* format, ...)
{
  va_list args;
  va_start(args, format);
  int n = vPrintfAt(file, line, format, args);
  va_end(args);
  return n;
}

int trLogPrintf(const char* file, unsigned line, bool classFlag, const wchar_t* format, ...)
{
  va_list args;
  va_start(args, format);
  int n = vLogPrintfAt(file, line, classFlag, format, args);
  va_end(args);
  return n;
}

int trPrint(const wchar_t* format, ...)
{
  va_list args;
  va_start(args, format);
  int n = vPrint(format, args);
  va_end(args);
  return n;
}
