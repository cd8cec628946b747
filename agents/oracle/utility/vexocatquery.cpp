/* The recovery-catalog query of the synchronisation run: private directory,
   script, SQL-client run, spool reader, handle-tree callbacks and default
   dates. */
#include "vexocatquery.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "agtmem.h"
#include "agttrace.h"
#include "nlcheck.h"
#include "nls.h"
#include "vexoerr.h"
#include "vxlocale.h"

// Collects the backup-piece handles of recovery catalogs in a B+ tree, using sqlplus and a
// generated script. Control runs from the private directory (utMakeRunDir) to one script and
// client run per catalog (utQueryCatalog), then to the reading of the spool it left (utLoadBTree),
// which hands each handle to the tree with utInsertFilename and utFindFilename as callbacks. The
// steps are linked by file names and return codes, where non-zero is a message number or a tree
// code. The default dates are worked out separately and do not narrow the query.
extern char** environ;

static const char* const FILENAME = __FILE__;

namespace {

/* Pieces in which the spool is read: each counts as a line. */
constexpr int kSpoolPiece = 512;
/* The script: three answers, the spool path and the fixed text. */
constexpr size_t kScriptSize = 3 * 1025 + PATH_MAX + 512;

// Unlike utValidAnswer this also refuses a blank, because the spool path stands unquoted in a
// client command. Bytes are compared as unsigned, so those from 0x80 up, as in UTF-8 names, are
// not mistaken for control characters.
bool hasControlOrBlank(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p <= 0x20 || *p == 0x7f) return true;
  return false;
}

/* The script for one catalog. The lines after the logon make the client
   fail on any SQL or OS error, hold the widest handle on one spool line and
   select every handle the catalog knows. False when it does not fit. */
bool buildScript(char* out, size_t size, const char* user, const char* password,
                 const char* connect, const char* spool) {
  int n = snprintf(out, size,
                   "%s/%s@%s\n"
                   "whenever sqlerror exit failure\n"
                   "whenever oserror exit failure\n"
                   "spool %s\n"
                   "set term off \n"
                   "set heading on\n"
                   "set pagesize 0\n"
                   "set linesize 1024\n"
                   "set trimspool on\n"
                   "set recsep off\n"
                   "set sqlterminator on\n"
                   "alter session set NLS_DATE_FORMAT='MM/DD/YYYY:hh24:mi:ss';\n"
                   "select handle from rc_backup_piece;\n"
                   "quit\n"
                   "spool off",
                   user, password, connect, spool);
  // snprintf returns the length the whole text needs, so n equal to size already means that the
  // last character was cut off.
  return n >= 0 && static_cast<size_t>(n) < size;
}

void failed(int msg) {
  NLPRINTF(131);
  if (msg == 2533) NLPRINTF(2533);
  NLPRINTF(131);
}

// utRemoveRunDir tests the same trace level; if the two differed, a spool kept here would be lost
// with its directory.
void removeSpool(const char* spoolName) {
  if (!TR_ORCLEVEL2) unlink(spoolName);
}

/* A line of the client's error block: "ERROR" (or "ERROR:") as first word,
   or a message id such as "ORA-00942:", "SP2-0606:" or "TNS-12541:". */
bool isErrorWord(const char* w) {
  if (strcmp(w, "ERROR") == 0 || strcmp(w, "ERROR:") == 0) return true;
  if (strncmp(w, "ORA-", 4) != 0 && strncmp(w, "SP2-", 4) != 0 && strncmp(w, "TNS-", 4) != 0)
    return false;
  // The digits and the colon are both needed so that a handle with such a prefix is not taken for
  // an error: "ORA-00942:" has five digits and a colon, while "ORA-full_1" has no digit after the
  // prefix and stays a handle.
  size_t digits = strspn(w + 4, "0123456789");
  return digits >= 4 && digits <= 5 && w[4 + digits] == ':';
}

int runClient(const char* scriptName) {
  // Holds "@", a name of at most PATH_MAX - 1 bytes and the terminator; utQueryCatalog refuses
  // longer names before it calls.
  char arg[PATH_MAX + 2];
  snprintf(arg, sizeof arg, "@%s", scriptName);
  char prog[] = "sqlplus";
  char flag[] = "-L";
  // The logon is not among the arguments, where a process listing would show it: the client takes
  // it from the script's first line. With -L it tries that logon once and does not prompt again.
  char* argv[] = {prog, flag, arg, nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A client ended by a signal has no exit code; -1 makes the caller's test for non-zero cover
  // that case as well.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Year (four digits), month and day (two digits each) in the given order,
   joined by sep, into out (11 bytes). */
void joinDate(char* out, const int parts[3], const int order[3], char sep) {
  char* p = out;
  for (int i = 0; i < 3; ++i) {
    int which = order[i];
    int width = which == 0 ? 4 : 2;
    unsigned v = static_cast<unsigned>(parts[which]) % (which == 0 ? 10000u : 100u);
    // Digits are filled from the right. With parts {2024, 3, 7}, order {1, 2, 0} and '/' the
    // result is "03/07/2024", ten characters and the terminator. The modulo keeps each part within
    // its width.
    for (int d = width - 1; d >= 0; --d, v /= 10) p[d] = static_cast<char>('0' + v % 10);
    p += width;
    if (i < 2) *p++ = sep;
  }
  *p = '\0';
}

}  // namespace

// Blanks pass, as do bytes from 0x80 up. A newline is the plainest case to refuse: it would end
// the logon line and make the rest of the answer a script line of its own.
bool utValidAnswer(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7f) return false;
  return true;
}

