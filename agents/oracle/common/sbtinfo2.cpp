/* The query of backup pieces: sbtinfo2 tells the backup tool, for each piece
   name of its list, whether the storage server holds the piece and, when it
   does, how it is stored, when it was made and when it expires. The reply
   array stays with the context until the next query or the session end
   frees it (sbtFreeInfoReply, sbtpiece.h). */
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "common/agtmem.h"
#include "oracle/common/sbtint.h"
#include "oracle/common/sbtpiece.h"
#include "oracle/common/sbtquery.h"
#include "oracle/common/vexoctxmsg.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexosession.h"
#include "cu/vxnumdate.h"

static const char* const FILENAME = __FILE__;

/* Most names one query takes: fileCount x 10 + 1 entries must be countable. */
static const size_t MAX_INFO_NAMES = (UINT32_MAX - 1) / SBT_BFINFO_PER_NAME;

static size_t replyEntries(uint32_t names) { return (size_t)names * SBT_BFINFO_PER_NAME + 1; }

int64_t sbtInfoTime(const dsDate_t* date) {
  nfDate nf;
  dateDsdateToNfdate(date, &nf);
  struct tm t = dateNFDate2Tm(&nf);
  t.tm_isdst = -1;   /* as the zone has it on that date */
  time_t v = mktime(&t);
  return v < 0 ? 0 : (int64_t)v;
}

namespace {

/* The next free entry of the reply being built. */
struct ReplyCursor {
  sbtbfinfo* next;

  /* An entry with a value block of size bytes (copied from data, len bytes,
     the rest zero); false when the block cannot be allocated. */
  bool put(uint64_t type, const void* data, size_t len, size_t size) {
    void* v = agtMalloc(FILENAME, __LINE__, size);
    if (v == nullptr) return false;
    memset(v, 0, size);
    memcpy(v, data, len);
    next->type = type;
    next->value = v;
    next++;
    return true;
  }
  bool putU64(uint64_t type, uint64_t value) { return put(type, &value, sizeof value, sizeof value); }
  /* An entry without a value. */
  void mark(uint64_t type) {
    next->type = type;
    next->value = nullptr;
    next++;
  }
};

/* The entries of a found piece, from its server answer. */
bool putFound(ReplyCursor* c, const S_qryRespBackupData* a) {
  static const char stream[] = "stStream";
  size_t infoLen = strnlen(a->objInfo, sizeof a->objInfo);
  uint64_t method = infoLen == sizeof stream - 1 && memcmp(a->objInfo, stream, infoLen) == 0
                        ? SBTBFINFO_METHOD_STREAM
                        : SBTBFINFO_METHOD_OTHER;
  uint64_t share = a->mediaClass == 0x10 ? 2 : 1;
  char label[SBT_BFINFO_LABEL_SIZE];
  int labelLen = snprintf(label, sizeof label, "%d", (int32_t)a->restoreOrderExt[0]);
  size_t mcLen = strnlen(a->mcName, DPA_MC_MAX);
  VEXTRACE(TR_ORCLEVEL2,
           " sbtinfo2(): method <%lu>, share and order <%lu>, label <%s>, class <%.30s>\n",
           (unsigned long)method, (unsigned long)share, label, a->mcName);
  if (!c->putU64(SBTBFINFO_METHOD, method) || !c->putU64(SBTBFINFO_SHARE, share) ||
      !c->putU64(SBTBFINFO_ORDER, share) ||
      !c->putU64(SBTBFINFO_CREATED, (uint64_t)sbtInfoTime(&a->insDate)) ||
      !c->putU64(SBTBFINFO_EXPIRES, (uint64_t)sbtInfoTime(&a->expDate)) ||
      !c->put(SBTBFINFO_LABEL, label, (size_t)labelLen, sizeof label))
    return false;
  return mcLen == 0 || c->put(SBTBFINFO_COMMENT, a->mcName, mcLen, mcLen + 1);
}

}  // namespace

