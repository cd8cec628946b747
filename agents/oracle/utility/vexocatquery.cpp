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
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "agtmem.h"
#include "agttrace.h"
#include "nlcheck.h"
#include "nls.h"
#include "picklist.h"
#include "vexoerr.h"
#include "vxfile.h"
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

void showClientMessages(int fd);

/* Messages 131, msg (2533) and 131; with the client's messages from its
   output clientOut on the lines after msg when one is given. */
void failed(int msg, int clientOut = -1) {
  NLPRINTF(131);
  if (msg == 2533) NLPRINTF(2533);
  if (clientOut >= 0) {
    NLPRINTF(131);
    showClientMessages(clientOut);
  }
  NLPRINTF(131);
}

/* Messages 131, 2575 (the file name could not be created) and 131. */
void notCreated(const char* name) {
  NLPRINTF(131);
  NLPRINTF(2575, name);
  NLPRINTF(131);
}

/* Removes a file of the run once read, unless the detail trace keeps it. */
void removeSpool(const char* spoolName) {
  if (!TR_ORCLEVEL2) unlink(spoolName);
}

/* The start of a line of the client's messages: a message id such as
   "ORA-00942:", "SP2-0606:" or "TNS-12541:". */
bool isMessageIdLine(const char* line) {
  if (strncmp(line, "ORA-", 4) != 0 && strncmp(line, "SP2-", 4) != 0 &&
      strncmp(line, "TNS-", 4) != 0)
    return false;
  size_t digits = strspn(line + 4, "0123456789");
  return digits >= 4 && digits <= 5 && line[4 + digits] == ':';
}

/* The head line of the client's error block: "ERROR:" (log-on) or
   "ERROR at line N:" (a statement). */
bool isErrorHead(const char* line) {
  if (strcmp(line, "ERROR:") == 0) return true;
  static const char kHead[] = "ERROR at line ";
  if (strncmp(line, kHead, sizeof kHead - 1) != 0) return false;
  const char* p = line + sizeof kHead - 1;
  size_t digits = strspn(p, "0123456789");
  return digits > 0 && strcmp(p + digits, ":") == 0;
}

/* The client's feedback line after the rows of a select: "no rows
   selected", "1 row selected." or "N rows selected.", which counts exactly
   the rows before it. */
