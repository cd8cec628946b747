/* The SBT trace file object: banner, per-thread header slots, trace lines
   and byte dumps, each appended to the file in one locked write. */
#include "oracle/common/rmantrace.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "common/agtmem.h"
#include "nls/nlcheck.h"
#include "nls/nlconv.h"
#include "nls/nls.h"
#include "oracle/unx/psvexo.h"
#include "ut/vexoIdent.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoerr.h"
#include "cu/vxfile.h"
#include "thrd/vxthread.h"

static const char* const FILENAME = __FILE__;

static const char LOST_HEADER[] = "(Lost Message Hdr) ";

static const char BANNER_FORMAT[] =
    "===========================================================\n"
    "Tracing started for:\n"
    "-----------------------------------------------------------\n"
    "   Application Client :   %s\n"
    "              Version :   %d.%d.%d.%d\n"
    "===========================================================\n";

/* Characters a dump line holds in the character forms and in form 2. */
enum { DUMP_CHARS_PER_LINE = 70, DUMP_HEX_BYTES_PER_LINE = 35 };

RMANTrace::RMANTrace()
    : enableP(enable), active(0), enable{0, 0, 0}, slotCount(0), headerWritten(0),
      fileTracing(0), openFailReported(0), path{}, slots(nullptr), file(nullptr)
{
  psMutexInit(&fileMutex, nullptr);
  psMutexInit(&slotMutex, nullptr);
}

RMANTrace::~RMANTrace()
{
  psMutexLock(&fileMutex);
  rmanTrcSet(active, 0);
  if (file != nullptr)
    trCloseFile();
  for (int i = 0; i < slotCount; i++)
    agtFree(&slots[i].text, FILENAME, __LINE__);
  agtFree(&slots, FILENAME, __LINE__);
  slotCount = 0;
  psMutexUnlock(&fileMutex);
  psMutexDestroy(&fileMutex);
  psMutexDestroy(&slotMutex);
}

bool RMANTrace::addSlots(int count)
{
  size_t total = (size_t)slotCount + (size_t)count;
  RMANTraceSlot* grown = slots;
  if (slots == nullptr)
    grown = static_cast<RMANTraceSlot*>(agtMalloc(FILENAME, __LINE__, total * sizeof *grown));
  else if (agtRealloc(FILENAME, __LINE__, &grown, total * sizeof *grown) == nullptr)
    grown = nullptr;   /* the old table stays as it was */
  if (grown == nullptr)
    return false;
  slots = grown;
  /* Every new slot is made whole before it is counted; a text that cannot
     be had leaves the table at the slots made so far. */
  for (int i = 0; i < count; i++) {
    RMANTraceSlot& s = slots[slotCount];
    s.threadId = 0;
    s.text = static_cast<char*>(agtMalloc(FILENAME, __LINE__, RMANTRC_HDR_SIZE));
    if (s.text == nullptr)
      return false;
    s.text[0] = '\0';
    slotCount++;
  }
  return true;
}

unsigned RMANTrace::trBegin(const char* newPath)
{
  /* Without a kept path fileTracing is 0 already: the sessions of other
     threads test it while one session starts, so it is written only when
     a path is taken. */
  if (path[0] != '\0') {
    rmanTrcSet(active, 1);
    return 0;
  }
  if (newPath == nullptr || newPath[0] == '\0') {
    rmanTrcSet(active, 1);
    return 0;
  }
  size_t len = strlen(newPath);
  if (len >= sizeof path) {
    /* Cutting the name would trace into a different file: trace into none
       and say so. */
    VEXO_LOG_MSG(vexoErrorMsg, 2630, newPath, (int)(sizeof path - 1));
    rmanTrcSet(active, 1);
    return 0;
  }
  psMutexLock(&slotMutex);
  /* Slots made by an earlier attempt that ran out of memory count. */
  bool made = slotCount >= RMANTRC_FIRST_SLOTS || addSlots(RMANTRC_FIRST_SLOTS - slotCount);
  psMutexUnlock(&slotMutex);
  if (!made)
    return 102;
  /* The writers read the path under fileMutex. */
  psMutexLock(&fileMutex);
  memcpy(path, newPath, len + 1);
  rmanTrcSet(fileTracing, 1);
  psMutexUnlock(&fileMutex);
  rmanTrcSet(active, 1);
  return 0;
}

