/* The agent's start-up and shutdown (vexoInit, vexoCleanUp) and the pieces
   the utilities call one by one: the message-system restart, the trace
   set-up and header, the storage-API level check and the set-up record of
   the API's environment. */
#include "vexoinit.h"

#include <atomic>
#include <new>
#include <stdint.h>
#include <string.h>

#include "agtmem.h"
#include "agttrace.h"
#include "baseapi.h"
#include "dpaapiobj.h"
#include "nls.h"
#include "psvexo.h"
#include "rmantrace.h"
#include "vexoIdent.h"
#include "vexoglob.h"
#include "vexoopt.h"
#include "vexosess.h"
#include "vxthread.h"

// Brings the agent up and down in a process that may start it several times, counting the
// start-ups in oracleThrdCtr under initMutex. A count of 0 selects the full path: firstStartUp
// makes the message system, trace objects and session table, then startUp reads the options,
// restarts the message system with them, binds the storage API and stores the context. With a
// higher count startUp runs alone and reuses the shared objects. cleanUpLocked serves both the
// normal shutdown and a failed first start-up, so it tests what exists before releasing it.
static const char* const FILENAME = __FILE__;

/* The three format options and their largest accepted numbers. */
enum { VEXO_DATE_FMT_MAX = 5, VEXO_TIME_FMT_MAX = 4, VEXO_NUM_FMT_MAX = 6 };

/* The built-in text of a message system that cannot be started. */
#define VEXO_NLS_INIT_FAILED                                                      \
  "Error: Could not initialize NLS object. Check that the message file, %s, exists in the " \
  "Vexo Agent for Oracle installation directory. rc = %d\n"

/* ---- message system ---- */

unsigned vexoFormatNumber(const char* value, unsigned max) {
  // The cast turns a negative number into a very large one, so "-1" fails the range test like any
  // number above max. With max 5, "3" stays 3, while "7" and "-1" both give 1; 0 passes unchanged.
  unsigned n = (unsigned)strtol(value, nullptr, 10);
  return n > max ? 1 : n;
}

/* Writes the built-in text of a failed start of the message system. */
static void logNlsFailed(void (*writer)(char*), const char* catalog, int rc) {
  // Twice a path's size leaves room for the text around the catalog name, and snprintf cuts
  // whatever would still not fit.
  char line[2 * VEXO_PATH_SIZE];
  snprintf(line, sizeof line, VEXO_NLS_INIT_FAILED, catalog, rc);
  writer(line);
}

// Collects every setting before it ends the running message system, so the process is without one
// only between nlterm and nlinit. The record must already hold its options and its nlsClientType.
short callNlinit(orcObj_t* ctx) {
  char errorLog[VEXO_PATH_SIZE];
  char catalog[VEXO_PATH_SIZE];
  getErrorLog(errorLog);
  psNlsGetReposName(catalog, ctx->optValue[OPT_VEXO_LANGUAGE]);

  unsigned dateFmt = vexoFormatNumber(ctx->optValue[OPT_VEXO_DATE_FMT], VEXO_DATE_FMT_MAX);
  unsigned timeFmt = vexoFormatNumber(ctx->optValue[OPT_VEXO_TIME_FMT], VEXO_TIME_FMT_MAX);
  unsigned numFmt = vexoFormatNumber(ctx->optValue[OPT_VEXO_NUM_FMT], VEXO_NUM_FMT_MAX);

  /* An empty DPAI_ORC_DIR means the install directory. */
  char dir[VEXO_PATH_SIZE];
  if (ctx->optValue[OPT_DPAI_ORC_DIR][0] != '\0')
    snprintf(dir, sizeof dir, "%s", ctx->optValue[OPT_DPAI_ORC_DIR]);
  else
    psvexoGetVexoDir(dir);

  // The system started with the default settings has to end before one with the option file's
  // settings can take its place.
  nlterm();
  nlsReturnInfo_t retInfo;
  int rc = nlinit(catalog, VEXO_NLS_CACHE, errorLog, dir, errorLog, 0, 'D', 100, 'S',
                  (cliType_t)ctx->nlsClientType, dateFmt, timeFmt, numFmt, &retInfo,
                  VEXO_CATALOG_NAME);
  // No catalog is open now, so the built-in text is used. The message object is destroyed here as
  // well, which leaves the caller to clear bNlsSetUp; otherwise a later shutdown would end a
  // system that no longer runs.
  if (rc != 0) {
    logNlsFailed(vexoErrorMsg, catalog, rc);
    nlterm();
    destroyNlsGlobalObject();
    return (short)rc;
  }
  return 0;
}

