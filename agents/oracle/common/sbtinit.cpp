/* The library's first entry points: sbtinit starts the agent in the process
   and answers the backup tool with the interface version, the description,
   the entry-point table, the context size and the library version;
   sbtinit2 fills a session's context area with the process's record and
   starts the SBT trace file; vexoQueryVersion answers the agent's version
   without any start-up. Also the filling of the entry-point table. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nlconv.h"
#include "psproxy.h"
#include "sbtint.h"
#include "vexoIdent.h"
#include "vexoctxmsg.h"
#include "vexoerr.h"
#include "vexoinit.h"
#include "vexosess.h"
#include "vxthread.h"

static const char* const FILENAME = __FILE__;

/* The value sbtinit reports through "VEX_ORACLE" for the older interface. */
#define SBT_OLD_API_SELECTOR "2.1.10"
enum : uint64_t { SBT_API_VERSION = 0x200, SBT_OLD_API_VERSION = 0x101 };
enum { SBT_TRACE_FILE_SIZE = 1025, SBT_OUTPUT_ITEMS = 10 };

/* Process-wide answers of sbtinit: the backup tool reads them after the call
   returns and never frees them; every sbtinit rewrites them. */
static sbtInitItem output[SBT_OUTPUT_ITEMS];
static sbt_mms_fptr funcPStruct;
static char vexoDesc[SBT_DESC_SIZE];
static char pcDesc[SBT_DESC_SIZE];
static uint64_t apivsn = SBT_API_VERSION;
static uint64_t maxFileSize = 0;
static uint64_t ctxSize = SBT_CTX_SIZE;
static uint64_t mmsvsn = ((uint64_t)VEXO_VERSION << 24) | ((uint64_t)VEXO_RELEASE << 16) |
                         ((uint64_t)VEXO_LEVEL << 8) | (uint64_t)VEXO_SUBLEVEL;
static uint64_t maxPCFile = 100;
/* The SBT trace file named to the last sbtinit; empty when none. */
static char traceFile[SBT_TRACE_FILE_SIZE];
/* What the last sbtinit2 was given; kept from call to call. */
static uint64_t traceLevel;
static uint64_t clientApiVsn;
static int32_t OpNotify;

int loadFuncPs(sbt_mms_fptr* table, int* pcLoaded, char* desc) {
  static const char name[] = "loadFuncPs()";
  VEXTRACE(TR_PROXY1, " %s: Enter\n", name);
#define SBT_FILL_V2(slot, fn, ret, params) table->fn = fn;
  SBT_V2_ENTRY_POINTS(SBT_FILL_V2)
#undef SBT_FILL_V2
  psLoadPCFunctions(table, pcLoaded, desc);
  if (*pcLoaded == 0) {
    VEXTRACE(TR_PROXY2, " %s: Proxy Copy library loading failed, assign sbtpc function with null\n",
             name);
#define SBT_CLEAR_PC(slot, fn) table->fn = nullptr;
    SBT_PC_ENTRY_POINTS(SBT_CLEAR_PC)
#undef SBT_CLEAR_PC
  }
  VEXTRACE(TR_PROXY1, " %s: Exit\n", name);
  return 0;
}

/* The agent's start-up for sbtinit. While a start-up is in place in the
   process it is kept as it is (the backup tool may call sbtinit again
   before sbtinit2): the calling process only gets its session-table entry
   when it has none (a child forked after the start-up). 0 or the code. */
static short sbtStartAgent() {
  psMutexLock(&initMutex);
  bool inPlace = oracleThrdCtr > 0;
  short rc = inPlace ? AdoptOrcBlock() : 0;
  psMutexUnlock(&initMutex);
  if (inPlace) return rc;
  psvexoInit();
  return vexoInit();
}

/* Takes the trace file name of an sbtinit input item. A name that does not
   fit is refused, never cut into another path: no SBT trace file then. */
static void sbtTakeTraceFile(const char* path) {
  size_t len = strnlen(path, sizeof traceFile);
  if (len < sizeof traceFile) {
    memcpy(traceFile, path, len + 1);
    return;
  }
  traceFile[0] = '\0';
  VEXO_LOG_MSG(vexoErrorMsg, 2630, path, (int)(RMANTRC_PATH_SIZE - 1));
}