bool isFeedback(const char* line, unsigned long rows) {
  if (strcmp(line, "no rows selected") == 0) return rows == 0;
  if (line[0] < '1' || line[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long n = strtoul(line, &end, 10);
  if (errno != 0 || n != rows) return false;
  return strcmp(end, n == 1 ? " row selected." : " rows selected.") == 0;
}

/* One line of the spool, whole, with its line end and the trailing blanks
   the client pads rows with removed. */
struct SpoolLine {
  char* text = nullptr;
  size_t cap = 0;
  bool present = false;   /* false at the end of the spool */

  void read(FILE* f) {
    ssize_t n = getline(&text, &cap, f);
    present = n >= 0;
    if (!present) return;
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
    text[n] = '\0';
  }
  bool empty() const { return present && text[0] == '\0'; }
  void release() { free(text); text = nullptr; }
};

/* The signals a utSignalHold holds. */
constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/* Whether sig is one of the held signals and not ignored: a signal the
   process ignores ends nothing, and is passed on to no one. */
bool heldAndNotIgnored(int sig) {
  bool held = false;
  for (int h : kHeldSignals) held = held || h == sig;
  struct sigaction sa;
  return held && sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler != SIG_IGN;
}

/* How the client's run ended. */
struct ClientEnd {
  int status = -1;   /* its exit status; -1 when it did not exit by itself */
  int signal = 0;    /* a held signal that reached catprune meanwhile, or 0 */
};

/* Starts "sqlplus -L" (found through PATH, no shell) with the given signal
   mask, SIGPIPE and SIGCHLD at their defaults, its standard input the read
   end of a new pipe and its standard output and error outFd; the client's
   pid or -1. *writeEnd is the pipe's write end (non-blocking), or -1. */
pid_t spawnClient(const sigset_t* mask, int outFd, int* writeEnd) {
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool haveActions = posix_spawn_file_actions_init(&actions) == 0;
  bool haveAttr = posix_spawnattr_init(&attr) == 0;
  pid_t pid = -1;
  char prog[] = "sqlplus";
  char flag[] = "-L";
  char* argv[] = {prog, flag, nullptr};
  sigset_t childDefaults;
  sigemptyset(&childDefaults);
  sigaddset(&childDefaults, SIGPIPE);
  sigaddset(&childDefaults, SIGCHLD);
  if (haveActions && haveAttr && pipe2(fds, O_CLOEXEC) == 0 &&
      fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO) == 0 &&
      posix_spawnattr_setsigmask(&attr, mask) == 0 &&
      posix_spawnattr_setsigdefault(&attr, &childDefaults) == 0 &&
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
      posix_spawnp(&pid, prog, &actions, &attr, argv, environ) != 0)
    pid = -1;
  if (haveActions) posix_spawn_file_actions_destroy(&actions);
  if (haveAttr) posix_spawnattr_destroy(&attr);
  if (fds[0] >= 0) close(fds[0]);
  *writeEnd = fds[1];
  return pid;
}

/* Writes what the pipe takes of the rest of the script; a client that
   stopped reading gets no more (it fails on its own). */
void writeScript(int* wfd, const char* script, size_t len, size_t* sent) {
  ssize_t n = write(*wfd, script + *sent, len - *sent);
  if (n > 0) {
    *sent += static_cast<size_t>(n);
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    close(*wfd);
    *wfd = -1;
  }
}

/* The signals waiting on the signal descriptor: the first held one is
   passed on to the client and kept in end, any further one ends the client
   with SIGKILL. */
void passHeldSignals(int sfd, pid_t pid, ClientEnd* end) {
  struct signalfd_siginfo si;
  while (read(sfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
    int sig = static_cast<int>(si.ssi_signo);
    if (heldAndNotIgnored(sig)) {
      kill(pid, end->signal == 0 ? sig : SIGKILL);
      if (end->signal == 0) end->signal = sig;
    }
  }
}

/* Whether the client has ended (its exit status into end), or cannot be
   waited for. */
bool clientEnded(pid_t pid, ClientEnd* end) {
  int status = 0;
  pid_t w = waitpid(pid, &status, WNOHANG);
  if (w == pid) {
    if (WIFEXITED(status)) end->status = WEXITSTATUS(status);
    return true;
  }
  return w < 0 && errno != EINTR;
}

/* Feeds the script to the client and passes the held signals on until the
   client has ended. */
void superviseClient(pid_t pid, int sfd, int* wfd, const char* script, size_t len,
                     ClientEnd* end) {
  size_t sent = 0;
  for (bool running = pid > 0; running;) {
    if (*wfd >= 0 && sent == len) {
      close(*wfd);
      *wfd = -1;
    }
    struct pollfd p[2] = {{sfd, POLLIN, 0}, {*wfd, POLLOUT, 0}};
    if (poll(p, *wfd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
    if (*wfd >= 0 && p[1].revents != 0) writeScript(wfd, script, len, &sent);
    passHeldSignals(sfd, pid, end);
    running = !clientEnded(pid, end);
  }
}

/* Runs "sqlplus -L" (found through PATH, no shell) with the given signal
   mask and the script on its standard input through a pipe, so that the
   script, which holds a password, never lies in a file. The client's
   standard output and error go to outFd, not to the terminal: a client
   reading its commands from standard input shows every row there, whatever
   "set term off" says, and does not echo what it reads, so the logon line
   never reaches outFd. While it runs, catprune waits on a signal
   descriptor for its end and for the held signals: the first held signal
   is passed on to the client at once, any further one ends the client with
   SIGKILL, and the first is left pending on catprune, so that it ends
   catprune once the caller has cleaned up. */
ClientEnd runClient(const char* script, size_t len, const sigset_t* mask, int outFd) {
  ClientEnd end;
  sigset_t waited;
  sigemptyset(&waited);
  for (int sig : kHeldSignals) sigaddset(&waited, sig);
  sigaddset(&waited, SIGCHLD);
  sigaddset(&waited, SIGPIPE);   /* a client that stops reading gives EPIPE */
  sigset_t before;
  if (sigprocmask(SIG_BLOCK, &waited, &before) != 0) return end;
  /* A SIGCHLD that is ignored would never report the client's end. */
  struct sigaction dfl = {}, oldChld = {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &dfl, &oldChld);

  int sfd = signalfd(-1, &waited, SFD_CLOEXEC | SFD_NONBLOCK);
  int wfd = -1;
  pid_t pid = sfd >= 0 ? spawnClient(mask, outFd, &wfd) : -1;
  superviseClient(pid, sfd, &wfd, script, len, &end);
  if (wfd >= 0) close(wfd);
  /* What our own writes raised must not reach the process after the wait. */
  struct signalfd_siginfo si;
  while (sfd >= 0 && read(sfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si))
    if (heldAndNotIgnored(static_cast<int>(si.ssi_signo)) && end.signal == 0)
      end.signal = static_cast<int>(si.ssi_signo);
  if (sfd >= 0) close(sfd);
  sigaction(SIGCHLD, &oldChld, nullptr);
  /* The held signal stays pending, held as the caller holds it, so that it
     takes its own action once the caller's clean-up has ended the hold. */
  if (end.signal != 0) raise(end.signal);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return end;
}

/* Most lines of the client's own messages shown for a failed query. */
constexpr int kClientLinesShown = 10;

/* Shows the client's messages from its output (fd, read from the start):
   the head lines of its error blocks ("ERROR:", "ERROR at line N:") and
   its message lines (ORA-, SP2-, TNS-), such as a log-on's ORA-01017 or
   ORA-12154 that comes before any spool, with control characters shown as
   "?". The rows and the echoed statement lines are not shown. */
void showClientMessages(int fd) {
  if (lseek(fd, 0, SEEK_SET) != 0) return;
  int copy = dup(fd);
  FILE* f = copy >= 0 ? fdopen(copy, "r") : nullptr;
  if (f == nullptr) {
    if (copy >= 0) close(copy);
    return;
  }
  SpoolLine line;
  int shown = 0;
  for (line.read(f); line.present && shown < kClientLinesShown; line.read(f)) {
    if (!isErrorHead(line.text) && !isMessageIdLine(line.text)) continue;
    pkScrubForScreen(line.text);
    NLPRINTF(2, line.text);
    ++shown;
  }
  line.release();
  fclose(f);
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

utSignalHold::utSignalHold() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kHeldSignals) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &unheld);
}

utSignalHold::~utSignalHold() { sigprocmask(SIG_SETMASK, &unheld, nullptr); }

bool utHeldSignalPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int sig : kHeldSignals)
    if (sigismember(&pending, sig) == 1 && heldAndNotIgnored(sig)) return true;
  return false;
}

