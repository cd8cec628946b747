/* The SBT 1.x close of the open backup file: the end of the object's send
   with its commit and the filespace's occupancy, or the end of its get. */
#include <string.h>

#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/sbtint.h"
#include "oracle/common/sbtv1.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexoopt.h"
#include "oracle/common/vexoprep.h"
#include "oracle/common/vexosess.h"
#include "thrd/vxthread.h"

static const char* const FILENAME = __FILE__;

enum { SBT_RC_NO_ENTRY = 2014 };

/* The activity-log node: the VEXO_NODE value of the process's record; the
   API's text for 2014 to the error log when there is no entry. */
static void setEventNode(CEventLog& evt, unsigned handle) {
  short i = FindOrcBlock();
  if (i >= 0 && pOrcBlock[i].ctx != nullptr)
    evt.initNodeName(pOrcBlock[i].ctx->optValue[OPT_VEXO_NODE]);
  else
    vexoLogApiRc(handle, SBT_RC_NO_ENTRY);
}

static void traceApiText(const char* fn, unsigned handle, short rc) {
  if (!TR_ORCLEVEL2) return;
  char text[VEXO_ERRTEXT_SIZE];
  vexoGetApiMsg(handle, 1, rc, text);
  VEXTRACE(TR_ORCLEVEL2, " %s: %s\n", fn, text);
}

/* Ends the object's send and commits it: 0, the failed end's code (the
   commit went through), or the commit's code (its reason when it says so). */
static short closeSendV1(unsigned handle) {
  static const char fn[] = "closeSend()";
  CEventLog evt(fn);
  setEventNode(evt, handle);
  short rc = gDpaApiObjP->ddpaEndSendObj(DpaApiStatusObjP, handle);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaEndSendObj() rc <%d>\n", fn, rc);
  if (rc != 0) vexoLogApiRc(handle, rc);
  uint16_t reason = 0;
  short end = gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, handle, DPA_VOTE_COMMIT, &reason);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaEndTxn() rc <%d>, reason <%u>\n", fn, end, (unsigned)reason);
  if (end == 0) return rc;
  short code = vexoTxnCode(end, reason);
  evt.logApiMsg(handle, logBoth, logSevSevere, code);
  vexoLogApiRc(handle, code);
  return code;
}

/* Ends the transaction of a piece that lost a block, committing nothing. */
static void abortSendV1(unsigned handle) {
  static const char fn[] = "closeSend()";
  uint16_t reason = 0;
  short end = gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, handle, DPA_VOTE_ABORT, &reason);
  VEXTRACE(TR_ORCLEVEL1, " %s: a write of the piece failed - nothing committed\n", fn);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaEndTxn() abort rc <%d>, reason <%u>\n", fn, end, (unsigned)reason);
}

/* Ends the object's get and the get of data: 0 or the failing code. */
static short closeGetV1(unsigned handle) {
  static const char fn[] = "closeGet()";
  CEventLog evt(fn);
  setEventNode(evt, handle);
  short rc = gDpaApiObjP->ddpaEndGetObj(DpaApiStatusObjP, handle);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaEndGetObj() rc <%d>\n", fn, rc);
  if (rc == 0) {
    rc = gDpaApiObjP->ddpaEndGetData(DpaApiStatusObjP, handle);
    VEXTRACE(TR_ORCLEVEL2, " %s: dpaEndGetData() rc <%d>\n", fn, rc);
  }
  if (rc != 0) {
    evt.logApiMsg(handle, logBoth, logSevSevere, rc);
    traceApiText(fn, handle, rc);
  }
  return rc;
}

/* se filled and traced, the agent shut down for ctx (null: without a
   context record); -1. */
static int closeFailed(bserc* se, orcObj_t* ctx, int32_t code, int32_t secondary) {
  sbtV1Fail(se, code, secondary);
  VEXTRACE(TR_ORCLEVEL0, " sbtclose(): Exit - code <%d>, secondary <%d>\n", code, secondary);
  vexoCleanUp(ctx);
  return -1;
}

SBT_EXPORT int sbtclose(bserc* se, int fd, unsigned long flags) {
  static const char fn[] = "sbtclose()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  sbtV1Fail(se, 0, 0);
  if (flags != 1 && flags != 2) {
    VEXO_LOG_MSG(sbtV1TraceText, 2509);
    return closeFailed(se, nullptr, SBT_E_CLOSE_FLAGS, 2509);
  }
  short i = sbtV1Entry(se, SBT_E_CLOSE_NOENTRY);
  if (i < 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - no session-table entry\n", fn);
    return -1;
  }
  orcObj_t* ctx = pOrcBlock[i].ctx;
  psMutexLock(&orcMutex);
  int32_t state = pOrcBlock[i].state;
  bool writeFailed = ctx->sendErrorFlag != 0;
  short writeRc = pOrcBlock[i].lastRc;
  psMutexUnlock(&orcMutex);
  if (gDpaApiObjP == nullptr) return closeFailed(se, ctx, SBT_E_CLOSE_FAILED, DDPA_RC_NOT_LOADED);

  unsigned handle = (unsigned)fd;
  short rc;
  if (state == ORC_STATE_BACKUP && writeFailed) {
    /* The piece lacks a block: it is aborted, and the close fails with the
       failed write's code. */
    abortSendV1(handle);
    rc = writeRc != 0 ? writeRc : (short)DPA_RC_REFUSED;
  } else if (state == ORC_STATE_BACKUP) {
    rc = closeSendV1(handle);
    /* The occupancy update is reported by itself and leaves the close as it is. */
    if (rc == 0) psUpdateFS(handle, i, ctx);
  } else if (state == ORC_STATE_RESTORE || state == ORC_STATE_RESTORE_END) {
    rc = closeGetV1(handle);
  } else {
    return closeFailed(se, ctx, SBT_E_CLOSE_STATE, 0);
  }
  if (rc != 0) return closeFailed(se, ctx, SBT_E_CLOSE_FAILED, rc);
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", fn);
  /* After a read the session and one start-up end here; after a write both
     stay for the backup tool's query of the file. */
  if (state != ORC_STATE_BACKUP) vexoCleanUp(ctx);
  return 0;
}
