/* The platform's side of backup objects: the object name built from the
   filespace and the piece name, the filespace attributes, the occupancy
   update after a backup, and a node name from the environment. */
#include <stdio.h>
#include <string.h>

#include "common/agtmem.h"
#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/unx/psvexo.h"
#include "oracle/common/vexoctxmsg.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexosess.h"
#include "thrd/vxthread.h"

// Builds the names and records the storage API needs for backup objects and their filespace. An
// object name is assembled from a filespace and a piece name and stored in the context, while the
// occupancy updates pack a byte count and fixed attributes into one record and send it through the
// shared API object. The two update routines differ in where the count comes from, the context or
// the shared session table, and in where a failure is reported. The node name is filled
// separately, from the environment or else the host name.
static const char* const FILENAME = __FILE__;

/* ---- names -------------------------------------------------------------- */

bool vexoPieceNameUsable(const char* name) {
  return name != nullptr && name[0] != '\0' && strlen(name) <= VEXO_PIECE_NAME_MAX;
}

short psfillObjName(const char* fileName, const char* fsName, S_dpaObjName* objName) {
  static const char fn[] = "psfillObjName()";
  if (objName == nullptr) return vexoReportNullArg(fn, "objName");
  memset(objName, 0, sizeof *objName);
  if (fsName == nullptr || !vexoPieceNameUsable(fileName)) {
    VEXTRACE(TR_ORCLEVEL0, "%s: no filespace, or no usable piece name\n", fn);
    return VEXO_RC_BAD_NAME;
  }
  size_t fsLen = strlen(fsName);
  size_t nameLen = strlen(fileName);
  if (fsLen > DPA_FS_MAX) {
    VEXTRACE(TR_ORCLEVEL0, "%s: filespace name too long (%zu bytes)\n", fn, fsLen);
    return VEXO_RC_BAD_NAME;
  }
  memcpy(objName->fs, fsName, fsLen + 1);
  objName->hl[0] = '/';
  objName->ll[0] = '/';
  memcpy(objName->ll + 1, fileName, nameLen + 1);
  objName->objType = DPA_OBJTYPE_FILE;
  VEXTRACE(TR_ORCLEVEL2, "%s: object name %s%s%s\n", fn, objName->fs, objName->hl, objName->ll);
  return 0;
}

short psvexoFillObjName(orcObj_t* ctx, const char* pieceName) {
  static const char fn[] = "psvexoFillObjName()";
  if (ctx == nullptr) return vexoReportNullArg(fn, "ctx");
  short rc = psfillObjName(pieceName, ctx->optValue[OPT_VEXO_FS], &ctx->objFile.objName);
  if (rc != 0) {
    // Every refusal, whether a missing or an overlong name, becomes the same message 2501; the
    // trace of psfillObjName tells them apart.
    VEXO_CTX_ERROR(ctx, 2501);
  }
  return rc;
}

/* ---- filespace ---------------------------------------------------------- */

/* The information text and its length. */
static void fillFSAttrib(dpaFSAttr* attr) {
  static const char info[] = VEXO_FS_INFO;
  // The copy includes the terminator, but the length set next leaves it out.
  memcpy(attr->fsInfo, info, sizeof info);
  attr->fsInfoLength = (uint16_t)strlen(info);
}

void psvexoInitFSAttrib(dpaFSAttr* attr) {
  static const char fn[] = "psvexoInitFSAttrib()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (attr != nullptr) {
    fillFSAttrib(attr);
    VEXTRACE(TR_ORCLEVEL2, "%s: fsInfo <%s>, length %u\n", fn, attr->fsInfo,
             (unsigned)attr->fsInfoLength);
  }
  VEXTRACE(TR_ORCLEVEL1, "Exit %s\n", fn);
}

void psinitFSAttrib(dpaFSAttr* attr) {
  static const char fn[] = "psinitFSAttrib()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (attr != nullptr) fillFSAttrib(attr);
  VEXTRACE(TR_ORCLEVEL1, "Exit %s\n", fn);
}

/* The update record with the given occupancy; attributes by the family's
   own attribute function. */
static void fillFSUpdate(S_dpaFSUpd* upd, char* fsType, uint64_t occupancy,
                         void (*attrib)(dpaFSAttr*)) {
  memset(upd, 0, sizeof *upd);
  upd->stVersion = 1;
  // Only the pointer is kept, so the caller's fsType array must live until the API call has
  // returned.
  upd->fsType = fsType;
  // The 64-bit count is split into two 32-bit halves: 5368709120 bytes (5 GiB) give hi 1 and lo
  // 1073741824.
  upd->occupancy.hi = (uint32_t)(occupancy >> 32);
  upd->occupancy.lo = (uint32_t)occupancy;
  attrib(&upd->fsAttr);
}

