/* The platform file layer: descriptor reads and writes, removal, directories,
   temporary names, record locks, symbolic links, the current-directory path
   of a bare file name, the error-number translation table and its lookups, and
   the placeholders of operations this platform does not offer. */
#include "cu/vxfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "ut/trace.h"
#include "ut/trclass.h"
#include "string/vxstring.h"

/* ---- Error numbers ----------------------------------------------------------------- */

/* The listed error numbers and their codes; every other number gives 131. The
   table is built by symbolic name so that it holds whatever numbers this
   platform gives them. */
#define VX_ERRNO_CODES(X) \
  X(EPERM, 106) X(EACCES, 106) X(ENOTDIR, 106) X(EISDIR, 106) X(EDEADLK, 106) X(ETIMEDOUT, 106) \
  X(ENOENT, 104) X(ENODEV, 104) \
  X(EIO, 164) X(ENFILE, 164) X(EMFILE, 164) X(ENOTEMPTY, 164) X(EHOSTDOWN, 164) X(EHOSTUNREACH, 164) \
  X(E2BIG, 102) X(ENOMEM, 102) \
  X(EAGAIN, 112) \
  X(EEXIST, 108) \
  X(ETXTBSY, 116) \
  X(EFBIG, 166) \
  X(ENOSPC, 111) \
  X(EROFS, 158) \
  X(EDQUOT, 431) \
  X(EREMOTE, 163) \
  X(ENAMETOOLONG, 119) \
  X(ENOSYS, 198) \
  X(ELOOP, 118) \
  X(ESTALE, 171)

// Each listed number is checked at build time, because psMakeErrnoTable uses it as an index. 0 is
// refused as well, since that entry is kept for success.
#define VX_ERRNO_FITS(err, code) static_assert(err > 0 && err < PS_ERRNO_TABLE_SIZE, #err " outside the table");
VX_ERRNO_CODES(VX_ERRNO_FITS)
#if defined(EDEADLOCK) && EDEADLOCK != EDEADLK
VX_ERRNO_FITS(EDEADLOCK, 106)
#endif
#undef VX_ERRNO_FITS

static constexpr std::array<uint32_t, PS_ERRNO_TABLE_SIZE> psMakeErrnoTable()
{
  std::array<uint32_t, PS_ERRNO_TABLE_SIZE> table{};
  // The order matters: the default goes in first, then success at 0, then the listed numbers on
  // top. Filling later would wipe the specific codes.
  for (auto& code : table)
    code = PS_RC_UNEXPECTED;
  table[0] = PS_RC_OK;
// Plain assignments let two names share one number on some platform, where the later entry wins;
// duplicate case labels in a switch would not compile.
#define VX_ERRNO_SET(err, code) table[err] = code;
  VX_ERRNO_CODES(VX_ERRNO_SET)
  /* The same number as EDEADLK on some platforms, its own on others. */
#if defined(EDEADLOCK) && EDEADLOCK != EDEADLK
  VX_ERRNO_SET(EDEADLOCK, 106)
#endif
#undef VX_ERRNO_SET
  return table;
}

// Computed at compile time, so lookups made while other static objects are being constructed
// already see the full table.
static constexpr std::array<uint32_t, PS_ERRNO_TABLE_SIZE> psErrnoTable = psMakeErrnoTable();

/* Codes of the descriptor operations only. */
constexpr int PS_RC_SEEK_ON_PIPE   = 815;  /* ESPIPE */
constexpr int PS_RC_PEER_GONE      = 816;  /* ECONNABORTED, ESRCH */
constexpr int PS_RC_UNKNOWN_114    = 114;  /* the other code TransErrno remaps */