SBT_EXPORT int sbtinfo2(void* ctxArg, unsigned long, char** files, sbtbfinfo** reply) {
  static const char fn[] = "sbtinfo2()";
  if (!SBT_ENTER(ctxArg, fn)) return -1;
  orcObj_t* ctx = static_cast<orcObj_t*>(ctxArg);
  if (!sbtPieceCallAllowed(ctx, files, fn)) return -1;
  sbtFreeInfoReply(ctx);
  if (!sbtPieceLogon(ctx, fn)) return -1;
  ctx->state = ORC_STATE_QUERY;

  size_t names = 0;
  while (files[names] != nullptr && names <= MAX_INFO_NAMES) names++;
  sbtbfinfo* array = nullptr;
  if (names <= MAX_INFO_NAMES) {
    ctx->fileCount = (uint32_t)names;
    array = static_cast<sbtbfinfo*>(
        agtMalloc(FILENAME, __LINE__, replyEntries(ctx->fileCount) * sizeof(sbtbfinfo)));
  }
  if (reply != nullptr) *reply = array;
  if (array == nullptr) {
    ctx->fileCount = 0;
    ctx->sbtErrorCode = SBT_E_GENERAL;
    VEXO_CTX_ERROR(ctx, 2522);
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Error - no memory for the reply of <%zu> names\n",
              fn, names);
    sbtEndSession(ctx);
    return -1;
  }
  ctx->infoReply = array;
  for (size_t i = 0; i < replyEntries(ctx->fileCount); i++) {
    array[i].type = 0;
    array[i].value = nullptr;
    VEXTRACE(TR_MEM, " %s: zeroed reply entry <%zu> at <%p>\n", fn, i, (void*)&array[i]);
  }

  ReplyCursor cur{array};
  bool noMemory = false, failed = false;
  for (size_t i = 0; i < names; i++) {
    const char* name = files[i];
    VEXTRACE(TR_ORCLEVEL2, " %s: name <%zu> <%.255s>\n", fn, i, name);
    S_qryRespBackupData found;
    /* A name the object name cannot hold is not on the server. */
    short rc = psvexoFillObjName(ctx, name) == 0
                   ? vexoLookUpObj(fn, ctx->dpaHandle, &ctx->objFile.objName,
                                   ctx->optValue[OPT_VEXO_OWNER], &found, nullptr, nullptr)
                   : (short)DPA_RC_NO_MATCH;
    if (rc != 0 && rc != DPA_RC_NO_MATCH) {
      ctx->sbtErrorCode = SBT_E_GENERAL;
      vexoReportApiRc(ctx, rc);
      SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR,
                " %s: Error - query failed, handle <%u>, rc <%d>, %s%s%s, owner <%s>\n", fn,
                ctx->dpaHandle, rc, ctx->objFile.objName.fs, ctx->objFile.objName.hl,
                ctx->objFile.objName.ll, ctx->optValue[OPT_VEXO_OWNER]);
      failed = true;
      break;
    }
    /* The block holds the whole name, however long the backup tool made it. */
    size_t len = strlen(name);
    size_t size = len < SBT_BFINFO_NAME_SIZE ? (size_t)SBT_BFINFO_NAME_SIZE : len + 1;
    if (!cur.put(SBTBFINFO_NAME, name, len, size) || (rc == 0 && !putFound(&cur, &found))) {
      noMemory = true;
      break;
    }
    if (rc != 0) cur.mark(SBTBFINFO_NOTFOUND);
  }
  /* The end marker also closes a partly filled reply: there is always room,
     since a name takes at most 8 of its 10 entries. */
  cur.mark(SBTBFINFO_END);

  if (noMemory) {
    ctx->sbtErrorCode = SBT_E_GENERAL;
    VEXO_CTX_ERROR(ctx, 2522);
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: Error - no memory for a reply value\n", fn);
  }
  sbtEndSession(ctx);
  if (noMemory || failed) return -1;
  SBT_EXIT(fn);
  return 0;
}
