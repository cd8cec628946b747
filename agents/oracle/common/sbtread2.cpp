/* sbtread2: delivers the next whole block of the open restore piece
   straight into the backup tool's buffer: one storage-API call per block
   when the server answers in blocks, more when its answers are shorter; no
   copy, no allocation, every trace point behind its flag. */
#include "common/dpaapiobj.h"
#include "oracle/common/sbtint.h"
#include "oracle/common/sbtpiece.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoobj.h"
#include "thrd/vxthread.h"

// Reads the piece that sbtrestore opened, taking block size, session handle and state from the
// context record. A successful read adds to bufferCount and bytesTransferred, from which
// sbtBuildStats later derives size and throughput. The end of the data is remembered in the state,
// so the API is not asked again after it.
static const char* const FILENAME = __FILE__;

SBT_EXPORT int sbtread2(void* vctx, unsigned long flags, void* buf) {
  static const char fn[] = "sbtread2()";
  (void)flags;
  if (!SBT_ENTER_UNDER(vctx, TR_ORCBUFF, fn)) return -1;
  orcObj_t* ctx = static_cast<orcObj_t*>(vctx);

  uint32_t len = (uint32_t)ctx->block_size;

  if (ctx->state == ORC_STATE_RESTORE_END) {
    ctx->sbtErrorCode = SBT_E_EOF;
    SBT_TRACE(TR_ORCLEVEL2, RMANTRC_DETAIL, " %s: Exit - EOF already reached, dpaHandle = %d\n", fn,
              (int)ctx->dpaHandle);
    return -1;
  }
  if (buf == nullptr) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    vexoReportNullArg(fn, "buf");
    return -1;
  }

  if (TEST_ORACLEDELAY.set && TEST_ORACLEDELAY.value != 0)
    psThreadDelay((unsigned)TEST_ORACLEDELAY.value);

  /* The backup tool has no byte count: a block is delivered only whole. */
  uint32_t got = 0;
  short rc = sbtGetBlock(ctx->dpaHandle, (char*)buf, len, &got);
  if (rc == DPA_RC_FINISHED) {
    ctx->state = ORC_STATE_RESTORE_END;
    if (got == 0) {
      ctx->errorText[0] = '\0';
      ctx->sbtErrorCode = SBT_E_EOF;
      SBT_TRACE(TR_ORCLEVEL2, RMANTRC_DETAIL, " %s: Exit - EOF, dpaHandle = %d\n", fn,
                (int)ctx->dpaHandle);
      return -1;
    }
    if (got < len) {
      sbtReportPartialBlock(got, len, ctx->errorText);
      ctx->sbtErrorCode = SBT_E_GENERAL;
      SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
                " %s: Exit - piece ends inside a block (%u of %u bytes), dpaHandle = %d\n\n", fn,
                got, len, (int)ctx->dpaHandle);
      return -1;
    }
  } else if (rc != DPA_RC_MORE_DATA) {
    vexoReportApiRc(ctx, rc);
    ctx->sbtErrorCode = SBT_E_GENERAL;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
              " %s: Exit - DPAGETDATA() failed. dpaHandle = %d, rc = %d\n\n", fn,
              (int)ctx->dpaHandle, rc);
    return -1;
  }

  VEXTRACE(TR_ORCBUFF, " %s: received %u bytes\n", fn, got);
  if (TEST_ORACLEDATA.set && ctx->testDataFile != nullptr) fwrite(buf, 1, got, ctx->testDataFile);
  ctx->bufferCount++;
  ctx->bytesTransferred += got;
  VEXTRACE(TR_ORCBUFF, " %s: bufferCount = %u, bytesTransferred = %llu\n", fn, ctx->bufferCount,
           (unsigned long long)ctx->bytesTransferred);
  sbtTraceBuffer(FILENAME, __LINE__, buf, got);
  SBT_TRACE(TR_ORCBUFF, RMANTRC_FLOW, " %s: Exit - OK\n", fn);
  return 0;
}
