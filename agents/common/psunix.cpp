/* Platform helpers for Unix: default locations, the console, directories,
   disk space and the file test. */
#include "psunix.h"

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

#include "vexo_build_config.h"

extern char** environ;

/* ---- default locations ---- */

/* Writes dir, a "/" when slash is set and dir does not end with one, and
   leaf into buf; 0, or 1702 (buf then "") when it does not fit. */
static int putPath(char* buf, int size, const char* dir, bool slash, const char* leaf) {
  if (buf == nullptr || size <= 0) return PS_RC_NO_ROOM;
  size_t dlen = strlen(dir);
  const char* sep = (slash && (dlen == 0 || dir[dlen - 1] != '/')) ? "/" : "";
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

int psGetAgentDir(char* buf, int size) {
  return putPath(buf, size, VEXO_INSTALL_DIR, false, "");
}

int psGetAgentLog(char* buf, int size) { return psGetAgentDir(buf, size); }

int psGetAgentConfig(char* buf, int size) {
  return putPath(buf, size, VEXO_INSTALL_DIR, true, "vexo.opt");
}

int psGetDEPOAPIDir(char* buf, int size) {
  const char* env = envValue("DPAI_DIR");
  return env ? putPath(buf, size, env, true, "") : putPath(buf, size, VEXO_API_DIR, false, "");
}

int psGetDEPOAPILog(char* buf, int size) {
  const char* env = envValue("DPAI_LOG");
  return env ? putPath(buf, size, env, true, "") : psGetAgentDir(buf, size);
}

int psGetDEPOAPIConfig(char* buf, int size) {
  const char* env = envValue("DPAI_CONFIG");
  return env ? putPath(buf, size, env, false, "") : putPath(buf, size, VEXO_INSTALL_DIR, true, "dpa.opt");
}

/* ---- console ---- */

/* Set by the catcher when an interrupt arrives during a console read. */
static volatile sig_atomic_t intrupt = 0;

static void Catch(int) { intrupt = 1; }

static int stdoutIsFileOrFifo() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return 0;
  return (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) ? 1 : 0;
}

void psClearScrn() {
  fflush(stdout);
  char prog[] = "tput", arg[] = "clear";
  char* argv[] = {prog, arg, nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "tput", nullptr, nullptr, argv, environ) != 0) return;
  int status;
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
  if (c.echoOff && tcsetattr(c.fd, TCSANOW, &c.saved) != 0) rc = -1;
  sigaction(SIGINT, &c.oldAction, nullptr);
  close(c.fd);
  c.fd = -1;
  int caught = intrupt;
  pthread_sigmask(SIG_SETMASK, &c.oldMask, nullptr);
  if (caught) raise(SIGINT);
  return rc;
}

/* Opens the terminal, catches the interrupt and switches echo off; 0, or 419
   with nothing left changed. */
int consoleBegin(Console& c) {
  fflush(stdout);
  c.fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (c.fd < 0) return PS_RC_INTERNAL;
  intrupt = 0;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = Catch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &c.oldMask);
  sigaction(SIGINT, &sa, &c.oldAction);
  if (tcgetattr(c.fd, &c.saved) != 0) {
    consoleEnd(c);
    return PS_RC_INTERNAL;
  }
  struct termios t = c.saved;
  t.c_lflag &= ~(tcflag_t)(ECHO | ECHOE | ECHOK | ECHONL);
  if (tcsetattr(c.fd, TCSANOW, &t) != 0) {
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
  Console c;
  int rc = consoleBegin(c);
  if (rc != 0) return rc;
  char ch;
  while (consoleGetc(c, &ch) == 1 && ch != '\n') {
  }
  consoleEnd(c);
  return 0;
}

char psWaitForSpecifedKeys(const char* keys) {
  if (keys == nullptr || keys[0] == '\0') return 0;
  Console c;
  if (consoleBegin(c) != 0) return 0;
  char ch, found = 0;
  while (consoleGetc(c, &ch) == 1) {
    if (ch != '\0' && strchr(keys, ch) != nullptr) {
      found = ch;
      break;
    }
  }
  consoleEnd(c);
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
    if (len < size - 1) buf[len++] = ch;
  }
  buf[len] = '\0';
  explicit_bzero(&ch, sizeof ch);
  if (intrupt) {
    explicit_bzero(buf, size);
    len = 0;
  }
  if (consoleEnd(c) != 0) {
    explicit_bzero(buf, size);
    return -1;
  }
  return (int)len;
}

/* ---- files ---- */

/* Makes sure dir exists as a directory, creating it when missing. */
static int ensureDirectory(const char* dir) {
  struct stat st;
  if (stat(dir, &st) == 0) return S_ISDIR(st.st_mode) ? 0 : PS_RC_MKDIR;
  if (errno != ENOENT) return PS_RC_INTERNAL;
  if (mkdir(dir, 0775) == 0) return 0;
  /* Another process may have made it since the look-up. */
  if (errno == EEXIST && stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return PS_RC_MKDIR;
}

int psCreateDirectory(const char* path) {
  if (path == nullptr || path[0] != '/') return PS_RC_NOT_FULL_PATH;
  size_t dirLen = (size_t)(strrchr(path, '/') - path);
  if (dirLen > DS_PATH_MAX) return PS_RC_PATH_TOO_LONG;
  char dir[DS_PATH_MAX + 1];
  memcpy(dir, path, dirLen);
  dir[dirLen] = '\0';
  for (size_t i = 1; i <= dirLen; i++) {
    if (path[i] != '/') continue;
    dir[i] = '\0';
    int rc = ensureDirectory(dir);
    dir[i] = path[i];
    if (rc != 0) return rc;
  }
  return 0;
}

int psGetDiskSpaceInfo(const char* path, unsigned long& freeBytes, unsigned long& totalBytes) {
  freeBytes = 0;
  totalBytes = 0;
  const char* last = path ? strrchr(path, '/') : nullptr;
  if (last == nullptr) return PS_RC_INTERNAL;
  size_t len = (size_t)(last - path) + 1;
  char dir[PATH_MAX];
  if (len >= sizeof dir) return PS_RC_STATVFS;
  memcpy(dir, path, len);
  dir[len] = '\0';
  struct statvfs vfs;
  if (statvfs(dir, &vfs) != 0) return PS_RC_STATVFS;
  freeBytes = (unsigned long)vfs.f_bavail * (unsigned long)vfs.f_frsize;
  totalBytes = (unsigned long)vfs.f_blocks * (unsigned long)vfs.f_frsize;
  return 0;
}

int psGetFreeDiskBytes(const char* path, unsigned long& freeBytes) {
  unsigned long total;
  return psGetDiskSpaceInfo(path, freeBytes, total);
}

int psGetDiskSize(const char* path, unsigned long& totalBytes) {
  unsigned long freeBytes;
  return psGetDiskSpaceInfo(path, freeBytes, totalBytes);
}

int psIsAFile(const char* path, int& isFile) {
  isFile = 0;
  struct stat st;
  if (path != nullptr && stat(path, &st) == 0) {
    isFile = S_ISREG(st.st_mode) ? 1 : 0;
    return 0;
  }
  if (path != nullptr && errno == ENOENT) return 0;
  return PS_RC_INTERNAL;
}
