/* The SBT 1.x opening of a backup file for writing or reading, the rules
   that every SBT 1.x entry point shares (the error record, the lookup of the
   calling process's session-table entry, the node in the environment) and
   the SBT 1.x log-on with the preparations of a send and of a get. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/sbtint.h"
#include "oracle/common/sbtv1.h"
#include "ut/vexoIdent.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexoopt.h"
#include "oracle/common/vexoprep.h"
#include "oracle/unx/vexopswd.h"
#include "oracle/common/vexosess.h"
#include "oracle/common/vexosession.h"
#include "cu/vxnumdate.h"
#include "string/vxstring.h"
#include "thrd/vxthread.h"

// Opens one backup piece on the storage server and hands the session handle back as the file
// number. The work runs in a fixed order: find the process's session-table entry, check the
// arguments, log on, copy the handle and direction into the entry, then either start a get or
// begin a transaction and send the object's header. The session lives in the context record and is
// mirrored in the table under orcMutex. Errors reach the caller through the two codes of the error
// record, and a failed open shuts the agent down.
static const char* const FILENAME = __FILE__;

/* Secondary code of a missing session-table entry. */
enum { SBT_RC_NO_ENTRY = 2014 };

/* Size unit of VEXO_AVG_SIZE: 1 MiB. */
static const uint64_t SIZE_UNIT = 1048576;

/* ---- shared rules ------------------------------------------------------- */

void sbtV1Fail(bserc* se, int32_t code, int32_t secondary) {
  // A null record is accepted here, so callers pass theirs on unchecked and lose nothing but the
  // report.
  if (se == nullptr) return;
  se->code = code;
  se->secondary = secondary;
}

// Finds the calling process's entry and returns its index, or -1. The record is cleared first, so
// codes of an earlier call never survive into this one. An index of 0 or more guarantees a
// non-null ctx, which callers then use without a check. With no entry there is no context to hand
// to the shutdown, hence the nullptr.
short sbtV1Entry(bserc* se, int32_t noEntry) {
  sbtV1Fail(se, 0, 0);
  short i = SearchOrcBlock(0);
  if (i >= 0 && pOrcBlock[i].ctx != nullptr) return i;
  sbtV1Fail(se, noEntry, SBT_RC_NO_ENTRY);
  vexoCleanUp(nullptr);
  return -1;
}

/* The node goes into the process environment as a copy the C library
   owns: the environment outlives this library, which the backup tool may
   unload, and a pointer into the library's storage would then be read by
   the next getenv anywhere in the process. */
void sbtV1PutNodeEnv(short index) {
  psMutexLock(&orcMutex);
  setenv("DPAO_NODE", pOrcBlock[index].nodeName, 1);
  psMutexUnlock(&orcMutex);
}

// The text goes in as an insert, so percent signs inside it are printed and not read as format
// directives.
void sbtV1TraceText(char* text) {
  VEXTRACE(TR_ORCLEVEL1, " %s\n", text);
}

/* ---- log-on ------------------------------------------------------------- */

/* The session options are only traced; the API's text of a failure goes
   to the error log. */
static short Query_SessOptions(unsigned handle) {
  static const char fn[] = "Query_SessOptions()";
  optStruct o;
  memset(&o, 0, sizeof o);
  short rc = gDpaApiObjP->ddpaQuerySessOptions(DpaApiStatusObjP, handle, &o);
  if (rc != 0) {
    vexoLogApiRc(handle, rc);
    VEXTRACE(TR_ORCLEVEL0, " %s: rc <%d>\n", fn, rc);
    return rc;
  }
  // Each text is printed with the size of its field as the precision, so a field filled to its end
  // without a terminator is not read past.
  VEXTRACE(TR_ORCLEVEL2,
           " %s: API directory <%.*s>, option file <%.*s>, server <%.*s>, communication method"
           " <%d>, address <%.*s>, compression <%d>, compress always <%d>, password access <%d>\n",
           fn, (int)sizeof o.dpaiDir, o.dpaiDir, (int)sizeof o.dpaiConfig, o.dpaiConfig,
           (int)sizeof o.serverName, o.serverName, (int)o.commMethod, (int)sizeof o.serverAddress,
           o.serverAddress, (int)o.compression, (int)o.compressAlways, (int)o.passwordAccess);
  return 0;
}

