/* The object queries of both families, the filespace registration, and how
   the agent core reports a failed storage-API call (the API's text in the
   context's error text and in the error log). */
#include "vexoobj.h"

#include <stdio.h>
#include <string.h>

#include "agtmem.h"
#include "agttrace.h"
#include "baseapi.h"
#include "dpaapiobj.h"
#include "nlcheck.h"
#include "nls.h"
#include "vexoinit.h"
#include "vexoctxmsg.h"
#include "vexoerr.h"
#include "vexoevtlog.h"
#include "vexoglob.h"

// Runs the agent's backup-object queries, registers its filespace and turns failed API calls into
// text. Both query functions fill a BackupQuery, begin the query, read answers until the code is
// no longer DPA_RC_MORE_DATA and then end it; the last answer wins. vexoQueryObj works on a
// context and stores the id there, while queryObj takes loose arguments and hands results back
// through pointers. Context failures go through vexoReportApiRc, which fills the context's error
// text and then calls vexoLogApiRc for the log.
static const char* const FILENAME = __FILE__;

/* ---- reporting ---------------------------------------------------------- */

void vexoLogApiRc(unsigned handle, short rc) {
  // Starts out empty so that the test below can tell whether the API object supplied a text; with
  // no API object the fallback is used as well.
  char text[VEXO_ERRTEXT_SIZE];
  text[0] = '\0';
  if (gDpaApiObjP != nullptr)
    gDpaApiObjP->AgtDpaRCMsg(DpaApiStatusObjP, handle, rc, text, sizeof text, nullptr);
  /* No local text: the text naming the code. */
  if (text[0] == '\0') vexoGetApiMsg(handle, 1, rc, text);
  vexoErrorMsg(text);
}

// The text is fetched separately for the context and for the log, so the two may be worded
// differently. A null ctx drops the report altogether.
void vexoReportApiRc(orcObj_t* ctx, short rc) {
  if (ctx == nullptr) return;
  vexoGetApiMsg(ctx->dpaHandle, 1, rc, ctx->errorText);
  vexoLogApiRc(ctx->dpaHandle, rc);
}

// Reads the remaining answers of a management-class query that the caller has begun and must also
// end. The code that stopped the loop is returned unjudged, normal end included. The API object
// must exist, and pool is left untouched when no answer arrives.
short vexoFetchClassAnswers(unsigned handle, const char* fn, const char* className, char* pool,
                            size_t poolSize) {
  qryRespMCDetailData resp;
  memset(&resp, 0, sizeof resp);
  resp.stVersion = 3;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = 2;
  blk.bufferLen = sizeof resp;
  // Every answer is written into the same resp, so its fields must be used before the next call.
  blk.bufferPtr = (char*)&resp;
  short rc;
  while ((rc = gDpaApiObjP->ddpaGetNextQObj(DpaApiStatusObjP, handle, &blk)) == DPA_RC_MORE_DATA) {
    // The length is bounded by the field, since a name filling it may have no terminating zero;
    // the trace prints by length for the same reason.
    size_t n = strnlen(resp.stgPoolName, sizeof resp.stgPoolName);
    VEXTRACE(TR_ORCLEVEL2, "%s: class %s, storage pool <%.*s>\n", fn, className, (int)n,
             resp.stgPoolName);
    if (pool != nullptr && poolSize > 0) {
      /* The pool name is only shown: cut to the caller's field. */
      if (n > poolSize - 1) n = poolSize - 1;
      // For a pool of 8 bytes and a name of 12, n becomes 7 and the zero goes into the last byte.
      memcpy(pool, resp.stgPoolName, n);
      pool[n] = '\0';
    }
  }
  return rc;
}

// Returns the code it reports, so a caller can log and leave in one statement.
short vexoReportNullArg(const char* function, const char* argument) {
  VEXO_LOG_MSG(vexoErrorMsg, 2539, function, argument);
  VEXTRACE(TR_ORCLEVEL0, "%s: the argument %s is null\n", function, argument);
  return VEXO_RC_NULL_ARG;
}

/* ---- queries ------------------------------------------------------------ */

/* The records of a type-1 query for the active objects of objName. */
struct BackupQuery {
  qryBackupData qry;
  S_qryRespBackupData resp;
  DataBlk blk;

  // Keeps pointers to the caller's name and owner, which must outlive the query. blk points into
  // this same object, so a copy would still receive its answers in the original's resp; pass it by
  // address.
  BackupQuery(S_dpaObjName* objName, char* owner) {
    memset(&qry, 0, sizeof qry);
    memset(&resp, 0, sizeof resp);
    memset(&blk, 0, sizeof blk);
    qry.stVersion = 2;
    qry.objName = objName;
    qry.owner = owner;
    qry.objState = DPA_OBJ_ACTIVE;
    blk.stVersion = 2;
    blk.bufferLen = sizeof resp;
    blk.bufferPtr = (char*)&resp;
    resp.stVersion = 6;
  }
};

