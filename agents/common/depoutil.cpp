/* Ready-made exchanges with the storage server: the queries of backup objects
   and filespaces with the orderings of their answers. */
#include "depoutil.h"

#include <string.h>

#include "agtconsole.h"
#include "agtmem.h"
#include "trreport.h"
#include "vxstring.h"

static const char* const FILENAME = __FILE__;

namespace {

const char* truth(int v) { return v ? "True" : "False"; }

/* The flag the exchange reads: the caller's, or a local one that stays 0. */
int* flagOf(int* cancelledP, int* local) {
  *local = 0;
  return cancelledP != nullptr ? cancelledP : local;
}

/* The API's text for code into buf (size bytes); empty when it has none or
   there is no API object. */
void textOf(DBaseApiStatus* status, unsigned handle, int code, char* buf, unsigned size) {
  buf[0] = '\0';
  if (gDpaApiObjP != nullptr) gDpaApiObjP->AgtDpaRCMsg(status, handle, (short)code, buf, size, nullptr);
}

/* The no-API answer of a wrapper: not loaded. */
const short kNoApi = DDPA_RC_NOT_LOADED;

/* ---- the query exchange ---- */

/* What differs between the three queries. */
template <typename T>
struct QuerySpec {
  const char* fn;            /* the operation's name text */
  dpaQueryType type;
  void* record;              /* the filled query record */
  uint16_t answerVersion;
  uint32_t answerLen;
  int noMatch;               /* 112 or 113 */
  const char* noMatchText;   /* traced when nothing was appended */
  const char* kind;          /* "backup" or "filespace", in the exit trace */
  /* true when the answer is taken (NULL: every answer). */
  bool (*accept)(const T& answer, const void* ctx);
  const void* ctx;
  void (*traceAnswer)(const char* lead, const T& answer);
};

/* The exchange; the caller has traced its enter line and its own arguments
   and filled the query record. */
template <typename T>
int runQuery(const QuerySpec<T>& q, DBaseApiStatus* status, unsigned handle, int* cancelledP,
             CLinkedList<T>& list, char* msg) {
  int startCount = list.getCount();
  int local;
  int* flag = flagOf(cancelledP, &local);
  msg[0] = '\0';
  VEXTRACE(TR_GENERAL, "  dpaHandle: %u\n  cancelledP: %p%s%s\n  depoInfoList count: %d\n", handle,
           (void*)cancelledP, cancelledP ? ", cancelled: " : "", cancelledP ? truth(*cancelledP) : "",
           startCount);
  int rc = 0;
  if (*flag) goto finish;
  {
    VEXTRACE(TR_GENERAL, "Calling DPABEGINQUERY(): dpaHandle: %u, queryType: %d\n", handle,
             (int)q.type);
    short r = gDpaApiObjP ? gDpaApiObjP->ddpaBeginQuery(status, handle, q.type, q.record) : kNoApi;
    if (r != 0) {
      textOf(status, handle, r, msg, DEPO_MSG_SIZE);
      VEXTRACE(TR_GENERAL, "DPABEGINQUERY() failed, rc = %d: %s\n", r, msg);
      rc = r == DPA_RC_FS_UNKNOWN ? q.noMatch : DEPO_RC_API_FAILED;
      goto finish;
    }
    VEXTRACE(TR_GENERAL, "DPABEGINQUERY() was successful.\n");
  }
  if (!*flag) {
    /* One answer record for every fetch; the list receives copies. */
    T answer;
    memset(&answer, 0, sizeof answer);
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = 2;
    blk.bufferLen = q.answerLen;
    blk.bufferPtr = reinterpret_cast<char*>(&answer);
    for (;;) {
      answer.stVersion = q.answerVersion;
      /* A count left from the previous answer must not make the end of the
         answers look like one more answer. */
      blk.numBytes = 0;
      VEXTRACE(TR_GENERAL, "Calling DPAGETNEXTQOBJ(): dpaHandle: %u, bufferLen: %u\n", handle,
               blk.bufferLen);
      short r = gDpaApiObjP->ddpaGetNextQObj(status, handle, &blk);
      if (r != DPA_RC_MORE_DATA && r != DPA_RC_FINISHED) {
        textOf(status, handle, r, msg, DEPO_MSG_SIZE);
        VEXTRACE(TR_GENERAL, "DPAGETNEXTQOBJ() failed, rc = %d: %s\n", r, msg);
        rc = (r == DPA_RC_NO_MATCH || r == DPA_RC_FS_UNKNOWN) ? q.noMatch : DEPO_RC_API_FAILED;
        break;
      }
      if (blk.numBytes > 0) {
        if (q.accept == nullptr || q.accept(answer, q.ctx)) {
          if (TR_GENERAL) q.traceAnswer("Match found: ", answer);
          rc = list.addTail(answer);
        } else {
          VEXTRACE(TR_GENERAL, "Ignoring non-matching filespace.\n");
        }
      }
      if (*flag || rc != 0) break;
      if (r == DPA_RC_FINISHED) {
        if (list.getCount() <= startCount) {
          VEXTRACE(TR_GENERAL, "%s", q.noMatchText);
          rc = q.noMatch;
        }
        break;
      }
    }
  }
  {
    VEXTRACE(TR_GENERAL, "Calling DPAENDQUERY(): dpaHandle: %u\n", handle);
    short r = gDpaApiObjP->ddpaEndQuery(status, handle);
    if (r != 0) {
      char local[DEPO_MSG_SIZE + 1];
      textOf(status, handle, r, local, sizeof local);
      VEXTRACE(TR_GENERAL, "DPAENDQUERY() failed, rc = %d: %s\n", r, local);
      /* An earlier failure keeps its own code and text. */
      if (rc == 0) {
        textOf(status, handle, r, msg, DEPO_MSG_SIZE);
        rc = DEPO_RC_API_FAILED;
      }
    } else {
      VEXTRACE(TR_GENERAL, "DPAENDQUERY() was successful.\n");
    }
  }
finish:
  if (*flag && rc == 0) rc = DEPO_RC_CANCELLED;
  if (TR_GENERAL) {
    int count = list.getCount();
    VEXTRACE(TR_GENERAL, "Exit %s, rc = %d\n  msg: %s\n  depoInfoList count: %d\n", q.fn, rc, msg,
             count);
    VEXTRACE(TR_GENERAL, "%u depo %s match(s) were detected:\n",
             (unsigned)(count > startCount ? count - startCount : 0), q.kind);
    T* e = list.getFirst();
    for (int i = 0; e != nullptr && i < startCount; i++) e = list.getNext(e);
    for (; e != nullptr; e = list.getNext(e)) q.traceAnswer("  ", *e);
  }
  return rc;
}

/* Trace lines of one answer. */
void traceObjName(const char* lead, const S_dpaObjName& n) {
  VEXTRACE(TR_GENERAL, "%sfs: %s, hl: %s, ll: %s\n", lead, n.fs, n.hl, n.ll);
}
void traceABackup(const char* lead, const S_qryARespBackupData& a) { traceObjName(lead, a.objName); }
void traceBackup(const char* lead, const S_qryRespBackupData& a) { traceObjName(lead, a.objName); }
void traceFs(const char* lead, const S_qryRespFSData& a) {
  VEXTRACE(TR_GENERAL, "%sfsName: %s, fsType: %s\n", lead, a.fsName, a.fsType);
}

/* The two backup queries: no filter, 112 for no match. */
template <typename T>
QuerySpec<T> backupSpec(const char* fn, dpaQueryType type, void* rec, uint16_t version,
                        uint32_t len, void (*trace)(const char*, const T&)) {
  return QuerySpec<T>{fn, type, rec, version, len, DEPO_RC_NO_BACKUP_MATCH,
                      "No matching backup objects found.\n", "backup", nullptr, nullptr, trace};
}

/* The filter of the filespace query. */
struct FsFilter {
  char* fsName;
  char* fsType;
  int caseSensitive;
};
bool acceptFs(const S_qryRespFSData& a, const void* ctx) {
  const FsFilter* f = static_cast<const FsFilter*>(ctx);
  return StrCmp(a.fsType, f->fsType) == 0 &&
         patternMatch(f->fsName, const_cast<char*>(a.fsName), f->caseSensitive) == 1;
}

}  // namespace

