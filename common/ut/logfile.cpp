/* DLogFile: wrapping logs of a fixed maximum size and plain logs pruned by
   age (see dlogfile.h). Logs live in directories others may write: every
   file is opened without following a symbolic link, created with mode 0600
   and used only when it is a regular file; temporary files are made with
   mkstemp and put in place with rename.

   Several processes write one log at once. Every entry is written under a
   lock on the whole file (a POSIX record lock, which keeps other processes
   out; the threads of one process are kept apart by the caller's mutex).
   Opening a log holds the same lock while it reads, converts or prunes the
   file, so no entry is written between the copy and the replacement; a
   writer that finds the log replaced under its name reopens it. Record
   locks belong to the process and go with the first close of any
   descriptor of the file, so each locked step reads through the descriptor
   that holds the lock and closes it last. */
#include <errno.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ut/dlogfile.h"
#include "nls/nls.h"
#include "nls/nlcheck.h"
#include "ut/trace.h"
#include "ut/vexoIdent.h"
#include "cu/vxfile.h"
#include "cu/vxnumdate.h"

char continuedText[LOG_MARKER_SIZE];
char endOfDataText[LOG_MARKER_SIZE];

/* Used when the catalog lacks the marker messages. */
static const char defaultContinued[] = "\n*** CONTINUED AT THE START OF THE LOG ***\n";
static const char defaultEndOfData[] = "*** END OF DATA ***";

static const unsigned long PROGRESS_LINES = 25000;

/* ---- Files --------------------------------------------------------------- */

/* fopen for logs through the shared safe open: no symbolic link is
   followed, a new file gets mode 0600, and only a regular file is used. */
