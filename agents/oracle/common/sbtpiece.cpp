/* Helpers of the piece entry points: the statistics texts of a closed
   piece, the data-copy file of the ORACLEDATA test flag, the hexadecimal
   dump of a block's first bytes, and the release of what a context owns
   (the aggregation buffer, the piece-query reply, an open session). */
#include "oracle/common/sbtpiece.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/agtmem.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/sbtquery.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoobj.h"
#include "cu/vxfile.h"
#include "cu/vxnumdate.h"

// Gives the piece entry points their shared steps; what these helpers know of a piece comes from
// the context record or the arguments. The statistics read objFile and bytesTransferred, so they
// must be built before sbtrestore clears both for the next piece. The stream sbtOpenDataCopy
// returns is kept by sbtrestore in testDataFile, where sbtread2 writes to it and sbtCloseDataCopy
// ends it.
static const char* const FILENAME = __FILE__;

/* Catalog word num into dst, or fallback when it cannot be formatted. */
static void word(char* dst, size_t size, int num, const char* fallback) {
  char* text = nullptr;
  // A number other than 507 and 508 gets the text of 2528, so a new word needs a branch of its
  // own.
  if (num == 507)
    NLSPRINTF(text, 507);
  else if (num == 508)
    NLSPRINTF(text, 508);
  else
    NLSPRINTF(text, 2528);
  vexoCopyCut(dst, size, text != nullptr && text[0] != '\0' ? text : fallback);
  agtFree(&text, FILENAME, __LINE__);
}

// Widening hi before the shift keeps its bits: hi 1 and lo 5 give 4294967301.
static uint64_t u64(dsStruct64_t v) { return ((uint64_t)v.hi << 32) | v.lo; }

void sbtBuildStats(const orcObj_t* ctx, time_t now, sbtStats_t* s) {
  memset(s, 0, sizeof *s);
  I64toCh(ctx->bytesTransferred, s->bytes, 10);

  double secs = difftime(now, (time_t)ctx->objFile.startTime);
  // A piece closed within its first second, or after the clock was set back, counts as one second;
  // this keeps the division below off zero. 2048 bytes in 0 s then give "2.00".
  if (secs < 1.0) secs = 1.0;
  uint64_t whole = (uint64_t)secs;
  nfDate d;
  memset(&d, 0, sizeof d);
  // 3725 seconds split into hour 1, minute 2, second 5.
  d.hour = (unsigned char)(whole / 3600);
  d.minute = (unsigned char)(whole / 60 % 60);
  d.second = (unsigned char)(whole % 60);
  dateNfTimeToString(&d, s->elapsed);

  snprintf(s->throughput, sizeof s->throughput, "%.2lf",
           (double)ctx->bytesTransferred / (secs * 1024.0));

  bool compressed = ctx->objFile.objCompressed == 1;
  word(s->compression, sizeof s->compression, compressed ? 507 : 508, compressed ? "Yes" : "No");
  // The text carries its own comma, so it can follow the compression word directly; a Percent64
  // result of 40 gives ", 60%". Otherwise the memset above leaves it empty.
  if (compressed)
    snprintf(s->saving, sizeof s->saving, ", %d%%",
             100 - Percent64(u64(ctx->objFile.compressedSize), ctx->bytesTransferred));

  // Bit 0x08 is tested first, so a piece with both bits set is reported as AES.
  if (ctx->objFile.encryptionType & 0x08)
    snprintf(s->encryption, sizeof s->encryption, "%s", "AES_128BIT");
  else if (ctx->objFile.encryptionType & 0x04)
    snprintf(s->encryption, sizeof s->encryption, "%s", "DES_56BIT");
  else
    word(s->encryption, sizeof s->encryption, 2528, "None");

  bool lanFree = u64(ctx->objFile.lanFreeBytes) != 0;
  word(s->lanFree, sizeof s->lanFree, lanFree ? 507 : 508, lanFree ? "Yes" : "No");
}