static short beginQuery(unsigned handle, BackupQuery* q) {
  // A missing API object becomes an ordinary return code, so callers handle it like any query that
  // did not start.
  if (gDpaApiObjP == nullptr) return DDPA_RC_NOT_LOADED;
  return gDpaApiObjP->ddpaBeginQuery(DpaApiStatusObjP, handle, qtBackup, &q->qry);
}
// Needs no null test of its own: both callers get here only after beginQuery gave 0, which proves
// the API object exists.
static short nextAnswer(unsigned handle, BackupQuery* q) {
  return gDpaApiObjP->ddpaGetNextQObj(DpaApiStatusObjP, handle, &q->blk);
}
static short endQuery(unsigned handle) {
  return gDpaApiObjP->ddpaEndQuery(DpaApiStatusObjP, handle);
}

short vexoQueryObj(orcObj_t* ctx) {
  static const char fn[] = "vexoQueryObj()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (ctx == nullptr) return vexoReportNullArg(fn, "ctx");

  S_dpaObjName* name = &ctx->objFile.objName;
  BackupQuery q(name, ctx->optValue[OPT_VEXO_OWNER]);
  VEXTRACE(TR_ORCLEVEL2, "%s: query %s%s%s, owner <%s>, handle %u\n", fn, name->fs, name->hl,
           name->ll, q.qry.owner, ctx->dpaHandle);

  short rc = beginQuery(ctx->dpaHandle, &q);
  // No query is open after a failed begin, so endQuery is not called. An unknown filespace holds
  // no objects and counts as not found, though it is still reported; other codes become -1.
  if (rc != 0) {
    vexoReportApiRc(ctx, rc);
    if (rc == DPA_RC_FS_UNKNOWN) {
      VEXTRACE(TR_ORCLEVEL1, "Exit %s, filespace not known (%d), rc = %d\n", fn, rc,
               VEXO_RC_NOT_FOUND);
      return VEXO_RC_NOT_FOUND;
    }
    VEXTRACE(TR_ORCLEVEL0, "Exit %s, the query did not start (%d), rc = -1\n", fn, rc);
    return -1;
  }

  unsigned answers = 0;
  while ((rc = nextAnswer(ctx->dpaHandle, &q)) == DPA_RC_MORE_DATA) {
    // Each answer overwrites the id: after ids 0.7 and 0.9 the context holds 0.9.
    ctx->objFile.objId.hi = q.resp.objId.hi;
    ctx->objFile.objId.lo = q.resp.objId.lo;
    answers++;
    VEXTRACE(TR_ORCLEVEL2, "%s: answer %u, object id %u.%u\n", fn, answers,
             ctx->objFile.objId.hi, ctx->objFile.objId.lo);
  }
  /* The end of the answers before any answer is no match: an id that no
     answer gave must never be taken for the object's. */
  if (rc == DPA_RC_FINISHED && answers == 0) rc = DPA_RC_NO_MATCH;

  if (rc == DPA_RC_FINISHED) {
    endQuery(ctx->dpaHandle);
    // During a backup an active object of the same name is an error, so the context gets a
    // message. The result is still VEXO_RC_FOUND, and the caller decides what follows.
    if (ctx->state == ORC_STATE_BACKUP) {
      VEXO_CTX_ERROR(ctx, 2503, name->fs, name->hl, name->ll);
    }
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, found, rc = %d\n", fn, VEXO_RC_FOUND);
    return VEXO_RC_FOUND;
  }
  if (rc == DPA_RC_NO_MATCH) {
    endQuery(ctx->dpaHandle);
    VEXTRACE(TR_ORCLEVEL2, "%s: no active object of the name\n", fn);
    // Only a restore needs the object to exist, so only then is its absence reported as an error;
    // in other states it is just traced.
    if (ctx->state == ORC_STATE_RESTORE) vexoReportApiRc(ctx, DPA_RC_NO_MATCH);
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", fn, VEXO_RC_NOT_FOUND);
    return VEXO_RC_NOT_FOUND;
  }
  endQuery(ctx->dpaHandle);
  vexoReportApiRc(ctx, rc);
  VEXTRACE(TR_ORCLEVEL0, "Exit %s, the answer failed, rc = %d\n", fn, rc);
  return rc;
}