static FILE* openLogStream(const char* path, const char* mode)
{
  int flags;
  if (mode[0] == 'r')
    flags = strchr(mode, '+') ? O_RDWR : O_RDONLY;
  else if (mode[0] == 'a')
    flags = O_WRONLY | O_CREAT | O_APPEND;
  else
    flags = (strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  return pkFopenRegular(path, flags, mode);
}

FILE* utFopenLog(const char* path, const char* mode)
{
  return openLogStream(path, mode);
}

/* The whole-file lock, waited for; false when the file system has none
   (the entry is written all the same: losing it would be worse). */
static bool lockWhole(int fd, short type = F_WRLCK)
{
  return psFileLockWhole(fd, type);
}

static void unlockWhole(int fd)
{
  psFileUnlockWhole(fd);
}

/* Opens a log for reading with the whole-file lock held; NULL when it cannot
   be opened. A file this process may read but not update (an append-only
   file) gets the shared lock, which keeps the writers out all the same. */
static FILE* openLocked(const char* path, uint32_t binary)
{
  FILE* f = openLogStream(path, binary ? "rb+" : "r+");
  if (f) {
    lockWhole(fileno(f));
  } else if ((f = openLogStream(path, "r")) != nullptr) {
    lockWhole(fileno(f), F_RDLCK);
  }
  return f;
}

/* The directory part of path with its "/" ("" when there is none). */
static void dirOf(const char* path, char* dir, size_t size)
{
  const char* slash = strrchr(path, '/');
  size_t n = slash ? (size_t)(slash - path) + 1 : 0;
  snprintf(dir, size, "%.*s", (int)n, path);
}

/* dir followed by name into out (LOG_PATH_SIZE bytes); false, errno
   ENAMETOOLONG, when the path does not fit: a cut name would be another file. */
static bool joinPath(char* out, const char* dir, const char* name)
{
  int n = snprintf(out, LOG_PATH_SIZE, "%s%s", dir, name);
  if (n >= 0 && n < LOG_PATH_SIZE)
    return true;
  errno = ENAMETOOLONG;
  return false;
}

/* Messages of this file: shown, and those about links and failed opens sent
   to the system log as well. */
static void sendToSystemLog(char* text)
{
  if (text)
    psLogMsg(7, text, 1);
  free(text);
}

static void openFailed(DLogFile* log, const char* file, int err)
{
  log->lastErrno = (uint32_t)err;
  NLPRINTF(488, file, err, strerror(err));
  char* text = nullptr;
  NLSPRINTF(text, 488, file, err, strerror(err));
  sendToSystemLog(text);
}

static void writeFailed(DLogFile* log, const char* file, int err)
{
  log->lastErrno = (uint32_t)err;
  NLPRINTF(495, file, err, strerror(err));
}

/* The date a line begins with; false when it begins with none. */
static bool lineDate(const char* line, nfDate* d)
{
  if (strlen(line) < 10)
    return false;
  char first[11];
  memcpy(first, line, 10);
  first[10] = 0;
  return strpDate(first, date_fmt_str, d) == DATE_OK;
}

static bool isDated(const char* line)
{
  nfDate d;
  return lineDate(line, &d);
}

/* Whether a line is the continued marker (its first and last character, the
   separators, left out of the comparison). */
static bool isContinuedLine(const char* line)
{
  size_t cl = strlen(continuedText);
  if (cl < 2)
    return false;
  return strncmp(line, continuedText + 1, cl - 2) == 0;
}

/* Reads one line of any length into *buf (getline); NULL at the end. */
static const char* readLine(FILE* f, char** buf, size_t* size)
{
  return getline(buf, size, f) >= 0 ? *buf : nullptr;
}

/* The first line of a wrapping log (its layout is in dlogfile.h), with the
   offset of the next write. */
static int writeHeader(FILE* f, unsigned long offset, unsigned long maxSize)
{
  if (fseek(f, 0, SEEK_SET) != 0)
    return -1;
  return fprintf(f, LOG_HEADER_TAG "%-*lu%-*lu %-*.*s%s\n", LOG_HEADER_OFFSET_WIDTH, offset,
                 LOG_HEADER_MAXSIZE_WIDTH, maxSize, LOG_HEADER_PRODUCT_WIDTH,
                 LOG_HEADER_PRODUCT_WIDTH, vexoProductText, vexoBuildDateText()) < 0 ? -1 : 0;
}

/* The length of the first line writeHeader writes, its line end included. */
static uint32_t headerLength()
{
  return (uint32_t)(LOG_HEADER_PREFIX + LOG_HEADER_MAXSIZE_WIDTH + 1 + LOG_HEADER_PRODUCT_WIDTH +
                    strlen(vexoBuildDateText()) + 1);
}

/* The marker texts, from the catalog when it has them. */
static void fillMarkers()
{
  static bool filled = false;
  if (filled)
    return;
  filled = true;
  char* text = nullptr;
  if (NLSPRINTF(text, 490) >= 2 && text[0] == '\n' && text[strlen(text) - 1] == '\n')
    snprintf(continuedText, sizeof continuedText, "%s", text);
  else
    snprintf(continuedText, sizeof continuedText, "%s", defaultContinued);
  free(text);
  text = nullptr;
  if (NLSPRINTF(text, 489) > 0 && !strchr(text, '\n'))
    snprintf(endOfDataText, sizeof endOfDataText, "%s", text);
  else
    snprintf(endOfDataText, sizeof endOfDataText, "%s", defaultEndOfData);
  free(text);
}

/* ---- The object ---------------------------------------------------------- */

DLogFile::DLogFile()
    : removeIfSmall(0), headerLen(0), wrapSize(0), isOpen(0), wrapping(0), nextWrite(0),
      saveFileName(nullptr), retentionDays(0), pruneMode(0), lastErrno(0), fileP(nullptr),
      pruneFailed(0), option(0), binaryMode(0)
{
  path[0] = 0;
}

DLogFile::~DLogFile()
{
  struct stat st;
  if (removeIfSmall && path[0] && lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 10)
    unlink(path);
}

void DLogFile::InitializeLogFile(unsigned wrap, char* saveName, unsigned days, char mode,
                                 unsigned opt, int binary)
{
  wrapSize = wrap;
  saveFileName = saveName;
  retentionDays = days;
  pruneMode = mode;
  option = opt;
  binaryMode = (uint32_t)binary;
  isOpen = wrapping = lastErrno = 0;
  fileP = nullptr;
}

FILE* DLogFile::openTemp(const char* logPath, char* tempPath)
{
  char dir[LOG_PATH_SIZE];
  dirOf(logPath, dir, sizeof dir);
  int n = snprintf(tempPath, LOG_PATH_SIZE, "%sdpaprune.XXXXXX", dir);
  FILE* f = nullptr;
  if (n > 0 && n < LOG_PATH_SIZE) {
    int fd = mkostemp(tempPath, O_CLOEXEC);
    if (fd >= 0 && !(f = fdopen(fd, "w+"))) {
      close(fd);
      unlink(tempPath);
    }
  } else {
    errno = ENAMETOOLONG;
  }
  if (f) {
    setvbuf(f, nullptr, _IONBF, 0);
    if (TR_GENERAL)
      trPrintf(__FILE__, __LINE__, "Temporary error file <%s> opened.\n", tempPath);
  } else if (TR_GENERAL) {
    int err = errno;
    trPrintf(__FILE__, __LINE__, "Couldn't open temp file <%s>.\nerrno = %d, %s\n", tempPath, err,
             strerror(err));
  }
  return f;
}

FILE* DLogFile::utOpenOutputFile(const char* name, int small)
{
  fillMarkers();
  if (TR_ENTER)
    trPrintf(__FILE__, __LINE__, "Opening log file '%s'\n", name ? name : "");
  if (!name || !*name || strlen(name) >= LOG_PATH_SIZE)
    return nullptr;
  snprintf(path, sizeof path, "%s", name);
  removeIfSmall = (uint32_t)small;

  /* A symbolic link at the path is never followed; it is removed when its
     target could be read. A path that cannot be examined (a part of its
     directory is a file) cannot be opened either: reported as such. */
  char target[PS_PATH_SIZE] = "";
  int err = 0;
  psLinkState_t state = psPathLinkState(path, target, &err);
  if (state == PS_LINK_UNKNOWN) {
    errno = err;
    openFailed(this, path, err);
    return nullptr;
  }
  if (state != PS_LINK_NONE) {
    char* text = nullptr;
    NLPRINTF(487, path);
    NLSPRINTF(text, 487, path);
    sendToSystemLog(text);
    text = nullptr;
    if (state == PS_LINK_READ && psDeleteSymLink(path) == 0) {
      NLPRINTF(384, path, target);
      NLSPRINTF(text, 384, path, target);
    } else {
      NLPRINTF(385, path);
      NLSPRINTF(text, 385, path);
    }
    sendToSystemLog(text);
    errno = EBADF;
    lastErrno = EBADF;
    return nullptr;
  }

  struct stat st;
  bool newFile = lstat(path, &st) != 0;
  if (newFile && strchr(path, '/')) {
    char dir[LOG_PATH_SIZE];
    dirOf(path, dir, sizeof dir);
    dir[strlen(dir) - 1] = 0;   /* without its "/" */
    if (!dir[0] || utBuildPath(dir) != 0) {
      errno = EACCES;
      openFailed(this, path, EACCES);
      return nullptr;
    }
  }
  FILE* f = openLogStream(path, binaryMode ? "ab" : "a");
  if (!f) {
    openFailed(this, path, errno);
    return nullptr;
  }
  fclose(f);
  if (utWrapFile(path, newFile ? 1 : 0) != 0)
    return nullptr;
  setvbuf(fileP, nullptr, _IONBF, 0);
  isOpen = 1;
  return fileP;
}

FILE* DLogFile::utOpenOutputFile(const wchar_t* name, int small)
{
  if (!name)
    return nullptr;
  char mb[LOG_PATH_SIZE];
  size_t n = wcstombs(mb, name, sizeof mb);
  if (n == (size_t)-1 || n >= sizeof mb)
    return nullptr;
  return utOpenOutputFile(mb, small);
}

/* ---- Wrap, convert, prune ------------------------------------------------ */

/* Reopens the log for appending after a conversion or a prune. */
static int reopenAppend(DLogFile* log)
{
  log->fileP = openLogStream(log->path, log->binaryMode ? "ab" : "a");
  if (!log->fileP) {
    int err = errno;
    openFailed(log, log->path, err);
    if (TR_GENERAL)
      trPrintf(__FILE__, __LINE__, "Couldn't reopen <%s> after pruning. errno = %d, %s\n",
               log->path, err, strerror(err));
    return -1;
  }
  setvbuf(log->fileP, nullptr, _IONBF, 0);
  return 0;
}

/* Copies a line to out, counting for the progress message; false on a
   write failure (reported). */
static bool copyLine(DLogFile* log, FILE* out, const char* outName, const char* line,
                     unsigned long* copied)
{
  if (fputs(line, out) == EOF) {
    writeFailed(log, outName, errno);
    return false;
  }
  if (++*copied % PROGRESS_LINES == 0)
    NLPRINTF(498, *copied);
  return true;
}

/* The entries of a wrapping log, oldest first, into out: from the next-write
   offset the first dated line up to the continued marker, then from after
   the first line everything that begins before the offset. */
static bool copyEntries(DLogFile* log, FILE* in, unsigned long offset, FILE* out,
                        const char* outName, unsigned long* copied)
{
  char* buf = nullptr;
  size_t size = 0;
  bool ok = true;
  if (fseek(in, (long)offset, SEEK_SET) == 0) {
    bool started = false;
    while (ok && readLine(in, &buf, &size)) {
      if ((!started && !isDated(buf)) || strcmp(buf, "\n") == 0)
        continue;
      started = true;
      if (isContinuedLine(buf))
        break;
      ok = copyLine(log, out, outName, buf, copied);
    }
  }
  if (ok && fseek(in, 0, SEEK_SET) == 0 && readLine(in, &buf, &size)) {
    long at = ftell(in);
    while (ok && at >= 0 && (unsigned long)at < offset && readLine(in, &buf, &size)) {
      /* The empty line after the header and the end-of-data line are no
         entries. */
      if (strcmp(buf, "\n") != 0 && strncmp(buf, endOfDataText, strlen(endOfDataText)) != 0)
        ok = copyLine(log, out, outName, buf, copied);
      at = ftell(in);
    }
  }
  free(buf);
  return ok;
}

/* What the first line of a log tells. */
struct LogHeader {
  bool present = false;       /* it is a wrapping log's header */
  bool hasLines = false;      /* the log is not empty */
  unsigned long offset = 0;   /* where the next entry goes */
  unsigned long maxSize = 0;  /* the maximum size the log was written with */
  uint32_t lineLen = 1;       /* the first line's length with its line end */
};

static LogHeader readHeader(FILE* in)
{
  LogHeader h;
  char* line = nullptr;
  size_t lineSize = 0;
  const char* first = readLine(in, &line, &lineSize);
  if (first) {
    h.hasLines = true;
    h.lineLen = (uint32_t)strlen(first);
    if (first[strlen(first) - 1] != '\n')
      ++h.lineLen;
    h.present = sscanf(first, LOG_HEADER_TAG "%lu %lu", &h.offset, &h.maxSize) == 2;
  }
  free(line);
  return h;
}

/* Prunes a plain log (by its retention days, into the save file in prune
   mode 'S') and reopens it for appending. */
static int pruneAndReopen(DLogFile* log, const char* name)
{
  log->fileP = nullptr;
  log->utPruneFile(name, log->pruneMode == 'S' ? log->saveFileName : nullptr, log->fileP,
                   log->retentionDays);
  return reopenAppend(log);
}

/* The lines of a plain log that becomes a wrapping log, appended to the save
   file (in the log's directory when its name has none); false, reported,
   when they cannot all be saved: without a save file they would be lost. */
static bool saveEarlierLines(DLogFile* log, FILE* in, const char* name, int newFile)
{
  char savePath[LOG_PATH_SIZE];
  const char* save = log->saveFileName ? log->saveFileName : "";
  char dir[LOG_PATH_SIZE] = "";
  if (!strchr(save, '/'))
    dirOf(name, dir, sizeof dir);
  bool fits = joinPath(savePath, dir, save);
  FILE* out = *save && fits ? openLogStream(savePath, log->binaryMode ? "ab" : "a") : nullptr;
  if (!out) {
    openFailed(log, *save ? savePath : name, *save ? errno : EINVAL);
    return false;
  }
  if (!newFile)
    NLPRINTF(496, name);
  rewind(in);
  char* buf = nullptr;
  size_t size = 0;
  unsigned long copied = 0;
  bool ok = true;
  while (ok && readLine(in, &buf, &size))
    ok = copyLine(log, out, savePath, buf, &copied);
  free(buf);
  if (fclose(out) != 0 && ok) {
    writeFailed(log, savePath, errno);
    ok = false;
  }
  return ok;
}

/* The log emptied and begun again as a wrapping log: its header and the
   end-of-data line. */
static int startWrapping(DLogFile* log, const char* name)
{
  log->fileP = openLogStream(name, log->binaryMode ? "wb+" : "w+");
  if (!log->fileP) {
    openFailed(log, name, errno);
    return -1;
  }
  if (writeHeader(log->fileP, 0, log->wrapSize) != 0 || fputc('\n', log->fileP) == EOF) {
    writeFailed(log, name, errno);
    return -1;
  }
  log->headerLen = headerLength();
  log->utSetNextWrite();
  return 0;
}

/* A plain log becomes a wrapping log; its lines go to the save file. */
static int plainToWrapping(DLogFile* log, FILE* in, const char* name, bool hasLines, int newFile)
{
  log->wrapping = 1;
  int rc = hasLines && !saveEarlierLines(log, in, name, newFile) ? -1 : startWrapping(log, name);
  fclose(in);
  return rc;
}

/* A wrapping log kept with the same or a larger maximum, or a smaller one
   that it still fits: writing goes on where the last entry ended. */
static int continueWrapping(DLogFile* log, const char* name, const LogHeader& h)
{
  log->wrapping = 1;
  log->fileP = openLogStream(name, log->binaryMode ? "rb+" : "r+");
  if (!log->fileP) {
    openFailed(log, name, errno);
    return -1;
  }
  log->nextWrite = h.offset;
  if (log->wrapSize != h.maxSize) {
    if (fseek(log->fileP, LOG_HEADER_PREFIX, SEEK_SET) != 0 ||
        fprintf(log->fileP, "%-*lu", LOG_HEADER_MAXSIZE_WIDTH, (unsigned long)log->wrapSize) < 0 ||
        fflush(log->fileP) != 0) {
      writeFailed(log, name, errno);
      return -1;
    }
  }
  fseek(log->fileP, (long)h.offset, SEEK_SET);
  return 0;
}

/* A wrapping log becomes a plain log: the entries, oldest first, in temp,
   take its place, and it is pruned. A log that cannot be replaced stays the
   wrapping log it is: used as a plain log, the lines added past its wrap
   area would be lost at the next conversion. */
static int wrappingToPlain(DLogFile* log, FILE* in, const char* name, FILE* temp,
                           const char* tempPath)
{
  log->wrapping = 0;
  fclose(temp);
  int renamed = rename(tempPath, name);
  int err = errno;
  fclose(in);
  if (renamed != 0) {
    if (TR_GENERAL)
      trPrintf(__FILE__, __LINE__, "utWrapFile(): <%s> could not replace <%s>, errno = %d\n",
               tempPath, name, err);
    unlink(tempPath);
    writeFailed(log, name, err);
    return -1;
  }
  return pruneAndReopen(log, name);
}

/* Writes into out the header and the newest entries of temp (all of them,
   oldest first) that fit the log's maximum; false with *err set on a write
   failure. */
static bool copyNewestEntries(DLogFile* log, FILE* temp, FILE* out, int* err)
{
  long have = ftell(temp);
  long room = (long)log->wrapSize - (long)log->headerLen - 1 - (long)strlen(continuedText) -
              (long)strlen(endOfDataText) - 2;
  long from = have > room ? have - (room > 0 ? room : 0) : 0;
  bool ok = writeHeader(out, 0, log->wrapSize) == 0 && fputc('\n', out) != EOF;
  char* buf = nullptr;
  size_t size = 0;
  if (ok && fseek(temp, from, SEEK_SET) == 0) {
    if (from > 0)
      readLine(temp, &buf, &size);   /* skip the partial line */
    while (ok && readLine(temp, &buf, &size))
      ok = fputs(buf, out) != EOF;
  }
  *err = errno;
  free(buf);
  return ok;
}

/* A smaller maximum: the newest entries that fit, oldest first, written to a
   second temporary file that then takes the log's place. The log is never
   cut before its replacement is whole: a failure leaves it as it was. The
   stream stays open on the file under its new name. */
static int shrinkWrapping(DLogFile* log, FILE* in, const char* name, FILE* temp,
                          const char* tempPath)
{
  log->wrapping = 1;
  char newPath[LOG_PATH_SIZE];
  log->fileP = log->openTemp(name, newPath);
  if (!log->fileP) {
    openFailed(log, newPath, errno);
    fclose(in);
    fclose(temp);
    unlink(tempPath);
    return -1;
  }
  log->headerLen = headerLength();
  int err = 0;
  bool ok = copyNewestEntries(log, temp, log->fileP, &err);
  fclose(temp);
  unlink(tempPath);
  if (ok && rename(newPath, name) != 0) {
    err = errno;
    ok = false;
  }
  fclose(in);
  if (!ok) {
    writeFailed(log, name, err);
    fclose(log->fileP);
    log->fileP = nullptr;
    unlink(newPath);
    return -1;
  }
  log->utSetNextWrite();
  return 0;
}

/* Wrapping off, or a smaller maximum than the log has: the entries, oldest
   first, go to a temporary file, from which the log is rewritten. */
static int rewriteWrapping(DLogFile* log, FILE* in, const char* name, unsigned long offset,
                           int newFile)
{
  if (log->wrapSize == 0 && !newFile)
    NLPRINTF(497, name);
  char tempPath[LOG_PATH_SIZE];
  FILE* temp = log->openTemp(name, tempPath);
  if (!temp) {
    openFailed(log, tempPath, errno);
    fclose(in);
    return -1;
  }
  unsigned long copied = 0;
  if (!copyEntries(log, in, offset, temp, tempPath, &copied)) {
    fclose(in);
    fclose(temp);
    unlink(tempPath);
    return -1;
  }
  if (log->wrapSize == 0)
    return wrappingToPlain(log, in, name, temp, tempPath);
  return shrinkWrapping(log, in, name, temp, tempPath);
}

int DLogFile::utWrapFile(const char* name, int newFile)
{
  /* The lock taken here is held until in is closed: every step reads and
     replaces the log while no entry can be written to it. */
  FILE* in = openLocked(name, binaryMode);
  if (!in) {
    openFailed(this, name, errno);
    return -1;
  }
  LogHeader h = readHeader(in);
  headerLen = h.lineLen;

  if (!h.present && wrapSize == 0) {
    /* A plain log stays plain. */
    wrapping = 0;
    fclose(in);
    return pruneAndReopen(this, name);
  }
  if (!h.present)
    return plainToWrapping(this, in, name, h.hasLines, newFile);

  if (TR_GENERAL)
    trPrintf(__FILE__, __LINE__, "utWrapFile(): got offset %d and max %d of <%s>.\n",
             (int)h.offset, (int)h.maxSize, name);
  struct stat st;
  unsigned long length = fstat(fileno(in), &st) == 0 ? (unsigned long)st.st_size : 0;
  if (wrapSize >= h.maxSize || (length < h.maxSize && wrapSize >= length && wrapSize > 0)) {
    int rc = continueWrapping(this, name, h);
    fclose(in);
    return rc;
  }
  return rewriteWrapping(this, in, name, h.offset, newFile);
}

/* The files of one prune: a temporary file for the lines kept, which then
   takes the log's place, and the save file of the pruned lines (none when
   savePath is empty). */
struct PruneFiles {
  char tempPath[LOG_PATH_SIZE];
  char savePath[LOG_PATH_SIZE] = "";
  FILE* temp = nullptr;
  FILE* save = nullptr;
  off_t saveStart = 0;   /* the save file's size before the prune */
};

/* Opens the files of a prune of name (the save file, when saveName names
   one, in the log's directory); 0, or the errno of the file that cannot be
   opened (reported, the prune marked failed; nothing is left open). */
static int openPruneFiles(DLogFile* log, const char* name, const char* saveName, PruneFiles* pf)
{
  char dir[LOG_PATH_SIZE];
  dirOf(name, dir, sizeof dir);
  int saveErr = 0;
  bool saveRefused = false;
  if (saveName && *saveName) {
    const char* base = strrchr(saveName, '/') ? strrchr(saveName, '/') + 1 : saveName;
    if (!*base) {
      /* A name ending in "/" names a directory, no file to save into. */
      snprintf(pf->savePath, sizeof pf->savePath, "%s", saveName);
      errno = EISDIR;
    } else if (joinPath(pf->savePath, dir, base)) {
      pf->save = openLogStream(pf->savePath, log->binaryMode ? "ab" : "a");
    }
    struct stat st;
    if (pf->save && fstat(fileno(pf->save), &st) == 0)
      pf->saveStart = st.st_size;
    saveRefused = !pf->save;
    if (saveRefused)
      saveErr = errno;
  }
  pf->temp = log->openTemp(name, pf->tempPath);
  if (pf->temp && !saveRefused)
    return 0;
  int err = !pf->temp ? errno : saveErr;
  log->pruneFailed = 1;
  NLPRINTF(521, !pf->temp ? pf->tempPath : pf->savePath, err, strerror(err));
  if (pf->temp) {
    fclose(pf->temp);
    unlink(pf->tempPath);
  }
  if (pf->save)
    fclose(pf->save);
  return err;
}

/* The lines of the log: from the first entry dated within the retention
   days on into the temporary file, the older ones before it into the save
   file (when there is one); false on a write failure (reported). */
static bool sortLines(DLogFile* log, FILE* in, PruneFiles* pf, unsigned days,
                      unsigned long* processed, unsigned long* pruned)
{
  nfDate today;
  dateLocal(&today);
  char* buf = nullptr;
  size_t size = 0;
  bool kept = false, ok = true;
  while (ok && readLine(in, &buf, &size)) {
    ++*processed;
    nfDate d;
    if (!kept && lineDate(buf, &d))
      kept = dateSub(&today, &d) < days;
    if (kept) {
      if (fputs(buf, pf->temp) == EOF) {
        writeFailed(log, pf->tempPath, errno);
        ok = false;
      }
    } else {
      ++*pruned;
      if (pf->save && fputs(buf, pf->save) == EOF) {
        writeFailed(log, pf->savePath, errno);
        ok = false;
      }
    }
  }
  free(buf);
  if (fflush(pf->temp) != 0 && ok) {
    writeFailed(log, pf->tempPath, errno);
    ok = false;
  }
  /* The pruned lines must be in the save file before the log loses them. */
  if (pf->save && fflush(pf->save) != 0 && ok) {
    writeFailed(log, pf->savePath, errno);
    ok = false;
  }
  return ok;
}

/* Closes the save file, removed again when it holds next to nothing. */
static void closeSaveFile(PruneFiles* pf)
{
  long saved = ftell(pf->save);
  fclose(pf->save);
  struct stat st;
  if (lstat(pf->savePath, &st) == 0 && st.st_size < 8 && saved >= 0)
    unlink(pf->savePath);
}

int DLogFile::utPruneFile(const char* name, const char* saveName, FILE*& fp, unsigned days)
{
  pruneFailed = 0;
  if (days == LOG_NEVER_PRUNE)
    return 0;
  if (fp) {
    fclose(fp);
    fp = nullptr;
  }
  if (TR_GENERAL)
    trPrintf(__FILE__, __LINE__, "Log Pruner started.\nLog Retention Days = %u.\n", days);
  /* Locked from the first line read until the pruned copy has taken the
     log's place: an entry written meanwhile would be left in the old file.
     Writers find the new file under the name and reopen it. */
  FILE* in = openLocked(name, binaryMode);
  if (!in) {
    pruneFailed = 1;
    openFailed(this, name, errno);
    return -1;
  }
  PruneFiles pf;
  int err = openPruneFiles(this, name, saveName, &pf);
  if (err != 0) {
    fclose(in);
    lastErrno = (uint32_t)err;
    return -1;
  }

  unsigned long processed = 0, pruned = 0;
  bool ok = sortLines(this, in, &pf, days, &processed, &pruned);
  fclose(pf.temp);
  if (ok && pruned > 0 && rename(pf.tempPath, name) != 0 && TR_GENERAL) {
    int renameErr = errno;
    trPrintf(__FILE__, __LINE__,
             "Couldn't copy from temp file back to <%s> after pruning. errno = %d, %s\n"
             "original log not pruned.\n",
             name, renameErr, strerror(renameErr));
  }
  fclose(in);
  unlink(pf.tempPath);
  /* A failed prune leaves the log whole, so the lines saved so far would be
     saved twice by the next prune: the save file goes back to its size, and
     what is still buffered for it is dropped. */
  if (pf.save && !ok) {
    __fpurge(pf.save);
    if (ftruncate(fileno(pf.save), pf.saveStart) != 0 && TR_GENERAL) {
      int truncErr = errno;
      trPrintf(__FILE__, __LINE__, "Couldn't restore the save file <%s>. errno = %d, %s\n",
               pf.savePath, truncErr, strerror(truncErr));
    }
  }
  if (pf.save)
    closeSaveFile(&pf);
  if (TR_GENERAL)
    trPrintf(__FILE__, __LINE__,
             "Log Pruner: %lu lines processed. %lu lines pruned.\nLog Pruner finished.\n",
             processed, pruned);
  if (!ok) {
    pruneFailed = 1;
    return -1;
  }
  return 0;
}

/* ---- Entries of a wrapping log ------------------------------------------- */

void DLogFile::utCheckWrap(int length)
{
  if (!wrapping || !fileP)
    return;
  unsigned long offset = 0;
  if (fseek(fileP, 0, SEEK_SET) == 0 && fscanf(fileP, LOG_HEADER_TAG "%lu", &offset) == 1)
    nextWrite = offset;
  size_t cl = strlen(continuedText);
  if (nextWrite + (uint64_t)(length > 0 ? length : 0) + strlen(endOfDataText) + 1 >
      (uint64_t)wrapSize - cl - 1) {
    fseek(fileP, (long)nextWrite, SEEK_SET);
    fputs(continuedText, fileP);
    long at = ftell(fileP);
    long left = (long)wrapSize - at;
    if (left == 1)
      fputc('\n', fileP);
    else if (left > 1)
      fprintf(fileP, "%*s\n", (int)(left - 1), "*");
    nextWrite = headerLen;
  }
  fseek(fileP, (long)nextWrite, SEEK_SET);
}

/* Blanks the bytes from offset from up to the next line end: the rest of an
   entry of the earlier pass that the newest entry and the end-of-data line
   have overwritten in part. */
static void blankLineRest(int fd, off_t from)
{
  char buf[512];
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, from);
    if (n <= 0)
      return;
    char* end = (char*)memchr(buf, '\n', (size_t)n);
    size_t k = end ? (size_t)(end - buf) : (size_t)n;
    memset(buf, ' ', k);
    if (k > 0 && pwrite(fd, buf, k, from) != (ssize_t)k)
      return;
    if (end)
      return;
    from += (off_t)k;
  }
}