/* ---- agent trace ---- */

void vexoInitTrace(orcObj_t* ctx) {
  const char* testFlags = ctx->optValue[OPT_VEXO_TEST_FLAGS];
  const char* file = ctx->optValue[OPT_VEXO_TRACE_FILE];
  if (testFlags[0] != '\0' && trcClass != nullptr) trcClass->trTestEnable(testFlags);
  if (file[0] == '\0' || trcClass == nullptr) return;

  const char* maxSize = ctx->optValue[OPT_VEXO_TRACE_MAX];
  if (maxSize[0] != '\0') trSetMaxTraceSize((uint32_t)strtoul(maxSize, nullptr, 10));
  /* The library writes nothing to the database process's terminal: what
     the trace cannot do is said in the error log (201 below). */
  if (ctx->nlsClientType == VEXO_NLS_CLIENT_LIBRARY) trSetNoStdout();
  unsigned rc = trcClass->trBegin(file, 0);
  if (rc == TR_RC_OPEN_FAILED) {
    VEXO_LOG_MSG(vexoErrorMsg, 201, file);
  } else if (rc != 0) {
    VEXO_LOG_MSG(vexoErrorMsg, 3);
  } else if (ctx->optValue[OPT_VEXO_TRACE_FLAGS][0] != '\0') {
    trcClass->trEnable(ctx->optValue[OPT_VEXO_TRACE_FLAGS], 1);
  }
}

/* The option values of the trace header, in the header's order. */
#define VEXO_HEADER_OPTIONS(X)                         \
  X("DPAI_DIR", DPAI_DIR)                              \
  X("DPAI_LOG", DPAI_LOG)                              \
  X("DPAI_ORC_DIR", DPAI_ORC_DIR)                      \
  X("DPAI_ORC_CONFIG", DPAI_ORC_CONFIG)                \
  X("VEXO_AVG_SIZE", VEXO_AVG_SIZE)                    \
  X("VEXO_FS", VEXO_FS)                                \
  X("VEXO_NODE", VEXO_NODE)                            \
  X("VEXO_OWNER", VEXO_OWNER)                          \
  X("VEXO_PSWDPATH", VEXO_PSWDPATH)                    \
  X("VEXO_TRACE_MAX", VEXO_TRACE_MAX)                  \
  X("VEXO_TRACE_FILE", VEXO_TRACE_FILE)                \
  X("VEXO_TRACE_FLAGS", VEXO_TRACE_FLAGS)              \
  X("VEXO_TEST_FLAGS", VEXO_TEST_FLAGS)                \
  X("VEXO_MGMT_CLASS_2", VEXO_MGMT_CLASS_2)            \
  X("VEXO_MGMT_CLASS_3", VEXO_MGMT_CLASS_3)            \
  X("VEXO_MGMT_CLASS_4", VEXO_MGMT_CLASS_4)            \
  X("VEXO_NUM_BUFFERS", VEXO_NUM_BUFFERS)              \
  X("VEXO_DATE_FORMAT", VEXO_DATE_FMT)                 \
  X("VEXO_TIME_FORMAT", VEXO_TIME_FMT)                 \
  X("VEXO_NUM_FORMAT", VEXO_NUM_FMT)                   \
  X("VEXO_LANGUAGE", VEXO_LANGUAGE)

struct vexoHeaderRow {
  const char* label;
  int pos;
};
// Pastes OPT_ before the second column: X("VEXO_DATE_FORMAT", VEXO_DATE_FMT) becomes
// {"VEXO_DATE_FORMAT", OPT_VEXO_DATE_FMT}. The printed label may therefore differ from the
// option's name in the code.
#define VEXO_HEADER_ROW(label, name) {label, OPT_##name},
static const vexoHeaderRow headerRows[] = {VEXO_HEADER_OPTIONS(VEXO_HEADER_ROW)};
#undef VEXO_HEADER_ROW