SBT_EXPORT int sbtinit(bserc* se, sbtInitItem* input, sbtInitItem** outputP) {
  static const char name[] = "sbtinit()";
  if (se == nullptr || outputP == nullptr) return -1;
  traceFile[0] = '\0';
  memset(pcDesc, 0, sizeof pcDesc);
  se->code = 0;
  se->secondary = 0;

  short rc = sbtStartAgent();
  if (rc != 0) {
    se->code = SBT_E_INIT_FAILED;
    se->secondary = rc;
    return -1;
  }
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", name);

  snprintf(vexoDesc, sizeof vexoDesc, "%s: version %d.%d.%d.%d", vexoAgentName, VEXO_VERSION,
           VEXO_RELEASE, VEXO_LEVEL, VEXO_SUBLEVEL);

  for (const sbtInitItem* it = input; it != nullptr && it->type != SBTINIT_IN_END; ++it)
    if (it->type == SBTINIT_IN_TRACE_FILE && it->value != nullptr)
      sbtTakeTraceFile(static_cast<const char*>(it->value));
  VEXTRACE(TR_ORCLEVEL2, " %s: Rman Trace File: '%s'\n", name, traceFile);

  const char* selector = getenv("VEX_ORACLE");
  apivsn = selector != nullptr && strcmp(selector, SBT_OLD_API_SELECTOR) == 0 ? SBT_OLD_API_VERSION
                                                                             : SBT_API_VERSION;

  int pcLoaded = 0;
  loadFuncPs(&funcPStruct, &pcLoaded, pcDesc);
  if (pcLoaded) {
    pcDesc[sizeof pcDesc - 1] = '\0';
    size_t used = strlen(vexoDesc);
    int n = snprintf(vexoDesc + used, sizeof vexoDesc - used, " %s", pcDesc);
    nlCutText(vexoDesc + used, n > 0 ? (size_t)n : 0, sizeof vexoDesc - used);
  }

  int count = 0;
  auto put = [&count](uint64_t type, void* value) {
    output[count].type = type;
    output[count].value = value;
    ++count;
  };
  put(SBTINIT_OUT_MAX_FILE_SIZE, &maxFileSize);
  put(SBTINIT_OUT_API_VERSION, &apivsn);
  put(SBTINIT_OUT_DESCRIPTION, vexoDesc);
  put(SBTINIT_OUT_FUNCTIONS, &funcPStruct);
  put(SBTINIT_OUT_CTX_SIZE, &ctxSize);
  put(SBTINIT_OUT_MMS_VERSION, &mmsvsn);
  if (pcLoaded) {
    put(SBTINIT_OUT_PROXY, nullptr);
    put(SBTINIT_OUT_MAX_PROXY_FILES, &maxPCFile);
  }
  VEXTRACE(TR_ORCLEVEL2, " %s: initOutCounter = %d\n", name, count);
  output[count].type = SBTINIT_OUT_END;
  *outputP = output;
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", name);
  return 0;
}

/* A failed sbtinit2 leaves the record in state 0 with SBT error 7501 and the
   reason, so that a later sbterror or sbtend finds sound content, and shuts
   the agent down without ending any session. */
static int sbtinit2Failed(orcObj_t* rec) {
  rec->state = ORC_STATE_NEW;
  rec->sbtErrorCode = SBT_E_GENERAL;
  VEXO_CTX_ERROR(rec, 2539, "SearchOrcBlock()", "orcCtxP");
  vexoCleanUp(nullptr);
  return -1;
}

SBT_EXPORT int sbtinit2(void* ctx, unsigned long, sbtInitItem* input, sbtInitItem**) {
  static const char name[] = "sbtinit2()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", name);
  if (ctx == nullptr) {
    VEXO_LOG_MSG(vexoErrorMsg, 2539, name, "ctx");
    vexoCleanUp(nullptr);
    return -1;
  }
  orcObj_t* rec = static_cast<orcObj_t*>(ctx);
  memset(rec, 0, sizeof *rec);

  psMutexLock(&initMutex);
  short i = SearchOrcBlock(0);
  bool found = i >= 0 && pOrcBlock[i].ctx != nullptr;
  if (found) memcpy(rec, pOrcBlock[i].ctx, sizeof *rec);
  psMutexUnlock(&initMutex);
  if (!found) return sbtinit2Failed(rec);

  for (const sbtInitItem* it = input; it != nullptr && it->type != SBTINIT2_IN_END; ++it) {
    if (it->type == SBTINIT2_IN_TRACE_LEVEL && it->value != nullptr)
      traceLevel = *static_cast<const uint64_t*>(it->value);
    else if (it->type == SBTINIT2_IN_CLIENT_VERSION && it->value != nullptr)
      clientApiVsn = *static_cast<const uint64_t*>(it->value);
    else if (it->type == SBTINIT2_IN_OP_NOTIFY)
      OpNotify = 1;
  }

  if (rmanTrcClass != nullptr) {
    rmanTrcClass->trBegin(traceFile);
    rmanTrcClass->trEnable(RMANTRC_ERROR, 1);
    if (traceLevel >= 1) rmanTrcClass->trEnable(RMANTRC_FLOW, 1);
    if (traceLevel >= 2) rmanTrcClass->trEnable(RMANTRC_DETAIL, 1);
  }
  int level = (int)traceLevel;
  int major = (int)((clientApiVsn >> 8) & 0xff);
  int minor = (int)(clientApiVsn & 0xff);
  SBTTRACE(RMANTRC_FLOW, " %s: Enter\n", name);
  SBTTRACE(RMANTRC_FLOW, " %s\n Rman Trace Level   = %d\n Client API Version = %d.%d\n", name,
           level, major, minor);
  VEXTRACE(TR_ORCLEVEL2, " %s\n Rman Trace Level   = %d\n Client API Version = %d.%d\n", name,
           level, major, minor);
  SBTTRACE(RMANTRC_FLOW, " %s: Exit - OK\n", name);
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", name);
  return 0;
}

SBT_EXPORT void vexoQueryVersion(vexoVersion_t* v) {
  if (v == nullptr) return;
  v->version = VEXO_VERSION;
  v->release = VEXO_RELEASE;
  v->level = VEXO_LEVEL;
  v->sublevel = VEXO_SUBLEVEL;
  snprintf(v->text, sizeof v->text, "%s %s", vexoBitsText, vexoPlatformText);
}