// Translates in two stages: the exact names "read" and "write" first get codes of their own, and
// what is left goes through the table. EBADF from "read" gives PS_RC_NOT_FOUND, while EBADF from
// "getcwd" is not listed and gives 131.
int psTransErrno(int err, const char* operation)
{
  // A null operation becomes an empty text, which both strcmp and the %s of the trace lines need.
  const char* op = operation ? operation : "";
  if (strcmp(op, "write") == 0 || strcmp(op, "read") == 0) {
    int rc = 0;
    if (err == ESPIPE)
      rc = PS_RC_SEEK_ON_PIPE;
    else if (err == ECONNABORTED || err == ESRCH)
      rc = PS_RC_PEER_GONE;
    if (rc != 0) {
      if (TR_FILEOPS || TR_ERROR)
        trPrintf(__FILE__, __LINE__, "TransErrno: Received error from %s, errno = %d, rc = %d\n", op, err, rc);
      return rc;
    }
    if (err == EBADF || err == ENOENT)
      return PS_RC_NOT_FOUND;
  }
  // Both ends are tested before err is used as an index. PS_ERRNO_TABLE_SIZE itself is the first
  // number too large.
  if (err < 0 || err >= PS_ERRNO_TABLE_SIZE) {
    if (TR_FILEOPS)
      trPrintf(__FILE__, __LINE__, "TransErrno: Larger than errno in %s, errno = %d\n", op, err);
    return PS_RC_UNEXPECTED;
  }
  int rc = static_cast<int>(psErrnoTable[static_cast<size_t>(err)]);
  if (rc == PS_RC_UNEXPECTED && TR_FILEOPS)
    trPrintf(__FILE__, __LINE__, "TransErrno: Unexpected error from %s, errno = %d\n", op, err);
  if (TR_FILEOPS || TR_ERROR)
    trPrintf(__FILE__, __LINE__, "TransErrno: Received error from %s, errno = %d, rc = %d\n", op, err, rc);
  return rc;
}

// Adds a test switch on top of psTransErrno. While it is set, the codes 131 and 114 are turned
// into PS_RC_ACCESS whichever stage produced them; other codes, success included, pass unchanged.
int TransErrno(int err, const char* operation)
{
  int rc = psTransErrno(err, operation);
  if (TEST_CONTINUEWITHUNKNOWNRC.set && (rc == PS_RC_UNEXPECTED || rc == PS_RC_UNKNOWN_114)) {
    if (TR_GENERAL) {
      // The value of the switch selects the wording of the trace line and nothing else; the
      // remapping below happens for other error numbers too.
      if (err == TEST_CONTINUEWITHUNKNOWNRC.value)
        trPrintf(__FILE__, __LINE__, "TransErrno(): Remapped specific error code = %d from RC %d to RC %d\n",
                 err, rc, PS_RC_ACCESS);
      else
        trPrintf(__FILE__, __LINE__, "TransErrno(): Remapped RC %d to RC %d (unknown error code = %d)\n",
                 rc, PS_RC_ACCESS, err);
    }
    rc = PS_RC_ACCESS;
  }
  return rc;
}

/* ---- Helpers ---------------------------------------------------------------------- */

/* 0 when a path may be handed to the platform, else -1 with errno set: NULL is
   EINVAL, a path of PS_PATH_SIZE bytes or more ENAMETOOLONG. */
static int psCheckPath(const char* path)
{
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  // strnlen stops at the limit, so an overlong text is not scanned to its end. The longest
  // accepted path has PS_PATH_SIZE - 1 characters plus its terminator.
  if (strnlen(path, PS_PATH_SIZE) >= PS_PATH_SIZE) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return 0;
}

/* The platform's text for an error number, for trace lines. */
static const char* psErrText(int err, char* buffer, size_t size)
{
  // This is the GNU form of strerror_r, which may return a text of its own and leave buffer
  // unused. Callers must print the returned pointer, not the buffer.
  return strerror_r(err, buffer, size);
}

/* ---- Descriptors ------------------------------------------------------------------- */

