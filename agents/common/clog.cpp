/* CLog, the agent's activity log (see clog.h). Appends go through the
   message system's error-log object, which creates missing directories and
   refuses symbolic links. The prune writes the lines it keeps into a fresh
   temporary file of the log's directory (created exclusively, mode 0600) and
   renames it over the log, so the log is never missing under its name and a
   failed prune leaves it as it was. */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/agtconsole.h"
#include "common/agttrace.h"
#include "common/clog.h"
#include "ut/dlogfile.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "thrd/vxthread.h"

// Appends dated lines to a text log and prunes the old ones by copying the rest to a new file.
// SetLogName has to succeed first, since appending and pruning both stop with CLOG_RC_NO_NAME
// while the name is empty. A message goes through LogActivityLog, which opens the log, lets
// LogMessage write the stamped lines and closes it again, so no file stays open between messages.
// PruneLogFile decides from the retention days and the last prune date whether there is work to
// do. Both hold the object's mutex while they use the file.
static const char* const FILENAME = __FILE__;

CLog* logClass = nullptr;

/* The text that stands for "never pruned". */
static const char neverText[] = "00/00/0000 00:00:00";

// The all-zero date stands for "never pruned", as SetLastPruned also stores it for that text.
CLog::CLog() : m_RetentionDays(CLOG_DEFAULT_RETENTION), m_LogMutex(pkCreateMutex()) {
  VEXTRACE(TR_GENERAL, "Enter Log Constructor\n");
  m_LogName[0] = '\0';
  memset(&m_LastPruned, 0, sizeof m_LastPruned);
}

CLog::~CLog() {
  VEXTRACE(TR_GENERAL, "Enter Log destructor.\n");
  if (m_LogMutex != nullptr) pkDestroyMutex(m_LogMutex);
}