// Blanks pass, as do bytes from 0x80 up. A newline is the plainest case to refuse: it would end
// the logon line and make the rest of the answer a script line of its own.
bool utValidAnswer(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7f) return false;
  return true;
}

namespace {

/* The message that refuses base as the directory of the run's files, or 0
   when it may hold them: a directory someone other than the effective user
   or root owns, or that others may write without the sticky bit, would let
   them replace the spools (and so what the run offers for deletion). For a
   base that cannot be reached or is no directory (2582), *err is why. */
int unsafeRunDirBase(const char* base, int* err) {
  if (hasControlOrBlank(base)) return 2579;
  struct stat st;
  *err = stat(base, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (*err != 0) return 2582;
  switch (pkTrustOf(st, true)) {
    case PK_TRUST_OWNER: return 2578;
    case PK_TRUST_WRITABLE: return 2577;
    case PK_TRUST_OK: break;
  }
  return 0;
}

}  // namespace

short utMakeRunDir(char* dir, size_t size) {
  const char* base = getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = "/tmp";
  int err = 0;
  int refused = unsafeRunDirBase(base, &err);
  int n = snprintf(dir, size, "%s/catprune.XXXXXX", base);
  if (refused != 0 || n < 0 || static_cast<size_t>(n) >= size || n >= PATH_MAX - 32 ||
      mkdtemp(dir) == nullptr) {
    if (size > 0) dir[0] = '\0';
    switch (refused) {
      case 2577: NLPRINTF(2577, base); break;
      case 2578: NLPRINTF(2578, base); break;
      case 2579: NLPRINTF(2579, base); break;
      case 2582: NLPRINTF(2582, base, strerror(err)); break;
      default: NLPRINTF(2531); break;
    }
    NLPRINTF(131);
    return 2531;
  }
  return 0;
}

void utRemoveRunDir(char* dir) {
  if (TR_ORCLEVEL2 || dir == nullptr || *dir == '\0') return;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (DIR* d = fdopendir(fd)) {
    while (struct dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
        unlinkat(fd, e->d_name, 0);
    closedir(d);
  } else {
    close(fd);
  }
  if (rmdir(dir) == 0) dir[0] = '\0';
}

short utQueryCatalog(objCatInfo_s* catalog, char* spoolName, nfDate* from, nfDate* to,
                     const sigset_t* clientMask) {
  static const char* const fn = "utQueryCatalog";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  char fromText[24], toText[24];
  snprintf(fromText, sizeof fromText, "%d/%d/%d", from->month, from->day, GetTwo(from->year));
  snprintf(toText, sizeof toText, "%d/%d/%d", to->month, to->day, GetTwo(to->year));

  short rc = 0;
  char script[kScriptSize];
  script[0] = '\0';
  if (!utValidAnswer(catalog->catUser) || !utValidAnswer(catalog->catPassword) ||
      !utValidAnswer(catalog->catConnect)) {
    VEXTRACE(TR_ORCLEVEL0, " %s: a logon answer holds a control character\n", fn);
    rc = 2533;
  } else if (hasControlOrBlank(spoolName) ||
             !buildScript(script, sizeof script, catalog->catUser, catalog->catPassword,
                          catalog->catConnect, spoolName)) {
    rc = 2575;
  }
  explicit_bzero(catalog->catPassword, sizeof catalog->catPassword);
  if (rc == 0 && TR_ORCLEVEL2) {
    char shown[kScriptSize];
    buildScript(shown, sizeof shown, catalog->catUser, "", catalog->catConnect, spoolName);
    VEXTRACE(TR_ORCLEVEL2, " %s: dates %s to %s, script:\n%s\n", fn, fromText, toText, shown);
  }
  if (rc == 2575) {
    notCreated(spoolName);
  } else if (rc != 0) {
    failed(rc);
  }
  if (rc != 0 || TEST_SYNCDBNORMAN.set) {
    explicit_bzero(script, sizeof script);
    if (rc == 0) {
      int fd = open(spoolName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) close(fd);
    }
    return rc;
  }

  /* A signal that would end catprune while the client runs is passed on to
     the client and stays held here, so that it ends catprune only once the
     caller has removed the run's files. */
  utSignalHold hold;
  if (utHeldSignalPending()) {
    explicit_bzero(script, sizeof script);
    return 2533;
  }
  /* The client's own output (its log-on errors come before any spool) goes
     to a file of the run's directory, made anew; it holds every row too, so
     it is removed as soon as it has been read, unless the detail trace
     keeps it. */
  char outName[PATH_MAX + 64];
  int n = snprintf(outName, sizeof outName, "%s.client", spoolName);
  int outFd = n >= 0 && static_cast<size_t>(n) < sizeof outName
                  ? open(outName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                  : -1;
  if (outFd < 0) {
    explicit_bzero(script, sizeof script);
    notCreated(outName);
    return 2575;
  }
  VEXTRACE(TR_ORCLEVEL2, " %s: running sqlplus -L, the script on its standard input\n", fn);
  ClientEnd end = runClient(script, strlen(script), clientMask != nullptr ? clientMask : &hold.unheld,
                            outFd);
  explicit_bzero(script, sizeof script);
  if (end.status != 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: sqlplus status %d, signal %d\n", fn, end.status, end.signal);
    /* A run that a signal ends says nothing more. */
    if (end.signal == 0) failed(2533, outFd);
  }
  close(outFd);
  removeSpool(outName);
  return end.status != 0 || end.signal != 0 ? 2533 : 0;
}

short utLoadBTree(char* spoolName, dsBPlusTree** tree) {
  static const char* const fn = "utLoadBTree";
  /* Without blocking, so that a FIFO in the spool's place cannot hold the
     run; only a regular file is read, never through a link. */
  FILE* f = pkFopenReadRegular(spoolName, O_NOFOLLOW);
  if (f == nullptr) {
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
  /* The spool holds, in this order: the answer of the alter session
     (empty line, "Session altered.", empty line), one row per line (a row
     is a handle, never an empty line), then an empty line and the feedback
     line. Only lines of exactly that form are the client's own; every
     other line is a handle, whatever its words, so that no handle the
     catalog knows is ever missed. A line that only looks like the client's
     counts as a handle: the worst it does is keep an object. */
  SpoolLine cur, next;
  next.read(f);
  bool prevEmpty = true;        /* the line before cur was empty, or cur is the first */
  bool seenText = false;        /* a non-empty line came before cur */
  bool feedbackHeld = false;    /* cur's predecessor looked like the feedback line */
  char* held = nullptr;         /* that line, inserted after all if a row follows */
  unsigned long rows = 0;
  auto insert = [&](char* handle) -> short {
    ++rows;
    short r = (tree && *tree) ? (*tree)->IsertItem(handle, static_cast<int>(strlen(handle)) + 1,
                                                   utInsertFilename, utFindFilename)
                              : static_cast<short>(BT_NO_MEMORY);
    if (r == DUP_VAL) {
      VEXTRACE(TR_ORCLEVEL2, " %s: duplicate %s\n", fn, handle);
      r = 0;
    } else if (r != 0) {
      VEXTRACE(TR_ORCLEVEL0, " %s: tree insert rc = %d\n", fn, r);
    }
    return r;
  };
  while (rc == 0 && next.present) {
    std::swap(cur, next);
    next.read(f);
    if (cur.empty()) {
      prevEmpty = true;
      continue;
    }
    bool nextEmpty = next.empty();
    if (feedbackHeld) {
      /* A row follows: the held line was a row after all. */
      rc = insert(held);
      free(held);
      held = nullptr;
      feedbackHeld = false;
      if (rc != 0) break;
    }
    if (!seenText && nextEmpty && strcmp(cur.text, "Session altered.") == 0) {
      /* The alter session's answer. */
    } else if (isErrorHead(cur.text) && next.present && isMessageIdLine(next.text)) {
      VEXTRACE(TR_ORCLEVEL0, " %s: %s holds an error block: %s\n", fn, spoolName, next.text);
      failed(2533);
      rc = 2533;
    } else if (prevEmpty && nextEmpty && isFeedback(cur.text, rows)) {
      /* The feedback line, when nothing but empty lines follows. */
      held = strdup(cur.text);
      if (held == nullptr) rc = BT_NO_MEMORY;
      feedbackHeld = held != nullptr;
    } else {
      rc = insert(cur.text);
    }
    seenText = true;
    prevEmpty = false;
  }
  free(held);
  cur.release();
  next.release();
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