short psvexoUpdateFS(orcObj_t* ctx) {
  static const char fn[] = "psvexoUpdateFS()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (ctx == nullptr) return vexoReportNullArg(fn, "ctx");
  char fsType[] = VEXO_FS_TYPE;
  S_dpaFSUpd upd;
  fillFSUpdate(&upd, fsType, ctx->bytesTransferred, psvexoInitFSAttrib);
  // Without a loaded API the call is replaced by an error code, which then takes the same failure
  // path as an API error.
  short rc = gDpaApiObjP != nullptr
                 ? gDpaApiObjP->ddpaUpdateFS(DpaApiStatusObjP, ctx->dpaHandle,
                                             ctx->optValue[OPT_VEXO_FS], &upd,
                                             VEXO_FS_UPDATE_ACTION)
                 : (short)DDPA_RC_NOT_LOADED;
  if (rc != 0) {
    vexoGetApiMsg(ctx->dpaHandle, 1, rc, ctx->errorText);
    vexoErrorMsg(ctx->errorText);
    VEXTRACE(TR_ORCLEVEL0, "Exit %s, rc = %d\n", fn, rc);
    return rc;
  }
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, occupancy %llu, rc = 0\n", fn,
           (unsigned long long)ctx->bytesTransferred);
  return 0;
}

short psUpdateFS(unsigned handle, int blockIndex, orcObj_t* ctx) {
  static const char fn[] = "psUpdateFS()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (ctx == nullptr) return vexoReportNullArg(fn, "ctx");
  CEventLog evt(fn);
  evt.initNodeName(ctx->optValue[OPT_VEXO_NODE]);

  /* The entry's counter, read under the table's lock: the table may grow
     (and move) under another thread of the process. */
  uint64_t bytes = 0;
  // A separate flag is needed because 0 is a valid byte count and cannot mark a missing entry.
  bool found = false;
  psMutexLock(&orcMutex);
  if (pOrcBlock != nullptr && blockIndex >= 0 && blockIndex < arraySize) {
    bytes = pOrcBlock[blockIndex].bytesWritten;
    found = true;
  }
  // The count is copied out and the lock released before the API call, so other threads do not
  // wait on it.
  psMutexUnlock(&orcMutex);
  if (!found) return vexoReportNullArg(fn, "blockIndex");

  char fsName[DPA_FS_MAX + 1];
  vexoCopyCut(fsName, sizeof fsName, ctx->optValue[OPT_VEXO_FS]);   /* 511 at most: fits */
  char fsType[] = VEXO_FS_TYPE;
  S_dpaFSUpd upd;
  fillFSUpdate(&upd, fsType, bytes, psinitFSAttrib);
  short rc = gDpaApiObjP != nullptr
                 ? gDpaApiObjP->ddpaUpdateFS(DpaApiStatusObjP, handle, fsName, &upd,
                                             VEXO_FS_UPDATE_ACTION)
                 : (short)DDPA_RC_NOT_LOADED;
  if (rc != 0) {
    // Unlike psvexoUpdateFS, this keeps the message in a local buffer and leaves ctx->errorText
    // alone; the text stays empty when no API is loaded.
    char msg[VEXO_ERRTEXT_SIZE] = "";
    if (gDpaApiObjP != nullptr)
      gDpaApiObjP->AgtDpaRCMsg(DpaApiStatusObjP, handle, rc, msg, sizeof msg, nullptr);
    VEXTRACE(TR_ORCLEVEL0, "%s: update of %s failed (%d): %s\n", fn, fsName, rc, msg);
    evt.logApiMsg(handle, logBoth, logSevSevere, rc);
  }
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, occupancy %llu, rc = %d\n", fn, (unsigned long long)bytes, rc);
  return rc;
}

/* ---- node name ---------------------------------------------------------- */

short psfillNodeName(char* name) {
  static const char fn[] = "psfillNodeName()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  if (name == nullptr) return vexoReportNullArg(fn, "name");
  name[0] = '\0';
  char value[DPA_NODE_MAX + 1];
  int found = psGetEnvVariable("DPAO_NODE", value, (short)sizeof value);
  // An overlong value is refused, not cut or replaced by the host name; name stays empty then.
  if (found == PS_ENV_TOO_LONG) {
    vexoLogApiRc(0, VEXO_RC_BAD_NODE);
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - Invalid Node\n\n", fn);
    return VEXO_RC_BAD_NODE;
  }
  if (found == PS_ENV_SET)
    memcpy(name, value, strlen(value) + 1);
  else
    psvexoGetNodeName(name);
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, node <%s>, rc = 0\n", fn, name);
  return 0;
}