void vexoTraceHeaderInfo(orcObj_t* ctx) {
  dpaApiVersionEx level;
  memset(&level, 0, sizeof level);
  if (gDpaApiObjP != nullptr) gDpaApiObjP->ddpaQueryApiVersionEx(DpaApiStatusObjP, &level);
  if (!TR_PREFIX) return;
  VEXTRACE(TR_PREFIX,
           "\nTracing started for:\n"
           "   Application Client      : %s %s\n"
           "   VEX Version             : %d.%d.%d.%d\n"
           "   Compile Time API Header : %d.%d.%d.%d\n"
           "   Run Time API Header     : %u.%u.%u.%u\n"
           "   Client Code Version     : %d.%d.%d.%d\n",
           vexoPlatformText, vexoBitsText, VEXO_VERSION, VEXO_RELEASE, VEXO_LEVEL,
           VEXO_SUBLEVEL, VEXO_API_VERSION, VEXO_API_RELEASE, VEXO_API_LEVEL, VEXO_API_SUBLEVEL,
           level.version, level.release, level.level, level.subLevel, VEXO_CLIENT_VERSION,
           VEXO_CLIENT_RELEASE, VEXO_CLIENT_LEVEL, VEXO_CLIENT_SUBLEVEL);
  for (const vexoHeaderRow& row : headerRows)
    VEXTRACE(TR_PREFIX, " %-19s: %s\n", row.label, ctx->optValue[row.pos]);
}

/* ---- storage API ---- */

int vexoApiLevelOk(const dpaApiVersionEx* v) {
  const unsigned have[4] = {v->version, v->release, v->level, v->subLevel};
  const unsigned need[4] = {VEXO_API_VERSION, VEXO_API_RELEASE, VEXO_API_LEVEL, VEXO_API_SUBLEVEL};
  for (int i = 0; i < 4; ++i)
    if (have[i] != need[i]) return have[i] > need[i];
  // All four components are equal, and the exact minimum is accepted.
  return 1;
}

short vexoCheck_API_Level() {
  dpaApiVersionEx level;
  memset(&level, 0, sizeof level);
  if (gDpaApiObjP != nullptr) gDpaApiObjP->ddpaQueryApiVersionEx(DpaApiStatusObjP, &level);
  if (vexoApiLevelOk(&level)) return 0;
  // The first message carries the level found and the second the level needed. The sublevel
  // appears only in the trace line.
  VEXO_LOG_MSG(vexoErrorMsg, 2572, (int)level.version, (int)level.release, (int)level.level);
  VEXO_LOG_MSG(vexoErrorMsg, 2573, VEXO_API_VERSION, VEXO_API_RELEASE, VEXO_API_LEVEL);
  VEXTRACE(TR_ORCLEVEL0, " %s: Error - API level %u.%u.%u.%u is too old\n",
           "vexoCheck_API_Level()", level.version, level.release, level.level, level.subLevel);
  return VEXO_RC_API_TOO_OLD;
}

short FillEnvSetUp(S_envSetUp* env, const orcObj_t* ctx) {
  // Checked at compile time, so enlarging an option value or the log name beyond these fields
  // stops the build instead of cutting the text at run time.
  static_assert(VEXO_OPT_VALUE_SIZE <= sizeof env->dpaiDir, "an option value fits the set-up");
  static_assert(sizeof VEXO_ERRORLOG_NAME <= sizeof env->logName, "the log name fits");
  memset(env, 0, sizeof *env);
  env->stVersion = 4;
  snprintf(env->dpaiDir, sizeof env->dpaiDir, "%s", ctx->optValue[OPT_DPAI_DIR]);
  snprintf(env->dpaiConfig, sizeof env->dpaiConfig, "%s", ctx->optValue[OPT_DPAI_ORC_CONFIG]);
  snprintf(env->dpaiLog, sizeof env->dpaiLog, "%s", ctx->optValue[OPT_DPAI_LOG]);
  snprintf(env->logName, sizeof env->logName, "%s", VEXO_ERRORLOG_NAME);
  env->incExlCaseSensitive = 0;
  env->argv = nullptr;
  return 0;
}

