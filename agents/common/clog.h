/* CLog: the agent's own activity log, a text file to which every message is
   appended as dated lines ("date time line"), kept short by pruning the
   lines older than a number of retention days at most once a calendar day.
   The process-wide pointer logClass names the activity log when there is
   one; nothing in this system creates one, so it stays null. */
#ifndef VX_CLOG_H
#define VX_CLOG_H

#include <stdio.h>

#include "cu/vxnumdate.h"

struct MutexDesc;

enum {
  CLOG_NAME_SIZE = 1280,          /* m_LogName, terminator included */
  CLOG_MESSAGE_MAX = 4863,        /* characters of one message that are logged */
  CLOG_LINE_SIZE = 512,           /* bytes read at a time while pruning */
  CLOG_DEFAULT_RETENTION = 60,
  CLOG_PRUNE_OFF = -1,

  CLOG_RC_OPEN = 406,             /* the log (or the pruned copy) cannot be opened or created */
  CLOG_RC_WRITE = 411,            /* a line cannot be written */
  CLOG_RC_REMOVE = 412,           /* the old log cannot be removed while pruning */
  CLOG_RC_CLOSE = 414,            /* a file cannot be flushed or closed */
  CLOG_RC_NO_NAME = 900,          /* no log name defined */
  CLOG_RC_PRUNE_OPEN = 901,       /* the log cannot be opened for pruning */
  CLOG_RC_PRUNE_BACK = 902,       /* the pruned copy cannot be put in the log's place */
  CLOG_RC_NOT_DUE = 903,          /* pruning is off, or the log was pruned today */
  CLOG_RC_NO_MESSAGE = 1004       /* the message number gives no text */
};

class CLog {
 public:
  CLog();
  ~CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  /* Creates or opens the file (and its missing directories) and makes it the
     log: 0, or 406 when it cannot be opened (the name is then not stored). */
  int SetLogName(const char* name);
  char* GetLogName();
  int GetRetentionDays();
  int SetRetentionDays(int days);
  int GetLastPruned(nfDate* date);
  /* "date time" in the current formats; "00/00/0000 00:00:00" means never.
     0, or the parser's code for a text that is no date and time (the date
     then unchanged). */
  int SetLastPruned(const char* text);

  /* Appends a message, one dated line for each of its non-empty lines:
     0, 406, 411, 414 or 900. */
  int LogActivityLog(const char* msg);
  /* Formats catalog message msgNum with the arguments and appends it; 1004
     when the message gives no text. */
  int LogActivityLog(unsigned msgNum, ...);
  /* Removes the lines older than the retention days (at most once a
     calendar day) and appends the prune report: 0 or a code above. */
  int PruneLogFile();

  /* Opens name with mode (never through a symbolic link, only a regular
     file); when that fails and tryBaseName is not 0, the part of name after
     its last "/" in the current directory. NULL when both fail. */
  FILE* OpenLogFile(const char* name, const char* mode, int tryBaseName);
  /* NULL: 0; otherwise flushes and closes the file: 0, or 414. */
  int CloseLogFile(FILE* file);
  /* Writes the message's non-empty lines, each after the local date and time
     of this moment: 0, or 411 at the first failed write. */
  int LogMessage(FILE* file, const char* msg);

  char m_LogName[CLOG_NAME_SIZE];
  int m_RetentionDays;
  nfDate m_LastPruned;
  MutexDesc* m_LogMutex;
};

/* The process's activity log; null, nothing in this system sets it. */
extern CLog* logClass;

#endif