short utMakeRunDir(char* dir, size_t size) {
  const char* base = getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = "/tmp";
  int n = snprintf(dir, size, "%s/catprune.XXXXXX", base);
  // mkdtemp stands last so that nothing is created under a name that fails a check. The 32 bytes
  // held back leave room for file names below the directory.
  if (n < 0 || static_cast<size_t>(n) >= size || n >= PATH_MAX - 32 || hasControlOrBlank(dir) ||
      mkdtemp(dir) == nullptr) {
    // An empty name tells utRemoveRunDir that there is nothing to remove.
    if (size > 0) dir[0] = '\0';
    return 2531;
  }
  return 0;
}

void utRemoveRunDir(const char* dir) {
  if (TR_ORCLEVEL2 || dir == nullptr || *dir == '\0') return;
  // The directory is opened once, not through a symbolic link, and its entries are removed
  // relative to this descriptor, so a later change of the path cannot redirect the deletions.
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (DIR* d = fdopendir(fd)) {
    while (struct dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
        unlinkat(fd, e->d_name, 0);
    // fdopendir took over fd, so closedir closes it too; only the failure branch may close fd
    // itself.
    closedir(d);
  } else {
    close(fd);
  }
  // Succeeds only on an empty directory: unlinkat without flags does not remove subdirectories, so
  // one of those would keep the directory in place.
  rmdir(dir);
}

short utQueryCatalog(objCatInfo_s* catalog, char* scriptName, char* spoolName, nfDate* from,
                     nfDate* to) {
  static const char* const fn = "utQueryCatalog";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  char fromText[24], toText[24];
  snprintf(fromText, sizeof fromText, "%d/%d/%d", from->month, from->day, GetTwo(from->year));
  snprintf(toText, sizeof toText, "%d/%d/%d", to->month, to->day, GetTwo(to->year));

  short rc = 0;
  char script[kScriptSize];
  script[0] = '\0';
  // Failed checks only set rc and do not return, so that the wiping of the script and the password
  // below is always reached.
  if (!utValidAnswer(catalog->catUser) || !utValidAnswer(catalog->catPassword) ||
      !utValidAnswer(catalog->catConnect)) {
    VEXTRACE(TR_ORCLEVEL0, " %s: a logon answer holds a control character\n", fn);
    rc = 2533;
  } else if (strlen(scriptName) >= PATH_MAX || hasControlOrBlank(scriptName) ||
             hasControlOrBlank(spoolName) ||
             !buildScript(script, sizeof script, catalog->catUser, catalog->catPassword,
                          catalog->catConnect, spoolName)) {
    rc = 2575;
  }
  if (rc == 0 && TR_ORCLEVEL2) {
    char shown[kScriptSize];
    // Built anew with an empty password, so the trace shows the script without the real one.
    buildScript(shown, sizeof shown, catalog->catUser, "", catalog->catConnect, spoolName);
    VEXTRACE(TR_ORCLEVEL2, " %s: dates %s to %s, script:\n%s\n", fn, fromText, toText, shown);
  }
  if (rc == 0) {
    // O_EXCL makes an existing file an error. In that case fd is negative and the file, which is
    // not this run's, is left alone.
    int fd = open(scriptName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    size_t len = strlen(script);
    // A short write counts as failure, since the client would otherwise run a truncated script.
    bool written = fd >= 0 && write(fd, script, len) == static_cast<ssize_t>(len);
    if (fd >= 0 && close(fd) != 0) written = false;
    if (!written) {
      if (fd >= 0) unlink(scriptName);
      rc = 2575;
    }
  }
  // Both clear texts go before the first return that follows. explicit_bzero is used because a
  // plain memset of a buffer no longer read may be optimised away.
  explicit_bzero(script, sizeof script);
  explicit_bzero(catalog->catPassword, sizeof catalog->catPassword);
  if (rc == 2575) {
    NLPRINTF(131);
    NLPRINTF(2575, scriptName);
    NLPRINTF(131);
    return rc;
  }
  if (rc != 0) {
    failed(rc);
    return rc;
  }

  // The test switch skips the client and leaves an empty spool, which utLoadBTree reads as a
  // catalog without handles.
  if (TEST_SYNCDBNORMAN.set) {
    int fd = open(spoolName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    unlink(scriptName);
    return 0;
  }
  VEXTRACE(TR_ORCLEVEL2, " %s: running sqlplus -L @%s\n", fn, scriptName);
  int status = runClient(scriptName);
  // Removed before the status is examined, so the logon does not stay on disk when the client
  // fails.
  unlink(scriptName);
  if (status != 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: sqlplus status %d\n", fn, status);
    failed(2533);
    return 2533;
  }
  return 0;
}

short utLoadBTree(char* spoolName, dsBPlusTree** tree) {
  static const char* const fn = "utLoadBTree";
  FILE* f = nullptr;
  int fd = open(spoolName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  // Anything but a regular file is treated as not opened. Once fdopen succeeds, fclose also closes
  // fd.
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) f = fdopen(fd, "r");
  if (f == nullptr) {
    if (fd >= 0) close(fd);
    NLPRINTF(131);
    NLPRINTF(2576, spoolName);
    NLPRINTF(131);
    char* text = nullptr;
    NLSPRINTF(text, 2576, spoolName);
    if (text != nullptr) {
      vexoErrorMsg(text);
      agtFree(&text, FILENAME, __LINE__);
    }
    return 2576;
  }
  short rc = 0;
  char line[kSpoolPiece + 1];
  while (rc == 0 && fgets(line, sizeof line, f) != nullptr) {
    static const char kDelims[] = " ,\n\t";
    // Only the first word of a line counts; leading delimiters are skipped and the word is ended
    // in place.
    char* word = line + strspn(line, kDelims);
    word[strcspn(word, kDelims)] = '\0';
    // Passes over empty lines and the client's "Session altered." reply to the alter session
    // command.
    if (*word == '\0' || strcmp(word, "Session") == 0) continue;
    if (isErrorWord(word)) {
      VEXTRACE(TR_ORCLEVEL0, " %s: %s holds an error block\n", fn, spoolName);
      failed(2533);
      rc = 2533;
      break;
    }
    // The length includes the terminator, which utInsertFilename copies along. Without a tree the
    // code for lack of memory is returned.
    rc = (tree && *tree) ? (*tree)->IsertItem(word, static_cast<int>(strlen(word)) + 1,
                                              utInsertFilename, utFindFilename)
                         : static_cast<short>(BT_NO_MEMORY);
    // A handle already in the tree is no error; rc must go back to 0 or the loop would stop at the
    // first duplicate.
    if (rc == DUP_VAL) {
      VEXTRACE(TR_ORCLEVEL2, " %s: duplicate %s\n", fn, word);
      rc = 0;
    } else if (rc != 0) {
      VEXTRACE(TR_ORCLEVEL0, " %s: tree insert rc = %d\n", fn, rc);
    }
  }
  fclose(f);
  removeSpool(spoolName);
  return rc;
}

short utInsertFilename(void* item, void* storage) {
  memcpy(storage, item, strlen(static_cast<const char*>(item)) + 1);
  return 0;
}

// Orders by byte value, so handles that differ only in case are distinct.
compare_t utFindFilename(void* a, void* b) {
  int c = strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  return c == 0 ? bEqualTo : c < 0 ? bLessThan : bGreaterThan;
}

void utFreeTree(void* item) {
  if (item != nullptr) BTreeFree(FILENAME, __LINE__, &item);
}

void getDefaultDatesFor(const char* pattern, const struct tm* today, char* fromDefault,
                        char* toDefault) {
  // The third character is the separator, as in "%m/%d/%Y"; a shorter pattern gets '/'.
  char sep = strlen(pattern) >= 3 ? pattern[2] : '/';
  int yearPos = 0, dayPos = 0, found = 0;
  for (const char* p = pattern; *p && found < 3; ++p) {
    if (p[0] != '%' || !((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z'))) continue;
    if (p[1] == 'Y' || p[1] == 'y') yearPos = found;
    if (p[1] == 'd') dayPos = found;
    ++found;
    ++p;
  }
  /* Order of the to-date's parts (0 year, 1 month, 2 day) by the year and
     day positions. */
  int order[3];
  // For "%m/%d/%Y" yearPos is 2 and dayPos 1, which gives the order {1, 2, 0}: month, day, year.
  switch (yearPos) {
    case 0: order[0] = 0; order[1] = dayPos == 1 ? 2 : 1; order[2] = dayPos == 1 ? 1 : 2; break;
    case 1: order[1] = 0; order[0] = dayPos == 0 ? 2 : 1; order[2] = dayPos == 0 ? 1 : 2; break;
    default: order[2] = 0; order[0] = dayPos == 0 ? 2 : 1; order[1] = dayPos == 0 ? 1 : 2; break;
  }
  /* The from-default places only the year; month and day are both 01. */
  const int fromParts[3] = {1990, 1, 1};
  const int toParts[3] = {today->tm_year + 1900, today->tm_mon + 1, today->tm_mday};
  // Whichever slot the year overwrites, the other two name month or day, and both are 1.
  int fromOrder[3] = {1, 2, 1};
  fromOrder[yearPos] = 0;
  joinDate(fromDefault, fromParts, fromOrder, sep);
  joinDate(toDefault, toParts, order, sep);
}

void getDefaultDates(char* fromDefault, char* toDefault) {
  time_t now = time(nullptr);
  struct tm today;
  localtime_r(&now, &today);
  getDefaultDatesFor(date_fmt_str, &today, fromDefault, toDefault);
}