/* ---- start-up and shutdown ---- */

/* Clears the trace classes and test flags of the agent alone; the trace
   object's own reset clears the common ones. A later start-up in the same
   process must not inherit flags its option file no longer sets. */
static void clearAgentFlags() {
// The table's third column picks the macro: 1 expands to an assignment of false, 0 to nothing, so
// flags the agent does not own stay as they are.
#define VX_CLEAR_1(flag) flag = false;
#define VX_CLEAR_0(flag)
#define VX_CLEAR_FLAG(name, flag, own) VX_CLEAR_##own(flag)
  VX_AGENT_TRACE_CLASSES(VX_CLEAR_FLAG)
#undef VX_CLEAR_FLAG
#undef VX_CLEAR_0
#undef VX_CLEAR_1
  for (TestClass* row = vexClassTable; row->name != nullptr; ++row) {
    // The flag owns its text, which must be freed before the row is overwritten or the pointer
    // would be lost. A flag never set has a null text, which free accepts.
    free(row->flag->text);
    *row->flag = TestFlag{0, 0, nullptr};
  }
}

/* The objects only the first start-up of the process makes: the message
   object and message system, both trace objects and the session table.
   Until the option file is read, messages go to the install directory's
   error log. */
static short firstStartUp() {
  static const char name[] = "vexoInit()";
  static nlsOutput_t preCatalog[NLS_SEVERITIES];
  // Every severity goes to the plain writer for now; startUp switches these callbacks to
  // vexoErrorMsg once the options are known.
  for (nlsOutput_t& out : preCatalog) out = psNonNlsErrorMsg;
  if (newNlsGlobalObject(preCatalog, 0) == nullptr) {
    // Without a message object no catalog text can be had, so this one is spelled out. It is an
    // array because the writer takes a non-const char*.
    char text[] = "BKA2522E There is not enough system memory to complete command.";
    psNonNlsErrorMsg(text);
    return VEXO_RC_NO_MEMORY;
  }
  setNlsGlobalObjectMsgPrefix(VEXO_MSG_PREFIX);

  char vexoDir[VEXO_PATH_SIZE] = "";
  char catalog[VEXO_PATH_SIZE];
  psvexoGetVexoDir(vexoDir);
  psNlsGetReposName(catalog, VEXO_DEFAULT_LANG);
  nlsReturnInfo_t retInfo;
  // The three formats are fixed at 1 here because the options that choose them have not been read;
  // callNlinit starts the system again with the real ones.
  int rc = nlinit(catalog, VEXO_NLS_CACHE, VEXO_ERRORLOG_NAME, vexoDir, VEXO_ERRORLOG_NAME, 0,
                  'D', 100, 'S', (cliType_t)VEXO_NLS_CLIENT_LIBRARY, 1, 1, 1, &retInfo, catalog);
  if (rc != 0) {
    logNlsFailed(psNonNlsErrorMsg, catalog, rc);
    /* What the failed start made (its mutex) goes as well. */
    nlterm();
    return (short)rc;
  }
  // Set only after a successful start, so that cleanUpLocked calls nlterm just for a running
  // system. The failure branch above has already made its own call.
  bNlsSetUp = 1;

  trcClass = new (std::nothrow) VEXCTrace;
  rmanTrcClass = new (std::nothrow) RMANTrace;
  // Either object may exist when the other could not be made. Nothing is freed here: vexoInit
  // reacts to the code by running cleanUpLocked, which deletes the one that exists.
  if (trcClass == nullptr || rmanTrcClass == nullptr) {
    VEXO_LOG_MSG(psNonNlsErrorMsg, 2538);
    return VEXO_RC_NO_MEMORY;
  }

  short trc = InitOrcBlock();
  if (trc != 0) {
    char line[VEXO_ERRLINE_SIZE];
    snprintf(line, sizeof line, " %s: Error - Could not initialize InitOrcBlock()", name);
    psNonNlsErrorMsg(line);
    return trc;
  }
  return 0;
}