// Logs on with the node, owner and password file of ctx. It returns 0 with ctx->dpaHandle set, or
// a non-zero code with se already filled on every failing path; the caller must therefore not
// overwrite se. Before the session opens, ctx->dpaHandle is left untouched.
short odpaSess(bserc* se, orcObj_t* ctx) {
  static const char fn[] = "odpaSess()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  const char* node = ctx->optValue[OPT_VEXO_NODE];
  const char* owner = ctx->optValue[OPT_VEXO_OWNER];
  /* The API takes at most 64 characters of each: a longer name is refused,
     never cut into another one. */
  if (strlen(node) > DPA_NODE_MAX || strlen(owner) > DPA_OWNER_MAX) {
    // When both names are too long, the node is the one reported.
    const char* key = strlen(node) > DPA_NODE_MAX ? "VEXO_NODE" : "VEXO_OWNER";
    VEXO_LOG_MSG(vexoErrorMsg, 2624, key, (int)DPA_NODE_MAX);
    sbtV1Fail(se, SBT_E_OPEN_FAILED, VEXO_RC_NAME_TOO_LONG);
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - %s too long\n", fn, key);
    return -1;
  }
  // One character more than the limit leaves room for the terminator; the length check above is
  // what makes the two unbounded copies fit.
  char nodeBuf[DPA_NODE_MAX + 1], ownerBuf[DPA_OWNER_MAX + 1];
  memcpy(nodeBuf, node, strlen(node) + 1);
  memcpy(ownerBuf, owner, strlen(owner) + 1);

  /* The SBT 1.x log-on always reads the password file. */
  vexoPswdBuffer password;
  short rc = psvexoReadPswd(password.text, ctx);
  if (rc != 0) {
    sbtV1Fail(se, SBT_E_OPEN_FAILED, rc);
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - password file, rc <%d>\n", fn, rc);
    return -1;
  }
  if (gDpaApiObjP == nullptr) {
    password.clear();
    vexoLogApiRc(0, DDPA_RC_NOT_LOADED);
    sbtV1Fail(se, SBT_E_OPEN_LOGON, DDPA_RC_NOT_LOADED);
    return DDPA_RC_NOT_LOADED;
  }

  dpaApiVersion version;
  version.version = VEXO_API_VERSION;
  version.release = VEXO_API_RELEASE;
  version.level = VEXO_API_LEVEL;
  char config[VEXO_OPT_VALUE_SIZE];
  psMutexLock(&orcMutex);
  memcpy(config, ctx->optValue[OPT_DPAI_ORC_CONFIG], sizeof config);
  dsUint32_t handle = 0;
  rc = 0;
  // Only DPA_RC_RETRY leads to another attempt; success and every other code leave the loop at
  // once. The handle is zeroed before each attempt, so one already terminated is not ended a
  // second time. orcMutex stays held over all attempts, which makes other users of the table wait
  // for the log-on.
  for (int tries = 0; tries < VEXO_LOGON_TRIES; tries++) {
    VEXTRACE(TR_ORCLEVEL2, " %s: log-on try <%d>, node <%s>, owner <%s>\n", fn, tries + 1, nodeBuf,
             ownerBuf);
    handle = 0;
    rc = gDpaApiObjP->ddpaInit(DpaApiStatusObjP, &handle, &version, nodeBuf, ownerBuf,
                               password.text, const_cast<char*>(vexoPlatformText), config, nullptr);
    /* A failed attempt may still have left a session open. */
    if (rc != 0 && handle != 0) gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, handle);
    if (rc != DPA_RC_RETRY) break;
  }
  // The password is cleared once the last attempt is over, before the result is looked at, so
  // success and failure both leave none behind.
  password.clear();
  if (rc == 0) ctx->dpaHandle = handle;
  psMutexUnlock(&orcMutex);

  if (rc != 0) {
    vexoLogApiRc(0, rc);
    sbtV1Fail(se, SBT_E_OPEN_LOGON, rc);
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - log-on failed, rc <%d>\n", fn, rc);
    return rc;
  }
  InsertOrcHandle(handle);
  rc = Query_SessOptions(handle);
  // The session is already open and recorded in ctx at this point. It is not ended here: the
  // caller's failure path does that through vexoCleanUp(ctx).
  if (rc != 0) {
    sbtV1Fail(se, SBT_E_OPEN_SESSOPT, rc);
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - session options, rc <%d>\n", fn, rc);
    return rc;
  }
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK, handle <%u>\n", fn, (unsigned)handle);
  return 0;
}

