/* The agent's password file: choosing its place, the key, reading and
   deciphering the records, and the writer, which puts a synced new file in
   place in one rename, in one step or in two around the server's change. */
#include "oracle/unx/vexopswd.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "oracle/unx/psvexo.h"
#include "oracle/common/vexoctxmsg.h"
#include "oracle/common/vexoglob.h"
#include "cu/vxfile.h"

static const char* const FILENAME = __FILE__;

const char vexoPswdHeader[VEXO_PSWD_HEADER_LEN + 1] = "Agent for Oracle Backup - Password file";
static_assert(sizeof vexoPswdHeader == VEXO_PSWD_HEADER_LEN + 1, "the header has 39 characters");

/* One record: the count digit and the enciphered block. */
enum { RECORD_LEN = 1 + VEXO_PSWD_BLOCK };

/* ---- small file helpers ---- */

/* Reads up to len bytes, going on after short reads; the number read (less
   than len only at the end of the file), or -1. */
static ssize_t readFull(int fd, char* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = read(fd, buf + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += (size_t)n;
  }
  return (ssize_t)done;
}

/* Writes all len bytes; 0, or -1. */
static int writeFull(int fd, const char* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, buf + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return -1;
    done += (size_t)n;
  }
  return 0;
}

/* ---- place and key ---- */

short psvexoGetFileName(char* dir, char* path, orcObj_t* ctx) {
  dir[0] = '\0';
  path[0] = '\0';
  const char* node = ctx->optValue[OPT_VEXO_NODE];
  /* A node with "/" would name another path; one the API cannot take has
     no key and can never log on. */
  if (strchr(node, '/') != nullptr || strlen(node) > DPA_NODE_MAX) return -1;

  char chosen[VEXO_PATH_SIZE];
  if (ctx->optValue[OPT_VEXO_PSWDPATH][0] != '\0')
    snprintf(chosen, sizeof chosen, "%s", ctx->optValue[OPT_VEXO_PSWDPATH]);
  else if (ctx->optValue[OPT_DPAI_ORC_DIR][0] != '\0')
    snprintf(chosen, sizeof chosen, "%s", ctx->optValue[OPT_DPAI_ORC_DIR]);
  else if (psvexoGetVexoDir(chosen) != 0)
    return -1;

  size_t len = strlen(chosen);
  if (len == 0 || len >= VEXO_PSWD_DIR_SIZE) return -1;
  const char* sep = chosen[len - 1] == '/' ? "" : "/";
  int n = snprintf(path, VEXO_PSWD_PATH_SIZE, "%s%sVEXO.%s", chosen, sep, node);
  if (n < 0 || n >= VEXO_PSWD_PATH_SIZE) {
    path[0] = '\0';
    return -1;
  }
  memcpy(dir, chosen, len + 1);
  return 0;
}

short psvexoSetKey(unsigned* key, orcObj_t* ctx) {
  key[0] = 0;
  key[1] = 0;
  if (gDpaApiObjP != nullptr)
    gDpaApiObjP->ddpaCreateDesKeyEx(DpaApiStatusObjP, key, ctx->optValue[OPT_VEXO_NODE]);
  return 0;
}

/* ---- reading ---- */

