/* sbtrestore: opens a backup piece for reading. Checks the session state,
   names the object after the piece, logs on, finds the active object of
   that name and starts its get; under ORACLEDATA it also makes the data-copy
   file. */
#include <string.h>
#include <time.h>

#include "common/agtmem.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "common/dpaapiobj.h"
#include "oracle/common/sbtpiece.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexoprep.h"
#include "oracle/common/vexosession.h"

static const char* const FILENAME = __FILE__;

SBT_EXPORT int sbtrestore(void* vctx, unsigned long flags, char* backup_file_name,
                          size_t block_size) {
  static const char fn[] = "sbtrestore()";
  (void)flags;
  if (!SBT_ENTER(vctx, fn)) return -1;
  orcObj_t* ctx = static_cast<orcObj_t*>(vctx);

  /* The state comes first: a refused open must leave an open piece as it is. */
  if (ctx->state != ORC_STATE_SETUP && ctx->state != ORC_STATE_IDLE) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    sbtReportWrongState(ctx, false);
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit - wrong state, state = %d, dpaHandle: %d\n\n",
              fn, (int)ctx->state, (int)ctx->dpaHandle);
    return -1;
  }

  sbtCloseDataCopy(ctx);
  memset(&ctx->objFile, 0, sizeof ctx->objFile);
  ctx->errorText[0] = '\0';
  ctx->bytesTransferred = 0;
  ctx->block_size = block_size;
  ctx->bufferCount = 0;
  ctx->objFile.startTime = (int64_t)time(nullptr);

  /* A name that does not fit is refused before logging on. */
  if (psvexoFillObjName(ctx, backup_file_name) != 0) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit - no usable piece name\n\n", fn);
    return -1;
  }
  /* So is a block the storage API cannot fill whole, or an empty one. */
  if (!sbtBlockSizeFits(block_size, ctx->errorText)) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit - block size %zu not usable\n\n", fn,
              block_size);
    return -1;
  }

  short rc = vexoSession(ctx);
  if (rc != 0) {
    sbtOpenFailed(ctx);
    ctx->sbtErrorCode = SBT_E_GENERAL;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit - log-on failed, dpaHandle = %d, rc = %d\n\n",
              fn, (int)ctx->dpaHandle, rc);
    return -1;
  }
  ctx->state = ORC_STATE_RESTORE;

  /* A failed open leaves the context ready for the next one: the backup
     tool fails over to another copy on it. Only the server's "no such
     object" makes the piece missing; a lookup that failed at the server
     says nothing about the piece and fails the open with the server's text
     (already in errorText). */
  rc = vexoQueryObj(ctx);
  if (rc != VEXO_RC_FOUND) {
    bool missing = rc == VEXO_RC_NOT_FOUND;
    sbtOpenFailed(ctx);
    ctx->sbtErrorCode = missing ? SBT_E_NOTFOUND : SBT_E_GENERAL;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit %s, dpaHandle = %d, rc =  %d\n\n", fn,
              missing ? "File Not Found" : "- lookup failed", (int)ctx->dpaHandle, rc);
    return -1;
  }

  bool empty = false;
  rc = vexoPrepGet(ctx, &empty);
  if (rc != 0) {
    sbtOpenFailed(ctx);
    ctx->sbtErrorCode = SBT_E_GENERAL;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
              " %s: Exit - get did not start, dpaHandle = %d, rc = %d\n\n", fn, (int)ctx->dpaHandle,
              rc);
    return -1;
  }

  /* A piece stored without data ends at its first read. */
  if (empty) ctx->state = ORC_STATE_RESTORE_END;
  ctx->testDataFile = sbtOpenDataCopy(ctx, backup_file_name, ".GET");

  SBT_TRACE(TR_ORCLEVEL1, RMANTRC_FLOW, " %s: Exit - OK\n", fn);
  return 0;
}
