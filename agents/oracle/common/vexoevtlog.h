/* Records to the storage server's activity log: CEventLog builds and sends
   them, at once or from its queue, and logMsgInfo_t is one queued message.

   A CEventLog lives on the stack of one operation. Agent messages are sent
   as "VEX for Oracle: (<pid>): =>(<node>) <message>", storage-API texts as
   "VEX for Oracle: (<pid>): => (<node>) <text>", every record with the
   message id "BKA0599". A session handle of 0 sends to the local log only.
   The destructor sends what is still queued and drops what then remains.

   Callers that pass inserts to logOrcMsg or queueOrcMsg should use the
   checked forms VX_LOGORCMSG and VX_QUEUEORCMSG, so that the compiler holds
   the inserts against the message's template. */
#ifndef VX_VEXOEVTLOG_H
#define VX_VEXOEVTLOG_H

#include <stddef.h>
#include <stdint.h>

#include "common/dpaapi.h"
#include "common/linkedlist.h"
#include "nls/nlcheck.h"

/* A text that is only shown, logged or sent (NULL: empty) into dst of size
   bytes, cut at a character boundary when it does not fit. */
void vexoCopyCut(char* dst, size_t size, const char* text);

/* Sizes, terminator included. */
enum {
  EVT_FUNCNAME_SIZE = 31,
  EVT_NODENAME_SIZE = 65,
  EVT_TEXT_SIZE = 1025    /* a queued text, and every composed record text */
};

/* The message id of every activity-log record. */
#define EVT_MSG_ID "BKA0599"

/* An agent message number that is never sent nor queued. */
enum { EVT_MSG_NOT_SENT = 2041 };

/* One queued message. */
typedef struct logMsgInfo_t {
  uint32_t       handle;      /* session handle to send it with */
  dpaLogType     logType;     /* as the caller asked; the handle-0 rule applies when sent */
  char           engText[EVT_TEXT_SIZE];     /* English text: the server log */
  char           localText[EVT_TEXT_SIZE];   /* the user's language: the local log */
  dpaLogSeverity severity;
} logMsgInfo_t;

class CEventLog {
public:
  /* funcName: the owner's name, at most 30 characters kept. */
  explicit CEventLog(const char* funcName);
  ~CEventLog();
  CEventLog(const CEventLog&) = delete;
  CEventLog& operator=(const CEventLog&) = delete;

  /* The node of every record's prefix: at most 64 characters kept (a node
     name never has more; longer names are refused before log-on). */
  void initNodeName(const char* node);

  /* An agent catalog message with its inserts, sent now; message 2041 is
     never sent. */
  void logOrcMsg(unsigned handle, dpaLogType logType, dpaLogSeverity severity, int msgNum, ...);
  /* The same formatted now and queued. */
  void queueOrcMsg(unsigned handle, dpaLogType logType, dpaLogSeverity severity, int msgNum, ...);
  /* The storage API's texts for rc, sent now or fetched now and queued. */
  void logApiMsg(unsigned handle, dpaLogType logType, dpaLogSeverity severity, short rc);
  void queueApiMsg(unsigned handle, dpaLogType logType, dpaLogSeverity severity, short rc);
  /* Sends the queue from head to tail, removing what was sent; a send
     answered with 2041 stops it, leaving that message and the rest queued. */
  void logQueuedMsgs();

  char funcName[EVT_FUNCNAME_SIZE];
  char nodeName[EVT_NODENAME_SIZE];
  CLinkedList<logMsgInfo_t> queue;
};

/* Checked forms: the message number must be a literal. */
#define VX_LOGORCMSG(log, handle, type, severity, num, ...) \
  (nlCHECK(num __VA_OPT__(,) __VA_ARGS__),                  \
   (log).logOrcMsg(handle, type, severity, num __VA_OPT__(,) __VA_ARGS__))
#define VX_QUEUEORCMSG(log, handle, type, severity, num, ...) \
  (nlCHECK(num __VA_OPT__(,) __VA_ARGS__),                    \
   (log).queueOrcMsg(handle, type, severity, num __VA_OPT__(,) __VA_ARGS__))

#endif
