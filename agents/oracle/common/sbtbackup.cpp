/* sbtbackup: opens a backup piece. Checks the session state, names the
   object after the piece, logs on, makes sure no active object of that name
   exists and prepares the send (filespace, management class, transaction,
   object header); under the test flags it also makes the aggregation buffer
   and the data-copy file. */
#include <string.h>
#include <time.h>

#include "common/agtmem.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/sbtpiece.h"
#include "oracle/common/sbtquery.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexoprep.h"
#include "oracle/common/vexosession.h"

static const char* const FILENAME = __FILE__;

/* The quoted database name from the object list: a double quote, every
   DBNAME value in list order, a double quote. false when it does not fit. */
static bool quoteDbName(orcObj_t* ctx, const sbtobject* objects, const char* fn) {
  char* dst = ctx->objFile.dbName;
  size_t size = sizeof ctx->objFile.dbName, used = 0;
  dst[used++] = '"';
  for (const sbtobject* o = objects; o != nullptr && o->type != SBTOBJ_END; ++o) {
    switch (o->type) {
      case SBTOBJ_DBNAME: {
        const char* v = o->value != nullptr ? (const char*)o->value : "";
        VEXTRACE(TR_ORCLEVEL2, " %s: DBNAME = <%s>\n", fn, v);
        size_t len = strlen(v);
        if (used + len + 2 > size) return false;
        memcpy(dst + used, v, len);
        used += len;
        break;
      }
      case SBTOBJ_DBID:
        VEXTRACE(TR_ORCLEVEL2, " %s: DBID = %llu\n", fn,
                 o->value != nullptr ? (unsigned long long)*(const uint64_t*)o->value : 0ULL);
        break;
      case SBTOBJ_FILETYPE:
        VEXTRACE(TR_ORCLEVEL2, " %s: FILETYPE = %llu\n", fn,
                 o->value != nullptr ? (unsigned long long)*(const uint64_t*)o->value : 0ULL);
        break;
      default:
        VEXTRACE(TR_ORCLEVEL2, " %s: unknown object item type %llu skipped\n", fn,
                 (unsigned long long)o->type);
        break;
    }
  }
  dst[used++] = '"';
  dst[used] = '\0';
  return true;
}

/* The aggregation buffer of BUFFERORACLEDATA: N blocks (one when N is below
   1), sized in 64 bits. false when it does not fit 32 bits or cannot be
   allocated. */
static bool makeAggBuf(orcObj_t* ctx, const char* fn) {
  uint64_t block = ctx->block_size & 0xFFFFFFFFu;
  uint64_t n = TEST_BUFFERORACLEDATA.value >= 1 ? (uint64_t)TEST_BUFFERORACLEDATA.value : 1;
  uint64_t size = n * block;
  if (size == 0 || size > 0xFFFFFFFFu) return false;
  ctx->vaoBuffP = (uint8_t*)agtMalloc(FILENAME, __LINE__, (size_t)size);
  if (ctx->vaoBuffP == nullptr) return false;
  ctx->aggBufSize = (uint32_t)size;
  ctx->aggBufUsed = 0;
  ctx->finalFlush = 0;
  ctx->aggBufEmpty = 1;
  VEXTRACE(TR_ORCLEVEL2, " %s: TEST_BUFFERORACLEDATA is set. Creating VA Oracle Buffer of %d bytes\n",
           fn, (int)ctx->aggBufSize);
  return true;
}

