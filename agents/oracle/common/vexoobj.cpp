/* The object queries of both families, the filespace registration, and how
   the agent core reports a failed storage-API call (the API's text in the
   context's error text and in the error log). */
#include "oracle/common/vexoobj.h"

#include <stdio.h>
#include <string.h>

#include "common/agtmem.h"
#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoctxmsg.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoglob.h"

// Looks up a piece's active object on the storage server, registers the agent's filespace and
// turns failed storage-API calls into text. vexoQueryObj and queryObj both go through
// vexoLookUpObj, which runs one whole query and hands back the codes of its begin, its answers and
// its end separately, so each caller can map and report them its own way. The API is reached
// through the shared gDpaApiObjP. While that is null, the lookup and the registration give
// DDPA_RC_NOT_LOADED and the log text comes from vexoGetApiMsg; vexoFetchClassAnswers expects it
// set and a query already open.
static const char* const FILENAME = __FILE__;

/* ---- reporting ---------------------------------------------------------- */

void vexoLogApiRc(unsigned handle, short rc) {
  char text[VEXO_ERRTEXT_SIZE];
  // The empty string doubles as the sign that no local text was written, so it must be set before
  // the call that may be skipped.
  text[0] = '\0';
  if (gDpaApiObjP != nullptr)
    gDpaApiObjP->AgtDpaRCMsg(DpaApiStatusObjP, handle, rc, text, sizeof text, nullptr);
  /* No local text: the text naming the code. */
  if (text[0] == '\0') vexoGetApiMsg(handle, 1, rc, text);
  vexoErrorMsg(text);
}

void vexoReportApiRc(orcObj_t* ctx, short rc) {
  // Without a context nothing is reported at all, not even to the error log, since the session
  // handle comes from the context too.
  if (ctx == nullptr) return;
  vexoGetApiMsg(ctx->dpaHandle, 1, rc, ctx->errorText);
  vexoLogApiRc(ctx->dpaHandle, rc);
}

short vexoFetchClassAnswers(unsigned handle, const char* fn, const char* className, char* pool,
                            size_t poolSize) {
  // Each fetch writes over this one structure, so pool ends up with the last answer's name. With
  // no answers pool is left as the caller had it.
  qryRespMCDetailData resp;
  memset(&resp, 0, sizeof resp);
  resp.stVersion = 3;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = 2;
  blk.bufferLen = sizeof resp;
  blk.bufferPtr = (char*)&resp;
  short rc;
  while ((rc = gDpaApiObjP->ddpaGetNextQObj(DpaApiStatusObjP, handle, &blk)) == DPA_RC_MORE_DATA) {
    // The length is bounded by the field, so a name that fills it without a terminator is not read
    // past its end; the trace prints by this length for the same reason.
    size_t n = strnlen(resp.stgPoolName, sizeof resp.stgPoolName);
    VEXTRACE(TR_ORCLEVEL2, "%s: class %s, storage pool <%.*s>\n", fn, className, (int)n,
             resp.stgPoolName);
    if (pool != nullptr && poolSize > 0) {
      /* The pool name is only shown: cut to the caller's field. */
      if (n > poolSize - 1) n = poolSize - 1;
      // With poolSize 5 and the name BACKUPPOOL, n drops from 10 to 4 and pool receives "BACK" and
      // its terminator.
      memcpy(pool, resp.stgPoolName, n);
      pool[n] = '\0';
    }
  }
  return rc;
}

short vexoReportNullArg(const char* function, const char* argument) {
  VEXO_LOG_MSG(vexoErrorMsg, 2539, function, argument);
  VEXTRACE(TR_ORCLEVEL0, "%s: the argument %s is null\n", function, argument);
  return VEXO_RC_NULL_ARG;
}

/* ---- queries ------------------------------------------------------------ */

/* true when the answer names exactly the object asked for. */
static bool sameName(const S_dpaObjName* a, const S_dpaObjName* b) {
  // All three parts must agree up to their terminators or full field widths. If "/a*" is asked for
  // and the server answers "/ab", the third byte differs and the answer is passed over.
  return strncmp(a->fs, b->fs, sizeof a->fs) == 0 && strncmp(a->hl, b->hl, sizeof a->hl) == 0 &&
         strncmp(a->ll, b->ll, sizeof a->ll) == 0;
}

/* true when the answer's owner is the one asked for; an empty owner asks
   for every owner's objects. */
static bool sameOwner(const S_qryRespBackupData* answer, const char* owner) {
  return owner == nullptr || owner[0] == '\0' ||
         strncmp(answer->owner, owner, sizeof answer->owner) == 0;
}

