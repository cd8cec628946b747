/* sbtwrite2: hands one block of the open backup piece to the storage API
   (or, under BUFFERORACLEDATA, collects blocks and sends them together).
   The data path adds nothing per block but the send: no copy outside the
   test modes, no allocation, every trace point behind its flag. */
#include <string.h>

#include "common/dpaapiobj.h"
#include "oracle/common/sbtpiece.h"
#include "oracle/common/vexoctxmsg.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoobj.h"
#include "thrd/vxthread.h"

// A context from sbtEnter carries the piece through its writes, and its sendErrorFlag is the gate:
// once a write has set it, later calls return -1 before they touch the data. Without aggregation
// the caller's buffer goes straight to ddpaSendData. With it, blocks gather in vaoBuffP until the
// buffer is full or a final flush is asked for, and then take the same send path. The counters
// move only after a send that returned 0.
static const char* const FILENAME = __FILE__;

/* A failed send: the piece is marked failed and its transaction ended
   without a commit, so nothing of it is stored. */
static void sendFailed(orcObj_t* ctx, short rc, const char* fn) {
  ctx->sendErrorFlag = 1;
  ctx->sbtErrorCode = SBT_E_GENERAL;
  vexoReportApiRc(ctx, rc);
  if (gDpaApiObjP != nullptr) {
    dsUint16_t reason = 0;
    if (rc == DPA_RC_REFUSED) gDpaApiObjP->ddpaEndSendObj(DpaApiStatusObjP, ctx->dpaHandle);
    short trc = gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, ctx->dpaHandle, DPA_VOTE_ABORT, &reason);
    if (trc == DPA_RC_CHECK_REASON && reason != 0) vexoReportApiRc(ctx, (short)reason);
  }
  SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
            " %s: Exit - DPASENDDATA() failed. dpaHandle = %d, rc = %d\n\n", fn,
            (int)ctx->dpaHandle, rc);
}

SBT_EXPORT int sbtwrite2(void* vctx, unsigned long flags, void* buf) {
  static const char fn[] = "sbtwrite2()";
  (void)flags;
  if (!SBT_ENTER_UNDER(vctx, TR_ORCBUFF, fn)) return -1;
  orcObj_t* ctx = static_cast<orcObj_t*>(vctx);

  /* The earlier failure's code and text stay for sbterror and the close. */
  if (ctx->sendErrorFlag == 1) {
    vexoReportNullArg(fn, "buf");
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
              " %s: Exit - Error from previous call detected no data sent to DPT API\n", fn);
    return -1;
  }
  ctx->errorText[0] = '\0';
  if (buf == nullptr) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    ctx->sendErrorFlag = 1;
    VEXO_CTX_ERROR(ctx, 2539, fn, "buf");
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit - NULL Oracle data buffer\n", fn);
    return -1;
  }

  uint32_t len = (uint32_t)ctx->block_size;
  DataBlk block;
  block.stVersion = 2;
  block.bufferLen = len;
  block.numBytes = 0;
  block.bufferPtr = (char*)buf;

  if (TEST_BUFFERORACLEDATA.set) {
    if (ctx->vaoBuffP == nullptr) {
      ctx->sbtErrorCode = SBT_E_GENERAL;
      ctx->sendErrorFlag = 1;
      VEXO_CTX_ERROR(ctx, 2539, fn, "buf");
      return -1;
    }
    if (!(ctx->finalFlush == 1 && ctx->aggBufUsed < ctx->aggBufSize)) {
      if ((uint64_t)ctx->aggBufUsed + len > ctx->aggBufSize) {
        /* Never past the buffer, whatever the block size now says. */
        ctx->sbtErrorCode = SBT_E_GENERAL;
        ctx->sendErrorFlag = 1;
        VEXO_CTX_ERROR(ctx, 2539, fn, "buf");
        return -1;
      }
      memcpy(ctx->vaoBuffP + ctx->aggBufUsed, buf, len);
      ctx->aggBufEmpty = 0;
      ctx->aggBufUsed += len;
      if (ctx->aggBufUsed < ctx->aggBufSize) {
        VEXTRACE(TR_ORCBUFF, " %s: Exit - block held, %u of %u bytes in the buffer\n", fn,
                 ctx->aggBufUsed, ctx->aggBufSize);
        SBTTRACE(RMANTRC_FLOW, " %s: Exit - OK\n", fn);
        return 0;
      }
    }
    block.bufferPtr = (char*)ctx->vaoBuffP;
    block.bufferLen = ctx->aggBufUsed;
    ctx->aggBufEmpty = 1;
    ctx->finalFlush = 0;
    ctx->aggBufUsed = 0;
  }

  if (TEST_ORACLEDATA.set && ctx->testDataFile != nullptr)
    fwrite(block.bufferPtr, 1, block.bufferLen, ctx->testDataFile);
  if (TEST_ORACLEDELAY.set && TEST_ORACLEDELAY.value != 0)
    psThreadDelay((unsigned)TEST_ORACLEDELAY.value);

  short rc = gDpaApiObjP != nullptr
                 ? gDpaApiObjP->ddpaSendData(DpaApiStatusObjP, ctx->dpaHandle, &block)
                 : (short)DDPA_RC_NOT_LOADED;
  if (rc != 0) {
    sendFailed(ctx, rc, fn);
    return -1;
  }
  ctx->bufferCount++;
  ctx->bytesTransferred += block.numBytes;
  VEXTRACE(TR_ORCBUFF, " %s: bufferCount = %u, bytesTransferred = %llu\n", fn, ctx->bufferCount,
           (unsigned long long)ctx->bytesTransferred);
  SBTTRACE(RMANTRC_DETAIL, " %s: Sent Data to DPT Server\n", fn);
  sbtTraceBuffer(FILENAME, __LINE__, block.bufferPtr, block.bufferLen);
  SBT_TRACE(TR_ORCBUFF, RMANTRC_FLOW, " %s: Exit - OK\n", fn);
  return 0;
}
