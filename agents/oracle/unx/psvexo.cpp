/* The agent's Unix platform layer: fixed directories, environment, host and
   user names, the process id, the locked error-log append and the
   pre-catalog writer, catalog naming and file-descriptor calls. */
#include "oracle/unx/psvexo.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/agttrace.h"
#include "nls/nls.h"
#include "common/pssettings.h"
#include "common/psunix.h"
#include "oracle/common/vexoctx.h"
#include "oracle/common/vexoerr.h"
#include "cu/vxfile.h"

static const char* const FILENAME = __FILE__;

/* ---- fixed directories and files ---- */

/* Copies text into buf (VEXO_PATH_SIZE bytes); 0, or PS_RC_NO_ROOM with buf
   empty when it does not fit. */
static int putFixed(char* buf, const char* text) {
  int n = snprintf(buf, VEXO_PATH_SIZE, "%s", text);
  if (n < 0 || n >= VEXO_PATH_SIZE) {
    buf[0] = '\0';
    return PS_RC_NO_ROOM;
  }
  return 0;
}

int psvexoGetDpaiDir(char* dir) { return putFixed(dir, psApiDir); }

int psvexoGetVexoDir(char* dir) { return psGetAgentDir(dir, VEXO_PATH_SIZE); }

int psvexoGetDpaiConfig(char*) { return 0; }

int psvexoGetDefaultOptfile(char* file) { return psGetAgentConfig(file, VEXO_PATH_SIZE); }

/* ---- environment, host and user ---- */

int psGetEnvVariable(const char* name, char* buffer, short size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (name == nullptr || name[0] == '\0' || buffer == nullptr || size <= 0) return PS_ENV_NOT_SET;
  const char* value = getenv(name);
  if (value == nullptr || value[0] == '\0') return PS_ENV_NOT_SET;
  size_t len = strlen(value);
  if (len >= (size_t)size) return PS_ENV_TOO_LONG;
  memcpy(buffer, value, len + 1);
  return PS_ENV_SET;
}

int psvexoGetNodeName(char* name) {
  char host[256];
  name[0] = '\0';
  if (gethostname(host, sizeof host) == 0) {
    host[sizeof host - 1] = '\0';
    if (strlen(host) < VEXO_HOSTUSER_SIZE) strcpy(name, host);
  }
  return 0;
}

int psvexoGetOwnerName(char* name) {
  name[0] = '\0';
  struct passwd pw;
  struct passwd* found = nullptr;
  char work[4096];
  if (getpwuid_r(getuid(), &pw, work, sizeof work, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && strcmp(found->pw_name, "root") != 0 &&
      strlen(found->pw_name) < VEXO_HOSTUSER_SIZE)
    strcpy(name, found->pw_name);
  return 0;
}

unsigned psvexoGetID() { return (unsigned)getpid(); }

/* ---- the error log ---- */

/* Serialises the writers of one process: lockf locks belong to the process,
   so they keep other processes out but not the other threads. */
static pthread_mutex_t errorLogMutex = PTHREAD_MUTEX_INITIALIZER;

void psWriteError(const char* path, const char* text) {
  if (path == nullptr || path[0] == '\0' || text == nullptr) return;
  int saved = errno;
  pthread_mutex_lock(&errorLogMutex);
  /* Only a regular file, never through a link: a FIFO put in its place is
     refused at once and cannot hold the writer. The stream only holds the
     descriptor; the text goes straight to it under the lock. */
  FILE* fp = pkFopenRegular(path, O_WRONLY | O_APPEND | O_CREAT, "a");
  if (fp != nullptr) {
    int fd = fileno(fp);
    /* Where the file system has no locks the line is written all the same:
       losing it would be worse than a line another process may split. */
    bool locked = psFileLockWhole(fd, F_WRLCK);
    pkWriteAll(fd, text, strlen(text));
    if (locked)
      psFileUnlockWhole(fd);
    fclose(fp);
  }
  int err = fp == nullptr ? errno : 0;
  pthread_mutex_unlock(&errorLogMutex);
  if (err != 0) vexoErrorLogRefused(path, err);
  errno = saved;
}

void psNonNlsErrorMsg(char* text) {
  if (text == nullptr) return;
  char dir[VEXO_PATH_SIZE];
  char path[VEXO_PATH_SIZE];
  psvexoGetVexoDir(dir);
  vexoErrorLogIn(dir, path);
  char line[NLS_TEXT_SIZE + 64];
  vexoFormatLogLine(line, sizeof line, "  ==>  ", text);
  psWriteError(path, line);
}

/* ---- catalog naming ---- */

void psNlsGetReposName(char* name, const char*) { strcpy(name, VEXO_CATALOG_NAME); }

void psNlsGetDefaultReposName(char* name) { strcpy(name, VEXO_DEFAULT_LANG); }

int psNlsIsValidReposName(const char*) { return 1; }

int psIsLangCfgOptDisplayed() { return 0; }

void psgetMsgFileName(char*, char* name) { strcpy(name, VEXO_CATALOG_NAME); }

void writeToConsole(char*) {}

/* ---- file descriptors ---- */

int psOpen(const char* path, int mode) {
  int flags = O_RDWR | (mode == 1 ? O_CREAT | O_TRUNC : 0);
  int fd = open(path, flags, 0644);
  if (fd == -1) VEXTRACE(TR_PCM, "psOpen( %s) failed, %s\n", path, strerror(errno));
  return fd;
}

int psRead(int fd, void* buf, unsigned len) {
  int n = (int)read(fd, buf, len);
  if (n == -1) VEXTRACE(TR_PCM, "psRead() failed, %s\n", strerror(errno));
  return n;
}

int psWrite(int fd, const void* buf, unsigned len) {
  int n = (int)write(fd, buf, len);
  if (n == -1) VEXTRACE(TR_PCM, "psWrite() failed, %s\n", strerror(errno));
  return n;
}

int psClose(int fd) {
  int rc = close(fd);
  if (rc == -1) VEXTRACE(TR_PCM, "psClose( %d) failed, %s\n", fd, strerror(errno));
  return rc;
}

int psPipe(int* fds) {
  int rc = pipe(fds);
  if (rc == -1) VEXTRACE(TR_PCM, "psPipe(fds) failed, %s\n", strerror(errno));
  return rc;
}

int psIsAbsolutePathName(const char* path) {
  return path != nullptr && path[0] == '/' ? 1 : 0;
}