unsigned RMANTrace::trEnable(rmantrclass cls, int on)
{
  if (cls < 0 || cls >= RMANTRC_COUNT)
    return 1;
  rmanTrcSet(enable[cls], on);
  return 0;
}

FILE* RMANTrace::trOpenFile(const char* name)
{
  file = pkFopenRegular(name, O_WRONLY | O_CREAT | O_APPEND, "a");
  return file;
}

void RMANTrace::trCloseFile()
{
  if (file == nullptr)
    return;
  fflush(file);
  fclose(file);
  file = nullptr;
}

bool RMANTrace::appendLocked(const char* text, size_t len)
{
  int saved = errno;
  bool opened = trOpenFile(path) != nullptr;
  if (!opened && openFailReported == 0) {
    /* The one who asked for the trace learns why there is none: once, not
       for every line that is lost. */
    openFailReported = 1;
    int err = errno;
    VEXO_LOG_MSG(vexoErrorMsg, 2661, path, err, strerror(err));
  }
  if (opened) {
    /* Unbuffered: each text reaches the file in one write while the lock
       keeps other processes' lines out of it. */
    setvbuf(file, nullptr, _IONBF, 0);
    int fd = fileno(file);
    bool locked = psFileLockWhole(fd, F_WRLCK);
    /* The banner comes before the first text the object writes. */
    if (headerWritten == 0) {
      char banner[512];
      int n = snprintf(banner, sizeof banner, BANNER_FORMAT, vexoPlatformText, VEXO_VERSION,
                       VEXO_RELEASE, VEXO_LEVEL, VEXO_SUBLEVEL);
      if (n > 0 && fwrite(banner, 1, (size_t)n, file) == (size_t)n)
        headerWritten = 1;
    }
    if (len > 0)
      fwrite(text, 1, len, file);
    if (locked)
      psFileUnlockWhole(fd);
    trCloseFile();
  }
  errno = saved;
  return opened;
}

void RMANTrace::trPrintFileHdr()
{
  psMutexLock(&fileMutex);
  if (headerWritten == 0 && rmanTrcGet(fileTracing))
    appendLocked("", 0);
  psMutexUnlock(&fileMutex);
}

/* "SBT-<pid> mm/dd/yyyy hh:mm:ss <base name>(<line>):" with the local time. */
static void formatHeader(char* buf, size_t size, const char* file, unsigned line)
{
  time_t now = time(nullptr);
  struct tm tm;
  if (localtime_r(&now, &tm) == nullptr)
    memset(&tm, 0, sizeof tm);
  const char* base = file != nullptr ? file : "";
  const char* slash = strrchr(base, '/');
  if (slash != nullptr)
    base = slash + 1;
  int n = snprintf(buf, size, "SBT-%u %.2d/%.2d/%.4d %.2d:%.2d:%.2d %s(%u):", psvexoGetID(),
                   tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                   tm.tm_sec, base, line);
  nlCutText(buf, n > 0 ? (size_t)n : 0, size);
}

void RMANTrace::trPrintHdr(const char* srcFile, unsigned line)
{
  if (!rmanTrcGet(fileTracing))
    return;
  trPrintFileHdr();
  char header[RMANTRC_HDR_SIZE];
  formatHeader(header, sizeof header, srcFile, line);

  uint32_t self = psThreadSelf();
  psMutexLock(&slotMutex);
  int chosen = -1;
  for (int i = 0; i < slotCount; i++) {
    if (slots[i].text[0] == '\0') {
      if (chosen < 0)
        chosen = i;
    } else if (slots[i].threadId == self) {
      chosen = -1;   /* only a free slot after this one will do */
    }
  }
  if (chosen < 0) {
    int first = slotCount;
    /* A table that cannot grow drops the header; a body without a header
       of its thread then says its header was lost. */
    if (addSlots(RMANTRC_GROW_SLOTS) || slotCount > first)
      chosen = first;
  }
  if (chosen >= 0) {
    memcpy(slots[chosen].text, header, strlen(header) + 1);
    slots[chosen].threadId = self;
  }
  psMutexUnlock(&slotMutex);
}