/* ---- preparations ------------------------------------------------------- */

/* Registers ctx's VEXO_FS filespace on ctx's session: 0 (also when it is
   registered already) or the API's code, which also goes to the server's
   activity log. */
static short regFS(orcObj_t* ctx) {
  short rc = vexoRegFS(ctx);
  if (rc == 0 || rc == DPA_RC_FS_REGISTERED) return 0;
  CEventLog evt("regFS()");
  // The variable was set by sbtV1PutNodeEnv at the start of the open; without it the event is
  // logged with no node name set.
  const char* node = getenv("DPAO_NODE");
  if (node != nullptr) evt.initNodeName(node);
  evt.logApiMsg(ctx->dpaHandle, logBoth, logSevSevere, rc);
  return rc;
}

static void fillObjAttr(ObjAttr* attr, const char* objInfo, const char* owner, unsigned long sizeMB) {
  memset(attr, 0, sizeof *attr);
  attr->stVersion = 2;
  memcpy(attr->owner, owner, strlen(owner) + 1);   /* at most 64, checked at log-on */
  int overflow = 0;
  // The estimate is split into two 32-bit halves for the API. With 5000 MiB the product is
  // 5242880000, giving hi 1 and lo 947912704. A 32-bit count times 2^20 stays below 2^52, so the
  // product always fits and the overflow flag is not looked at.
  uint64_t estimate = Mul64((uint32_t)sizeMB, SIZE_UNIT, &overflow);
  attr->sizeEstimate.hi = (uint32_t)(estimate >> 32);
  attr->sizeEstimate.lo = (uint32_t)estimate;
  attr->objCompressed = 0;
  attr->objInfoLength = (uint16_t)strlen(objInfo);
  // Only the pointer is stored, so the text must outlive the use of attr.
  attr->objInfo = const_cast<char*>(objInfo);
  attr->mcNameP = nullptr;
}

short sbtV1LookUp(unsigned handle, const char* fileName, orcObj_t* ctx, bool anyOwner,
                  S_dpaObjName* name, unsigned* copyGroup, char* mcName, dsStruct64_t* objId,
                  int reportNoMatch) {
  memset(name, 0, sizeof *name);
  psfillObjName(fileName, ctx->optValue[OPT_VEXO_FS], name);
  *copyGroup = 0;
  mcName[0] = '\0';
  *objId = {0, 0};
  char everyOwner[] = VEXO_ANY_OWNER;
  return queryObj(handle, name, anyOwner ? everyOwner : ctx->optValue[OPT_VEXO_OWNER], copyGroup,
                  mcName, objId, reportNoMatch);
}