SBT_EXPORT int sbtbackup(void* vctx, unsigned long flags, char* backup_file_name,
                         sbtobject* objects, unsigned long block_size, unsigned long max_size,
                         unsigned int copy_number, unsigned int media_pool) {
  static const char fn[] = "sbtbackup()";
  (void)flags;
  if (!SBT_ENTER(vctx, fn)) return -1;
  orcObj_t* ctx = static_cast<orcObj_t*>(vctx);

  /* The state comes first: a refused open must leave an open piece as it is. */
  if (ctx->state != ORC_STATE_SETUP && ctx->state != ORC_STATE_IDLE) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    sbtReportWrongState(ctx, true);
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
              " %s: Exit - wrong state. dpaHandle = %d, state = %d\n\n", fn, (int)ctx->dpaHandle,
              (int)ctx->state);
    return -1;
  }

  /* The per-piece part of the record. A buffer or copy left by an earlier
     piece goes now. */
  sbtFreeAggBuf(ctx);
  sbtCloseDataCopy(ctx);
  memset(ctx->objInfo, 0, sizeof ctx->objInfo);
  memset(&ctx->objFile, 0, sizeof ctx->objFile);
  ctx->errorText[0] = '\0';
  ctx->bufferCount = 0;
  ctx->bytesTransferred = 0;
  ctx->sendErrorFlag = 0;
  ctx->block_size = block_size;
  ctx->max_size = max_size;
  ctx->copyNumber = (int32_t)copy_number;
  ctx->mediaPool = (int32_t)media_pool;
  snprintf(ctx->objInfo, sizeof ctx->objInfo, "%s", "stStream");
  ctx->objFile.startTime = (int64_t)time(nullptr);

  if (!quoteDbName(ctx, objects, fn)) {
    ctx->objFile.dbName[0] = '\0';
    ctx->sbtErrorCode = SBT_E_GENERAL;
    char* text = nullptr;
    NLSPRINTF(text, 2624, "DBNAME", (int)(VEXO_DBNAME_SIZE - 3));
    if (text != nullptr) {
      vexoCopyCut(ctx->errorText, sizeof ctx->errorText, text);
      vexoErrorMsg(text);
    }
    agtFree(&text, FILENAME, __LINE__);
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit - database name too long\n\n", fn);
    return -1;
  }

  /* A name that does not fit is refused before anything is sent. */
  if (psvexoFillObjName(ctx, backup_file_name) != 0) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit - no usable piece name\n\n", fn);
    return -1;
  }
  /* A block the storage API cannot carry whole would be sent cut; an
     empty one would store nothing. */
  if (!sbtBlockSizeFits(block_size, ctx->errorText)) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit - block size %lu not usable\n\n", fn,
              block_size);
    return -1;
  }

  ctx->state = ORC_STATE_BACKUP;
  SBT_TRACE(
      TR_ORCLEVEL2, RMANTRC_DETAIL,
      " %s: file = <%s>, block_size = %lu, max_size = %lu, copy_number = %u, media_pool = %u\n", fn,
      backup_file_name, block_size, max_size, copy_number, media_pool);

  short rc = vexoSession(ctx);
  if (rc != 0) {
    /* No piece is open: a session the log-on left behind is ended, and the
       next open is accepted. */
    sbtOpenFailed(ctx);
    ctx->sbtErrorCode = SBT_E_GENERAL;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Exit - log-on failed, rc = %d\n\n", fn, rc);
    return -1;
  }

  rc = vexoQueryObj(ctx);
  if (rc != VEXO_RC_NOT_FOUND) {
    ctx->sbtErrorCode = SBT_E_EXISTS;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
              " %s: Exit - object exists or query failed, dpaHandle = %d, rc = %d\n\n", fn,
              (int)ctx->dpaHandle, rc);
    sbtOpenFailed(ctx);
    return -1;
  }

  rc = vexoPrepSend(ctx);
  if (rc != 0) {
    /* No piece is open: the session goes (the server discards what the
       preparation began), so the next open is accepted and a write or a
       close of this piece is refused. */
    sbtOpenFailed(ctx);
    ctx->sbtErrorCode = SBT_E_GENERAL;
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
              " %s: Exit - send preparation failed, rc = %d, object %s%s%s\n\n", fn, rc,
              ctx->objFile.objName.fs, ctx->objFile.objName.hl, ctx->objFile.objName.ll);
    return -1;
  }

  if (TEST_BUFFERORACLEDATA.set && !makeAggBuf(ctx, fn)) {
    sbtOpenFailed(ctx);
    ctx->sbtErrorCode = SBT_E_GENERAL;
    char* text = nullptr;
    NLSPRINTF(text, 2522);
    if (text != nullptr) {
      vexoCopyCut(ctx->errorText, sizeof ctx->errorText, text);
      vexoErrorMsg(text);
    }
    agtFree(&text, FILENAME, __LINE__);
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
              " %s: Exit - no aggregation buffer of %d x %lu bytes\n\n", fn,
              TEST_BUFFERORACLEDATA.value, block_size);
    return -1;
  }

  ctx->testDataFile = sbtOpenDataCopy(ctx, backup_file_name, ".SEND");

  SBT_TRACE(TR_ORCLEVEL1, RMANTRC_FLOW, " %s: Exit - OK\n", fn);
  return 0;
}
