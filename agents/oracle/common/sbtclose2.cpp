/* sbtclose2: closes the piece that sbtbackup or sbtrestore opened. A backup
   piece is ended and committed (closeSend), its filespace's occupancy
   updated and its transfer statistics sent to the storage server's activity
   log; a restore piece's retrieval is ended (closeGet) and its statistics
   sent. Every close ends the storage-server session and leaves the record
   ready for the next piece. */
#include <string.h>
#include <time.h>

#include "common/agtmem.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/sbtpiece.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexoprep.h"

// Control enters at sbtclose2, which picks the work from the record's state and calls closeSend or
// closeGet; a clean result leads on to the statistics. The helpers talk to the server through the
// handle in the shared context record, leaving error text and transfer figures there for later
// steps. Everything that needs the session, including queued log messages, must run before
// sbtclose2 terminates it and zeroes the handle.
static const char* const FILENAME = __FILE__;

// Widening hi before the shift keeps its bits: hi = 1, lo = 5 gives 4294967301, whereas shifting a
// 32-bit value by 32 is undefined.
static uint64_t u64(dsStruct64_t v) { return ((uint64_t)v.hi << 32) | v.lo; }

unsigned short closeSend(orcObj_t* ctx, unsigned long flags) {
  static const char fn[] = "closeSend()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  CEventLog evt(fn);
  evt.initNodeName(ctx->optValue[OPT_VEXO_NODE]);
  if (gDpaApiObjP == nullptr) {
    vexoReportApiRc(ctx, DDPA_RC_NOT_LOADED);
    return DDPA_RC_NOT_LOADED;
  }
  unsigned h = ctx->dpaHandle;
  dsUint16_t reason = 0;

  if (flags == 1) {
    ctx->sendErrorFlag = 1;
    SBT_TRACE(TR_ORCLEVEL1, RMANTRC_DETAIL,
              " %s: SBTCLOSE2_ABORT - no data committed to DPT Server\n", fn);
    gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, h, DPA_VOTE_ABORT, &reason);
    if (reason != 0) vexoGetApiMsg(h, 1, (short)reason, ctx->errorText);
    return 0;
  }

  if (TEST_BUFFERORACLEDATA.set) {
    if (ctx->vaoBuffP != nullptr && ctx->aggBufEmpty == 0 && ctx->sendErrorFlag == 0) {
      ctx->finalFlush = 1;
      sbtwrite2(ctx, 0, ctx->vaoBuffP);
    }
    sbtFreeAggBuf(ctx);
  }

  if (ctx->sendErrorFlag != 0) {
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - earlier send failure, nothing committed\n", fn);
    return 0;
  }

  dsStruct64_t total = {0, 0};
  short rc = gDpaApiObjP->ddpaEndSendObjEx(DpaApiStatusObjP, h, &total,
                                           &ctx->objFile.compressedSize,
                                           &ctx->objFile.lanFreeBytes,
                                           &ctx->objFile.objCompressed,
                                           &ctx->objFile.encryptionType);
  if (rc != 0) {
    /* An object that did not end whole is never committed. */
    vexoGetApiMsg(h, 1, rc, ctx->errorText);
    evt.logApiMsg(h, logBoth, logSevSevere, rc);
    gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, h, DPA_VOTE_ABORT, &reason);
    VEXTRACE(TR_ORCLEVEL0, " %s: DPAENDSENDOBJEX(). dpaHandle = %d, rc = %d, %s\n", fn, (int)h,
             rc, ctx->errorText);
    return (unsigned short)rc;
  }

  rc = gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, h, DPA_VOTE_COMMIT, &reason);
  /* The piece is stored exactly when the commit took effect; a refusal
     without a reason is still a refusal. */
  short result = vexoTxnCode(rc, reason);
  if (result == 0) {
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK, %llu bytes, reason = %u\n", fn,
             (unsigned long long)u64(total), (unsigned)reason);
    return 0;
  }
  vexoGetApiMsg(h, 1, result, ctx->errorText);
  evt.logApiMsg(h, logBoth, logSevSevere, result);
  VEXTRACE(TR_ORCLEVEL0, " %s: DPAENDTXN(). dpaHandle = %d, rc = %d, %s\n", fn, (int)h, result,
           ctx->errorText);
  return (unsigned short)result;
}

// Both ends are attempted, but only the second decides the result. If ending the object fails and
// ending the data succeeds, the close counts as good, with the first failure logged as information
// and its text left in errorText.
unsigned short closeGet(orcObj_t* ctx) {
  static const char fn[] = "closeGet()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  CEventLog evt(fn);
  evt.initNodeName(ctx->optValue[OPT_VEXO_NODE]);
  if (gDpaApiObjP == nullptr) {
    vexoReportApiRc(ctx, DDPA_RC_NOT_LOADED);
    return DDPA_RC_NOT_LOADED;
  }
  unsigned h = ctx->dpaHandle;
  short rc = gDpaApiObjP->ddpaEndGetObj(DpaApiStatusObjP, h);
  if (rc != 0) {
    vexoGetApiMsg(h, 1, rc, ctx->errorText);
    evt.queueApiMsg(h, logBoth, logSevInfo, rc);
  }
  rc = gDpaApiObjP->ddpaEndGetData(DpaApiStatusObjP, h);
  if (rc == 0) {
    // Queued messages are written on both ways out, so a failure from the first call is logged
    // even when the second succeeds.
    evt.logQueuedMsgs();
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", fn);
    return 0;
  }
  vexoReportApiRc(ctx, rc);
  evt.queueApiMsg(h, logBoth, logSevInfo, rc);
  VEXTRACE(TR_ORCLEVEL0, " %s: DPAENDGETDATA(). dpaHandle = %d, rc = %d, %s\n", fn, (int)h, rc,
           ctx->errorText);
  evt.logQueuedMsgs();
  return (unsigned short)rc;
}

