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
#include "sbtpiece.h"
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
   returns and never frees them. Every sbtinit builds them anew and, under
   initMutex, rewrites only what differs: sessions of other threads may be
   reading them. The same lock guards the trace file name and level. */
static sbtInitItem output[SBT_OUTPUT_ITEMS];
static sbt_mms_fptr funcPStruct;
static char vexoDesc[SBT_DESC_SIZE];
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

/* Takes the trace file name of an sbtinit input item into name
   (SBT_TRACE_FILE_SIZE bytes). A name that does not fit is refused, never
   cut into another path: no SBT trace file then. */
static void sbtTakeTraceFile(char* name, const char* path) {
  size_t len = strnlen(path, SBT_TRACE_FILE_SIZE);
  if (len < SBT_TRACE_FILE_SIZE) {
    memcpy(name, path, len + 1);
    return;
  }
  name[0] = '\0';
  VEXO_LOG_MSG(vexoErrorMsg, 2630, path, (int)(RMANTRC_PATH_SIZE - 1));
}

/* Copies size bytes from src over dst where they differ: a reader of dst
   on another thread never sees a byte change to the value it already has. */
static void sbtUpdate(void* dst, const void* src, size_t size) {
  if (memcmp(dst, src, size) != 0) memcpy(dst, src, size);
}

SBT_EXPORT int sbtinit(bserc* se, sbtInitItem* input, sbtInitItem** outputP) {
  static const char name[] = "sbtinit()";
  if (se == nullptr || outputP == nullptr) return -1;
  se->code = 0;
  se->secondary = 0;

  short rc = vexoStartOrAdopt();
  if (rc != 0) {
    se->code = SBT_E_INIT_FAILED;
    se->secondary = rc;
    return -1;
  }
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", name);

  char desc[SBT_DESC_SIZE];
  snprintf(desc, sizeof desc, "%s: version %d.%d.%d.%d", vexoAgentName, VEXO_VERSION,
           VEXO_RELEASE, VEXO_LEVEL, VEXO_SUBLEVEL);

  char trace[SBT_TRACE_FILE_SIZE] = "";
  for (const sbtInitItem* it = input; it != nullptr && it->type != SBTINIT_IN_END; ++it)
    if (it->type == SBTINIT_IN_TRACE_FILE && it->value != nullptr)
      sbtTakeTraceFile(trace, static_cast<const char*>(it->value));
  VEXTRACE(TR_ORCLEVEL2, " %s: Rman Trace File: '%s'\n", name, trace);

  const char* selector = getenv("VEX_ORACLE");
  uint64_t version = selector != nullptr && strcmp(selector, SBT_OLD_API_SELECTOR) == 0
                         ? SBT_OLD_API_VERSION
                         : SBT_API_VERSION;

  int pcLoaded = 0;
  char pcDesc[SBT_DESC_SIZE] = "";
  sbt_mms_fptr table;
  memset(&table, 0, sizeof table);
  loadFuncPs(&table, &pcLoaded, pcDesc);
  if (pcLoaded) {
    pcDesc[sizeof pcDesc - 1] = '\0';
    size_t used = strlen(desc);
    int n = snprintf(desc + used, sizeof desc - used, " %s", pcDesc);
    nlCutText(desc + used, n > 0 ? (size_t)n : 0, sizeof desc - used);
  }

  sbtInitItem list[SBT_OUTPUT_ITEMS];
  memset(list, 0, sizeof list);
  int count = 0;
  auto put = [&list, &count](uint64_t type, void* value) {
    list[count].type = type;
    list[count].value = value;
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
  list[count].type = SBTINIT_OUT_END;
  /* The end item's value is the one already there. */
  list[count].value = output[count].value;

  psMutexLock(&initMutex);
  sbtUpdate(&apivsn, &version, sizeof apivsn);
  sbtUpdate(vexoDesc, desc, sizeof vexoDesc);
  sbtUpdate(&funcPStruct, &table, sizeof funcPStruct);
  sbtUpdate(output, list, (size_t)(count + 1) * sizeof list[0]);
  memcpy(traceFile, trace, sizeof traceFile);
  psMutexUnlock(&initMutex);
  *outputP = output;
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", name);
  return 0;
}

/* A failed sbtinit2 leaves the record in state 0 with SBT error 7501 and the
   reason (message 2539 for a process without its record, else 2522), so
   that a later sbterror or sbtend finds sound content, stamps it so that
   sbterror knows the library wrote it, and ends the context's part in the
   start-up without ending any storage session. */
static int sbtinit2Failed(orcObj_t* rec, bool noEntry) {
  rec->state = ORC_STATE_NEW;
  rec->sbtErrorCode = SBT_E_GENERAL;
  if (noEntry) {
    VEXO_CTX_ERROR(rec, 2539, "SearchOrcBlock()", "orcCtxP");
  } else {
    VEXO_CTX_ERROR(rec, 2522);
  }
  vexoStampFailedArea(rec);
  sbtInit2Refused(rec);
  vexoSessionEnd(rec);
  return -1;
}

SBT_EXPORT int sbtinit2(void* ctx, unsigned long, sbtInitItem* input, sbtInitItem**) {
  static const char name[] = "sbtinit2()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", name);
  if (ctx == nullptr) {
    VEXO_LOG_MSG(vexoErrorMsg, 2539, name, "ctx");
    vexoSessionEnd(nullptr);
    return -1;
  }
  orcObj_t* rec = static_cast<orcObj_t*>(ctx);

  /* The area of a session already open may still hold a piece: what it owns
     goes first. Any other area (also one dropped without sbtend and handed
     out again) holds whatever the backup tool left in it and is not read. */
  psMutexLock(&initMutex);
  bool open = vexoSessionIsOpen(rec);
  psMutexUnlock(&initMutex);
  if (open) sbtReleaseContext(rec);
  memset(rec, 0, sizeof *rec);

  psMutexLock(&initMutex);
  short i = SearchOrcBlock(0);
  bool found = i >= 0 && pOrcBlock[i].ctx != nullptr;
  if (found) {
    memcpy(rec, pOrcBlock[i].ctx, sizeof *rec);
    /* The process's record may hold the server session of an SBT 1.x file
       open meanwhile: that session stays the file's, the new one has none. */
    ClearCtxFile(rec);
  }
  short rc = !found ? -1 : vexoSessionOpen(rec);
  if (rc != 0) {
    psMutexUnlock(&initMutex);
    return sbtinit2Failed(rec, !found);
  }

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
  psMutexUnlock(&initMutex);

  /* The SBT trace file is open only from here on: its entry line comes
     now, the agent trace's came at the entry. */
  SBTTRACE(RMANTRC_FLOW, " %s: Enter\n", name);
  SBT_TRACE(TR_ORCLEVEL2, RMANTRC_FLOW,
            " %s\n Rman Trace Level   = %d\n Client API Version = %d.%d\n", name, level, major,
            minor);
  SBT_TRACE(TR_ORCLEVEL1, RMANTRC_FLOW, " %s: Exit - OK\n", name);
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
