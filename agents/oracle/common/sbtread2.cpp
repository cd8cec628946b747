/* sbtread2: delivers the next block of the open restore piece straight
   into the backup tool's buffer: one storage-API call per block, no copy,
   no allocation, every trace point behind its flag. */
#include "dpaapiobj.h"
#include "sbtpiece.h"
#include "vexoerr.h"
#include "vexoobj.h"
#include "vxthread.h"

static const char* const FILENAME = __FILE__;

SBT_EXPORT int sbtread2(void* vctx, unsigned long flags, void* buf) {
  static const char fn[] = "sbtread2()";
  (void)flags;
  if (!SBT_ENTER_UNDER(vctx, TR_ORCBUFF, fn)) return -1;
  orcObj_t* ctx = static_cast<orcObj_t*>(vctx);

  uint32_t len = (uint32_t)ctx->block_size;
  DataBlk block;
  block.stVersion = 2;
  block.bufferLen = len;
  block.numBytes = 0;
  block.bufferPtr = (char*)buf;

  if (ctx->state == ORC_STATE_RESTORE_END) {
    ctx->sbtErrorCode = SBT_E_EOF;
    VEXTRACE(TR_ORCLEVEL2, " %s: Exit - EOF already reached, dpaHandle = %d\n", fn,
             (int)ctx->dpaHandle);
    SBTTRACE(RMANTRC_DETAIL, " %s: Exit - EOF already reached, dpaHandle = %d\n", fn,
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

  short rc = gDpaApiObjP != nullptr
                 ? gDpaApiObjP->ddpaGetData(DpaApiStatusObjP, ctx->dpaHandle, &block)
                 : (short)DDPA_RC_NOT_LOADED;
  if (rc == DPA_RC_FINISHED) {
    ctx->state = ORC_STATE_RESTORE_END;
    if (block.numBytes == 0) {
      ctx->errorText[0] = '\0';
      ctx->sbtErrorCode = SBT_E_EOF;
      VEXTRACE(TR_ORCLEVEL2, " %s: Exit - EOF, dpaHandle = %d\n", fn, (int)ctx->dpaHandle);
      SBTTRACE(RMANTRC_DETAIL, " %s: Exit - EOF, dpaHandle = %d\n", fn, (int)ctx->dpaHandle);
      return -1;
    }
  } else if (rc != DPA_RC_MORE_DATA) {
    vexoReportApiRc(ctx, rc);
    ctx->sbtErrorCode = SBT_E_GENERAL;
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - DPAGETDATA() failed. dpaHandle = %d, rc = %d\n\n", fn,
             (int)ctx->dpaHandle, rc);
    SBTTRACE(RMANTRC_ERROR, " %s: Exit - DPAGETDATA() failed. dpaHandle = %d, rc = %d\n\n", fn,
             (int)ctx->dpaHandle, rc);
    return -1;
  }

  VEXTRACE(TR_ORCBUFF, " %s: received %u bytes\n", fn, block.numBytes);
  if (TEST_ORACLEDATA.set && ctx->testDataFile != nullptr) fwrite(buf, 1, len, ctx->testDataFile);
  ctx->bufferCount++;
  ctx->bytesTransferred += block.numBytes;
  VEXTRACE(TR_ORCBUFF, " %s: bufferCount = %u, bytesTransferred = %llu\n", fn, ctx->bufferCount,
           (unsigned long long)ctx->bytesTransferred);
  sbtTraceBuffer(FILENAME, __LINE__, buf, block.numBytes);
  VEXTRACE(TR_ORCBUFF, " %s: Exit - OK\n", fn);
  SBTTRACE(RMANTRC_FLOW, " %s: Exit - OK\n", fn);
  return 0;
}