short psvexoReadPswdFromFile(char* path, char* password, unsigned* key) {
  VEXTRACE(TR_ORCLEVEL1, "psvexoReadPswdFromFile(): Entry\n");
  explicit_bzero(password, VEXO_PSWD_SIZE);
  if (gDpaApiObjP == nullptr) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoReadPswdFromFile(): no storage API to decipher with\n");
    return VEXO_RC_NO_PASS_FILE;
  }
  /* Never through a link; a FIFO or a device is refused at once instead of
     holding the open until someone writes to it. */
  int fd = pkOpenReadRegular(path, O_NOFOLLOW);
  if (fd < 0) {
    VEXTRACE(TR_ORCLEVEL0,
             "psvexoReadPswdFromFile(): cannot open <%s> as a regular file, errno %d\n", path,
             errno);
    return VEXO_RC_NO_PASS_FILE;
  }

  /* The header's text is not compared: any 39 bytes are skipped. */
  char header[VEXO_PSWD_HEADER_LEN];
  bool damaged = readFull(fd, header, sizeof header) != (ssize_t)sizeof header;
  char record[RECORD_LEN];
  char block[VEXO_PSWD_BLOCK];
  size_t total = 0;
  for (unsigned k = 0; !damaged; k++) {
    ssize_t got = readFull(fd, record, sizeof record);
    if (got == 0) break;   /* the end of the file, at a record boundary */
    if (got != (ssize_t)sizeof record || record[0] < '1' || record[0] > '0' + VEXO_PSWD_BLOCK) {
      damaged = true;
      break;
    }
    size_t n = (size_t)(record[0] - '0');
    if (total + n > VEXO_PSWD_MAX) {
      damaged = true;
      break;
    }
    VEXTRACE(TR_ORCLEVEL2, "psvexoReadPswdFromFile(): deciphering record %u\n", k);
    memset(block, 0, sizeof block);
    gDpaApiObjP->ddpaDecryptEx(DpaApiStatusObjP, key, record + 1, block);
    memcpy(password + total, block, n);
    total += n;
  }
  close(fd);
  explicit_bzero(record, sizeof record);
  explicit_bzero(block, sizeof block);
  if (damaged) {
    explicit_bzero(password, VEXO_PSWD_SIZE);
    VEXTRACE(TR_ORCLEVEL0, "psvexoReadPswdFromFile(): <%s> is damaged\n", path);
    return VEXO_RC_NO_PASS_FILE;
  }
  password[total] = '\0';
  VEXTRACE(TR_ORCLEVEL1, "psvexoReadPswdFromFile(): Exit - OK\n");
  return 0;
}

short psvexoReadPswd(char* password, orcObj_t* ctx) {
  VEXTRACE(TR_ORCLEVEL1, "psvexoReadPswd(): Entry\n");
  char dir[VEXO_PSWD_DIR_SIZE];
  char path[VEXO_PSWD_PATH_SIZE];
  unsigned key[2] = {0, 0};
  short rc = VEXO_RC_NO_PASS_FILE;
  explicit_bzero(password, VEXO_PSWD_SIZE);
  if (psvexoGetFileName(dir, path, ctx) == 0) {
    VEXTRACE(TR_ORCLEVEL2, "psvexoReadPswd(): password file <%s>\n", path);
    psvexoSetKey(key, ctx);
    rc = psvexoReadPswdFromFile(path, password, key);
  }
  explicit_bzero(key, sizeof key);
  if (rc != 0) {
    VEXO_CTX_ERROR(ctx, 2519);
    VEXTRACE(TR_ORCLEVEL0, "psvexoReadPswd(): Exit - handle <%u>, rc <%d>\n", ctx->dpaHandle, rc);
    return rc;
  }
  VEXTRACE(TR_ORCLEVEL1, "psvexoReadPswd(): Exit - OK\n");
  return 0;
}

/* ---- writing ---- */

/* Makes sure the password directory dir (trailing "/" stripped) exists: a
   missing one is created, mode 0750, with the group of its parent. 0,
   VEXO_RC_PSWD_MKDIR or VEXO_RC_PSWD_DIR. */
static short ensureDirectory(const char* dir) {
  DIR* d = opendir(dir);
  if (d != nullptr) {
    closedir(d);
    return 0;
  }
  if (errno != ENOENT) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoWritePswdToFile(): cannot open directory <%s>, errno %d\n", dir,
             errno);
    return VEXO_RC_PSWD_DIR;
  }

  char parent[VEXO_PSWD_DIR_SIZE];
  const char* slash = strrchr(dir, '/');
  if (slash == nullptr)
    strcpy(parent, ".");
  else if (slash == dir)
    strcpy(parent, "/");
  else
    snprintf(parent, sizeof parent, "%.*s", (int)(slash - dir), dir);
  struct stat pst;
  /* Created private first; opened up to 0750 once its group is right. */
  if (stat(parent, &pst) != 0 || mkdir(dir, 0700) != 0) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoWritePswdToFile(): cannot create directory <%s>, errno %d\n",
             dir, errno);
    return VEXO_RC_PSWD_MKDIR;
  }
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = fd >= 0 && fchown(fd, (uid_t)-1, pst.st_gid) == 0 && fchmod(fd, 0750) == 0;
  if (fd >= 0) close(fd);
  if (!ok) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoWritePswdToFile(): cannot set up directory <%s>, errno %d\n",
             dir, errno);
    rmdir(dir);
    return VEXO_RC_PSWD_MKDIR;
  }
  return 0;
}

