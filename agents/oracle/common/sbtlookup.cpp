/* What the piece query and the piece deletion share: the checks before
   their log-on, the log-on and the end of the session they open for
   themselves. */
#include <string.h>

#include "common/agttrace.h"
#include "common/dpaapiobj.h"
#include "oracle/common/sbtint.h"
#include "oracle/common/sbtpiece.h"
#include "oracle/common/sbtquery.h"
#include "oracle/common/vexoctxmsg.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexosession.h"

static const char* const FILENAME = __FILE__;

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
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Error - no name list\n", fn);
    return false;
  }
  if (ctx->state != ORC_STATE_SETUP && ctx->state != ORC_STATE_IDLE) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    sbtReportWrongState(ctx, true);
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Error - handle <%u>, state <%d>\n", fn,
              ctx->dpaHandle, (int)ctx->state);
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
  SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Error - log-on failed, rc <%d>\n", fn, rc);
  return false;
}