/* Sets a log object up as a plain log that is never pruned on open. */
static void plainLog(DLogFile& log) {
  log.InitializeLogFile(0, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
}

int CLog::SetLogName(const char* name) {
  static const char fn[] = "CLog::SetLogName()";
  if (name == nullptr || strlen(name) >= sizeof m_LogName) {
    VEXTRACE(TR_GENERAL, "Exit %s, the log name does not fit.\n", fn);
    return CLOG_RC_OPEN;
  }
  DLogFile probe;
  plainLog(probe);
  // The open only proves that the log can be written and creates it if need be. The name is stored
  // after that, so a failure leaves the previous log in use.
  FILE* f = probe.utOpenOutputFile(name, 0);
  if (f == nullptr) {
    VEXTRACE(TR_GENERAL, "Exit %s, could not open %s.\n", fn, name);
    return CLOG_RC_OPEN;
  }
  fclose(f);
  memcpy(m_LogName, name, strlen(name) + 1);
  return 0;
}

char* CLog::GetLogName() { return m_LogName; }

int CLog::GetRetentionDays() { return m_RetentionDays; }

// Takes any value: CLOG_PRUNE_OFF stops pruning, and 0 makes lineIsRecent refuse every line, so
// that a prune leaves just its report.
int CLog::SetRetentionDays(int days) {
  m_RetentionDays = days;
  return 0;
}

int CLog::GetLastPruned(nfDate* date) {
  if (date != nullptr) *date = m_LastPruned;
  return 0;
}

int CLog::SetLastPruned(const char* text) {
  if (text == nullptr) return DATE_INVALID;
  // Compared before any parsing, so this text is understood whatever the current date format is.
  if (strcmp(text, neverText) == 0) {
    memset(&m_LastPruned, 0, sizeof m_LastPruned);
    return 0;
  }
  char buf[2 * DATE_TIME_TEXT_SIZE];
  size_t len = strlen(text);
  const char* blank = strchr(text, ' ');
  if (len >= sizeof buf || blank == nullptr) return DATE_INVALID;
  memcpy(buf, text, len + 1);
  // Cuts the copy at the first blank: "03/05/2024 10:20:30" has it at index 10, so the date ends
  // there and the time starts at index 11.
  buf[blank - text] = '\0';
  // Both parts are parsed into a local date, so a good date followed by a bad time does not change
  // m_LastPruned.
  nfDate date;
  memset(&date, 0, sizeof date);
  int rc = dateParse(buf, &date);
  if (rc == 0) rc = timeParse(buf + (blank - text) + 1, &date);
  if (rc != 0) return rc;
  m_LastPruned = date;
  return 0;
}

int CLog::LogActivityLog(const char* msg) {
  static const char fn[] = "CLog::LogActivityLog()";
  VEXTRACE(TR_DETAILED, "Enter %s\n   msgBuf : %s\n", fn, msg ? msg : "");
  if (m_LogName[0] == '\0') {
    VEXTRACE(TR_GENERAL, "Exit %s, m_LogName not defined.\n", fn);
    return CLOG_RC_NO_NAME;
  }
  // Held from open to close: if a prune renamed its copy over the log in between, this message
  // would go into the replaced file and be lost.
  pkAcquireMutex(m_LogMutex);
  /* A log record of its own: the process's error log stays as it is. */
  DLogFile activity;
  plainLog(activity);
  FILE* f = activity.utOpenOutputFile(m_LogName, 0);
  if (f == nullptr) {
    VEXTRACE(TR_GENERAL, "Exit %s, could not open %s.\n", fn, m_LogName);
    pkReleaseMutex(m_LogMutex);
    return CLOG_RC_OPEN;
  }
  int rc = LogMessage(f, msg);
  int closeRc = CloseLogFile(f);
  pkReleaseMutex(m_LogMutex);
  // A write error takes precedence over the close error that may follow from it.
  if (rc == 0) rc = closeRc;
  VEXTRACE(TR_DETAILED, "Exit %s\n", fn);
  return rc;
}

int CLog::LogActivityLog(unsigned msgNum, ...) {
  va_list args;
  va_start(args, msgNum);
  char* text = nullptr;
  nlvsprintf(text, (int)msgNum, args);
  va_end(args);
  if (text == nullptr || text[0] == '\0') {
    VEXTRACE(TR_GENERAL, "Missing msgNum, %d, from the repository.\n", (int)msgNum);
    free(text);
    return CLOG_RC_NO_MESSAGE;
  }
  // Picks the overload for finished text, so percent signs in the formatted message are not
  // interpreted again.
  int rc = LogActivityLog(text);
  free(text);
  return rc;
}

FILE* CLog::OpenLogFile(const char* name, const char* mode, int tryBaseName) {
  if (name == nullptr || mode == nullptr) return nullptr;
  FILE* f = utFopenLog(name, mode);
  if (f == nullptr && tryBaseName != 0) {
    const char* slash = strrchr(name, '/');
    // A name ending in "/" has no last part to try.
    if (slash != nullptr && slash[1] != '\0') f = utFopenLog(slash + 1, mode);
  }
  return f;
}

int CLog::CloseLogFile(FILE* file) {
  if (file == nullptr) return 0;
  int flushed = fflush(file);
  // Runs even when the flush failed, so the stream is released in either case and must not be used
  // afterwards.
  int closed = fclose(file);
  return (flushed != 0 || closed != 0) ? CLOG_RC_CLOSE : 0;
}

int CLog::LogMessage(FILE* file, const char* msg) {
  if (file == nullptr) return CLOG_RC_WRITE;
  nfDate now;
  // Read once, so all lines of one message carry the same stamp.
  dateLocal(&now);
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  dateFmt(&now, date, time);
  // The loop below puts terminators over the newlines, which needs a writable copy of the message.
  char copy[CLOG_MESSAGE_MAX + 1];
  copy[0] = '\0';
  agtAppendText(copy, sizeof copy, msg ? msg : "");
  char* line = copy;
  while (*line != '\0') {
    char* end = strchr(line, '\n');
    if (end != nullptr) *end = '\0';
    // Empty lines are skipped: "a\n\nb" gives two log lines, one for a and one for b.
    if (*line != '\0' && fprintf(file, "%s %s %s\n", date, time, line) < 0) return CLOG_RC_WRITE;
    if (end == nullptr) break;
    line = end + 1;
  }
  return 0;
}

/* Whether a log line lies at most days days before today: its date is its
   first 10 characters, in the current date format or one of the console's
   date forms. */
static bool lineIsRecent(const char* line, const nfDate* today, int days) {
  char dateBuf[11];
  size_t len = strcspn(line, "\n");
  if (len < 10)
    snprintf(dateBuf, sizeof dateBuf, "%s", "NotADate");
  else
    snprintf(dateBuf, sizeof dateBuf, "%.10s", line);
  VEXTRACE(TR_DETAILED, "dateBuf viewing is: %s\n", dateBuf);
  nfDate date;
  memset(&date, 0, sizeof date);
  if (dateParse(dateBuf, &date) != 0 && convertDateStringToNfDate(dateBuf, &date) != 0) return false;
  // The limit is inclusive: with 60 days a line dated 60 days ago is kept and one of 61 days is
  // not.
  return days != 0 && dateSub(today, &date) <= (unsigned)days;
}

/* Appends the prune report: message 125, then 127 when lines were pruned,
   else 126. false when a text cannot be written. */
static bool writeReport(FILE* out, const nfDate* today, int days, int pruned, int processed) {
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  dateFmt(today, date, time);
  char* head = nullptr;
  char* tail = nullptr;
  NLSPRINTF(head, 125, date, time, days);
  if (pruned > 0)
    NLSPRINTF(tail, 127, date, time, pruned, processed);
  else
    NLSPRINTF(tail, 126, date, time);
  // A report text that could not be had is left out and does not fail the prune; only a failed
  // write does.
  bool ok = (head == nullptr || fputs(head, out) >= 0) && (tail == nullptr || fputs(tail, out) >= 0);
  free(head);
  free(tail);
  return ok;
}

int CLog::PruneLogFile() {
  static const char fn[] = "CLog::PruneLogFile()";
  VEXTRACE(TR_DETAILED, "Enter %s\n  m_LogName       : %s\n  m_RetentionDays : %d\n", fn, m_LogName,
           m_RetentionDays);
  if (m_LogName[0] == '\0') {
    VEXTRACE(TR_GENERAL, "Exit %s, m_LogName not defined.\n", fn);
    return CLOG_RC_NO_NAME;
  }
  if (m_RetentionDays == CLOG_PRUNE_OFF) {
    VEXTRACE(TR_GENERAL, "Exit %s, pruning disabled.\n", fn);
    return CLOG_RC_NOT_DUE;
  }
  nfDate today;
  dateLocal(&today);
  if (dateSub(&today, &m_LastPruned) < 1) {
    VEXTRACE(TR_GENERAL, "Exit %s, pruning already done.\n", fn);
    return CLOG_RC_NOT_DUE;
  }
  m_LastPruned = today;
  // Held until after the rename, so no line can be appended to the old file once its content has
  // been copied.
  pkAcquireMutex(m_LogMutex);

  FILE* in = OpenLogFile(m_LogName, "r", 0);
  if (in == nullptr) {
    VEXTRACE(TR_GENERAL, "Exit %s, could not open %s for pruning.\n", fn, m_LogName);
    pkReleaseMutex(m_LogMutex);
    return CLOG_RC_PRUNE_OPEN;
  }
  char tempPath[CLOG_NAME_SIZE + 8];
  FILE* out = nullptr;
  // The copy sits beside the log because rename cannot move a file to another file system. The
  // longest name, 1279 characters, plus 7 for the suffix and the terminator fits the 1288 bytes.
  int n = snprintf(tempPath, sizeof tempPath, "%s.XXXXXX", m_LogName);
  if (n > 0 && (size_t)n < sizeof tempPath) {
    int fd = mkostemp(tempPath, O_CLOEXEC);
    if (fd >= 0 && (out = fdopen(fd, "w")) == nullptr) {
      // When fdopen fails the descriptor still belongs to this function, so it is closed here and
      // the empty file removed.
      close(fd);
      unlink(tempPath);
    }
  }
  if (out == nullptr) {
    VEXTRACE(TR_GENERAL, "Exit %s, could not create a pruned copy of %s.\n", fn, m_LogName);
    fclose(in);
    pkReleaseMutex(m_LogMutex);
    return CLOG_RC_OPEN;
  }

  /* A line longer than one read goes whole to the side its start decides. */
  char line[CLOG_LINE_SIZE];
  int processed = 0, pruned = 0;
  bool keeping = false, keepLine = false, lineStart = true, written = true;
  while (written && fgets(line, sizeof line, in) != nullptr) {
    size_t len = strlen(line);
    if (lineStart) {
      processed++;
      // Once one line is recent, all later ones are kept without a look at their dates, as lines
      // are appended in time order. Lines without a readable date are therefore pruned only ahead
      // of the first recent one.
      if (!keeping) keeping = lineIsRecent(line, &today, m_RetentionDays);
      keepLine = keeping;
      if (!keepLine) pruned++;
    }
    if (keepLine && fputs(line, out) < 0) written = false;
    // fgets returns at most 511 characters, so a line of 1200 takes three reads; only the first is
    // counted and judged, and the others follow keepLine.
    lineStart = len > 0 && line[len - 1] == '\n';
  }
  // fgets returns null at the end and on an error alike. Without this test, which must come before
  // the fclose, a partly read log would be replaced by its shortened copy.
  bool readFailed = ferror(in) != 0;
  if (written) written = writeReport(out, &today, m_RetentionDays, pruned, processed);
  fclose(in);
  bool closed = fflush(out) == 0;
  // fclose stands first in the condition so that it runs even after a failed flush.
  closed = fclose(out) == 0 && closed;

  int rc = 0;
  if (readFailed)
    rc = CLOG_RC_PRUNE_OPEN;
  else if (!written)
    rc = CLOG_RC_WRITE;
  else if (!closed)
    rc = CLOG_RC_CLOSE;
  else if (rename(tempPath, m_LogName) != 0)
    rc = CLOG_RC_PRUNE_BACK;
  // After a successful rename the temporary name no longer exists; on any failure the copy is
  // removed here and the log keeps its old content.
  if (rc != 0) unlink(tempPath);
  pkReleaseMutex(m_LogMutex);
  VEXTRACE(TR_GENERAL, "Exit %s, rc = %d, %d of %d lines pruned.\n", fn, rc, pruned, processed);
  return rc;
}
