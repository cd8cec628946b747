/* Platform helpers for Unix: byte order, default locations, the console,
   directories, disk space, the file test and thread attributes. */
#include "common/psunix.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "common/agtmem.h"
#include "common/agttrace.h"
#include "common/pssettings.h"
#include "cu/vxnumdate.h"
#include "string/vxstring.h"
#include "thrd/vxthread.h"

// Reports failures as return codes and trace lines, leaving any message to the caller. The
// location functions choose between an environment value and a compiled-in directory, and putPath
// refuses a path that does not fit instead of cutting it. The three console readers share one
// cycle: consoleBegin takes over the terminal and SIGINT, consoleGetc delivers bytes, and
// consoleEnd must follow each successful begin to put both back. They also share the process-wide
// flag intrupt, so two reads must not overlap. The disk functions work on the directory part of a
// file path, so the file itself need not exist.
extern char** environ;

static const char* const FILENAME = __FILE__;

/* ---- byte order: most significant byte first ---- */

void psSetTwo(unsigned char* p, unsigned short v) { SetTwo(p, v); }
unsigned short psGetTwo(unsigned char* p) { return GetTwo(p); }
void psSetFour(unsigned char* p, unsigned v) { SetFour(p, v); }
unsigned psGetFour(unsigned char* p) { return GetFour(p); }

/* ---- default locations ---- */

/* Writes dir, a "/" when slash is set and dir does not end with one, and
   leaf into buf; 0, or 1702 (buf then "") when it does not fit. */
static int putPath(char* buf, int size, const char* dir, bool slash, const char* leaf) {
  // Checked first because the failure path below writes buf[0], which needs at least one byte.
  if (buf == nullptr || size <= 0) return PS_RC_NO_ROOM;
  size_t dlen = strlen(dir);
  const char* sep = (slash && (dlen == 0 || dir[dlen - 1] != '/')) ? "/" : "";
  // snprintf returns the length the whole text needs, without the terminator, so n equal to size
  // already means a cut. For "/x" and "vexo.opt" it returns 11: a buffer of 11 is refused, one of
  // 12 is enough.
  int n = snprintf(buf, (size_t)size, "%s%s%s", dir, sep, leaf);
  if (n < 0 || n >= size) {
    buf[0] = '\0';
    return PS_RC_NO_ROOM;
  }
  return 0;
}

/* An environment value that is set and not empty, else NULL. */
static const char* envValue(const char* name) {
  const char* v = getenv(name);
  return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

/* Traces a location function's result under GENERAL and hands it back. */
static int locationResult(const char* fn, int rc) {
  VEXTRACE(TR_GENERAL, "%s rc = %d\n", fn, rc);
  return rc;
}

// Takes the compiled-in directory as it stands, adding no "/". psGetAgentLog and the fallback of
// psGetDEPOAPILog build on this text.
int psGetAgentDir(char* buf, int size) {
  return locationResult("psGetAgentDir()", putPath(buf, size, psInstallDir, false, ""));
}

int psGetAgentLog(char* buf, int size) {
  // The result is the same directory text as psGetAgentDir, not a file name. Two trace lines
  // appear, one for each function.
  return locationResult("psGetAgentLog()", psGetAgentDir(buf, size));
}

int psGetAgentConfig(char* buf, int size) {
  return locationResult("psGetAgentConfig()", putPath(buf, size, psInstallDir, true, "vexo.opt"));
}

int psGetDEPOAPIDir(char* buf, int size) {
  const char* env = envValue("DPAI_DIR");
  // A value from the environment gets a closing "/" if it lacks one, so "/x" becomes "/x/". The
  // compiled-in directory is copied unchanged.
  int rc = env ? putPath(buf, size, env, true, "") : putPath(buf, size, psApiDir, false, "");
  return locationResult("psGetDEPOAPIDir()", rc);
}

int psGetDEPOAPILog(char* buf, int size) {
  const char* env = envValue("DPAI_LOG");
  int rc = env ? putPath(buf, size, env, true, "") : psGetAgentDir(buf, size);
  return locationResult("psGetDEPOAPILog()", rc);
}

int psGetDEPOAPIConfig(char* buf, int size) {
  const char* env = envValue("DPAI_CONFIG");
  // DPAI_CONFIG names the option file itself, so nothing is appended to it. Only the default is
  // put together from a directory and a leaf.
  int rc = env ? putPath(buf, size, env, false, "") : putPath(buf, size, psInstallDir, true, "dpa.opt");
  return locationResult("psGetDEPOApiConfig()", rc);
}

/* ---- console ---- */

/* Set by the catcher when an interrupt arrives during a console read. */
static volatile sig_atomic_t intrupt = 0;

// Runs as a signal handler, so it only sets a flag. consoleGetc tests the flag, and consoleEnd
// passes the interrupt on outside the handler.
static void Catch(int) { intrupt = 1; }

static int stdoutIsFileOrFifo() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return 0;
  return (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) ? 1 : 0;
}