/* The steps of a start-up after the first-start-up objects, on record. */
static short startUp(orcObj_t* record, bool first) {
  static const char name[] = "vexoInit()";
  // Comes first because the message system, trace, node name and API set-up below all take their
  // values from this record.
  short rc = vexoSetOptions(record);
  if (rc != 0) return rc;
  record->nlsClientType = VEXO_NLS_CLIENT_LIBRARY;

  if (first) {
    nlsObject_t* nls = getNlsGlobalObjectHandle();
    for (nlsOutput_t& out : nls->msgOutCallbacks) out = vexoErrorMsg;
    rc = callNlinit(record);
    if (rc != 0) {
      /* callNlinit has destroyed the message object. */
      bNlsSetUp = 0;
      char line[VEXO_ERRLINE_SIZE];
      snprintf(line, sizeof line, " %s: Nls initialization failed. rc = %d\n", name, rc);
      vexoErrorMsg(line);
      return rc;
    }
  }

  // Placed after the message-system restart, so its error messages use the configured language and
  // log, and before the API is bound, so later steps can be traced. It runs on later start-ups
  // too.
  vexoInitTrace(record);

  if (first) {
    DDpaApiDL* api = new (std::nothrow) DDpaApiDL;
    if (api == nullptr) {
      VEXO_LOG_MSG(vexoErrorMsg, 2522);
      return VEXO_RC_NO_MEMORY;
    }
    // Published before Setup is called, so that when Setup fails cleanUpLocked finds the object
    // and deletes it.
    gDpaApiObjP = api;
    int brc = gDpaApiObjP->Setup();
    if (brc != 0) {
      VEXO_LOG_MSG(vexoErrorMsg, 156);
      return (short)brc;
    }
  }

  vexoTraceHeaderInfo(record);
  rc = vexoCheck_API_Level();
  if (rc != 0) return rc;

  /* A later start-up of a process that has its entry keeps that one. */
  rc = first || FindOrcBlock() < 0 ? AddOrcBlock() : 0;
  if (rc != 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Error - AddOrcBlock() rc = %d\n", name, rc);
    return rc;
  }

  // The environment set-up is done once per process. The flag is raised only on success, and the
  // last shutdown lowers it again, so a new first start-up repeats the step.
  if (bDpaSetUp == 0) {
    rc = psDoDpaSetUp(record);
    if (rc != 0) {
      if (rmanTrcOn(RMANTRC_ERROR)) {
        rmanTrcClass->trPrintHdr(FILENAME, __LINE__);
        rmanTrcClass->trPrintBdy(" %s: Error - psDoDpaSetUp() rc = %d\n", name, rc);
      }
      return rc;
    }
    bDpaSetUp = 1;
  }

  record->state = ORC_STATE_SETUP;
  // A handle of 0 means no session, which is what makes cleanUpLocked skip ddpaTerminate for this
  // record.
  record->dpaHandle = 0;
  if (psvexoPutNodeName(record->optValue[OPT_VEXO_NODE]) != 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Error - psvexoPutNodeName() failed\n", name);
    return -1;
  }
  record->fileCount = 0;
  record->infoReply = nullptr;
  // The record lives on vexoInit's stack, so it has to be complete before this call stores a copy
  // of it.
  rc = InsertCtxBlock(record);
  if (rc != 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Error - InsertCtxBlock() rc = %d\n", name, rc);
    return rc;
  }
  return 0;
}

static void cleanUpLocked(orcObj_t* ctx, int16_t undo);

/* The context areas of the open SBT 2.0 sessions and their stamps, under
   initMutex. An area is read only when its stamp is the listed one. */
struct vexoOpenArea {
  const void* area;
  uint64_t stamp;
};
static vexoOpenArea* openAreas = nullptr;
static int32_t openCount = 0;
static int32_t openRoom = 0;
/* Sessions stamped so far in the process (the low half of a stamp; the
   high half is the process id, so no stamp is all one byte). */
static uint32_t sessionSerial = 0;
/* Sessions that left the list so far: a thread's confirmed area (below)
   holds while this has not moved. Changed under initMutex. */
static std::atomic<uint32_t> sessionEnds{0};
static thread_local const void* confirmedArea = nullptr;
static thread_local uint64_t confirmedStamp = 0;
static thread_local uint32_t confirmedEnds = 0;

