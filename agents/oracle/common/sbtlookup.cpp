/* What the piece query and the piece deletion share: the checks before
   their log-on, the log-on, the lookup of one backup piece's active object
   and the end of the session they open for themselves. */
#include <string.h>

#include "agttrace.h"
#include "dpaapiobj.h"
#include "sbtint.h"
#include "sbtpiece.h"
#include "sbtquery.h"
#include "vexoctxmsg.h"
#include "vexoglob.h"
#include "vexosession.h"

static const char* const FILENAME = __FILE__;

/* true when the answer names exactly the object asked for. */
static bool sameName(const S_dpaObjName* a, const S_dpaObjName* b) {
  return strncmp(a->fs, b->fs, sizeof a->fs) == 0 && strncmp(a->hl, b->hl, sizeof a->hl) == 0 &&
         strncmp(a->ll, b->ll, sizeof a->ll) == 0;
}

short sbtLookupPiece(const char* fn, unsigned handle, S_dpaObjName* name, char* owner,
                     S_qryRespBackupData* found) {
  if (gDpaApiObjP == nullptr) return DDPA_RC_NOT_LOADED;
  qryBackupData qry;
  S_qryRespBackupData resp;
  DataBlk blk;
  memset(&qry, 0, sizeof qry);
  memset(&resp, 0, sizeof resp);
  memset(&blk, 0, sizeof blk);
  qry.stVersion = 2;
  qry.objName = name;
  qry.owner = owner;
  qry.objState = DPA_OBJ_ACTIVE;
  VEXTRACE(TR_ORCLEVEL2, " %s: Calling dpaBeginQuery() for %s%s%s, owner <%s>, handle <%u>\n", fn,
           name->fs, name->hl, name->ll, owner, handle);
  short rc = gDpaApiObjP->ddpaBeginQuery(DpaApiStatusObjP, handle, qtBackup, &qry);
  if (rc == DPA_RC_FS_UNKNOWN) {
    VEXTRACE(TR_ORCLEVEL2, " %s: filespace %s not known to the server\n", fn, name->fs);
    return DPA_RC_NO_MATCH;
  }
  if (rc != 0) return rc;

  resp.stVersion = 6;
  blk.stVersion = 2;
  blk.bufferLen = sizeof resp;
  blk.bufferPtr = (char*)&resp;
  bool matched = false;
  while ((rc = gDpaApiObjP->ddpaGetNextQObj(DpaApiStatusObjP, handle, &blk)) == DPA_RC_MORE_DATA) {
    VEXTRACE(TR_ORCLEVEL2,
             " %s: object %.1024s%.1024s%.256s, copy group <%u>, class <%.30s>, id <%u.%u>\n", fn,
             resp.objName.fs, resp.objName.hl, resp.objName.ll, resp.copyGroup, resp.mcName,
             resp.objId.hi, resp.objId.lo);
    if (sameName(&resp.objName, name)) {
      memcpy(found, &resp, sizeof resp);
      matched = true;
    }
    resp.stVersion = 6;
  }
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaGetNextQObj() ended with <%d>, %s\n", fn, rc,
           matched ? "found" : "no exact answer");
  /* The end of the answers with no answer of this name is no match: the
     attributes of no object must be taken for the piece's. */
  if ((rc == DPA_RC_FINISHED || rc == 0) && !matched) rc = DPA_RC_NO_MATCH;
  gDpaApiObjP->ddpaEndQuery(DpaApiStatusObjP, handle);
  return rc == DPA_RC_FINISHED ? (short)0 : rc;
}

void sbtEndSession(orcObj_t* ctx) {
  if (ctx->dpaHandle != 0 && gDpaApiObjP != nullptr)
    gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, ctx->dpaHandle);
  ctx->dpaHandle = 0;
  ctx->state = ORC_STATE_IDLE;
}

bool sbtPieceCallAllowed(orcObj_t* ctx, char** files, const char* fn) {
  if (files == nullptr) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    VEXO_CTX_ERROR(ctx, 2501);
    VEXTRACE(TR_ORCLEVEL0, " %s: Error - no name list\n", fn);
    SBTTRACE(RMANTRC_ERROR, " %s: Error - no name list\n", fn);
    return false;
  }
  if (ctx->state != ORC_STATE_SETUP && ctx->state != ORC_STATE_IDLE) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    sbtReportWrongState(ctx, true);
    VEXTRACE(TR_ORCLEVEL0, " %s: Error - handle <%u>, state <%d>\n", fn, ctx->dpaHandle,
             (int)ctx->state);
    SBTTRACE(RMANTRC_ERROR, " %s: Error - handle <%u>, state <%d>\n", fn, ctx->dpaHandle,
             (int)ctx->state);
    return false;
  }
  return true;
}

bool sbtPieceLogon(orcObj_t* ctx, const char* fn) {
  uint32_t before = ctx->dpaHandle;
  short rc = vexoSession(ctx);
  if (rc == 0) return true;
  /* A session the failed log-on left open is ended here. */
  if (ctx->dpaHandle != before) {
    int16_t state = ctx->state;
    sbtEndSession(ctx);
    ctx->state = state;
  }
  ctx->sbtErrorCode = SBT_E_GENERAL;
  VEXTRACE(TR_ORCLEVEL0, " %s: Error - log-on failed, rc <%d>\n", fn, rc);
  SBTTRACE(RMANTRC_ERROR, " %s: Error - log-on failed, rc <%d>\n", fn, rc);
  return false;
}
