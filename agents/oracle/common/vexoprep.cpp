/* Send preparation (filespace, management class of the copy, transaction,
   the object with its attributes and size estimate) and restore preparation
   (the get of one object by its id). */
#include "oracle/common/vexoprep.h"

#include <stdio.h>
#include <string.h>

#include "common/agtmem.h"
#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/vexoctxmsg.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexoobj.h"
#include "cu/vxnumdate.h"
#include "string/vxstring.h"

static const char* const FILENAME = __FILE__;

/* Size unit of VEXO_AVG_SIZE and max_size: 1 MiB. */
static const uint64_t SIZE_UNIT = 1048576;

/* Code that stands for an empty management-class option in its texts. */
enum { MC_OPTION_EMPTY_TEXT = 2025 };

/* A failed storage-API call of the send preparation: its text in errorText,
   the error log and, at once, the server's activity log. */
static void reportSend(orcObj_t* ctx, CEventLog& evt, short rc) {
  vexoReportApiRc(ctx, rc);
  evt.logApiMsg(ctx->dpaHandle, logBoth, logSevSevere, rc);
}

/* The size estimate in MiB: VEXO_AVG_SIZE as a decimal number (not a
   number, or negative, counts as 0), its low 32 bits; the default 50 gives
   way to the low 32 bits of max_size when RMAN gave one. */
static uint32_t sizeEstimateMiB(const orcObj_t* ctx) {
  long value = StrToL(ctx->optValue[OPT_VEXO_AVG_SIZE], nullptr, 10);
  uint32_t mib = value < 0 ? 0 : (uint32_t)value;
  if (mib == 50 && ctx->max_size != 0) mib = (uint32_t)ctx->max_size;
  return mib;
}

/* Checks the copy's management class on the server: 0, or the failing
   code (reported). */
static short checkClass(orcObj_t* ctx, CEventLog& evt, qryMCData* query) {
  static const char fn[] = "vexoPrepSend()";
  unsigned h = ctx->dpaHandle;
  short rc = gDpaApiObjP->ddpaBeginQuery(DpaApiStatusObjP, h, qtMC, query);
  if (rc != 0) {
    reportSend(ctx, evt, rc);
    VEXTRACE(TR_ORCLEVEL0, "%s: class query for <%s> did not start, rc = %d\n", fn,
             query->mcName, rc);
    return rc;
  }
  rc = vexoFetchClassAnswers(h, fn, query->mcName, nullptr, 0);
  if (rc == DPA_RC_FINISHED || rc == 0) {
    gDpaApiObjP->ddpaEndQuery(DpaApiStatusObjP, h);
    return 0;
  }
  vexoReportApiRc(ctx, rc);
  gDpaApiObjP->ddpaEndQuery(DpaApiStatusObjP, h);
  evt.logApiMsg(h, logBoth, logSevSevere, rc);
  VEXTRACE(TR_ORCLEVEL0, "%s: class <%s> not usable, rc = %d\n", fn, query->mcName, rc);
  return rc;
}