static int32_t findOpenArea(const void* area) {
  for (int32_t i = 0; area != nullptr && i < openCount; ++i)
    if (openAreas[i].area == area) return i;
  return -1;
}

bool vexoSessionIsOpen(const orcObj_t* area) {
  int32_t i = findOpenArea(area);
  return i >= 0 && area->sessionStamp == openAreas[i].stamp;
}

bool vexoSessionCheck(const orcObj_t* area) {
  if (area == nullptr) return false;
  if (area == confirmedArea && area->sessionStamp == confirmedStamp &&
      sessionEnds.load(std::memory_order_acquire) == confirmedEnds)
    return true;
  psMutexLock(&initMutex);
  bool open = vexoSessionIsOpen(area);
  uint32_t ends = sessionEnds.load(std::memory_order_relaxed);
  psMutexUnlock(&initMutex);
  if (open) {
    confirmedArea = area;
    confirmedStamp = area->sessionStamp;
    confirmedEnds = ends;
  }
  return open;
}

/* Drops entry i of the list; the confirmed areas of every thread are
   checked again. */
static void dropOpenArea(int32_t i) {
  openAreas[i] = openAreas[--openCount];
  sessionEnds.fetch_add(1, std::memory_order_release);
}

/* A stamp no area of the process had before. Call with initMutex held. */
static uint64_t newStamp() {
  if (++sessionSerial == 0) ++sessionSerial;
  return ((uint64_t)psvexoGetID() << 32) | sessionSerial;
}

void vexoStampFailedArea(orcObj_t* area) {
  psMutexLock(&initMutex);
  area->sessionStamp = newStamp();
  psMutexUnlock(&initMutex);
}

short vexoSessionOpen(orcObj_t* area) {
  static const char name[] = "vexoSessionOpen()";
  uint64_t stamp = newStamp();
  int32_t i = findOpenArea(area);
  if (i >= 0) {
    openAreas[i].stamp = stamp;
    area->sessionStamp = stamp;
    return 0;
  }
  if (openCount == openRoom) {
    vexoOpenArea* grown = openAreas;
    int32_t room = openRoom == 0 ? 4 : 2 * openRoom;
    size_t size = (size_t)room * sizeof *grown;
    if (grown == nullptr)
      grown = static_cast<vexoOpenArea*>(agtMalloc(FILENAME, __LINE__, size));
    else if (openRoom >= INT16_MAX || agtRealloc(FILENAME, __LINE__, &grown, size) == nullptr)
      grown = nullptr;
    if (grown == nullptr) {
      VEXO_LOG_MSG(vexoErrorMsg, 2522);
      return VEXO_RC_NO_MEMORY;
    }
    openAreas = grown;
    openRoom = room;
  }
  openAreas[openCount++] = vexoOpenArea{area, stamp};
  area->sessionStamp = stamp;
  ++oracleThrdCtr;
  VEXTRACE(TR_ORCLEVEL2, " %s: Open sessions = %d, Number of Oracle Threads = %d\n", name,
           (int)openCount, (int)oracleThrdCtr);
  return 0;
}

void vexoSessionEnd(orcObj_t* ctx) {
  psMutexLock(&initMutex);
  bool readable = vexoSessionIsOpen(ctx);
  int32_t i = findOpenArea(ctx);
  if (i >= 0) dropOpenArea(i);
  /* The start-up itself goes only when nothing else holds it: no other
     session, and no SBT 1.x file of the process (its own shutdown ends it
     then). */
  int16_t own = i >= 0 ? 1 : 0;
  int16_t undo = openCount == 0 && !OrcBlockHoldsFile() ? (int16_t)(own + 1) : own;
  /* Only an open area's handle is its session's. */
  cleanUpLocked(readable ? ctx : nullptr, undo);
  psMutexUnlock(&initMutex);
}

