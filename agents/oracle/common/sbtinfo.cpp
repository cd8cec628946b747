/* The SBT 1.x query of where a backup file lives: the storage pool of its
   management class. */
#include <string.h>

#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/sbtint.h"
#include "oracle/common/sbtv1.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexoopt.h"
#include "oracle/common/vexosess.h"
#include "thrd/vxthread.h"

static const char* const FILENAME = __FILE__;

/* The result handed to the backup tool: a text that outlives the call (at
   most 30 characters) and the list of it, replaced by the next success. */
enum { SBT_POOL_SIZE = 31 };
static char resultText[SBT_POOL_SIZE];
static char* strP[2];

/* The storage pool of management class mcName into pool (SBT_POOL_SIZE
   bytes; empty when the server gives no detail): 0 or the API's code. */
static short queryMC(unsigned handle, char* mcName, char* pool) {
  static const char fn[] = "queryMC()";
  CEventLog evt(fn);
  const char* node = getenv("DPAO_NODE");
  if (node != nullptr) evt.initNodeName(node);
  pool[0] = '\0';
  qryMCData query;
  memset(&query, 0, sizeof query);
  query.stVersion = 1;
  query.mcName = mcName;
  query.mcDetail = 1;
  short rc = gDpaApiObjP->ddpaBeginQuery(DpaApiStatusObjP, handle, qtMC, &query);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaBeginQuery() class <%s> rc <%d>\n", fn, mcName, rc);
  if (rc != 0) {
    evt.logApiMsg(handle, logBoth, logSevSevere, rc);
    return rc;
  }
  rc = vexoFetchClassAnswers(handle, fn, mcName, pool, SBT_POOL_SIZE);
  short end = gDpaApiObjP->ddpaEndQuery(DpaApiStatusObjP, handle);
  if (rc == DPA_RC_FINISHED || rc == 0) rc = end;
  if (rc != 0) evt.logApiMsg(handle, logBoth, logSevSevere, rc);
  VEXTRACE(TR_ORCLEVEL2, " %s: pool <%s> rc <%d>\n", fn, pool, rc);
  return rc;
}

/* se filled (when code is not 0) and traced, the agent shut down for ctx;
   null. */
static char** infoFailed(bserc* se, orcObj_t* ctx, int32_t code, int32_t secondary) {
  if (code != 0) sbtV1Fail(se, code, secondary);
  VEXTRACE(TR_ORCLEVEL0, " sbtinfo(): Exit - code <%d>, secondary <%d>\n",
           se != nullptr ? se->code : 0, se != nullptr ? se->secondary : 0);
  vexoCleanUp(ctx);
  return nullptr;
}

SBT_EXPORT char** sbtinfo(bserc* se, char* bkfilnam) {
  static const char fn[] = "sbtinfo()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  short i = sbtV1Entry(se, SBT_E_INFO_NOENTRY);
  if (i < 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - no session-table entry\n", fn);
    return nullptr;
  }
  orcObj_t* ctx = pOrcBlock[i].ctx;
  psMutexLock(&orcMutex);
  ctx->state = (int16_t)pOrcBlock[i].state;
  psMutexUnlock(&orcMutex);
  sbtV1PutNodeEnv(i);
  if (!vexoPieceNameUsable(bkfilnam)) {
    VEXO_LOG_MSG(vexoErrorMsg, 2501);
    return infoFailed(se, ctx, SBT_E_INFO_NONAME, 2501);
  }
  /* Right after the start-up there is no session yet; after an open the
     file's session serves. */
  if (ctx->state == ORC_STATE_SETUP) {
    short rc = odpaSess(se, ctx);
    if (rc != 0) {
      if (se != nullptr && se->code == SBT_E_OPEN_LOGON) se->code = SBT_E_INFO_LOGON;
      if (se != nullptr && se->code == SBT_E_OPEN_SESSOPT) se->code = SBT_E_INFO_SESSOPT;
      return infoFailed(se, ctx, 0, 0);
    }
  }
  unsigned handle = ctx->dpaHandle;
  if (gDpaApiObjP == nullptr) return infoFailed(se, ctx, SBT_E_INFO_FAILED, DDPA_RC_NOT_LOADED);
  S_dpaObjName name;
  unsigned copyGroup = 0;
  char mcName[DPA_MC_MAX + 1] = "";
  dsStruct64_t objId;
  short rc = sbtV1LookUp(handle, bkfilnam, ctx, false, &name, &copyGroup, mcName, &objId, 1);
  if (rc == DPA_RC_NO_MATCH) return infoFailed(se, ctx, SBT_E_INFO_NOTFOUND, DPA_RC_NO_MATCH);
  if (rc != 0) return infoFailed(se, ctx, SBT_E_INFO_FAILED, rc);
  char pool[SBT_POOL_SIZE];
  rc = queryMC(handle, mcName, pool);
  if (rc != 0) return infoFailed(se, ctx, SBT_E_INFO_FAILED, rc);

  psMutexLock(&orcMutex);
  memcpy(resultText, pool, sizeof resultText);
  strP[0] = resultText;
  strP[1] = nullptr;
  psMutexUnlock(&orcMutex);
  VEXTRACE(TR_ORCLEVEL2, " %s: file <%s>, storage pool <%s>\n", fn, bkfilnam, pool);
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", fn);
  vexoCleanUp(ctx);
  return strP;
}