int qryActiveBackupObjects(DBaseApiStatus* status, unsigned dpaHandle, S_dpaObjName objName,
                           int* cancelledP, CLinkedList<S_qryARespBackupData>& depoInfoList,
                           char* msg) {
  static const char fn[] = "qryActiveBackupObjects()";
  if (TR_GENERAL) {
    VEXTRACE(TR_GENERAL, "Enter %s\n", fn);
    traceObjName("  objName: ", objName);
  }
  qryABackupData rec;
  memset(&rec, 0, sizeof rec);
  rec.stVersion = 1;
  rec.objName = &objName;
  return runQuery(backupSpec<S_qryARespBackupData>(fn, qtBackupActive, &rec, 1,
                                                   DEPO_ABACKUP_ANSWER_LEN, traceABackup),
                  status, dpaHandle, cancelledP, depoInfoList, msg);
}

int qryBackupObjects(DBaseApiStatus* status, unsigned dpaHandle, unsigned char objState,
                     nfDate queryPit, S_dpaObjName objName, char* owner, int* cancelledP,
                     CLinkedList<S_qryRespBackupData>& depoInfoList, char* msg) {
  static const char fn[] = "qryBackupObjects()";
  if (TR_GENERAL) {
    VEXTRACE(TR_GENERAL, "Enter %s\n", fn);
    traceObjName("  objName: ", objName);
    VEXTRACE(TR_GENERAL, "  objState: %u, owner: %s\n", objState, getNullString(owner));
  }
  qryBackupData rec;
  memset(&rec, 0, sizeof rec);
  rec.stVersion = 2;
  rec.objName = &objName;
  rec.owner = owner;
  rec.objState = objState;
  rec.pitDate.year = GetTwo(queryPit.year);
  rec.pitDate.month = queryPit.month;
  rec.pitDate.day = queryPit.day;
  rec.pitDate.hour = queryPit.hour;
  rec.pitDate.minute = queryPit.minute;
  rec.pitDate.second = queryPit.second;
  return runQuery(backupSpec<S_qryRespBackupData>(fn, qtBackup, &rec, 6, DEPO_BACKUP_ANSWER_LEN,
                                                  traceBackup),
                  status, dpaHandle, cancelledP, depoInfoList, msg);
}