short vexoPrepSend(orcObj_t* ctx) {
  static const char fn[] = "vexoPrepSend()";
  if (ctx == nullptr) return vexoReportNullArg(fn, "ctx");
  CEventLog evt(fn);
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (gDpaApiObjP == nullptr) {
    vexoReportApiRc(ctx, DDPA_RC_NOT_LOADED);
    return DDPA_RC_NOT_LOADED;
  }
  mcBindKey bind;
  qryMCData query;
  ObjAttr attr;
  memset(&bind, 0, sizeof bind);
  memset(&query, 0, sizeof query);
  memset(&attr, 0, sizeof attr);

  /* The owner goes into the object's attributes whole or not at all. */
  const char* owner = ctx->optValue[OPT_VEXO_OWNER];
  if (strlen(owner) > DPA_OWNER_MAX) {
    VEXO_CTX_ERROR(ctx, 2624, "VEXO_OWNER", (int)DPA_OWNER_MAX);
    VEXTRACE(TR_ORCLEVEL0, "Exit %s, owner too long, rc = -1\n", fn);
    return -1;
  }

  short rc = vexoRegFS(ctx);
  if (rc != 0 && rc != DPA_RC_FS_REGISTERED) {
    VEXTRACE(TR_ORCLEVEL0, "Exit %s, filespace registration failed, rc = %d\n", fn, rc);
    return rc;
  }
  evt.initNodeName(ctx->optValue[OPT_VEXO_NODE]);
  unsigned h = ctx->dpaHandle;
  S_dpaObjName* name = &ctx->objFile.objName;

  bind.stVersion = 1;
  rc = gDpaApiObjP->ddpaBindMC(DpaApiStatusObjP, h, name, stBind, &bind);
  if (rc != 0) {
    reportSend(ctx, evt, rc);
    VEXTRACE(TR_ORCLEVEL0, "Exit %s, bind failed, rc = %d\n", fn, rc);
    return rc;
  }
  char* mcName = bind.mcName;
  query.stVersion = 1;
  query.mcName = mcName;
  query.mcDetail = 1;

  if (ctx->copyNumber > 1) {
    VEXTRACE(TR_ORCLEVEL2, "%s: copy number %d\n", fn, ctx->copyNumber);
    if (ctx->copyNumber > VEXO_MAX_COPY_NUMBER) {
      VEXO_CTX_ERROR(ctx, 2511);
      VX_LOGORCMSG(evt, h, logBoth, logSevSevere, 2511);
      VEXTRACE(TR_ORCLEVEL0, "Exit %s, copy number %d, rc = %d\n", fn, ctx->copyNumber,
               VEXO_RC_COPY_NUMBER);
      return VEXO_RC_COPY_NUMBER;
    }
    mcName = ctx->optValue[OPT_VEXO_MGMT_CLASS_2 + (ctx->copyNumber - 2)];
    if (mcName[0] == '\0') {
      vexoReportApiRc(ctx, MC_OPTION_EMPTY_TEXT);
      evt.logApiMsg(h, logBoth, logSevSevere, MC_OPTION_EMPTY_TEXT);
      VEXTRACE(TR_ORCLEVEL0, "Exit %s, no class for copy %d, rc = -1\n", fn, ctx->copyNumber);
      return -1;
    }
    query.mcName = mcName;
    rc = checkClass(ctx, evt, &query);
    if (rc != 0) return rc;
  }

  rc = gDpaApiObjP->ddpaBeginTxn(DpaApiStatusObjP, h);
  if (rc != 0) {
    reportSend(ctx, evt, rc);
    VEXTRACE(TR_ORCLEVEL0, "Exit %s, transaction did not start, rc = %d\n", fn, rc);
    return rc;
  }

  uint32_t mib = sizeEstimateMiB(ctx);
  int overflow = 0;   /* a 32-bit number of MiB always fits */
  uint64_t estimate = Mul64(mib, SIZE_UNIT, &overflow);
  VEXTRACE(TR_ORCLEVEL2, "%s: size estimate %u MiB\n", fn, mib);

  attr.stVersion = 2;
  memcpy(attr.owner, owner, strlen(owner) + 1);
  attr.sizeEstimate.hi = (uint32_t)(estimate >> 32);
  attr.sizeEstimate.lo = (uint32_t)estimate;
  attr.objCompressed = 0;
  attr.objInfoLength = DPA_OBJINFO_MAX;
  attr.objInfo = ctx->objInfo;
  attr.mcNameP = mcName;
  rc = gDpaApiObjP->ddpaSendObj(DpaApiStatusObjP, h, stBackup, nullptr, name, &attr, nullptr);
  if (rc == 0) {
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = 0\n", fn);
    return 0;
  }

  reportSend(ctx, evt, rc);
  VEXTRACE(TR_ORCLEVEL0, "%s: the object did not start, rc = %d\n", fn, rc);
  uint16_t reason = 0;
  short end = gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, h, DPA_VOTE_COMMIT, &reason);
  if (end == 0) {
    VEXTRACE(TR_ORCLEVEL0, "Exit %s, rc = %d\n", fn, rc);
    return rc;
  }
  reportSend(ctx, evt, end);
  if (end == DPA_RC_CHECK_REASON) {
    short code = vexoTxnCode(end, reason);
    vexoReportApiRc(ctx, code);
    VEXTRACE(TR_ORCLEVEL0, "Exit %s, transaction end %d, reason %u\n", fn, end, (unsigned)reason);
    return code;
  }
  VEXTRACE(TR_ORCLEVEL0, "Exit %s, transaction end failed, rc = %d\n", fn, end);
  return end;
}

short vexoTxnCode(short rc, dsUint16_t reason) {
  if (rc == DPA_RC_CHECK_REASON && reason != 0) return (short)reason;
  return rc;
}

short vexoPrepGet(orcObj_t* ctx, bool* empty) {
  static const char fn[] = "vexoPrepGet()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (ctx == nullptr) return vexoReportNullArg(fn, "ctx");
  if (gDpaApiObjP == nullptr) {
    vexoReportApiRc(ctx, DDPA_RC_NOT_LOADED);
    return DDPA_RC_NOT_LOADED;
  }
  unsigned h = ctx->dpaHandle;
  dpaGetList list;
  memset(&list, 0, sizeof list);
  list.stVersion = 2;
  list.numObjId = 1;
  list.objId = &ctx->objFile.objId;
  short rc = gDpaApiObjP->ddpaBeginGetData(DpaApiStatusObjP, h, 1, gtBackup, &list);
  if (rc != 0) {
    vexoReportApiRc(ctx, rc);
    VEXTRACE(TR_ORCLEVEL0, "Exit %s, begin of the get failed, rc = %d\n", fn, rc);
    return rc;
  }
  if (empty != nullptr) *empty = false;
  rc = gDpaApiObjP->ddpaGetObj(DpaApiStatusObjP, h, &ctx->objFile.objId, nullptr);
  if (rc == DPA_RC_MORE_DATA) {
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = 0\n", fn);
    return 0;
  }
  /* 121 says the object holds no data: a piece stored without blocks. */
  if (rc == DPA_RC_FINISHED && empty != nullptr) {
    *empty = true;
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, the object is empty, rc = 0\n", fn);
    return 0;
  }
  /* An answer of 0 says no data follows: the restore cannot go on. */
  if (rc == 0) rc = DPA_RC_FINISHED;
  vexoReportApiRc(ctx, rc);
  VEXTRACE(TR_ORCLEVEL0, "Exit %s, the object cannot be read, rc = %d\n", fn, rc);
  return rc;
}