/* Writes the header and the records of password to fd. 0, or -1. */
static int writeRecords(int fd, const char* password, size_t len, unsigned* key) {
  if (writeFull(fd, vexoPswdHeader, VEXO_PSWD_HEADER_LEN) != 0) return -1;
  char block[VEXO_PSWD_BLOCK + 1];
  char record[RECORD_LEN];
  int rc = 0;
  for (size_t at = 0; at < len && rc == 0; at += VEXO_PSWD_BLOCK) {
    size_t n = len - at < (size_t)VEXO_PSWD_BLOCK ? len - at : (size_t)VEXO_PSWD_BLOCK;
    memset(block, 0, sizeof block);
    memcpy(block, password + at, n);
    memset(record, 0, sizeof record);
    record[0] = (char)('0' + n);
    gDpaApiObjP->ddpaEncryptEx(DpaApiStatusObjP, key, block, record + 1);
    rc = writeFull(fd, record, sizeof record);
  }
  explicit_bzero(block, sizeof block);
  explicit_bzero(record, sizeof record);
  return rc;
}

/* Removes the temporary files that an earlier write of path left behind
   (a run killed or failed between the write and the rename): the names
   made below, "." and the file's name, "." and six characters. The caller
   holds the directory's lock, so no write in progress owns one. */
static void removeStaleTemps(int dirFd, const char* path) {
  const char* slash = strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  size_t blen = strlen(base);
  int fd = dup(dirFd);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (d == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  for (struct dirent* e; (e = readdir(d)) != nullptr;) {
    const char* n = e->d_name;
    if (n[0] == '.' && strncmp(n + 1, base, blen) == 0 && n[1 + blen] == '.' &&
        strlen(n + 2 + blen) == 6 && unlinkat(dirFd, n, 0) == 0)
      VEXTRACE(TR_ORCLEVEL1, "psvexoPreparePswdFile(): removed the stale file <%s>\n", n);
  }
  closedir(d);
}

/* Ends a pending write: the directory's lock freed, the temporary file
   removed unless it was put in place. */
static void endPending(vexoPswdPending* p) {
  if (p->tmp[0] != '\0') unlink(p->tmp);
  p->tmp[0] = '\0';
  if (p->dirFd >= 0) close(p->dirFd);   /* frees the lock */
  p->dirFd = -1;
}

short psvexoPreparePswdFile(char* dir, char* path, char* password, unsigned* key,
                            vexoPswdPending* p) {
  VEXTRACE(TR_ORCLEVEL1, "psvexoPreparePswdFile(): Entry\n");
  p->tmp[0] = '\0';
  p->path[0] = '\0';
  p->dirFd = -1;
  size_t len = strnlen(password, VEXO_PSWD_MAX + 1);
  size_t plen = strnlen(path, VEXO_PSWD_PATH_SIZE);
  if (len > VEXO_PSWD_MAX || gDpaApiObjP == nullptr || plen >= VEXO_PSWD_PATH_SIZE) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoPreparePswdFile(): password too long or no storage API\n");
    return VEXO_RC_PSWD_FILE;
  }

  /* Trailing "/" stripped, a lone "/" kept. */
  char stripped[VEXO_PSWD_DIR_SIZE];
  size_t dlen = strnlen(dir, VEXO_PSWD_DIR_SIZE);
  if (dlen == 0 || dlen >= VEXO_PSWD_DIR_SIZE) return VEXO_RC_PSWD_DIR;
  memcpy(stripped, dir, dlen + 1);
  while (dlen > 1 && stripped[dlen - 1] == '/') stripped[--dlen] = '\0';
  short rc = ensureDirectory(stripped);
  if (rc != 0) return rc;

  /* One writer of the directory's password files at a time, from the
     temporary file to its rename. */
  p->dirFd = open(stripped, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (p->dirFd < 0 || flock(p->dirFd, LOCK_EX) != 0) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoPreparePswdFile(): cannot lock <%s>, errno %d\n", stripped,
             errno);
    endPending(p);
    return VEXO_RC_PSWD_DIR;
  }
  removeStaleTemps(p->dirFd, path);

  /* The temporary file beside the password file: "." in front of its name,
     which no password file's name has. */
  const char* slash = strrchr(path, '/');
  size_t head = slash != nullptr ? (size_t)(slash - path) + 1 : 0;
  int n = snprintf(p->tmp, sizeof p->tmp, "%.*s.%s.XXXXXX", (int)head, path, path + head);
  if (n < 0 || (size_t)n >= sizeof p->tmp) {
    p->tmp[0] = '\0';
    endPending(p);
    return VEXO_RC_PSWD_FILE;
  }
  int fd = mkostemp(p->tmp, O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoPreparePswdFile(): cannot create a file beside <%s>, errno %d\n",
             path, errno);
    p->tmp[0] = '\0';
    endPending(p);
    return VEXO_RC_PSWD_FILE;
  }

  struct stat dst;
  bool ok = writeRecords(fd, password, len, key) == 0 && fsync(fd) == 0 && fstat(p->dirFd, &dst) == 0;
  struct stat fst;
  if (ok && fstat(fd, &fst) == 0 && (fst.st_uid != dst.st_uid || fst.st_gid != dst.st_gid))
    ok = fchown(fd, dst.st_uid, dst.st_gid) == 0;
  ok = ok && fchmod(fd, 0640) == 0 && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  /* The new file's name made durable too, before anyone relies on it. */
  ok = ok && fsync(p->dirFd) == 0;
  if (!ok) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoPreparePswdFile(): cannot write <%s>, errno %d\n", p->tmp, errno);
    endPending(p);
    return VEXO_RC_PSWD_FILE;
  }
  memcpy(p->path, path, plen + 1);
  VEXTRACE(TR_ORCLEVEL1, "psvexoPreparePswdFile(): Exit - OK\n");
  return 0;
}