static short prepareSend(unsigned handle, const char* objInfo, const char* fileName,
                         const char* owner, orcObj_t* ctx) {
  static const char fn[] = "prepareSend()";
  CEventLog evt(fn);
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  S_dpaObjName name;
  unsigned copyGroup = 0;
  char mcName[DPA_MC_MAX + 1];
  dsStruct64_t objId;
  short rc = sbtV1LookUp(handle, fileName, ctx, true, &name, &copyGroup, mcName, &objId, 0);
  if (rc == 0) {
    VEXO_LOG_MSG(vexoErrorMsg, 2503, name.fs, name.hl, name.ll);
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - %s exists\n", fn, name.ll);
    return 2503;
  }
  /* A lookup that failed says nothing about the piece: the send would
     supersede the one the catalog knows. */
  if (rc != DPA_RC_NO_MATCH) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - the lookup of %s failed, rc <%d>\n", fn, name.ll, rc);
    return rc;
  }
  rc = regFS(ctx);
  if (rc != 0) return rc;

  evt.initNodeName(ctx->optValue[OPT_VEXO_NODE]);
  rc = gDpaApiObjP->ddpaBeginTxn(DpaApiStatusObjP, handle);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaBeginTxn() rc <%d>\n", fn, rc);
  if (rc != 0) {
    evt.logApiMsg(handle, logBoth, logSevSevere, rc);
    return rc;
  }
  mcBindKey bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = 1;
  rc = gDpaApiObjP->ddpaBindMC(DpaApiStatusObjP, handle, &name, stBind, &bind);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaBindMC() rc <%d>\n", fn, rc);
  if (rc != 0) {
    evt.logApiMsg(handle, logBoth, logSevSevere, rc);
    UpdateOrcBlock(rc, "DPABINDMC");
    return rc;
  }
  long mib = StrToL(ctx->optValue[OPT_VEXO_AVG_SIZE], nullptr, 10);
  ObjAttr attr;
  fillObjAttr(&attr, objInfo, owner, mib < 0 ? 0 : (unsigned long)mib);
  rc = gDpaApiObjP->ddpaSendObj(DpaApiStatusObjP, handle, stBackup, nullptr, &name, &attr, nullptr);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaSendObj() rc <%d>\n", fn, rc);
  if (rc == 0) {
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", fn);
    return 0;
  }
  evt.logApiMsg(handle, logBoth, logSevSevere, rc);
  if (TR_ORCLEVEL2) {
    char text[VEXO_ERRTEXT_SIZE];
    vexoGetApiMsg(handle, 1, rc, text);
    VEXTRACE(TR_ORCLEVEL2, " %s: %s\n", fn, text);
  }
  UpdateOrcBlock(rc, "DPASENDOBJ()");
  if (rc == DPA_RC_REFUSED) {
    uint16_t reason = 0;
    short end = gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, handle, DPA_VOTE_COMMIT, &reason);
    if (end == DPA_RC_CHECK_REASON) {
      rc = vexoTxnCode(end, reason);
      evt.logApiMsg(handle, logBoth, logSevSevere, rc);
    }
  }
  return rc;
}

/* Starts the get of the file's object: 0 (*empty true when it holds no
   data), or the failing code. */
static short prepareGet(unsigned handle, const char* fileName, const char* owner, orcObj_t* ctx,
                        bool* empty) {
  static const char fn[] = "prepareGet()";
  CEventLog evt(fn);
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  S_dpaObjName name;
  unsigned copyGroup = 0;
  char mcName[DPA_MC_MAX + 1];
  dsStruct64_t objId;
  short rc = sbtV1LookUp(handle, fileName, ctx, false, &name, &copyGroup, mcName, &objId, 1);
  if (rc != 0) return rc;

  evt.initNodeName(ctx->optValue[OPT_VEXO_NODE]);
  dpaGetList list;
  memset(&list, 0, sizeof list);
  list.stVersion = 2;
  list.numObjId = 1;
  list.objId = &objId;
  rc = gDpaApiObjP->ddpaBeginGetData(DpaApiStatusObjP, handle, 1, gtBackup, &list);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaBeginGetData() rc <%d>\n", fn, rc);
  if (rc != 0) {
    evt.logApiMsg(handle, logBoth, logSevSevere, rc);
    return rc;
  }
  rc = gDpaApiObjP->ddpaGetObj(DpaApiStatusObjP, handle, &objId, nullptr);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaGetObj() rc <%d>\n", fn, rc);
  *empty = rc == DPA_RC_FINISHED;
  if (rc == DPA_RC_MORE_DATA || *empty) {
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK%s\n", fn, *empty ? ", no data" : "");
    return 0;
  }
  /* An answer of 0 brings no data: the object cannot be read. */
  if (rc == 0) rc = DPA_RC_FINISHED;
  gDpaApiObjP->ddpaEndGetData(DpaApiStatusObjP, handle);
  evt.logApiMsg(handle, logBoth, logSevSevere, rc);
  UpdateOrcBlock(rc, "DPAGETOBJ()");
  return rc;
}