int psFileOpen(const char* path, int flags1, int, int flags2, int, mode_t mode)
{
  int oflag = flags1 | flags2;
  // A path refused by psCheckPath looks like a failed open: -1 with errno set. The mode matters
  // when the flags ask for a file to be created.
  int fd = psCheckPath(path) == 0 ? open(path, oflag, mode) : -1;
  if (TR_FILEOPS) {
    // errno is saved before tracing and put back afterwards, because writing the trace line may
    // change it and callers read it after a -1.
    int err = errno;
    const char* name = path ? path : "";
    if (fd >= 0) {
      trPrintf(__FILE__, __LINE__, "psFileOpen(): obtained hande %d for file '%s' with oflag=%d mode=%d\n",
               fd, name, oflag, static_cast<int>(mode));
    } else {
      char text[128];
      trPrintf(__FILE__, __LINE__, "psFileOpen(): failed to open file '%s' with oflag=%d mode=%d; errno=%d (%s)\n",
               name, oflag, static_cast<int>(mode), err, psErrText(err, text, sizeof text));
    }
    errno = err;
  }
  return fd;
}

// Returns the byte count, or 0 both at end of file and on failure; *rc tells the two apart, being
// 0 at end of file. A caller passing a null rc gives up that distinction.
ssize_t psFileRead(int fd, void* buffer, size_t length, int* rc)
{
  int local;
  if (!rc)
    rc = &local;
  *rc = 0;
  // One read call, which may deliver fewer than length bytes; a caller that needs them all has to
  // loop.
  ssize_t n = read(fd, buffer, length);
  if (n < 0) {
    int err = errno;
    *rc = TransErrno(err, "read");
    if (TR_FILEOPS) {
      char text[128];
      trPrintf(__FILE__, __LINE__, "psFileRead(): read %d btes of data on handle %d; errno=%d (%s)\n",
               static_cast<int>(n), fd, err, psErrText(err, text, sizeof text));
    }
    // Restored last, since TransErrno and the trace calls above may have overwritten errno.
    errno = err;
    return 0;
  }
  if (TR_FILEOPS)
    trPrintf(__FILE__, __LINE__, "psFileRead(): read %d bytes of data on handle %d\n", static_cast<int>(n), fd);
  return n;
}

// Returns the bytes written, or 0 with *rc set on failure. The count may be smaller than length,
// and the caller then has to write the rest. A length of 0 cannot succeed here: a write returning
// 0 is treated as EIO and yields 164.
ssize_t psFileWrite(int fd, const void* buffer, size_t length, int* rc)
{
  int local;
  if (!rc)
    rc = &local;
  *rc = 0;
  ssize_t n = write(fd, buffer, length);
  if (n < 1) {
    /* Nothing written without an error number still is a failure: report it
       as an I/O error so that the code never reads as success. */
    int err = n < 0 ? errno : EIO;
    *rc = TransErrno(err, "write");
    if (TR_FILEOPS) {
      char text[128];
      trPrintf(__FILE__, __LINE__, "psFileWrite(): wrote %d btes of data on handle %d; errno=%d (%s)\n",
               static_cast<int>(n), fd, err, psErrText(err, text, sizeof text));
    }
    errno = err;
    return 0;
  }
  if (TR_FILEOPS)
    trPrintf(__FILE__, __LINE__, "psFileWrite(): wrote %d bytes of data on handle %d\n", static_cast<int>(n), fd);
  return n;
}

int psFileClose(int fd)
{
  // Traced before the close, so that the errno left by a failing close reaches the caller. The
  // result is the plain 0 or -1 of close, not a translated code.
  if (TR_FILEOPS)
    trPrintf(__FILE__, __LINE__, "psFileClose(): closing file handle %d\n", fd);
  return close(fd);
}

/* ---- Names in the file system -------------------------------------------------------- */

int psFileRemove(const char* path, int)
{
  // Whichever half fails leaves its reason in errno, so one failure path serves both. An overlong
  // path ends as 119; a null one sets EINVAL, which is not listed and ends as 131 unless the test
  // switch remaps it.
  if (psCheckPath(path) == 0 && unlink(path) == 0)
    return PS_RC_OK;
  int err = errno;
  if (TR_FILEOPS)
    trPrintf(__FILE__, __LINE__, "psFileRemove(): Failed to delete file <%s>, error=<%d>\n", path ? path : "", err);
  return TransErrno(err, "unlink");
}

