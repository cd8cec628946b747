/* The SBT 1.x removal of a backup file: its active object on the server is
   made inactive, by name and copy group. */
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

// Removes one backup file for an SBT 1.x caller, from the session-table entry to the commit. The
// name is checked before log-on, then a new session is opened, the active object is looked up, and
// its name and copy group drive an inactivation inside a transaction. Once an entry is found,
// every way out passes through vexoCleanUp, so the session does not outlive the call. Failures
// reach the caller as -1, with the details in se when it is given.
static const char* const FILENAME = __FILE__;

/* se filled (when code is not 0) and traced, the agent shut down for ctx;
   -1. */
static int removeFailed(bserc* se, orcObj_t* ctx, int32_t code, int32_t secondary) {
  // Code 0 leaves se as odpaSess filled it, so the log-on's own secondary code survives.
  if (code != 0) sbtV1Fail(se, code, secondary);
  VEXTRACE(TR_ORCLEVEL0, " sbtremove(): Exit - code <%d>, secondary <%d>\n",
           se != nullptr ? se->code : 0, se != nullptr ? se->secondary : 0);
  vexoCleanUp(ctx);
  return -1;
}

SBT_EXPORT int sbtremove(bserc* se, char* bkfilnam) {
  static const char fn[] = "sbtremove()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  short i = sbtV1Entry(se, SBT_E_REMOVE_NOENTRY);
  // No removeFailed here: sbtV1Entry has already filled se and shut the agent down, and there is
  // no ctx to pass.
  if (i < 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - no session-table entry\n", fn);
    return -1;
  }
  orcObj_t* ctx = pOrcBlock[i].ctx;
  sbtV1PutNodeEnv(i);
  /* A name that cannot name an object names no file on the server. */
  if (!vexoPieceNameUsable(bkfilnam)) {
    VEXO_LOG_MSG(vexoErrorMsg, 2501);
    return removeFailed(se, ctx, SBT_E_REMOVE_NOTFOUND, DPA_RC_NO_MATCH);
  }
  short rc = odpaSess(se, ctx);
  if (rc != 0) {
    // odpaSess reports in the codes of an open; these three become their removal counterparts, and
    // the secondary code stays untouched.
    if (se != nullptr) {
      if (se->code == SBT_E_OPEN_LOGON) se->code = SBT_E_REMOVE_LOGON;
      else if (se->code == SBT_E_OPEN_SESSOPT) se->code = SBT_E_REMOVE_SESSOPT;
      else if (se->code == SBT_E_OPEN_FAILED) se->code = SBT_E_REMOVE_FAILED;
    }
    return removeFailed(se, ctx, 0, 0);
  }
  unsigned handle = ctx->dpaHandle;
  CEventLog evt(fn);
  evt.initNodeName(ctx->optValue[OPT_VEXO_NODE]);

  S_dpaObjName name;
  unsigned copyGroup = 0;
  char mcName[DPA_MC_MAX + 1] = "";
  dsStruct64_t objId;
  // With anyOwner false only an object owned by VEXO_OWNER matches, so another owner's file of the
  // same name counts as not found.
  rc = sbtV1LookUp(handle, bkfilnam, ctx, false, &name, &copyGroup, mcName, &objId, 1);
  if (rc == DPA_RC_NO_MATCH) return removeFailed(se, ctx, SBT_E_REMOVE_NOTFOUND, DPA_RC_NO_MATCH);
  if (rc != 0) return removeFailed(se, ctx, SBT_E_REMOVE_FAILED, rc);

  rc = gDpaApiObjP->ddpaBeginTxn(DpaApiStatusObjP, handle);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaBeginTxn() rc <%d>\n", fn, rc);
  if (rc != 0) {
    evt.logApiMsg(handle, logBoth, logSevSevere, rc);
    return removeFailed(se, ctx, SBT_E_REMOVE_FAILED, rc);
  }
  dpaDelInfo del;
  memset(&del, 0, sizeof del);
  del.backInfo.stVersion = 1;
  // The request points at the local name, which therefore has to stay in place until the delete
  // call returns.
  del.backInfo.objNameP = &name;
  del.backInfo.copyGroup = copyGroup;
  rc = gDpaApiObjP->ddpaDeleteObj(DpaApiStatusObjP, handle, dtInactivate, del);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaDeleteObj() rc <%d>\n", fn, rc);
  uint16_t reason = 0;
  if (rc != 0) {
    UpdateOrcBlock(rc, "DPADELETEOBJ()");
    // The abort's own result is only logged; the caller gets the delete's rc, the first cause.
    short end = gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, handle, DPA_VOTE_ABORT, &reason);
    if (end != 0) evt.logApiMsg(handle, logBoth, logSevSevere, vexoTxnCode(end, reason));
    return removeFailed(se, ctx, SBT_E_REMOVE_FAILED, rc);
  }
  short end = gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, handle, DPA_VOTE_COMMIT, &reason);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaEndTxn() rc <%d>, reason <%u>\n", fn, end, (unsigned)reason);
  if (end != 0 || reason != 0) {
    /* A commit answered 0 with a reason did not commit either. */
    short code = end == 0 ? (short)reason : vexoTxnCode(end, reason);
    evt.logApiMsg(handle, logBoth, logSevSevere, code);
    return removeFailed(se, ctx, SBT_E_REMOVE_FAILED, code);
  }
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", fn);
  vexoCleanUp(ctx);
  return 0;
}