FILE* sbtOpenDataCopy(const orcObj_t* ctx, const char* pieceName, const char* suffix) {
  if (!TEST_ORACLEDATA.set || pieceName == nullptr || strchr(pieceName, '/') != nullptr)
    return nullptr;
  char path[SBT_COPY_PATH_SIZE];
  int n = snprintf(path, sizeof path, "%s/%s%s", ctx->optValue[OPT_DPAI_LOG], pieceName, suffix);
  if (n < 0 || (size_t)n >= sizeof path) return nullptr;
  /* The shared safe open: no FIFO waited on, no link followed, a file
     another user planted refused; truncated only once it passed. */
  return pkFopenRegular(path, O_WRONLY | O_CREAT | O_TRUNC, "w");
}

void sbtCloseDataCopy(orcObj_t* ctx) {
  if (ctx->testDataFile != nullptr) {
    fclose(ctx->testDataFile);
    // Clearing the pointer makes a second call harmless; sbtrestore calls this before every piece
    // it opens.
    ctx->testDataFile = nullptr;
  }
}

void sbtFreeAggBuf(orcObj_t* ctx) {
  if (ctx->vaoBuffP != nullptr) agtFree(&ctx->vaoBuffP, FILENAME, __LINE__);
  ctx->aggBufSize = 0;
  ctx->aggBufUsed = 0;
  ctx->aggBufEmpty = 1;
  ctx->finalFlush = 0;
}

void sbtFreeInfoReply(orcObj_t* ctx) {
  if (ctx->infoReply == nullptr) return;
  // The cast makes the product 64 bits wide. fileCount must still be the count the reply was built
  // for: 3 names mean 31 entries.
  uint64_t entries = (uint64_t)SBT_BFINFO_PER_NAME * ctx->fileCount + 1;
  for (uint64_t i = 0; i < entries; ++i) {
    if (ctx->infoReply[i].value != nullptr) {
      VEXTRACE(TR_MEM, " sbtend(): freeing reply entry %llu at <%p>\n", (unsigned long long)i,
               ctx->infoReply[i].value);
      agtFree(&ctx->infoReply[i].value, FILENAME, __LINE__);
    }
  }
  // The array goes last because the loop reads the value pointers from it.
  agtFree(&ctx->infoReply, FILENAME, __LINE__);
}

void sbtOpenFailed(orcObj_t* ctx) {
  ctx->sendErrorFlag = 1;
  sbtEndSession(ctx);
  ctx->state = ORC_STATE_SETUP;
}

void sbtReleaseContext(orcObj_t* ctx) {
  if (ctx->state != ORC_STATE_IDLE) {
    if (ctx->dpaHandle != 0 && gDpaApiObjP != nullptr)
      gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, ctx->dpaHandle);
    ctx->state = ORC_STATE_IDLE;
  }
  sbtFreeInfoReply(ctx);
  sbtFreeAggBuf(ctx);
  sbtCloseDataCopy(ctx);
  ctx->dpaHandle = 0;
}

void sbtTraceBuffer(const char* file, unsigned line, const void* data, uint32_t len) {
  if (!rmanTrcOn(RMANTRC_DETAIL) || data == nullptr) return;
  rmanTrcClass->trPrintHdr(file, line);
  /* One write: no other process's line lands between " Buffer: " and its bytes. */
  rmanTrcClass->trPrintBdyStr(" \n Buffer: ", (const unsigned char*)data,
                              (int)(len < 32 ? len : 32), 2);
}

void sbtReportWrongState(orcObj_t* ctx, bool toLog) {
  char* text = nullptr;
  NLSPRINTF(text, 2614);
  if (text != nullptr) vexoCopyCut(ctx->errorText, sizeof ctx->errorText, text);
  agtFree(&text, FILENAME, __LINE__);
  if (toLog) vexoErrorMsg(ctx->errorText);
}

