/* The agent's start-up and shutdown (vexoInit, vexoCleanUp) and the pieces
   the utilities call one by one: the message-system restart, the trace
   set-up and header, the storage-API level check and the set-up record of
   the API's environment. */
#include "vexoinit.h"

#include <stdint.h>
#include <string.h>

#include "agttrace.h"
#include "baseapi.h"
#include "dpaapiobj.h"
#include "nls.h"
#include "psvexo.h"
#include "vexoIdent.h"
#include "vexoglob.h"
#include "vexoopt.h"

static const char* const FILENAME = __FILE__;

/* The three format options and their largest accepted numbers. */
enum { VEXO_DATE_FMT_MAX = 5, VEXO_TIME_FMT_MAX = 4, VEXO_NUM_FMT_MAX = 6 };

/* The built-in text of a message system that cannot be started. */
#define VEXO_NLS_INIT_FAILED                                                      \
  "Error: Could not initialize NLS object. Check that the message file, %s, exists in the " \
  "Vexo Agent for Oracle installation directory. rc = %d\n"

/* ---- message system ---- */

unsigned vexoFormatNumber(const char* value, unsigned max) {
  unsigned n = (unsigned)strtol(value, nullptr, 10);
  return n > max ? 1 : n;
}

/* Writes the built-in text of a failed start of the message system. */
static void logNlsFailed(void (*writer)(char*), const char* catalog, int rc) {
  char line[2 * VEXO_PATH_SIZE];
  snprintf(line, sizeof line, VEXO_NLS_INIT_FAILED, catalog, rc);
  writer(line);
}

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

  nlterm();
  nlsReturnInfo_t retInfo;
  int rc = nlinit(catalog, VEXO_NLS_CACHE, errorLog, dir, errorLog, 0, 'D', 100, 'S',
                  (cliType_t)ctx->nlsClientType, dateFmt, timeFmt, numFmt, &retInfo,
                  VEXO_CATALOG_NAME);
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
  return 1;
}

short vexoCheck_API_Level() {
  dpaApiVersionEx level;
  memset(&level, 0, sizeof level);
  if (gDpaApiObjP != nullptr) gDpaApiObjP->ddpaQueryApiVersionEx(DpaApiStatusObjP, &level);
  if (vexoApiLevelOk(&level)) return 0;
  VEXO_LOG_MSG(vexoErrorMsg, 2572, (int)level.version, (int)level.release, (int)level.level);
  VEXO_LOG_MSG(vexoErrorMsg, 2573, VEXO_API_VERSION, VEXO_API_RELEASE, VEXO_API_LEVEL);
  VEXTRACE(TR_ORCLEVEL0, " %s: Error - API level %u.%u.%u.%u is too old\n",
           "vexoCheck_API_Level()", level.version, level.release, level.level, level.subLevel);
  return VEXO_RC_API_TOO_OLD;
}

short FillEnvSetUp(S_envSetUp* env, const orcObj_t* ctx) {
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