void psClearScrn() {
  // Text still buffered here has to reach the terminal before the child clears it, or it would
  // appear on the cleared screen.
  fflush(stdout);
  char prog[] = "tput", arg[] = "clear";
  char* argv[] = {prog, arg, nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "tput", nullptr, nullptr, argv, environ) != 0) return;
  int status;
  // A signal can end waitpid early. Waiting again makes sure the child is collected and the screen
  // is cleared before the caller writes on.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void psGetScreenSize(unsigned* rows, unsigned* cols) {
  if (rows == nullptr || cols == nullptr) return;
  if (stdoutIsFileOrFifo()) {
    *rows = 23;
    *cols = 1024;
    return;
  }
  *rows = 23;
  *cols = 79;
  // The defaults set above stay when the ioctl fails or the terminal reports a size of 0.
  // Otherwise one row and one column are kept back: 25 by 80 gives 24 and 79.
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = ws.ws_row - 1u;
    *cols = ws.ws_col - 1u;
  }
}

int psIsStdoutRedirected() { return stdoutIsFileOrFifo(); }

namespace {

/* One console read: the terminal open without echo and the interrupt caught.
   The interrupt is blocked except while waiting for input, so one that
   arrives between the flag test and the wait is not lost. */
struct Console {
  int fd = -1;
  // Tells consoleEnd that saved holds valid settings to put back. It stays false on the failure
  // paths of consoleBegin.
  bool echoOff = false;
  struct termios saved;
  struct sigaction oldAction;
  sigset_t oldMask;
};

/* Restores what begin changed, closes the terminal and passes a caught
   interrupt on to the previous action; 0, or -1 when the terminal settings
   could not be restored (everything else is restored all the same). */
int consoleEnd(Console& c) {
  int rc = 0;
  if (c.echoOff && tcsetattr(c.fd, TCSANOW, &c.saved) != 0) {
    VEXTRACE(TR_FILEOPS, "Unable to restore the original state of the console.\n");
    rc = -1;
  }
  // The previous action goes back while SIGINT is still blocked. An interrupt that is pending at
  // this moment is then delivered to that action when the mask is restored, not to Catch.
  sigaction(SIGINT, &c.oldAction, nullptr);
  close(c.fd);
  c.fd = -1;
  // Copied while SIGINT is still blocked. The signal is raised only after the terminal, the action
  // and the mask are restored, because the previous action may end the process.
  int caught = intrupt;
  pthread_sigmask(SIG_SETMASK, &c.oldMask, nullptr);
  if (caught) {
    VEXTRACE(TR_FILEOPS, "'BREAK' interrupt intercepted, re-raising 'BREAK' interrupt.\n");
    raise(SIGINT);
  }
  return rc;
}

/* Opens the terminal, catches the interrupt and switches echo off; 0, or 419
   with nothing left changed. */
int consoleBegin(Console& c) {
  fflush(stdout);
  c.fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  // Nothing has been saved yet, so this path returns without consoleEnd, which would restore an
  // action and a mask that were never filled in.
  if (c.fd < 0) {
    VEXTRACE(TR_FILEOPS, "Unable to open the console for input.\n");
    return PS_RC_INTERNAL;
  }
  intrupt = 0;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = Catch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  // Blocking comes before the handler is installed, so Catch can run only inside the ppoll of
  // consoleGetc, which lifts the block.
  pthread_sigmask(SIG_BLOCK, &block, &c.oldMask);
  sigaction(SIGINT, &sa, &c.oldAction);
  if (tcgetattr(c.fd, &c.saved) != 0) {
    VEXTRACE(TR_FILEOPS, "Unable to obtain the current state of the console.\n");
    consoleEnd(c);
    return PS_RC_INTERNAL;
  }
  struct termios t = c.saved;
  // Only the echo flags are cleared. A terminal in line mode stays in it, so typed bytes arrive
  // after Enter and the usual erase keys still work.
  t.c_lflag &= ~(tcflag_t)(ECHO | ECHOE | ECHOK | ECHONL);
  if (tcsetattr(c.fd, TCSANOW, &t) != 0) {
    VEXTRACE(TR_FILEOPS, "Unable to disable console input echoing.\n");
    consoleEnd(c);
    return PS_RC_INTERNAL;
  }
  c.echoOff = true;
  return 0;
}

/* Next byte typed: 1 with *ch set, 0 at the end of input, -1 after an
   interrupt. */
int consoleGetc(Console& c, char* ch) {
  for (;;) {
    if (intrupt) return -1;
    struct pollfd p = {c.fd, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &c.oldMask) < 0) {
      // Any handled signal ends the wait. Going round again tests intrupt, so SIGINT gives -1 and
      // another signal just resumes waiting. Other errors count as the end of input.
      if (errno == EINTR) continue;
      return 0;
    }
    ssize_t r = read(c.fd, ch, 1);
    if (r == 1) return 1;
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return 0;
  }
}

}  // namespace

