/* Portable stream wrappers (open, line read and write, remove, rename, copy),
   the open of files this system writes where others may write too and of
   files it reads from a configured path (regular files only, never waited
   on), the rule of which files and directories the process may trust, and
   formatted output with a wide-argument mask, in narrow and wide forms,
   plus scanstr, the rewriter that applies such a mask to a wide format. */
#include "vxfile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vxstring.h"

/* ---- Streams ------------------------------------------------------------------ */

/* A wide path or mode as multibyte text in out (cap bytes): 0, or -1 with
   errno EINVAL (NULL), EILSEQ (not convertible in the process locale) or
   ENAMETOOLONG (it does not fit; never cut into a different path). */
static int pkNarrowText(char* out, size_t cap, const wchar_t* text)
{
  if (!text) {
    errno = EINVAL;
    return -1;
  }
  size_t need = strWideToMb(nullptr, 0, text);
  if (need == STR_CONV_ERR) {
    errno = EILSEQ;
    return -1;
  }
  if (need >= cap) {
    errno = ENAMETOOLONG;
    return -1;
  }
  strWideToMb(out, cap, text);
  return 0;
}

/* The u8 result of a wide form whose path could not be converted. */
static uint8_t pkNarrowFailure()
{
  return errno == ENAMETOOLONG ? static_cast<uint8_t>(PS_RC_NAME_TOO_LONG) : 1;
}

/* Room for any fopen mode. */
constexpr size_t PK_MODE_SIZE = 32;

FILE* pkFopen(const char* path, const char* mode)
{
  return fopen(path, mode);
}

FILE* pkFopen(const wchar_t* path, const wchar_t* mode)
{
  char narrowPath[PK_WIDE_PATH_SIZE], narrowMode[PK_MODE_SIZE];
  if (pkNarrowText(narrowPath, sizeof narrowPath, path) != 0 ||
      pkNarrowText(narrowMode, sizeof narrowMode, mode) != 0)
    return nullptr;
  return pkFopen(narrowPath, narrowMode);
}

char* pkFgets(char* buffer, int size, FILE* stream)
{
  return fgets(buffer, size, stream);
}

wchar_t* pkFgets(wchar_t* buffer, int size, FILE* stream)
{
  return fgetws(buffer, size, stream);
}

int pkFputs(const char* text, FILE* stream)
{
  return fputs(text, stream);
}

int pkFputs(const wchar_t* text, FILE* stream)
{
  return fputws(text, stream);
}

uint8_t pkRemove(const char* path)
{
  return remove(path) == 0 ? 0 : 1;
}

uint8_t pkRemove(const wchar_t* path)
{
  char narrow[PK_WIDE_PATH_SIZE];
  if (pkNarrowText(narrow, sizeof narrow, path) != 0)
    return pkNarrowFailure();
  return pkRemove(narrow);
}

uint8_t pkRename(const char* oldPath, const char* newPath)
{
  return rename(oldPath, newPath) == 0 ? 0 : 1;
}

uint8_t pkRename(const wchar_t* oldPath, const wchar_t* newPath)
{
  char narrowOld[PK_WIDE_RENAME_SIZE], narrowNew[PK_WIDE_RENAME_SIZE];
  if (pkNarrowText(narrowOld, sizeof narrowOld, oldPath) != 0 ||
      pkNarrowText(narrowNew, sizeof narrowNew, newPath) != 0)
    return pkNarrowFailure();
  return pkRename(narrowOld, narrowNew);
}

PkTrust pkTrustOf(const struct stat& st, bool stickyExcuses)
{
  if (st.st_uid != geteuid() && st.st_uid != 0)
    return PK_TRUST_OWNER;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(stickyExcuses && (st.st_mode & S_ISVTX) != 0))
    return PK_TRUST_WRITABLE;
  return PK_TRUST_OK;
}

/* Whether a file that was there before the open may be written: one of the
   effective user's or root's, or one in a directory that not everyone may
   write. A file another user put beforehand in a directory anyone may write
   (a sticky /tmp) is not: what is written there would be that user's. */