/* vexoInit with initMutex held. */
static short initLocked() {
  static const char name[] = "vexoInit()";
  orcObj_t record;
  memset(&record, 0, sizeof record);
  bool first = oracleThrdCtr == 0;
  short rc = first ? firstStartUp() : 0;
  if (rc == 0) rc = startUp(&record, first);
  if (rc != 0) {
    /* A first start-up is undone whole, before another thread may start
       one; a later one made nothing of its own and must not undo the
       start-up already in place. */
    if (first) cleanUpLocked(&record, 1);
    return rc;
  }
  ++oracleThrdCtr;
  VEXTRACE(TR_ORCLEVEL2, " %s: Number of Oracle Threads = %d\n", name, oracleThrdCtr);
  return 0;
}

short vexoInit() {
  psMutexLock(&initMutex);
  short rc = initLocked();
  psMutexUnlock(&initMutex);
  if (rc == 0) VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", "vexoInit()");
  return rc;
}

short vexoStartOrAdopt() {
  psMutexLock(&initMutex);
  short rc;
  if (oracleThrdCtr > 0) {
    rc = AdoptOrcBlock();
  } else {
    psvexoInit();
    rc = initLocked();
  }
  psMutexUnlock(&initMutex);
  return rc;
}

/* vexoCleanUp with initMutex held, undoing undo start-ups (at most as many
   as there are). */
static void cleanUpLocked(orcObj_t* ctx, int16_t undo) {
  static const char name[] = "vexoCleanUp()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", name);
  if (ctx != nullptr && ctx->dpaHandle != 0 && gDpaApiObjP != nullptr) {
    short rc = gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, ctx->dpaHandle);
    VEXTRACE(TR_ORCLEVEL2, " %s: dpaTerminate() rc = %d\n", name, rc);
  }
  if (ctx != nullptr) ctx->dpaHandle = 0;
  oracleThrdCtr = oracleThrdCtr > undo ? (int16_t)(oracleThrdCtr - undo) : (int16_t)0;

  if (oracleThrdCtr == 0) {
    /* No session can be open without a start-up. */
    if (openAreas != nullptr) agtFree(&openAreas, FILENAME, __LINE__);
    if (openCount != 0) sessionEnds.fetch_add(1, std::memory_order_release);
    openCount = 0;
    openRoom = 0;
    if (bDpaSetUp) {
      if (gDpaApiObjP != nullptr) {
        short rc = gDpaApiObjP->ddpaCleanUp(DpaApiStatusObjP, 1);
        VEXTRACE(TR_ORCLEVEL2, " %s: dpaCleanUp() rc = %d\n", name, rc);
      }
      bDpaSetUp = 0;
    }
    if (bNlsSetUp) {
      nlterm();
      bNlsSetUp = 0;
    }
    destroyNlsGlobalObject();
    if (gDpaApiObjP != nullptr) {
      gDpaApiObjP->Cleanup();
      delete gDpaApiObjP;
      gDpaApiObjP = nullptr;
    }
    if (pOrcBlock != nullptr) FreeOrcBlock();
    if (trcClass != nullptr) {
      VEXTRACE(TR_ORCLEVEL1, " %s: Exit - Last trace for this session\n\n", name);
      delete trcClass;
      trcClass = nullptr;
    }
    clearAgentFlags();
    if (rmanTrcClass != nullptr) {
      if (rmanTrcOn(RMANTRC_FLOW)) {
        rmanTrcClass->trPrintHdr(FILENAME, __LINE__);
        rmanTrcClass->trPrintBdy(" sbtend(): Exit - OK   Last trace for this session\n");
      }
      delete rmanTrcClass;
      rmanTrcClass = nullptr;
    }
  } else {
    VEXTRACE(TR_ORCLEVEL2, " %s: Number of Oracle Threads = %d\n", name, oracleThrdCtr);
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", name);
    if (rmanTrcOn(RMANTRC_FLOW)) {
      rmanTrcClass->trPrintHdr(FILENAME, __LINE__);
      rmanTrcClass->trPrintBdy(" sbtend(): Exit - OK\n\n");
    }
  }
}

void vexoCleanUp(orcObj_t* ctx) {
  psMutexLock(&initMutex);
  /* The open SBT 2.0 sessions hold the start-up they run on. */
  bool held = openCount > 0;
  cleanUpLocked(ctx, held ? 0 : 1);
  if (held) ResetOrcBlockFile();
  psMutexUnlock(&initMutex);
}