size_t RMANTrace::takeHeader(char* out)
{
  uint32_t self = psThreadSelf();
  for (int i = slotCount - 1; i >= 0; i--) {
    if (slots[i].text[0] != '\0' && slots[i].threadId == self) {
      size_t used = strlen(slots[i].text);
      memcpy(out, slots[i].text, used);
      slots[i].text[0] = '\0';
      slots[i].threadId = 0;
      return used;
    }
  }
  memcpy(out, LOST_HEADER, sizeof LOST_HEADER - 1);
  return sizeof LOST_HEADER - 1;
}

void RMANTrace::trPrintBdy(const char* format, ...)
{
  if (!rmanTrcGet(fileTracing) || format == nullptr)
    return;
  char line[RMANTRC_HDR_SIZE + RMANTRC_BODY_SIZE];
  char body[RMANTRC_BODY_SIZE];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(body, sizeof body, format, args);
  va_end(args);
  size_t bodyLen = nlCutText(body, n > 0 ? (size_t)n : 0, sizeof body);

  psMutexLock(&slotMutex);
  size_t used = takeHeader(line);
  memcpy(line + used, body, bodyLen);
  used += bodyLen;
  psMutexLock(&fileMutex);
  appendLocked(line, used);
  psMutexUnlock(&fileMutex);
  psMutexUnlock(&slotMutex);
}

/* The dump of len bytes in form into out, which holds at least
   dumpSize(len) bytes; returns the length. */
static size_t formatDump(char* out, const unsigned char* data, size_t len, CharForm form)
{
  static const char HEX[] = "0123456789ABCDEF";
  char* p = out;
  for (size_t i = 0; i < len; i++) {
    unsigned char b = data[i];
    if (form == 2) {
      if (i > 0 && i % DUMP_HEX_BYTES_PER_LINE == 0)
        *p++ = '\n';
    } else if (form == 3) {
      if (i > 0 && i % 4 == 0) {
        *p++ = ' ';
        if (i % 32 == 0)
          *p++ = '\n';
      }
    } else {
      if (i > 0 && i % DUMP_CHARS_PER_LINE == 0)
        *p++ = '\n';
      /* Letters, digits, punctuation and blanks (a tab too) are shown. */
      *p++ = (isgraph(b) || isblank(b)) ? (char)b : '.';
      continue;
    }
    *p++ = HEX[b >> 4];
    *p++ = HEX[b & 0x0F];
  }
  *p = '\0';
  return (size_t)(p - out);
}

/* Bytes formatDump needs for len bytes in any form, terminator included:
   two digits a byte, a blank or line feed after every 4, a line feed per 32,
   and the line feed that ends the dump. */
static size_t dumpSize(size_t len)
{
  return len * 2 + len / 4 + len / 32 + 2;
}

void RMANTrace::writeDump(bool withHeader, const char* text, const unsigned char* data, int len,
                          CharForm form)
{
  if (!rmanTrcGet(fileTracing))
    return;
  size_t n = (len > 0 && data != nullptr) ? (size_t)len : 0;
  size_t textLen = withHeader && text != nullptr ? strnlen(text, RMANTRC_BODY_SIZE - 1) : 0;
  /* Room for the header, the text, the dump and its line feed; taken
     before the slot lock, and only for a dump too large for the stack. */
  char local[1024];
  char* buf = local;
  size_t need = (withHeader ? RMANTRC_HDR_SIZE + textLen : 0) + dumpSize(n);
  if (need > sizeof local) {
    buf = static_cast<char*>(agtMalloc(FILENAME, __LINE__, need));
    if (buf == nullptr)
      return;
  }
  size_t used = 0;
  if (withHeader) {
    psMutexLock(&slotMutex);
    used = takeHeader(buf);
    memcpy(buf + used, text, textLen);
    used += textLen;
  }
  used += formatDump(buf + used, data, n, form);
  buf[used++] = '\n';
  psMutexLock(&fileMutex);
  appendLocked(buf, used);
  psMutexUnlock(&fileMutex);
  if (withHeader)
    psMutexUnlock(&slotMutex);
  if (buf != local)
    agtFree(&buf, FILENAME, __LINE__);
}

void RMANTrace::trPrintStr(const unsigned char* data, int len, CharForm form)
{
  writeDump(false, nullptr, data, len, form);
}

void RMANTrace::trPrintBdyStr(const char* text, const unsigned char* data, int len, CharForm form)
{
  writeDump(true, text, data, len, form);
}