/* ---- the entry point ---------------------------------------------------- */

/* A failed open after the lookup: se filled, traced, the agent shut down
   for ctx (which ends its session); -1. */
static int openFailed(bserc* se, orcObj_t* ctx, int32_t code, int32_t secondary) {
  // Code 0 means that se was filled already, as odpaSess does, and must keep its codes.
  if (code != 0) sbtV1Fail(se, code, secondary);
  VEXTRACE(TR_ORCLEVEL0, " sbtopen(): Exit - code <%d>, secondary <%d>\n",
           se != nullptr ? se->code : 0, se != nullptr ? se->secondary : 0);
  vexoCleanUp(ctx);
  return -1;
}

SBT_EXPORT int sbtopen(bserc* se, char* bkfilnam, unsigned long mode, size_t tpblksiz) {
  static const char fn[] = "sbtopen()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  short i = sbtV1Entry(se, SBT_E_OPEN_NOENTRY);
  if (i < 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - no session-table entry\n", fn);
    return -1;
  }
  orcObj_t* ctx = pOrcBlock[i].ctx;
  sbtV1PutNodeEnv(i);
  VEXTRACE(TR_ORCLEVEL2, " %s: file <%s>, mode <%lu>, block size <%zu>\n", fn,
           bkfilnam != nullptr ? bkfilnam : "(null)", mode, tpblksiz);

  if (mode != 1 && mode != 2 && mode != 6) {
    VEXO_LOG_MSG(vexoErrorMsg, 2500);
    return openFailed(se, ctx, SBT_E_OPEN_MODE, 2500);
  }
  /* A name that does not fit the object name is refused, never cut. */
  if (!vexoPieceNameUsable(bkfilnam)) {
    VEXO_LOG_MSG(vexoErrorMsg, 2501);
    return openFailed(se, ctx, SBT_E_OPEN_NONAME, 2501);
  }
  if (tpblksiz % 512 != 0) {
    VEXO_LOG_MSG(vexoErrorMsg, 2502);
    return openFailed(se, ctx, SBT_E_OPEN_BLOCKSIZE, 2502);
  }
  /* The storage API's data block carries a 32-bit length, and an empty
     block would store nothing. */
  if (!sbtBlockSizeFits(tpblksiz, nullptr))
    return openFailed(se, ctx, SBT_E_OPEN_BLOCKSIZE, SBT_RC_BAD_BLOCK_SIZE);
  if (odpaSess(se, ctx) != 0) return openFailed(se, ctx, 0, 0);

  bool reading = mode == 1;
  psMutexLock(&orcMutex);
  pOrcBlock[i].blockSize = tpblksiz;
  pOrcBlock[i].state = reading ? ORC_STATE_RESTORE : ORC_STATE_BACKUP;
  pOrcBlock[i].dpaHandle = ctx->dpaHandle;
  /* The count and the failure mark belong to the piece now opened. */
  pOrcBlock[i].bytesWritten = 0;
  ctx->sendErrorFlag = 0;
  psMutexUnlock(&orcMutex);
  char owner[DPA_OWNER_MAX + 1];
  memcpy(owner, ctx->optValue[OPT_VEXO_OWNER], strlen(ctx->optValue[OPT_VEXO_OWNER]) + 1);
  unsigned handle = ctx->dpaHandle;

  bool empty = false;
  short rc = reading ? prepareGet(handle, bkfilnam, owner, ctx, &empty)
                     : prepareSend(handle, "", bkfilnam, owner, ctx);
  if (rc == 0 && empty) {
    /* A file stored without data ends at its first read. */
    psMutexLock(&orcMutex);
    pOrcBlock[i].state = ORC_STATE_RESTORE_END;
    psMutexUnlock(&orcMutex);
  }
  if (rc == 0) {
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK, file number <%u>\n", fn, handle);
    return (int)handle;
  }
  if (rc == DPA_RC_NO_MATCH) return openFailed(se, ctx, SBT_E_OPEN_NOTFOUND, 0);
  return openFailed(se, ctx, SBT_E_OPEN_FAILED, rc);
}