int qryFilespaces(DBaseApiStatus* status, unsigned dpaHandle, unsigned char objState,
                  char* fsName, char* fsType, int* cancelledP,
                  CLinkedList<S_qryRespFSData>& depoInfoList, char* msg, int caseSensitive) {
  static const char fn[] = "qryFilespaces()";
  if (TR_GENERAL) {
    VEXTRACE(TR_GENERAL, "Enter %s\n", fn);
    VEXTRACE(TR_GENERAL, "  objState: %u, fsName: %s, fsType: %s, caseSensitive: %d\n", objState,
             getNullString(fsName), getNullString(fsType), caseSensitive);
  }
  qryFSData rec;
  memset(&rec, 0, sizeof rec);
  rec.stVersion = 1;
  /* A pattern asks for every filespace and is matched here. */
  rec.fsName = (fsName != nullptr && strchr(fsName, '*') != nullptr) ? const_cast<char*>("*")
                                                                      : fsName;
  FsFilter filter{fsName, fsType, caseSensitive};
  QuerySpec<S_qryRespFSData> q{fn, qtFilespace, &rec, 3, DEPO_FS_ANSWER_LEN, DEPO_RC_NO_FS_MATCH,
                               "No matching filespaces found.\n",
                               "filespace", acceptFs, &filter,
                               traceFs};
  return runQuery(q, status, dpaHandle, cancelledP, depoInfoList, msg);
}

/* ---- orderings ---- */

namespace {

int traceCompare(const char* fn, const void* a, const void* b, const void* fa, const void* fb,
                 int len, int result) {
  if (TR_SORTLINKEDLIST) {
    VEXTRACE(TR_SORTLINKEDLIST, "Enter %s\n  sortElement1: %p\n  sortElement2: %p\n", fn, a, b);
    trPrintFormattedDump(fa, len, 16);
    trPrintFormattedDump(fb, len, 16);
    VEXTRACE(TR_SORTLINKEDLIST, "Exit %s, rc = %d\n", fn, result);
  }
  return result;
}

}  // namespace

int compareRestoreOrder(S_qryRespBackupData* sortElement1, S_qryRespBackupData* sortElement2) {
  int result = 0;
  for (int i = 0; i < 5 && result == 0; i++) {
    uint32_t a = sortElement1->restoreOrderExt[i], b = sortElement2->restoreOrderExt[i];
    if (a != b) result = a > b ? 1 : -1;
  }
  return traceCompare("compareRestoreOrder()", sortElement1, sortElement2,
                      sortElement1->restoreOrderExt, sortElement2->restoreOrderExt,
                      (int)sizeof sortElement1->restoreOrderExt, result);
}

int compareRestoreOrderP(S_qryRespBackupData** sortElement1, S_qryRespBackupData** sortElement2) {
  return compareRestoreOrder(*sortElement1, *sortElement2);
}

int compareObjId(S_qryRespBackupData* sortElement1, S_qryRespBackupData* sortElement2) {
  uint64_t a = ((uint64_t)sortElement1->objId.hi << 32) + sortElement1->objId.lo;
  uint64_t b = ((uint64_t)sortElement2->objId.hi << 32) + sortElement2->objId.lo;
  int result = a > b ? 1 : (a < b ? -1 : 0);
  return traceCompare("compareObjId()", sortElement1, sortElement2, &sortElement1->objId,
                      &sortElement2->objId, (int)sizeof sortElement1->objId, result);
}
