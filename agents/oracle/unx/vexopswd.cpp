/* The agent's password file: choosing its place, the key, reading and
   deciphering the records, and the atomic writer. */
#include "vexopswd.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agttrace.h"
#include "baseapi.h"
#include "dpaapiobj.h"
#include "psvexo.h"
#include "vexoctxmsg.h"
#include "vexoglob.h"
#include "vxfile.h"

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

short psvexoWritePswdToFile(char* dir, char* path, char* password, unsigned* key) {
  VEXTRACE(TR_ORCLEVEL1, "psvexoWritePswdToFile(): Entry\n");
  size_t len = strnlen(password, VEXO_PSWD_MAX + 1);
  if (len > VEXO_PSWD_MAX || gDpaApiObjP == nullptr) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoWritePswdToFile(): password too long or no storage API\n");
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

  /* The temporary file beside the password file: "." in front of its name,
     which no password file's name has. */
  char tmp[VEXO_PSWD_PATH_SIZE + 16];
  const char* slash = strrchr(path, '/');
  size_t head = slash != nullptr ? (size_t)(slash - path) + 1 : 0;
  int n = snprintf(tmp, sizeof tmp, "%.*s.%s.XXXXXX", (int)head, path, path + head);
  if (n < 0 || (size_t)n >= sizeof tmp) return VEXO_RC_PSWD_FILE;
  int fd = mkostemp(tmp, O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoWritePswdToFile(): cannot create a file beside <%s>, errno %d\n",
             path, errno);
    return VEXO_RC_PSWD_FILE;
  }

  struct stat dst;
  bool ok = writeRecords(fd, password, len, key) == 0 && fsync(fd) == 0 && stat(stripped, &dst) == 0;
  struct stat fst;
  if (ok && fstat(fd, &fst) == 0 && (fst.st_uid != dst.st_uid || fst.st_gid != dst.st_gid))
    ok = fchown(fd, dst.st_uid, dst.st_gid) == 0;
  ok = ok && fchmod(fd, 0640) == 0;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp, path) != 0) ok = false;
  if (!ok) {
    VEXTRACE(TR_ORCLEVEL0, "psvexoWritePswdToFile(): cannot write <%s>, errno %d\n", path, errno);
    unlink(tmp);
    return VEXO_RC_PSWD_FILE;
  }
  /* The rename itself made durable. */
  int dfd = open(stripped, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  VEXTRACE(TR_ORCLEVEL1, "psvexoWritePswdToFile(): Exit - OK\n");
  return 0;
}

short psvexoUpdatePswd(char* password, orcObj_t* ctx) {
  VEXTRACE(TR_ORCLEVEL1, "psvexoUpdatePswd(): Entry\n");
  unsigned key[2] = {0, 0};
  char dir[VEXO_PSWD_DIR_SIZE];
  char path[VEXO_PSWD_PATH_SIZE];
  memset(dir, 0, sizeof dir);
  memset(path, 0, sizeof path);
  short rc = VEXO_RC_PSWD_FILE;
  if (psvexoGetFileName(dir, path, ctx) == 0) {
    VEXTRACE(TR_ORCLEVEL2, "psvexoUpdatePswd(): password file <%s>\n", path);
    psvexoSetKey(key, ctx);
    rc = psvexoWritePswdToFile(dir, path, password, key);
  }
  explicit_bzero(key, sizeof key);
  if (rc != 0)
    VEXTRACE(TR_ORCLEVEL0, "psvexoUpdatePswd(): Exit - rc <%d>\n", rc);
  else
    VEXTRACE(TR_ORCLEVEL1, "psvexoUpdatePswd(): Exit - OK\n");
  return rc;
}