void DLogFile::utSetNextWrite()
{
  if (!wrapping || !fileP)
    return;
  long at = ftell(fileP);
  if (at < 0 || fflush(fileP) != 0)
    return;
  nextWrite = (uint64_t)at;
  /* Where the end-of-data line will end, an entry of the earlier pass may
     go on: its rest no longer begins an entry, yet could read as a dated
     line, so it is blanked, and only whole entries remain after the line. */
  int fd = fileno(fileP);
  off_t lineEnd = (off_t)(nextWrite + strlen(endOfDataText));
  char old = '\n';
  bool partial = pread(fd, &old, 1, lineEnd) == 1 && old != '\n';
  fseek(fileP, 0, SEEK_SET);
  fprintf(fileP, LOG_HEADER_TAG "%-*lu", LOG_HEADER_OFFSET_WIDTH, (unsigned long)nextWrite);
  fseek(fileP, (long)nextWrite, SEEK_SET);
  fprintf(fileP, "%s\n", endOfDataText);
  if (TR_GENERAL)
    trPrintf(__FILE__, __LINE__, "utSetNextWrite(): nextWrite for END OF DATA is %d .\n",
             (int)nextWrite);
  fflush(fileP);
  if (partial)
    blankLineRest(fd, lineEnd + 1);
}

