/* The deletion of backup pieces: sbtremove2 looks up the active object of
   every piece name of the backup tool's list, then deletes the objects it
   found one by one by object id, each in a transaction of its own
   (vexoDelBackObj). A piece the server does not hold is reported to the
   server's activity log and skipped. */
#include <stdio.h>
#include <string.h>

#include "common/agtmem.h"
#include "common/dpaapiobj.h"
#include "oracle/common/sbtint.h"
#include "oracle/common/sbtquery.h"
#include "oracle/common/vexoctxmsg.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexoprep.h"
#include "oracle/common/vexosession.h"

static const char* const FILENAME = __FILE__;

/* The API's text for rc as the context's last error, SBT error 7501. */
static void setApiError(orcObj_t* ctx, short rc) {
  ctx->sbtErrorCode = SBT_E_GENERAL;
  vexoGetApiMsg(ctx->dpaHandle, 1, rc, ctx->errorText);
}

short vexoDelBackObj(orcObj_t* ctx, objFileInfo_t* obj) {
  static const char fn[] = "vexoDelBackObj()";
  if (ctx == nullptr || obj == nullptr) return vexoReportNullArg(fn, ctx == nullptr ? "ctx" : "obj");
  CEventLog log(fn);
  log.initNodeName(ctx->optValue[OPT_VEXO_NODE]);
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter - object id <%u.%u>\n", fn, obj->objId.hi, obj->objId.lo);
  unsigned handle = ctx->dpaHandle;
  if (gDpaApiObjP == nullptr) return DDPA_RC_NOT_LOADED;

  short rc = gDpaApiObjP->ddpaBeginTxn(DpaApiStatusObjP, handle);
  if (rc != 0) {
    setApiError(ctx, rc);
    log.logApiMsg(handle, logBoth, logSevSevere, rc);
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Error - dpaBeginTxn() rc <%d>, handle <%u>\n", fn,
              rc, handle);
    return rc;
  }

  dpaDelInfo del;
  memset(&del, 0, sizeof del);
  del.backIDInfo.stVersion = 1;
  del.backIDInfo.objId = obj->objId;
  VEXTRACE(TR_ORCLEVEL2, " %s: Calling dpaDeleteObj() for id <%u.%u>, %s%s%s\n", fn,
           obj->objId.hi, obj->objId.lo, obj->objName.fs, obj->objName.hl, obj->objName.ll);
  short delRc = gDpaApiObjP->ddpaDeleteObj(DpaApiStatusObjP, handle, dtDeleteById, del);
  if (delRc != 0) {
    setApiError(ctx, delRc);
    log.queueApiMsg(handle, logBoth, logSevSevere, delRc);
    VEXTRACE(TR_ORCLEVEL0, " %s: Error - dpaDeleteObj() rc <%d>, id <%u.%u>, %s%s%s\n", fn, delRc,
             obj->objId.hi, obj->objId.lo, obj->objName.fs, obj->objName.hl, obj->objName.ll);
  }

  dsUint16_t reason = 0;
  rc = gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, handle, DPA_VOTE_COMMIT, &reason);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaEndTxn() rc <%d>, reason <%u>\n", fn, rc, (unsigned)reason);
  short code = vexoTxnCode(rc, reason);
  if (code != 0 || reason != 0) {
    /* A commit answering 0 with a reason took effect; its reason is the
       text worth showing. */
    short shown = code != 0 ? code : (short)reason;
    setApiError(ctx, shown);
    if (delRc != 0)
      log.queueApiMsg(handle, logBoth, logSevSevere, shown);
    else
      log.logApiMsg(handle, logBoth, logSevSevere, shown);
  }
  log.logQueuedMsgs();
  short result = delRc != 0 && code == 0 ? delRc : code;
  if (result != 0) {
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit - failed, rc <%d>, id <%u.%u>\n", fn, result,
              obj->objId.hi, obj->objId.lo);
  } else {
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", fn);
  }
  return result;
}

/* true when one of the first count objects of found has the id id. */
static bool alreadyFound(const objFileInfo_t* found, size_t count, dsStruct64_t id) {
  for (size_t k = 0; k < count; k++)
    if (found[k].objId.hi == id.hi && found[k].objId.lo == id.lo) return true;
  return false;
}

/* The end of a call after the log-on: the session ended, the array freed. */
static int finish(orcObj_t* ctx, objFileInfo_t** found, int result) {
  sbtEndSession(ctx);
  agtFree(found, FILENAME, __LINE__);
  return result;
}