// Gives 0 for a match and DPA_RC_NO_MATCH for none. The three result pointers may each be null and
// are written only on full success, so a failed call leaves the caller's values alone.
short queryObj(unsigned handle, S_dpaObjName* objName, char* owner, unsigned* copyGroup,
               char* mcName, dsStruct64_t* objId, int reportNoMatch) {
  static const char fn[] = "queryObj()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (objName == nullptr) return vexoReportNullArg(fn, "objName");
  char msg[VEXO_ERRTEXT_SIZE];
  msg[0] = '\0';
  BackupQuery q(objName, owner);

  short rc = beginQuery(handle, &q);
  if (rc != 0) {
    // The text goes into the trace line only; a query that does not start writes nothing to the
    // error log here.
    if (gDpaApiObjP != nullptr)
      gDpaApiObjP->AgtDpaRCMsg(DpaApiStatusObjP, handle, rc, msg, sizeof msg, nullptr);
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, the query did not start (%d): %s\n", fn, rc, msg);
    return rc == DPA_RC_FS_UNKNOWN ? (short)DPA_RC_NO_MATCH : rc;
  }

  /* The last answer's fields, copied as each answer arrives. */
  unsigned answers = 0;
  // Results wait in locals because an error may still follow an answer, either from a later fetch
  // or from endQuery.
  dsStruct64_t lastId = {0, 0};
  uint32_t lastCopyGroup = 0;
  char lastMc[DPA_MC_MAX + 1] = "";
  while ((rc = nextAnswer(handle, &q)) == DPA_RC_MORE_DATA) {
    answers++;
    lastId = q.resp.objId;
    lastCopyGroup = q.resp.copyGroup;
    vexoCopyCut(lastMc, sizeof lastMc, q.resp.mcName);
  }
  /* The end of the answers before any answer is no match. */
  if ((rc == DPA_RC_FINISHED || rc == 0) && answers == 0) rc = DPA_RC_NO_MATCH;

  if (rc == DPA_RC_NO_MATCH) {
    endQuery(handle);
    if (reportNoMatch)
      VEXTRACE(TR_ORCLEVEL0, "Exit %s, no object %s%s%s, rc = %d\n", fn, objName->fs,
               objName->hl, objName->ll, rc);
    else
      VEXTRACE(TR_ORCLEVEL1, "Exit %s, no object, rc = %d\n", fn, rc);
    return DPA_RC_NO_MATCH;
  }
  if (rc == DPA_RC_FINISHED || rc == 0) {
    // Unlike in vexoQueryObj, the code of the end counts: a failure here becomes the result even
    // though an object was found.
    short end = endQuery(handle);
    if (end != 0) {
      vexoLogApiRc(handle, end);
      VEXTRACE(TR_ORCLEVEL0, "Exit %s, the end of the query failed, rc = %d\n", fn, end);
      return end;
    }
    if (objId != nullptr) *objId = lastId;
    if (copyGroup != nullptr) *copyGroup = lastCopyGroup;
    // Copies the whole array, so mcName must have room for DPA_MC_MAX + 1 bytes however short the
    // name is.
    if (mcName != nullptr) memcpy(mcName, lastMc, sizeof lastMc);
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, found id %u.%u, rc = 0\n", fn, lastId.hi, lastId.lo);
    return 0;
  }
  endQuery(handle);
  vexoLogApiRc(handle, rc);
  VEXTRACE(TR_ORCLEVEL0, "Exit %s, the answer failed, rc = %d\n", fn, rc);
  return rc;
}

/* ---- filespace registration --------------------------------------------- */

short vexoRegFS(orcObj_t* ctx) {
  static const char fn[] = "regFS()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (ctx == nullptr) return vexoReportNullArg(fn, "ctx");
  char fsType[] = VEXO_FS_TYPE;
  S_regFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = 1;
  // reg borrows the option value and the local fsType, both of which stay valid for the whole
  // call.
  reg.fsName = ctx->optValue[OPT_VEXO_FS];
  reg.fsType = fsType;
  psvexoInitFSAttrib(&reg.fsAttr);
  short rc = gDpaApiObjP != nullptr
                 ? gDpaApiObjP->ddpaRegisterFS(DpaApiStatusObjP, ctx->dpaHandle, &reg)
                 : (short)DDPA_RC_NOT_LOADED;
  // A filespace registered earlier is no failure, but its code is passed on as it is. Callers must
  // accept DPA_RC_FS_REGISTERED as well as 0.
  if (rc == 0 || rc == DPA_RC_FS_REGISTERED) {
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", fn, rc);
    return rc;
  }
  vexoReportApiRc(ctx, rc);
  VEXTRACE(TR_ORCLEVEL0, "Exit %s, filespace %s not registered, rc = %d\n", fn, reg.fsName, rc);
  return rc;
}