/* Takes the whole-file lock for an entry. When the file under the log's name
   is no longer the one this stream writes (another process pruned or
   converted the log and put a new file in its place), the stream is moved to
   the new file first: its descriptor is replaced, so the caller's FILE*
   stays valid. A name that cannot be opened keeps the stream where it is. */
static bool lockCurrentFile(DLogFile* log)
{
  int fd = fileno(log->fileP);
  for (int tries = 0; tries < 8; ++tries) {
    if (!lockWhole(fd))
      return false;
    struct stat mine, named;
    if (!log->path[0] || fstat(fd, &mine) != 0 || lstat(log->path, &named) != 0 ||
        (mine.st_dev == named.st_dev && mine.st_ino == named.st_ino))
      return true;
    int flags = fcntl(fd, F_GETFL);
    int fresh = flags < 0 ? -1 : pkOpenRegular(log->path, flags & (O_ACCMODE | O_APPEND));
    if (fresh < 0)
      return true;
    /* Replacing the descriptor closes the old one, and with it the lock. */
    int moved = dup3(fresh, fd, O_CLOEXEC);
    close(fresh);
    if (moved < 0)
      return lockWhole(fd);
    if (TR_GENERAL)
      trPrintf(__FILE__, __LINE__, "utWriteEntry(): <%s> was replaced; reopened.\n", log->path);
  }
  return lockWhole(fd);
}