int psFileCreateDir(const char* path, int)
{
  if (TR_ENTER)
    trPrintf(__FILE__, __LINE__, "psFileCreateDir(%s): Entry.\n", path ? path : "");
  // The process umask narrows 0777. Parents are not created: a missing one gives 104, and a name
  // that already exists gives 108.
  if (psCheckPath(path) == 0 && mkdir(path, 0777) == 0)
    return PS_RC_OK;
  return TransErrno(errno, "psFileCreateDir:mkdir");
}

// Answers 1 for anything stat can reach, directories included. stat follows links, so a dangling
// link counts as absent, as does a path that may not be searched.
int psFileExists(const char* path)
{
  if (!path || !*path || psCheckPath(path) != 0)
    return 0;
  struct stat st;
  return stat(path, &st) == 0 ? 1 : 0;
}

/* A new temporary file under the platform's temporary directory, named so
   that it fits wherever a tmpnam() name did. */
static const char psTempTemplate[] = P_tmpdir "/vxtmpXXXXXX";
static_assert(sizeof psTempTemplate <= L_tmpnam, "temporary names must fit an L_tmpnam buffer");

// Creates the file and leaves it in place, closed and empty, so that the name stays taken; the
// caller removes it. The buffer needs room for the whole template with its terminator, for which
// L_tmpnam bytes suffice.
int psFileTempName(char* buffer)
{
  if (!buffer)
    return -1;
  char name[sizeof psTempTemplate];
  // mkostemp overwrites the X characters in place, so it needs a writable copy of the constant
  // template.
  memcpy(name, psTempTemplate, sizeof name);
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) {
    buffer[0] = '\0';
    return -1;
  }
  close(fd);
  memcpy(buffer, name, sizeof name);
  return 0;
}

int psFileTempNameEx(char* buffer, int)
{
  return psFileTempName(buffer);
}

// The other arguments are not read, so the file is created under P_tmpdir whatever the caller
// passes.
int psGetAccessibleTempName(const char*, const char*, int, char* buffer)
{
  return psFileTempName(buffer);
}

/* ---- Record locks ---------------------------------------------------------------------- */

static struct flock psLockDesc(short type, off_t start, short whence, off_t length)
{
  struct flock lock;
  // Clears l_pid as well, which the caller does not supply and which Linux requires to be 0 for
  // open-file-description locks.
  memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_start = start;
  lock.l_whence = whence;
  lock.l_len = length;
  return lock;
}

// The caller's command decides whether to wait for a conflicting lock (F_SETLKW) or fail at once
// (F_SETLK). A length of 0 reaches to the end of the file, however far it grows. Traditional
// record locks vanish when the process closes any descriptor of that file, through psFileClose
// too.
int psFileLock(int fd, int command, short type, off_t start, short whence, off_t length)
{
  struct flock lock = psLockDesc(type, start, whence, length);
  return fcntl(fd, command, &lock);
}

// Returns 0 when the lock could be placed, the holder's process id when another lock is in the
// way, and -1 when the query fails. Traditional locks held by the calling process do not conflict
// with its own request, so they read as 0.
pid_t psFileLockTest(int fd, short type, off_t start, short whence, off_t length)
{
  struct flock lock = psLockDesc(type, start, whence, length);
  if (fcntl(fd, F_GETLK, &lock) != 0)
    return -1;
  return lock.l_type == F_UNLCK ? 0 : lock.l_pid;
}

/* Whole-file locks for files several processes append to. lockf would lock
   from the current offset on, and after a write the offset has moved: the
   unlock then frees only the range past the new end and the process keeps
   the rest of the file locked until it closes it. */
bool psFileLockWhole(int fd, short type)
{
  int rc;
  while ((rc = psFileLock(fd, F_SETLKW, type, 0, SEEK_SET, 0)) != 0 && errno == EINTR) {
  }
  return rc == 0;
}