short psvexoCommitPswdFile(vexoPswdPending* p) {
  if (p->tmp[0] == '\0' || p->dirFd < 0) return VEXO_RC_PSWD_FILE;
  if (rename(p->tmp, p->path) != 0) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoCommitPswdFile(): cannot put <%s> in place, errno %d\n", p->path,
             errno);
    endPending(p);
    return VEXO_RC_PSWD_FILE;
  }
  p->tmp[0] = '\0';
  /* The rename itself made durable. */
  fsync(p->dirFd);
  endPending(p);
  VEXTRACE(TR_ORCLEVEL1, "psvexoCommitPswdFile(): Exit - OK\n");
  return 0;
}

void psvexoDiscardPswdFile(vexoPswdPending* p) { endPending(p); }

short psvexoWritePswdToFile(char* dir, char* path, char* password, unsigned* key) {
  vexoPswdPending p;
  short rc = psvexoPreparePswdFile(dir, path, password, key, &p);
  return rc != 0 ? rc : psvexoCommitPswdFile(&p);
}

short psvexoPreparePswd(char* password, orcObj_t* ctx, vexoPswdPending* p) {
  VEXTRACE(TR_ORCLEVEL1, "psvexoPreparePswd(): Entry\n");
  unsigned key[2] = {0, 0};
  char dir[VEXO_PSWD_DIR_SIZE];
  char path[VEXO_PSWD_PATH_SIZE];
  memset(dir, 0, sizeof dir);
  memset(path, 0, sizeof path);
  p->tmp[0] = '\0';
  p->dirFd = -1;
  short rc = VEXO_RC_PSWD_FILE;
  if (psvexoGetFileName(dir, path, ctx) == 0) {
    VEXTRACE(TR_ORCLEVEL2, "psvexoPreparePswd(): password file <%s>\n", path);
    psvexoSetKey(key, ctx);
    rc = psvexoPreparePswdFile(dir, path, password, key, p);
  }
  explicit_bzero(key, sizeof key);
  if (rc != 0)
    VEXTRACE(TR_ORCLEVEL0, "psvexoPreparePswd(): Exit - rc <%d>\n", rc);
  else
    VEXTRACE(TR_ORCLEVEL1, "psvexoPreparePswd(): Exit - OK\n");
  return rc;
}

short psvexoUpdatePswd(char* password, orcObj_t* ctx) {
  vexoPswdPending p;
  short rc = psvexoPreparePswd(password, ctx, &p);
  return rc != 0 ? rc : psvexoCommitPswdFile(&p);
}
