/* CEventLog: the agent's records to the storage server's activity log, sent
   at once or queued and sent later. Every text is composed into a bounded
   buffer with a literal format and cut at a character boundary; message
   texts and API texts are only ever inserts. */
#include "oracle/common/vexoevtlog.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "common/agtmem.h"
#include "common/agttrace.h"
#include "common/dpaapiobj.h"
#include "nls/nls.h"
#include "nls/nlconv.h"
#include "oracle/unx/psvexo.h"
#include "ut/vexoIdent.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoglob.h"

static const char* const FILENAME = __FILE__;

/* ---- helpers ------------------------------------------------------------ */

void vexoCopyCut(char* dst, size_t size, const char* text) {
  if (dst == nullptr || size == 0) return;
  int n = snprintf(dst, size, "%s", text ? text : "");
  nlCutText(dst, n > 0 ? (size_t)n : 0, size);
}

/* "VEX for Oracle: (<pid>): =>(<node>) <text>": agent messages, and every
   message sent from the queue. */
static void composeOrc(char* buf, const char* node, const char* text) {
  int n = snprintf(buf, EVT_TEXT_SIZE, "VEX for Oracle: (%d): =>(%s) %s", (int)psvexoGetID(), node,
                   text);
  nlCutText(buf, n > 0 ? (size_t)n : 0, EVT_TEXT_SIZE);
}

/* "VEX for Oracle: (<pid>): => (<node>) <text>": storage-API texts sent at
   once. */
static void composeApi(char* buf, const char* node, const char* text) {
  int n = snprintf(buf, EVT_TEXT_SIZE, "VEX for Oracle: (%d): => (%s) %s", (int)psvexoGetID(), node,
                   text);
  nlCutText(buf, n > 0 ? (size_t)n : 0, EVT_TEXT_SIZE);
}

/* A zeroed record with the fields every record carries; withIdentity adds
   the application name, platform and version of a record sent at once. */
static void initRecord(dpaLogExIn_t* in, dpaLogSeverity severity, int withIdentity) {
  memset(in, 0, sizeof *in);
  in->stVersion = 2;
  in->severity = severity;
  snprintf(in->msgId, sizeof in->msgId, "%s", EVT_MSG_ID);
  if (withIdentity) {
    snprintf(in->appName, sizeof in->appName, "%s", vexoPlatformText);
    snprintf(in->osPlatform, sizeof in->osPlatform, "%s", vexoBitsText);
    snprintf(in->appVersion, sizeof in->appVersion, "%d.%d.%d.%d", VEXO_VERSION, VEXO_RELEASE,
             VEXO_LEVEL, VEXO_SUBLEVEL);
  }
}

/* One record of the given type; the API's code. */
static short sendRecord(unsigned handle, dpaLogExIn_t* in, dpaLogType type, char* text) {
  if (gDpaApiObjP == nullptr) return DDPA_RC_NOT_LOADED;
  in->logType = type;
  in->message = text;
  dpaLogExOut_t out;
  memset(&out, 0, sizeof out);
  short rc = gDpaApiObjP->ddpaLogEventEx(DpaApiStatusObjP, handle, in, &out);
  in->message = nullptr;
  return rc;
}

/* The log-type rule: without a session only the local log; type 2 sends the
   local record, then the English one. Returns the code of the last send. */
static dpaLogType effectiveType(unsigned handle, dpaLogType type) {
  return handle == 0 ? logLocal : type;
}
static short sendByRule(unsigned handle, dpaLogExIn_t* in, dpaLogType type, char* local,
                        char* eng) {
  short rc = 0;
  type = effectiveType(handle, type);
  if (type == logLocal || type == logBoth) rc = sendRecord(handle, in, logLocal, local);
  if (type == logServer || type == logBoth) rc = sendRecord(handle, in, logServer, eng);
  return rc;
}

/* Formats msgNum in the language(s) the type needs; each va_list use works
   on its own copy. The texts are allocated (NULL when none results). */
static void formatOrc(dpaLogType type, int msgNum, va_list args, char** local, char** eng) {
  *local = *eng = nullptr;
  if (type == logLocal || type == logBoth) {
    va_list a;
    va_copy(a, args);
    nlvsprintf(*local, msgNum, a);
    va_end(a);
  }
  if (type == logServer || type == logBoth) {
    va_list a;
    va_copy(a, args);
    nlEngvsprintf(*eng, msgNum, a);
    va_end(a);
  }
}

/* The English (dpaRCMsgEx) and local (dpaRCMsg) texts of rc, each into
   EVT_TEXT_SIZE bytes. */
static void fetchApiTexts(unsigned handle, short rc, char* eng, char* local) {
  eng[0] = local[0] = '\0';
  vexoGetApiMsg(handle, 1, rc, eng);
  if (gDpaApiObjP != nullptr)
    gDpaApiObjP->AgtDpaRCMsg(DpaApiStatusObjP, handle, rc, local, EVT_TEXT_SIZE, nullptr);
}

/* ---- CEventLog ---------------------------------------------------------- */

CEventLog::CEventLog(const char* name) {
  vexoCopyCut(funcName, sizeof funcName, name);
  nodeName[0] = '\0';
  VEXTRACE(TR_ORCLEVEL1, "Enter %s - owner %s\n", "CEventLog::CEventLog()", funcName);
}

CEventLog::~CEventLog() {
  VEXTRACE(TR_ORCLEVEL1, "Enter %s - owner %s, %d queued\n", "CEventLog::~CEventLog()", funcName,
           queue.getCount());
  logQueuedMsgs();
  queue.freeAll();
}