void psFileUnlockWhole(int fd)
{
  int err = errno;
  psFileLock(fd, F_SETLK, F_UNLCK, 0, SEEK_SET, 0);
  errno = err;
}

/* ---- Current directory ----------------------------------------------------------------- */

/* The current directory into dir (PS_PATH_SIZE bytes): $PWD when it is
   absolute, fits and is the very directory "." is, else getcwd(). 0 or a
   translated error; a directory too long for the buffer gives 119. */
static int psCurrentDir(char* dir)
{
  const char* pwd = getenv("PWD");
  if (pwd && pwd[0] == '/' && strnlen(pwd, PS_PATH_SIZE) < PS_PATH_SIZE) {
    struct stat named, here;
    // PWD is inherited text and goes stale after a chdir, hence the comparison of device and
    // inode. When it matches, it is preferred because it keeps the symbolic links the user went
    // through, which getcwd resolves.
    if (stat(pwd, &named) == 0 && stat(".", &here) == 0 &&
        named.st_dev == here.st_dev && named.st_ino == here.st_ino) {
      strcpy(dir, pwd);
      return PS_RC_OK;
    }
  }
  if (getcwd(dir, PS_PATH_SIZE))
    return PS_RC_OK;
  // ERANGE has no table entry and would come out as 131, so it is renamed before translation.
  int err = errno == ERANGE ? ENAMETOOLONG : errno;
  return TransErrno(err, "getcwd");
}

int psBuildCurrentPath(char* buffer, size_t size, const char* name)
{
  if (!buffer || !name)
    return -1;
  // Success with the buffer left untouched: a name containing a slash is already a path, and the
  // caller has to go on using name itself.
  if (strchr(name, '/'))
    return PS_RC_OK;
  char dir[PS_PATH_SIZE];
  int rc = psCurrentDir(dir);
  if (rc != PS_RC_OK)
    return rc;
  while (IsSpace(*name))
    name++;
  size_t dirLength = strlen(dir);
  // The root directory already ends in a slash: "/" and "a" give "/a", not "//a".
  const char* separator = dirLength > 0 && dir[dirLength - 1] == '/' ? "" : "/";
  size_t total = dirLength + strlen(separator) + strlen(name);
  // total leaves out the terminator, hence >=. "/tmp" and "a.txt" make 4 + 1 + 5 = 10, which needs
  // a size of 11. The buffer has not been written yet, so it is unchanged on this failure.
  if (total >= size)
    return PS_RC_NAME_TOO_LONG;
  memcpy(buffer, dir, dirLength);
  memcpy(buffer + dirLength, separator, strlen(separator));
  memcpy(buffer + dirLength + strlen(separator), name, strlen(name) + 1);
  return PS_RC_OK;
}

int psBuildCurrentPath(char* buffer, const char* name)
{
  // Without a size argument, the buffer must hold PS_PATH_SIZE bytes.
  return psBuildCurrentPath(buffer, PS_PATH_SIZE, name);
}

/* ---- Symbolic links ---------------------------------------------------------------------- */

int psIsFileSymLink(const char* path, char* target)
{
  char link[PS_PATH_SIZE];
  ssize_t n = psCheckPath(path) == 0 ? readlink(path, link, sizeof link) : -1;
  if (n < 0) {
    int err = errno;
    // readlink reports EINVAL for something that exists but is not a link, so this is the normal
    // "no" answer. A null path lands here too, since psCheckPath sets the same number.
    if (err == EINVAL || err == ENOENT || err == EACCES)
      return PS_RC_NOT_FOUND;
    if (TR_GENERAL || TR_FILEOPS)
      trPrintf(__FILE__, __LINE__, "psIsFileSymLink: Error reading symbolic link%s, errno = %d\n",
               path ? path : "", err);
    return TransErrno(err, "readlink");
  }
  if (target) {
    /* readlink fills the buffer without a terminator: a full buffer means the
       target may be longer than it. */
    if (static_cast<size_t>(n) >= sizeof link)
      return PS_RC_NAME_TOO_LONG;
    // n is at most PS_PATH_SIZE - 1 here, so a target of PS_PATH_SIZE bytes has room for the
    // terminator.
    memcpy(target, link, static_cast<size_t>(n));
    target[n] = '\0';
  }
  return PS_RC_OK;
}