int psWaitForEnterKey() {
  static const char fn[] = "psWaitForEnterKey()";
  VEXTRACE(TR_FILEOPS, "Enter %s\n", fn);
  Console c;
  int rc = consoleBegin(c);
  if (rc == 0) {
    char ch;
    // The end of input and an interrupt stop the loop as well as Enter, and the function still
    // returns 0. Only a failed consoleBegin gives another code.
    while (consoleGetc(c, &ch) == 1 && ch != '\n') {
    }
    consoleEnd(c);
  }
  VEXTRACE(TR_FILEOPS, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

char psWaitForSpecifedKeys(const char* keys) {
  static const char fn[] = "psWaitForSpecifedKeys()";
  VEXTRACE(TR_FILEOPS, "Enter %s\n", fn);
  char found = 0;
  Console c;
  /* No key can match an empty list: nothing to wait for. */
  if (keys != nullptr && keys[0] != '\0' && consoleBegin(c) == 0) {
    char ch;
    while (consoleGetc(c, &ch) == 1) {
      // strchr also finds the terminator of keys, so a NUL byte from the terminal has to be
      // excluded or it would count as a match.
      if (ch != '\0' && strchr(keys, ch) != nullptr) {
        found = ch;
        break;
      }
    }
    consoleEnd(c);
  }
  VEXTRACE(TR_FILEOPS, "Exit %s, rc = %d\n", fn, (int)found);
  return found;
}

int readPassword(char* buf, unsigned size, int upper) {
  if (buf == nullptr || size == 0) return -1;
  buf[0] = '\0';
  Console c;
  if (consoleBegin(c) != 0) return -1;
  unsigned len = 0;
  char ch = 0;
  while (consoleGetc(c, &ch) == 1 && ch != '\n') {
    // Bytes beyond size - 1 are read and dropped, so the rest of a long line does not answer the
    // next read. With size 4, "abcdef" leaves "abc".
    if (len < size - 1) buf[len++] = ch;
  }
  buf[len] = '\0';
  explicit_bzero(&ch, sizeof ch);
  // The buffer must be wiped before consoleEnd, which raises the interrupt again and may not
  // return. SIGINT is blocked here, so the flag cannot change between this test and that call.
  if (intrupt) {
    explicit_bzero(buf, size);
    len = 0;
  }
  if (consoleEnd(c) != 0) {
    explicit_bzero(buf, size);
    return -1;
  }
  if (upper == 1 && len > 0) {
    psStrUpper(buf);
    len = (unsigned)strlen(buf);
  }
  return (int)len;
}

/* ---- files ---- */

/* Makes sure dir exists as a directory, creating it when missing. */
static int ensureDirectory(const char* dir) {
  struct stat st;
  if (stat(dir, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return 0;
    VEXTRACE(TR_FILEOPS, "The file: %s already exists but is not a directory.\n", dir);
    return PS_RC_MKDIR;
  }
  if (errno != ENOENT) {
    VEXTRACE(TR_FILEOPS, "Unable to check the directory: %s\n   errno=%d from stat()\n", dir, errno);
    return PS_RC_INTERNAL;
  }
  VEXTRACE(TR_FILEOPS, "Creating directory: %s\n", dir);
  if (mkdir(dir, 0775) == 0) return 0;
  int err = errno;
  /* Another process may have made it since the look-up. */
  if (err == EEXIST && stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  VEXTRACE(TR_FILEOPS, "Could not create the directory: %s\n   errno=%d from mkdir()\n", dir, err);
  return PS_RC_MKDIR;
}

// Creates each missing directory above the last "/" from the top down; what follows that "/" is
// taken as a file name and is not created. "/a/b/f" makes "/a" and then "/a/b", while "/f" makes
// nothing.
static int createDirectories(const char* path) {
  if (path == nullptr || path[0] != '/') {
    VEXTRACE(TR_FILEOPS, "Invalid full path name: %s\n", path ? path : getNullString(path));
    return PS_RC_NOT_FULL_PATH;
  }
  size_t dirLen = (size_t)(strrchr(path, '/') - path);
  if (dirLen > DS_PATH_MAX) {
    VEXTRACE(TR_FILEOPS, "The directory path: %.*s is too long.\n   DS_PATH_MAX=%d\n", (int)dirLen, path,
             (int)DS_PATH_MAX);
    return PS_RC_PATH_TOO_LONG;
  }
  char dir[DS_PATH_MAX + 1];
  memcpy(dir, path, dirLen);
  dir[dirLen] = '\0';
  // Each "/" is replaced by a terminator for one call and then put back, so a single buffer serves
  // all the prefixes. i starts at 1 to skip the root.
  for (size_t i = 1; i <= dirLen; i++) {
    if (path[i] != '/') continue;
    dir[i] = '\0';
    int rc = ensureDirectory(dir);
    dir[i] = path[i];
    if (rc != 0) return rc;
  }
  return 0;
}

int psCreateDirectory(const char* path) {
  static const char fn[] = "psCreateDirectory()";
  const char* shown = path ? path : getNullString(path);
  VEXTRACE(TR_FILEOPS, "Enter %s\n  fileName: %s\n", fn, shown);
  int rc = createDirectories(path);
  VEXTRACE(TR_FILEOPS, "Exit %s, rc = %d\n  fileName: %s\n", fn, rc, shown);
  return rc;
}

int psGetDiskSpaceInfo(const char* path, unsigned long& freeBytes, unsigned long& totalBytes) {
  // Both results are set first, so every failure leaves them at 0.
  freeBytes = 0;
  totalBytes = 0;
  const char* last = path ? strrchr(path, '/') : nullptr;
  if (last == nullptr) {
    VEXTRACE(TR_FILEOPS,
             "Internal error. Unable to locate a directory delimiter in the fully qualified file "
             "name.\n  fileName     : %s\n  DIR_DELIMITER: %c\n",
             path ? path : getNullString(path), '/');
    return PS_RC_INTERNAL;
  }
  // The length includes the "/", so "/f" is examined as "/" and not as an empty name.
  size_t len = (size_t)(last - path) + 1;
  char dir[PATH_MAX];
  if (len >= sizeof dir) {
    VEXTRACE(TR_FILEOPS, "statvfs( %.*s ) failed, errno = %d\n", (int)len, path, ENAMETOOLONG);
    return PS_RC_STATVFS;
  }
  memcpy(dir, path, len);
  dir[len] = '\0';
  VEXTRACE(TR_FILEOPS, "Calling statvfs( %s )\n", dir);
  struct statvfs vfs;
  if (statvfs(dir, &vfs) != 0) {
    VEXTRACE(TR_FILEOPS, "statvfs( %s ) failed, errno = %d\n", dir, errno);
    return PS_RC_STATVFS;
  }
  VEXTRACE(TR_FILEOPS, "statvfs( %s ):\n  f_bavail: %lu\n  f_frsize: %lu\n  f_blocks: %lu\n  f_bfree : %lu\n",
           dir, (unsigned long)vfs.f_bavail, (unsigned long)vfs.f_frsize, (unsigned long)vfs.f_blocks,
           (unsigned long)vfs.f_bfree);
  // f_bavail is the space open to unprivileged users, which can be less than f_bfree. Both block
  // counts are in units of f_frsize.
  freeBytes = (unsigned long)vfs.f_bavail * (unsigned long)vfs.f_frsize;
  totalBytes = (unsigned long)vfs.f_blocks * (unsigned long)vfs.f_frsize;
  return 0;
}

int psGetFreeDiskBytes(const char* path, unsigned long& freeBytes) {
  unsigned long total;
  int rc = psGetDiskSpaceInfo(path, freeBytes, total);
  VEXTRACE(TR_FILEOPS, "psGetFreeDiskBytes(): rc = %d, free bytes = %lu\n", rc, freeBytes);
  return rc;
}

int psGetDiskSize(const char* path, unsigned long& totalBytes) {
  unsigned long freeBytes;
  int rc = psGetDiskSpaceInfo(path, freeBytes, totalBytes);
  VEXTRACE(TR_FILEOPS, "psGetDiskSize(): rc = %d, total bytes = %lu\n", rc, totalBytes);
  return rc;
}

int psIsAFile(const char* path, int& isFile) {
  isFile = 0;
  struct stat st;
  if (path != nullptr && stat(path, &st) == 0) {
    isFile = S_ISREG(st.st_mode) ? 1 : 0;
    return 0;
  }
  // A missing path is a valid answer, "not a file", with code 0. Other stat failures and a null
  // path give 419, so callers must check the code before isFile.
  if (path != nullptr && errno == ENOENT) return 0;
  VEXTRACE(TR_FILEOPS, "Unable to check the path: %s\n   errno=%d from stat()\n",
           path ? path : getNullString(path), path ? errno : EFAULT);
  return PS_RC_INTERNAL;
}

/* ---- threads ---- */

int psThreadSetAttr(ThreadCreate* request) {
  if (request == nullptr || request->attrP == nullptr) {
    VEXTRACE(TR_THREAD, "pthread_attr_init failed with %d\n", EINVAL);
    return EINVAL;
  }
  // The attribute must be initialised before its detach state can be set. Nothing here destroys
  // it, not even when the second call fails.
  int rc = pthread_attr_init(request->attrP);
  if (rc != 0) {
    VEXTRACE(TR_THREAD, "pthread_attr_init failed with %d\n", rc);
    return rc;
  }
  rc = pthread_attr_setdetachstate(request->attrP, PTHREAD_CREATE_JOINABLE);
  if (rc != 0) VEXTRACE(TR_THREAD, "pthread_attr_setdetachedstate failed with %d\n", rc);
  return rc;
}