short vexoLookUpObj(const char* fn, unsigned handle, S_dpaObjName* name, char* owner,
                    S_qryRespBackupData* found, short* beginRc, short* endRc) {
  if (beginRc != nullptr) *beginRc = 0;
  if (endRc != nullptr) *endRc = 0;
  if (gDpaApiObjP == nullptr) {
    // Set as a begin code too, because both callers test that code first to learn that no query
    // ran.
    if (beginRc != nullptr) *beginRc = DDPA_RC_NOT_LOADED;
    return DDPA_RC_NOT_LOADED;
  }
  qryBackupData qry;
  S_qryRespBackupData resp;
  DataBlk blk;
  memset(&qry, 0, sizeof qry);
  memset(&resp, 0, sizeof resp);
  memset(&blk, 0, sizeof blk);
  qry.stVersion = 2;
  qry.objName = name;
  qry.owner = owner;
  qry.objState = DPA_OBJ_ACTIVE;
  VEXTRACE(TR_ORCLEVEL2, " %s: query %s%s%s, owner <%s>, handle <%u>\n", fn, name->fs, name->hl,
           name->ll, owner, handle);
  short rc = gDpaApiObjP->ddpaBeginQuery(DpaApiStatusObjP, handle, qtBackup, &qry);
  if (rc != 0) {
    if (beginRc != nullptr) *beginRc = rc;
    VEXTRACE(TR_ORCLEVEL2, " %s: the query did not start, rc <%d>\n", fn, rc);
    // An unknown filespace can hold no object, so it is returned as no match, while *beginRc keeps
    // the raw code for a caller that must tell the two apart. No query is open here, so none is
    // ended.
    return rc == DPA_RC_FS_UNKNOWN ? (short)DPA_RC_NO_MATCH : rc;
  }

  resp.stVersion = 6;
  blk.stVersion = 2;
  blk.bufferLen = sizeof resp;
  blk.bufferPtr = (char*)&resp;
  bool matched = false;
  // The loop does not stop at a match: it reads on until the code is no longer "more data", and a
  // later exact answer replaces an earlier one.
  while ((rc = gDpaApiObjP->ddpaGetNextQObj(DpaApiStatusObjP, handle, &blk)) == DPA_RC_MORE_DATA) {
    bool sameN = sameName(&resp.objName, name);
    bool same = sameN && sameOwner(&resp, owner);
    VEXTRACE(TR_ORCLEVEL2,
             " %s: object %.1024s%.1024s%.256s, owner <%.64s>, copy group <%u>, class <%.30s>, "
             "id <%u.%u>%s\n",
             fn, resp.objName.fs, resp.objName.hl, resp.objName.ll, resp.owner, resp.copyGroup,
             resp.mcName, resp.objId.hi, resp.objId.lo,
             same ? "" : sameN ? ", another owner" : ", another name");
    if (same) {
      // Copied out at once because the next fetch reuses resp. Without a match, found is never
      // written, so callers may read it only after a return of 0.
      memcpy(found, &resp, sizeof resp);
      matched = true;
    }
    resp.stVersion = 6;
  }
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaGetNextQObj() ended with <%d>, %s\n", fn, rc,
           matched ? "found" : "no exact answer");
  /* The end of the answers with no answer of this name is no match: the
     attributes of no object must be taken for the piece's. */
  if ((rc == DPA_RC_FINISHED || rc == 0) && !matched) rc = DPA_RC_NO_MATCH;
  // The query is ended even after a failed fetch. The end's code goes out only through endRc and
  // does not change the result.
  short end = gDpaApiObjP->ddpaEndQuery(DpaApiStatusObjP, handle);
  if (endRc != nullptr) *endRc = end;
  // A fetch that fails after a match still returns its failure, although found is already filled.
  return rc == DPA_RC_FINISHED || rc == 0 ? (short)0 : rc;
}