psLinkState_t psPathLinkState(const char* path, char* target, int* err)
{
  int rc = psIsFileSymLink(path, target);
  if (rc == PS_RC_OK)
    return PS_LINK_READ;
  if (rc == PS_RC_NOT_FOUND)
    return PS_LINK_NONE;
  /* The link test could not read the path (its target too long, the path
     too long for the platform layer, a part of it no directory): lstat
     tells what is there. */
  struct stat st;
  if (path && lstat(path, &st) == 0)
    return S_ISLNK(st.st_mode) ? PS_LINK_UNREAD : PS_LINK_NONE;
  int e = path ? errno : EINVAL;
  if (e == ENOENT)
    return PS_LINK_NONE;
  if (err)
    *err = e;
  return PS_LINK_UNKNOWN;
}

int psDeleteSymLink(const char* path)
{
  // unlink removes the link itself and not what it points to. It would remove a regular file just
  // as well, so the caller must know that path is a link.
  if (psCheckPath(path) == 0 && unlink(path) == 0)
    return PS_RC_OK;
  int err = errno;
  // An absent link is not traced here, yet it is still returned as 104 for the caller to judge.
  if (err != ENOENT && (TR_GENERAL || TR_FILEOPS))
    trPrintf(__FILE__, __LINE__, "psDeleteSymLink: Error deleting symbolic link %s, errno = %d\n",
             path ? path : "", err);
  return TransErrno(err, "unlink");
}

// Tests equality and gives no ordering: 0 for equal, 2 for different. Two null pointers are equal,
// while null and an empty text differ.
int sourceCmp(const char* a, const char* b)
{
  if (a == b)
    return 0;
  if (!a || !b)
    return 2;
  return strcmp(a, b) == 0 ? 0 : 2;
}

/* ---- Placeholders ------------------------------------------------------------------------ */

int psFileCaseDirectory(const char*) { return PS_RC_NOT_SUPPORTED; }
int psFileRemoveDir(const char*) { return PS_RC_NOT_SUPPORTED; }
int psFileRemoveDirEx(const char*, int) { return PS_RC_NOT_SUPPORTED; }
int psFileRenameEx(const char*, const char*, int) { return PS_RC_NOT_SUPPORTED; }
int psFileEnumEntries(const char*, void*, void*) { return PS_RC_NOT_SUPPORTED; }
int psFileRename(const char*, const char*) { return PS_RC_NOT_SUPPORTED; }
int psFileGetFileSize(int, uint64_t*) { return PS_RC_NOT_SUPPORTED; }
int psFileGetTime(const char*, time_t*) { return PS_RC_NOT_SUPPORTED; }
int psFileSetTime(const char*, time_t) { return PS_RC_NOT_SUPPORTED; }
int psFileSeek(int, long, int) { return PS_RC_NOT_SUPPORTED; }
int psFileSeek64(int, int64_t, int) { return PS_RC_NOT_SUPPORTED; }
// From here on the result type decides how refusal shows: -1 for a map handle, null for a mapped
// address.
int psCreateFileMap(int, size_t) { return -1; }
void* psFileMap(int, size_t, size_t) { return nullptr; }
void* psFileMapEx(int, size_t, size_t, int) { return nullptr; }
void* psFileMapView(int, size_t, size_t) { return nullptr; }
void psFileUnmap(void*, size_t) {}
// 0 means there is no granularity to report, so it must not be used as a divisor or for rounding.
int psGetAllocationGranularity() { return 0; }
int psIsHardLink(const char*) { return 0; }