static bool pkOwnerTrusted(const char* path, const struct stat& st)
{
  /* Only the owner rule applies to the file itself: who may write it is
     what its mode already decides. */
  if (pkTrustOf(st, false) != PK_TRUST_OWNER)
    return true;
  char dir[PATH_MAX];
  const char* slash = strrchr(path, '/');
  size_t n = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
  if (n >= sizeof dir)
    return false;
  if (n == 0) {
    dir[n++] = '.';
  } else {
    memcpy(dir, path, n);
  }
  dir[n] = '\0';
  struct stat ds;
  return stat(dir, &ds) == 0 && (ds.st_mode & S_IWOTH) == 0;
}

/* Keeps fd only when it is a regular file (its status in *st), with the
   O_NONBLOCK of the open cleared; else closes it: -1 with errno EINVAL. */
static int keepRegular(int fd, struct stat* st)
{
  int fl = -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || (fl = fcntl(fd, F_GETFL)) < 0 ||
      fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

/* The stream of an open descriptor; the descriptor is closed when no stream
   can be made. */
static FILE* streamOf(int fd, const char* fmode)
{
  if (fd < 0)
    return nullptr;
  FILE* f = fdopen(fd, fmode);
  if (!f) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

int pkOpenRegular(const char* path, int flags)
{
  /* O_NONBLOCK keeps a FIFO without a reader from hanging the open; it is
     cleared once the file is known to be regular. A file that is created is
     made with O_EXCL, so that a file found in place is known as such and
     checked before anything is written to it; O_TRUNC waits for that check. */
  int base = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  bool writes = (flags & O_ACCMODE) != O_RDONLY;
  bool made = false;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 8; ++tries) {
    if (flags & O_CREAT) {
      fd = open(path, base | O_CREAT | O_EXCL, 0600);
      made = fd >= 0;
      if (fd >= 0 || errno != EEXIST || (flags & O_EXCL))
        break;
    }
    /* There already; one removed meanwhile is made in the next turn. */
    fd = open(path, base);
    if (fd >= 0 || errno != ENOENT || !(flags & O_CREAT))
      break;
  }
  struct stat st;
  if (fd < 0 || (fd = keepRegular(fd, &st)) < 0)
    return -1;
  int err = 0;
  if (writes && !made && !pkOwnerTrusted(path, st))
    err = EACCES;
  else if (writes && (flags & O_TRUNC) && ftruncate(fd, 0) != 0)
    err = errno;
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

FILE* pkFopenRegular(const char* path, int flags, const char* fmode)
{
  return streamOf(pkOpenRegular(path, flags), fmode);
}

int pkOpenReadRegular(const char* path, int flags)
{
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  /* O_NONBLOCK keeps a FIFO without a writer, or a device, from holding the
     open or the first read. */
  int fd = open(path, O_RDONLY | flags | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  return fd < 0 ? -1 : keepRegular(fd, &st);
}

FILE* pkFopenReadRegular(const char* path, int flags)
{
  return streamOf(pkOpenReadRegular(path, flags), "r");
}

int pkWriteAll(int fd, const void* data, size_t len)
{
  const char* at = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = write(fd, at, len);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = EIO;
      return -1;
    }
    at += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

int pkCopyFile(const char* from, const char* to)
{
  if (!from || !to)
    return 0;
  FILE* in = pkFopen(from, "r");
  if (!in)
    return 0;
  FILE* out = pkFopenRegular(to, O_WRONLY | O_CREAT | O_TRUNC, "w");
  if (!out) {
    fclose(in);
    return 0;
  }
  /* Byte for byte, in pieces of the line buffer's size: a line longer than
     the buffer and bytes a line reader would stop at arrive unchanged. */
  char buffer[512];
  bool ok = true;
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (fwrite(buffer, 1, n, out) != n) {
      ok = false;
      break;
    }
  }
  if (ferror(in))
    ok = false;
  if (fflush(out) != 0)
    ok = false;
  if (fclose(out) != 0)
    ok = false;
  fclose(in);
  return ok ? 1 : 0;
}

int pkCopyFile(const wchar_t* from, const wchar_t* to)
{
  char narrowFrom[PK_WIDE_PATH_SIZE], narrowTo[PK_WIDE_PATH_SIZE];
  if (pkNarrowText(narrowFrom, sizeof narrowFrom, from) != 0 ||
      pkNarrowText(narrowTo, sizeof narrowTo, to) != 0)
    return 0;
  return pkCopyFile(narrowFrom, narrowTo);
}

int pkLocateFile(const char*, const char*, const char*, char*, int)
{
  return 0;
}

/* ---- Narrow formatted output ---------------------------------------------------- */

int pkVsprintf(uint32_t, char* buffer, const char* format, va_list args)
{
  return vsprintf(buffer, format, args);
}

int pkVsnprintf(uint32_t, char* buffer, size_t size, const char* format, va_list args)
{
  return vsnprintf(buffer, size, format, args);
}

int pkPrintf(uint32_t, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int rc = vprintf(format, args);
  va_end(args);
  return rc;
}

int pkSprintf(uint32_t mask, char* buffer, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int rc = pkVsprintf(mask, buffer, format, args);
  va_end(args);
  return rc;
}

int pkSnprintf(uint32_t mask, char* buffer, size_t size, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int rc = pkVsnprintf(mask, buffer, size, format, args);
  va_end(args);
  return rc;
}

int pkFprintf(uint32_t, FILE* stream, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int rc = vfprintf(stream, format, args);
  va_end(args);
  return rc;
}

/* ---- The wide-argument mask ----------------------------------------------------- */

wchar_t* scanstr(uint32_t mask, const wchar_t* format)
{
  if (!format)
    return nullptr;
  /* Every conversion takes one mask bit, so at most 32 letters are added. */
  size_t length = wcslen(format);
  wchar_t* out = static_cast<wchar_t*>(malloc((length + 32 + 1) * sizeof(wchar_t)));
  if (!out)
    return nullptr;
  static const wchar_t letters[] = L"cdeEfgGinopsuxX%";
  const wchar_t* p = format;
  wchar_t* o = out;
  for (const wchar_t* percent; (percent = wcschr(p, L'%')) != nullptr;) {
    const wchar_t* letter = wcspbrk(percent + 1, letters);
    if (!letter)
      break;
    size_t n = static_cast<size_t>(letter - p);
    wmemcpy(o, p, n);
    o += n;
    if ((mask & 1) && (*letter == L's' || *letter == L'c'))
      *o++ = L'l';
    *o++ = *letter;
    mask >>= 1;
    p = letter + 1;
  }
  size_t rest = wcslen(p);
  wmemcpy(o, p, rest + 1);
  return out;
}

/* ---- Wide formatted output ------------------------------------------------------ */

/* The format with the mask applied, or NULL (errno ENOMEM). */
static wchar_t* pkMaskedFormat(uint32_t mask, const wchar_t* format)
{
  wchar_t* masked = scanstr(mask, format);
  if (!masked)
    errno = format ? ENOMEM : EINVAL;
  return masked;
}

int pkVsnprintf(uint32_t mask, wchar_t* buffer, size_t size, const wchar_t* format, va_list args)
{
  wchar_t* masked = pkMaskedFormat(mask, format);
  if (!masked) {
    if (buffer && size > 0)
      buffer[0] = L'\0';
    return -1;
  }
  int rc = vswprintf(buffer, size, masked, args);
  free(masked);
  return rc;
}

int pkVsprintf(uint32_t mask, wchar_t* buffer, const wchar_t* format, va_list args)
{
  /* No size is known here: the caller's buffer must hold the result. */
  return pkVsnprintf(mask, buffer, INT_MAX / sizeof(wchar_t), format, args);
}

int pkSprintf(uint32_t mask, wchar_t* buffer, const wchar_t* format, ...)
{
  va_list args;
  va_start(args, format);
  int rc = pkVsprintf(mask, buffer, format, args);
  va_end(args);
  return rc;
}

int pkSnprintf(uint32_t mask, wchar_t* buffer, size_t size, const wchar_t* format, ...)
{
  va_list args;
  va_start(args, format);
  int rc = pkVsnprintf(mask, buffer, size, format, args);
  va_end(args);
  return rc;
}

static int pkVfwprintf(uint32_t mask, FILE* stream, const wchar_t* format, va_list args)
{
  wchar_t* masked = pkMaskedFormat(mask, format);
  if (!masked)
    return -1;
  int rc = vfwprintf(stream, masked, args);
  free(masked);
  return rc;
}

int pkPrintf(uint32_t mask, const wchar_t* format, ...)
{
  va_list args;
  va_start(args, format);
  int rc = pkVfwprintf(mask, stdout, format, args);
  va_end(args);
  return rc;
}

int pkFprintf(uint32_t mask, FILE* stream, const wchar_t* format, ...)
{
  va_list args;
  va_start(args, format);
  int rc = pkVfwprintf(mask, stream, format, args);
  va_end(args);
  return rc;
}