short vexoQueryObj(orcObj_t* ctx) {
  static const char fn[] = "vexoQueryObj()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (ctx == nullptr) return vexoReportNullArg(fn, "ctx");

  S_dpaObjName* name = &ctx->objFile.objName;
  S_qryRespBackupData found;
  short begin = 0;
  // A writable array, because the lookup takes the owner as a plain char*.
  char anyOwner[] = VEXO_ANY_OWNER;
  char* owner = ctx->state == ORC_STATE_BACKUP ? anyOwner : ctx->optValue[OPT_VEXO_OWNER];
  // The end's code is not asked for, so an object found here counts even if ending the query
  // fails; queryObj treats that case as an error.
  short rc = vexoLookUpObj(fn, ctx->dpaHandle, name, owner, &found, &begin, nullptr);
  // Tested before rc, in which an unknown filespace already looks like a plain no match. Here that
  // case is reported in every state, unlike a missing object below.
  if (begin != 0) {
    vexoReportApiRc(ctx, begin);
    if (begin == DPA_RC_FS_UNKNOWN) {
      VEXTRACE(TR_ORCLEVEL1, "Exit %s, filespace not known (%d), rc = %d\n", fn, begin,
               VEXO_RC_NOT_FOUND);
      return VEXO_RC_NOT_FOUND;
    }
    VEXTRACE(TR_ORCLEVEL0, "Exit %s, the query did not start (%d), rc = -1\n", fn, begin);
    return -1;
  }
  if (rc == 0) {
    ctx->objFile.objId.hi = found.objId.hi;
    ctx->objFile.objId.lo = found.objId.lo;
    // The id is stored in every state, but finding the object is an error only for a backup, where
    // the name must still be free.
    if (ctx->state == ORC_STATE_BACKUP) {
      VEXO_CTX_ERROR(ctx, 2503, name->fs, name->hl, name->ll);
    }
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, found id %u.%u, rc = %d\n", fn, found.objId.hi,
             found.objId.lo, VEXO_RC_FOUND);
    return VEXO_RC_FOUND;
  }
  if (rc == DPA_RC_NO_MATCH) {
    VEXTRACE(TR_ORCLEVEL2, "%s: no active object of the name\n", fn);
    if (ctx->state == ORC_STATE_RESTORE) vexoReportApiRc(ctx, DPA_RC_NO_MATCH);
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", fn, VEXO_RC_NOT_FOUND);
    return VEXO_RC_NOT_FOUND;
  }
  vexoReportApiRc(ctx, rc);
  VEXTRACE(TR_ORCLEVEL0, "Exit %s, the answer failed, rc = %d\n", fn, rc);
  return rc;
}

short queryObj(unsigned handle, S_dpaObjName* objName, char* owner, unsigned* copyGroup,
               char* mcName, dsStruct64_t* objId, int reportNoMatch) {
  static const char fn[] = "queryObj()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (objName == nullptr) return vexoReportNullArg(fn, "objName");
  S_qryRespBackupData found;
  short begin = 0, end = 0;
  short rc = vexoLookUpObj(fn, handle, objName, owner, &found, &begin, &end);
  // A failed begin is only traced here, not written to the error log. The mapped rc is returned,
  // so an unknown filespace gives DPA_RC_NO_MATCH whatever reportNoMatch says.
  if (begin != 0) {
    if (TR_ORCLEVEL1) {
      char msg[VEXO_ERRTEXT_SIZE];
      msg[0] = '\0';
      if (gDpaApiObjP != nullptr)
        gDpaApiObjP->AgtDpaRCMsg(DpaApiStatusObjP, handle, begin, msg, sizeof msg, nullptr);
      VEXTRACE(TR_ORCLEVEL1, "Exit %s, the query did not start (%d): %s\n", fn, begin, msg);
    }
    return rc;
  }
  if (rc == DPA_RC_NO_MATCH) {
    if (reportNoMatch)
      VEXTRACE(TR_ORCLEVEL0, "Exit %s, no object %s%s%s, rc = %d\n", fn, objName->fs,
               objName->hl, objName->ll, rc);
    else
      VEXTRACE(TR_ORCLEVEL1, "Exit %s, no object, rc = %d\n", fn, rc);
    return DPA_RC_NO_MATCH;
  }
  if (rc == 0) {
    // Checked before anything is copied out, so the caller's fields stay untouched unless the
    // whole query succeeded.
    if (end != 0) {
      vexoLogApiRc(handle, end);
      VEXTRACE(TR_ORCLEVEL0, "Exit %s, the end of the query failed, rc = %d\n", fn, end);
      return end;
    }
    // Each output is optional: a null pointer skips that one alone.
    if (objId != nullptr) *objId = found.objId;
    if (copyGroup != nullptr) *copyGroup = found.copyGroup;
    if (mcName != nullptr) vexoCopyCut(mcName, DPA_MC_MAX + 1, found.mcName);
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, found id %u.%u, rc = 0\n", fn, found.objId.hi,
             found.objId.lo);
    return 0;
  }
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
  reg.fsName = ctx->optValue[OPT_VEXO_FS];
  reg.fsType = fsType;
  psvexoInitFSAttrib(&reg.fsAttr);
  short rc = gDpaApiObjP != nullptr
                 ? gDpaApiObjP->ddpaRegisterFS(DpaApiStatusObjP, ctx->dpaHandle, &reg)
                 : (short)DDPA_RC_NOT_LOADED;
  // The already-registered code is passed on unchanged, so a caller that tests only for 0 would
  // take a usable filespace for a failure.
  if (rc == 0 || rc == DPA_RC_FS_REGISTERED) {
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", fn, rc);
    return rc;
  }
  vexoReportApiRc(ctx, rc);
  VEXTRACE(TR_ORCLEVEL0, "Exit %s, filespace %s not registered, rc = %d\n", fn, reg.fsName, rc);
  return rc;
}