/* The statistics of a committed backup piece to the activity log and the
   traces. */
static void backupStats(orcObj_t* ctx, CEventLog& evt, const char* fn) {
  sbtStats_t s;
  sbtBuildStats(ctx, time(nullptr), &s);
  const S_dpaObjName& n = ctx->objFile.objName;
  VX_LOGORCMSG(evt, ctx->dpaHandle, logServer, logSevInfo, 2535, n.fs, n.hl, n.ll, s.bytes);
  VX_LOGORCMSG(evt, ctx->dpaHandle, logServer, logSevInfo, 2526, n.fs, n.hl, n.ll,
               ctx->objFile.dbName, s.bytes, s.elapsed, s.throughput, s.compression, s.saving,
               s.encryption, s.lanFree);
  if (TR_ORCLEVEL2 || rmanTrcOn(RMANTRC_DETAIL)) {
    char* text = nullptr;
    NLSPRINTF(text, 2526, n.fs, n.hl, n.ll, ctx->objFile.dbName, s.bytes, s.elapsed,
              s.throughput, s.compression, s.saving, s.encryption, s.lanFree);
    if (text != nullptr) {
      SBT_TRACE(TR_ORCLEVEL2, RMANTRC_DETAIL, " %s: %s\n", fn, text);
    }
    agtFree(&text, FILENAME, __LINE__);
  }
}

/* The statistics of a restored piece. */
static void restoreStats(orcObj_t* ctx, CEventLog& evt, const char* fn) {
  sbtStats_t s;
  sbtBuildStats(ctx, time(nullptr), &s);
  const S_dpaObjName& n = ctx->objFile.objName;
  VX_LOGORCMSG(evt, ctx->dpaHandle, logServer, logSevInfo, 2536, n.fs, n.hl, n.ll, s.bytes);
  VX_LOGORCMSG(evt, ctx->dpaHandle, logServer, logSevInfo, 2527, n.fs, n.hl, n.ll, s.bytes,
               s.elapsed, s.throughput);
  if (TR_ORCLEVEL2 || rmanTrcOn(RMANTRC_DETAIL)) {
    char* text = nullptr;
    NLSPRINTF(text, 2527, n.fs, n.hl, n.ll, s.bytes, s.elapsed, s.throughput);
    if (text != nullptr) {
      SBT_TRACE(TR_ORCLEVEL2, RMANTRC_DETAIL, " %s: %s\n", fn, text);
    }
    agtFree(&text, FILENAME, __LINE__);
  }
}

SBT_EXPORT int sbtclose2(void* vctx, unsigned long flags) {
  static const char fn[] = "sbtclose2()";
  if (!SBT_ENTER(vctx, fn)) return -1;
  orcObj_t* ctx = static_cast<orcObj_t*>(vctx);
  CEventLog evt(fn);
  evt.initNodeName(ctx->optValue[OPT_VEXO_NODE]);

  int rc = 0;
  bool wrongState = false;
  /* A normal close of a piece that an earlier write (or the final flush)
     failed: nothing was committed, and the close says so with that write's
     text, which is still in errorText. Only the aborting close succeeds. */
  bool notStored = false;
  switch (ctx->state) {
    case ORC_STATE_BACKUP:
      rc = closeSend(ctx, flags);
      if (rc == 0 && ctx->sendErrorFlag == 0) {
        /* The piece is stored once its commit took effect: a failed
           occupancy update is in the error log and leaves the success. */
        psvexoUpdateFS(ctx);
        backupStats(ctx, evt, fn);
      } else if (rc == 0 && flags != 1) {
        notStored = true;
      }
      break;
    case ORC_STATE_RESTORE:
    case ORC_STATE_RESTORE_END:
      rc = closeGet(ctx);
      if (rc == 0) restoreStats(ctx, evt, fn);
      break;
    case ORC_STATE_SETUP:
    case ORC_STATE_QUERY:
    case ORC_STATE_DELETE:
      rc = 0;
      break;
    default: {
      wrongState = true;
      ctx->sbtErrorCode = SBT_E_GENERAL;
      sbtReportWrongState(ctx, true);
      SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
                " %s: Exit - Wrong state, dpaHandle = %d, State = %d\n\n", fn, (int)ctx->dpaHandle,
                (int)ctx->state);
      break;
    }
  }

  sbtCloseDataCopy(ctx);
  ctx->state = ORC_STATE_IDLE;
  evt.logQueuedMsgs();
  /* The failure trace names the session the piece had. */
  unsigned handle = ctx->dpaHandle;
  if (handle != 0 && gDpaApiObjP != nullptr) gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, handle);
  ctx->dpaHandle = 0;

  if (wrongState) return -1;
  if (notStored) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
              " %s: Exit - piece not stored after a failed write: %s\n\n", fn, ctx->errorText);
    return -1;
  }
  if (rc == 0) {
    SBT_TRACE(TR_ORCLEVEL1, RMANTRC_FLOW, " %s: Exit - OK\n", fn);
    return 0;
  }
  ctx->sbtErrorCode = SBT_E_GENERAL;
  SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit, dpaHandle = %d, rc = %d\n\n", fn, (int)handle,
            rc);
  return -1;
}