void CEventLog::initNodeName(const char* node) {
  vexoCopyCut(nodeName, sizeof nodeName, node);
  VEXTRACE(TR_ORCLEVEL2, "%s: node <%s>\n", "CEventLog::initNodeName()", nodeName);
}

/* What logOrcMsg and queueOrcMsg share: the enter trace, the message that
   is never sent, and the formatting for the given type. false: nothing to
   send. */
static bool formatOrcFor(const char* fn, unsigned handle, dpaLogType type, int msgNum,
                         va_list args, char** local, char** eng) {
  *local = *eng = nullptr;
  VEXTRACE(TR_ORCLEVEL1, "Enter %s - msg %d, type %d, handle %u\n", fn, msgNum, (int)type, handle);
  if (msgNum == EVT_MSG_NOT_SENT) {
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, message %d is not sent\n", fn, msgNum);
    return false;
  }
  formatOrc(type, msgNum, args, local, eng);
  return true;
}

void CEventLog::logOrcMsg(unsigned handle, dpaLogType logType, dpaLogSeverity severity,
                          int msgNum, ...) {
  static const char fn[] = "CEventLog::logOrcMsg()";
  logType = effectiveType(handle, logType);
  char* local;
  char* eng;
  va_list args;
  va_start(args, msgNum);
  bool send = formatOrcFor(fn, handle, logType, msgNum, args, &local, &eng);
  va_end(args);
  if (!send) return;

  dpaLogExIn_t in;
  initRecord(&in, severity, 1);
  char localText[EVT_TEXT_SIZE];
  char engText[EVT_TEXT_SIZE];
  /* A message that gives no text is sent as "<NULL>". */
  composeOrc(localText, nodeName, local ? local : getNullString(local));
  composeOrc(engText, nodeName, eng ? eng : getNullString(eng));
  short rc = sendByRule(handle, &in, logType, localText, engText);
  agtFree(&local, FILENAME, __LINE__);
  agtFree(&eng, FILENAME, __LINE__);
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", fn, rc);
}

void CEventLog::queueOrcMsg(unsigned handle, dpaLogType logType, dpaLogSeverity severity,
                            int msgNum, ...) {
  static const char fn[] = "CEventLog::queueOrcMsg()";
  char* local;
  char* eng;
  va_list args;
  va_start(args, msgNum);
  bool send = formatOrcFor(fn, handle, logType, msgNum, args, &local, &eng);
  va_end(args);
  if (!send) return;

  logMsgInfo_t msg;
  memset(&msg, 0, sizeof msg);
  msg.handle = handle;
  msg.logType = logType;
  msg.severity = severity;
  vexoCopyCut(msg.localText, sizeof msg.localText, local);
  vexoCopyCut(msg.engText, sizeof msg.engText, eng);
  agtFree(&local, FILENAME, __LINE__);
  agtFree(&eng, FILENAME, __LINE__);
  int rc = queue.addTail(msg);   /* a failure drops the message; the list traces it */
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", fn, rc);
}

void CEventLog::logApiMsg(unsigned handle, dpaLogType logType, dpaLogSeverity severity, short rc) {
  static const char fn[] = "CEventLog::logApiMsg()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s - code %d, type %d, handle %u\n", fn, rc, (int)logType, handle);
  char eng[EVT_TEXT_SIZE];
  char local[EVT_TEXT_SIZE];
  fetchApiTexts(handle, rc, eng, local);

  dpaLogExIn_t in;
  initRecord(&in, severity, 1);
  char localText[EVT_TEXT_SIZE];
  char engText[EVT_TEXT_SIZE];
  composeApi(localText, nodeName, local);
  composeApi(engText, nodeName, eng);
  short sent = sendByRule(handle, &in, logType, localText, engText);
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", fn, sent);
}

void CEventLog::queueApiMsg(unsigned handle, dpaLogType logType, dpaLogSeverity severity,
                            short rc) {
  static const char fn[] = "CEventLog::queueApiMsg()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s - code %d, type %d, handle %u\n", fn, rc, (int)logType, handle);
  logMsgInfo_t msg;
  memset(&msg, 0, sizeof msg);
  fetchApiTexts(handle, rc, msg.engText, msg.localText);
  msg.handle = handle;
  msg.logType = logType;
  msg.severity = severity;
  int added = queue.addTail(msg);   /* a failure drops the message; the list traces it */
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", fn, added);
}

void CEventLog::logQueuedMsgs() {
  static const char fn[] = "CEventLog::logQueuedMsgs()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s - %d queued\n", fn, queue.getCount());
  dpaLogExIn_t in;
  initRecord(&in, logSevInfo, 0);
  char localText[EVT_TEXT_SIZE];
  char engText[EVT_TEXT_SIZE];
  short rc = 0;
  logMsgInfo_t* msg = queue.getFirst();
  while (msg != nullptr) {
    in.severity = msg->severity;
    composeOrc(localText, nodeName, msg->localText);
    composeOrc(engText, nodeName, msg->engText);
    rc = sendByRule(msg->handle, &in, msg->logType, localText, engText);
    if (rc == DPA_RC_STOP_LOG) {
      VEXTRACE(TR_ORCLEVEL2, "%s: stopped by code %d, %d left queued\n", fn, rc, queue.getCount());
      break;
    }
    msg = queue.remove(msg);
  }
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", fn, rc);
}