int DLogFile::utWriteEntry(const char* text, size_t len)
{
  if (!fileP || !text) {
    errno = EBADF;
    return -1;
  }
  bool locked = lockCurrentFile(this);
  int fd = fileno(fileP);
  int rc = 0;
  if (wrapping) {
    utCheckWrap((int)std::min(len, (size_t)INT32_MAX));
    if (fwrite(text, 1, len, fileP) != len || fflush(fileP) != 0)
      rc = -1;
    else
      utSetNextWrite();
  } else if (fflush(fileP) != 0 || pkWriteAll(fd, text, len) != 0) {
    rc = -1;
  }
  if (locked)
    unlockWhole(fd);
  return rc;
}

/* Makes one directory; a directory that is there already counts as made
   (whatever mkdir says of it), anything else at the name does not. */
static int makeDir(const char* path)
{
  int rc = psFileCreateDir(path, 0);
  struct stat st;
  if (rc != 0 && stat(path, &st) == 0 && S_ISDIR(st.st_mode))
    return 0;
  return rc;
}

int utBuildPath(const char* dir)
{
  if (!dir || !*dir)
    return -1;
  char copy[LOG_PATH_SIZE];
  if (strlen(dir) >= sizeof copy)
    return -1;
  snprintf(copy, sizeof copy, "%s", dir);
  int rc = makeDir(copy);
  if (rc != PS_RC_NOT_FOUND)
    return rc;
  /* A parent is missing: each directory from the top down, in the one
     buffer (a deep path needs no stack per level). */
  for (char* slash = strchr(copy + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
    *slash = 0;
    rc = makeDir(copy);
    *slash = '/';
    if (rc != 0)
      return rc;
  }
  return makeDir(copy);
}