SBT_EXPORT int sbtremove2(void* ctxArg, unsigned long, char** files) {
  static const char fn[] = "sbtremove2()";
  CEventLog log(fn);
  if (!SBT_ENTER(ctxArg, fn)) return -1;
  orcObj_t* ctx = static_cast<orcObj_t*>(ctxArg);
  if (!sbtPieceCallAllowed(ctx, files, fn)) return -1;
  if (!sbtPieceLogon(ctx, fn)) return -1;
  ctx->state = ORC_STATE_DELETE;

  size_t names = 0;
  while (files[names] != nullptr) names++;
  objFileInfo_t* found = nullptr;
  if (names == 0) {
    VEXTRACE(TR_ORCLEVEL2, " %s: nothing to delete\n", fn);
    SBT_EXIT(fn);
    return finish(ctx, &found, 0);
  }
  if (names <= SIZE_MAX / sizeof(objFileInfo_t))
    found = static_cast<objFileInfo_t*>(agtMalloc(FILENAME, __LINE__, names * sizeof *found));
  if (found == nullptr) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    VEXO_CTX_ERROR(ctx, 2522);
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Error - no memory for <%zu> names\n", fn, names);
    return finish(ctx, &found, -1);
  }
  log.initNodeName(ctx->optValue[OPT_VEXO_NODE]);
  unsigned handle = ctx->dpaHandle;

  size_t count = 0;
  for (size_t i = 0; i < names; i++) {
    const char* name = files[i];
    S_dpaObjName objName;
    S_qryRespBackupData answer;
    VEXTRACE(TR_ORCLEVEL2, " %s: looking up <%.255s>\n", fn, name);
    /* A name the object name cannot hold is not on the server. */
    short rc = psfillObjName(name, ctx->optValue[OPT_VEXO_FS], &objName) == 0
                   ? vexoLookUpObj(fn, handle, &objName, ctx->optValue[OPT_VEXO_OWNER], &answer,
                                   nullptr, nullptr)
                   : (short)DPA_RC_NO_MATCH;
    if (rc == DPA_RC_NO_MATCH) {
      setApiError(ctx, DPA_RC_NO_MATCH);
      /* The name as the backup tool gave it, also when it is too long. */
      char ll[EVT_TEXT_SIZE];
      ll[0] = '/';
      vexoCopyCut(ll + 1, sizeof ll - 1, name);
      VX_QUEUEORCMSG(log, handle, logBoth, logSevWarning, 2604, ctx->optValue[OPT_VEXO_FS], "/",
                     ll);
      VEXTRACE(TR_ORCLEVEL2, " %s: <%.255s> is not on the server\n", fn, name);
    } else if (rc == 0 && alreadyFound(found, count, answer.objId)) {
      /* The same piece named twice is deleted once. */
      VEXTRACE(TR_ORCLEVEL2, " %s: <%.255s> is in the list already\n", fn, name);
    } else if (rc == 0) {
      objFileInfo_t* e = &found[count++];
      memset(e, 0, sizeof *e);
      memcpy(&e->objName, &answer.objName, sizeof e->objName);
      e->copyGroup = answer.copyGroup;
      e->objId = answer.objId;
      VEXTRACE(TR_ORCLEVEL2, " %s: found id <%u.%u>, %s%s%s, <%zu> found\n", fn, e->objId.hi,
               e->objId.lo, e->objName.fs, e->objName.hl, e->objName.ll, count);
    } else {
      setApiError(ctx, rc);
      log.logApiMsg(handle, logBoth, logSevSevere, rc);
      SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
                " %s: Error - query failed, handle <%u>, rc <%d>, %s%s%s, owner <%s>\n", fn, handle,
                rc, objName.fs, objName.hl, objName.ll, ctx->optValue[OPT_VEXO_OWNER]);
      return finish(ctx, &found, -1);
    }
    log.logQueuedMsgs();
  }

  for (size_t i = 0; i < count; i++) {
    if (vexoDelBackObj(ctx, &found[i]) != 0) {
      SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Error - deletion <%zu> of <%zu> failed\n", fn,
                i + 1, count);
      return finish(ctx, &found, -1);
    }
  }
  log.logQueuedMsgs();
  VEXTRACE(TR_ORCLEVEL2, " %s: <%zu> deleted\n", fn, count);
  SBT_EXIT(fn);
  return finish(ctx, &found, 0);
}
