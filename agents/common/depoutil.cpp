/* Ready-made exchanges with the storage server: the queries of backup objects
   and filespaces with the orderings of their answers, the walks that
   inactivate or delete the objects of a query's answers in transactions,
   filespace registration and update, and messages to the server's log. */
#include "common/depoutil.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "common/agtconsole.h"
#include "common/agtmem.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "ut/trreport.h"
#include "string/vxstring.h"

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
  /* Without a type or a name nothing can match. */
  if (f->fsType == nullptr || f->fsName == nullptr) return false;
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

/* ---- deletion and inactivation in transactions ---- */

namespace {

struct Walk {
  const char* fn;
  bool inactivate;
  bool backwards;
  DBaseApiStatus* status;
  unsigned handle;
  int* flag;
  CLinkedList<S_qryRespBackupData>& list;
  unsigned& count;
  char* msg;
  int rc = 0;
  bool open = false;          /* a transaction is open */
  unsigned numTxnObjs = 0;    /* objects changed in it */
  uint16_t maxObjPerTxn = 0;

  S_qryRespBackupData* neighbour(S_qryRespBackupData* e) const {
    return backwards ? list.getPrevious(e) : list.getNext(e);
  }

  /* Ends the open transaction: a commit when nothing failed and the flag is
     clear, else an abort; the objects of a committed one are counted. */
  void endTxn() {
    if (rc == DEPO_RC_TXN_REFUSED) rc = 0;   /* a refused change does not fail the walk */
    dsUint8_t vote = (*flag == 0 && rc == 0) ? DPA_VOTE_COMMIT : DPA_VOTE_ABORT;
    VEXTRACE(TR_GENERAL, vote == DPA_VOTE_COMMIT ? "Commiting the depo transaction.\n"
                                                 : "Aborting the depo transaction.\n");
    dsUint16_t reason = 0;
    short r = gDpaApiObjP->ddpaEndTxn(status, handle, vote, &reason);
    bool ok = (r == 0 && (reason == 0 || reason == 3)) || (r == DPA_RC_CHECK_REASON && reason == 3);
    if (ok) {
      VEXTRACE(TR_GENERAL, "DPAENDTXN() was successful, reason = %u.\n", reason);
      if (vote == DPA_VOTE_COMMIT) count += numTxnObjs;
    } else {
      /* The reason tells the cause; a refusal without one, or a reason
         beside a code of 0, is reported by what is known. */
      int code = r == DPA_RC_CHECK_REASON ? (reason != 0 ? reason : r) : (r != 0 ? r : reason);
      char local[DEPO_MSG_SIZE + 1];
      textOf(status, handle, code, local, sizeof local);
      VEXTRACE(TR_GENERAL, "DPAENDTXN() failed, rc = %d, reason = %u: %s\n", r, reason, local);
      if (rc == 0) {
        textOf(status, handle, code, msg, DEPO_MSG_SIZE);
        rc = DEPO_RC_API_FAILED;
      }
    }
    open = false;
    numTxnObjs = 0;
  }

  /* Changes one object. */
  void change(S_qryRespBackupData* e) {
    dpaDelInfo info;
    memset(&info, 0, sizeof info);
    dpaDelType kind;
    if (inactivate) {
      kind = dtInactivate;
      info.backInfo.stVersion = 1;
      info.backInfo.objNameP = &e->objName;
      info.backInfo.copyGroup = e->copyGroup;
      VEXTRACE(TR_GENERAL,
               "Calling DPADELETEOBJ(): version: %u, copyGroup: %u, fs: %s, hl: %s, ll: %s\n",
               info.backInfo.stVersion, info.backInfo.copyGroup, e->objName.fs, e->objName.hl,
               e->objName.ll);
    } else {
      kind = dtDeleteById;
      info.backIDInfo.stVersion = 1;
      info.backIDInfo.objId = e->objId;
      VEXTRACE(TR_GENERAL,
               "Calling DPADELETEOBJ(): version: %u, objId: %llu (%u:%u), fs: %s, hl: %s, ll: %s\n",
               info.backIDInfo.stVersion,
               (unsigned long long)(((uint64_t)e->objId.hi << 32) + e->objId.lo), e->objId.hi,
               e->objId.lo, e->objName.fs, e->objName.hl, e->objName.ll);
    }
    short r = gDpaApiObjP->ddpaDeleteObj(status, handle, kind, info);
    if (r != 0) {
      textOf(status, handle, r, msg, DEPO_MSG_SIZE);
      VEXTRACE(TR_GENERAL, "DPADELETEOBJ() failed, rc = %d: %s\n", r, msg);
      rc = r == DPA_RC_REFUSED ? DEPO_RC_TXN_REFUSED : DEPO_RC_API_FAILED;
    } else {
      VEXTRACE(TR_GENERAL, "DPADELETEOBJ() was successful.\n");
      numTxnObjs++;
    }
  }

  void run() {
    VEXTRACE(TR_GENERAL, "Enter %s\n  dpaHandle: %u\n  bDoBackwards: %s\n  depoInfoList count: %d\n",
             fn, handle, truth(backwards), list.getCount());
    if (*flag) return;
    S_qryRespBackupData* start = backwards ? list.getLast() : list.getFirst();
    if (start == nullptr) return;
    if (inactivate) {
      S_qryRespBackupData* e = start;
      while (e != nullptr && e->objState != DPA_OBJ_ACTIVE) {
        if (*flag) return;
        e = neighbour(e);
      }
      if (e == nullptr) {
        VEXTRACE(TR_GENERAL,
                 "Skipping all inactivation(s) because there are no active backup object(s).\n");
        return;
      }
    }
    if (gDpaApiObjP == nullptr) {
      rc = DEPO_RC_API_FAILED;
      return;
    }
    ApiSessInfo sess;
    memset(&sess, 0, sizeof sess);
    sess.stVersion = 3;
    short r = gDpaApiObjP->ddpaQuerySessInfo(status, handle, &sess);
    if (r != 0) {
      textOf(status, handle, r, msg, DEPO_MSG_SIZE);
      VEXTRACE(TR_GENERAL, "DPAQUERYSESSINFO() failed, rc = %d: %s\n", r, msg);
      rc = DEPO_RC_API_FAILED;
      return;
    }
    maxObjPerTxn = sess.maxObjPerTxn;
    VEXTRACE(TR_GENERAL, "maxObjPerTxn: %u\n", maxObjPerTxn);
    if (*flag) return;
    for (S_qryRespBackupData* e = start; e != nullptr;) {
      S_qryRespBackupData* next = neighbour(e);
      bool changeIt = true;
      if (!open) {
        VEXTRACE(TR_GENERAL, "Calling DPABEGINTXN(): dpaHandle: %u\n", handle);
        r = gDpaApiObjP->ddpaBeginTxn(status, handle);
        numTxnObjs = 0;
        if (r != 0) {
          textOf(status, handle, r, msg, DEPO_MSG_SIZE);
          VEXTRACE(TR_GENERAL, "DPABEGINTXN() failed, rc = %d: %s\n", r, msg);
          rc = r == DPA_RC_REFUSED ? DEPO_RC_TXN_REFUSED : DEPO_RC_API_FAILED;
          return;
        }
        open = true;
        if (*flag) changeIt = false;
      }
      if (changeIt && inactivate && e->objState != DPA_OBJ_ACTIVE) {
        VEXTRACE(TR_GENERAL,
                 "Skipping inactivation because the backup object is already inactive. "
                 "objState: %u, fs: %s, hl: %s, ll: %s\n",
                 e->objState, e->objName.fs, e->objName.hl, e->objName.ll);
        changeIt = false;
      }
      if (changeIt) change(e);
      VEXTRACE(TR_GENERAL,
               "maxObjPerTxn: %u, neighbour: %p, cancelled: %s, numTxnObjs: %u, rc: %d\n",
               maxObjPerTxn, (void*)next, truth(*flag), numTxnObjs, rc);
      if (numTxnObjs >= maxObjPerTxn || *flag || next == nullptr || rc != 0) endTxn();
      e = next;
      if (*flag) {
        if (open) endTxn();
        return;
      }
      if (rc != 0) return;
    }
  }
};

int runWalk(Walk& w) {
  w.msg[0] = '\0';
  w.count = 0;
  w.run();
  if (*w.flag && w.rc == 0) w.rc = DEPO_RC_CANCELLED;
  VEXTRACE(TR_GENERAL, "Exit %s, rc = %d\n  msg: %s\n  count: %u\n", w.fn, w.rc, w.msg, w.count);
  return w.rc;
}

}  // namespace

int inactivateBackupObjects(DBaseApiStatus* status, unsigned dpaHandle, int* cancelledP,
                            CLinkedList<S_qryRespBackupData>& depoInfoList,
                            unsigned& numInactivated, char* msg, int bDoBackwards) {
  int local;
  Walk w{"inactivateBackupObjects()", true, bDoBackwards == 1, status, dpaHandle,
         flagOf(cancelledP, &local), depoInfoList, numInactivated, msg};
  return runWalk(w);
}

int deleteBackupObjects(DBaseApiStatus* status, unsigned dpaHandle, int* cancelledP,
                        CLinkedList<S_qryRespBackupData>& depoInfoList, unsigned& numDeleted,
                        char* msg) {
  int local;
  Walk w{"deleteBackupObjects()", false, false, status, dpaHandle, flagOf(cancelledP, &local),
         depoInfoList, numDeleted, msg};
  return runWalk(w);
}

/* ---- filespace registration and messages to the server's log ---- */

int registerFs(DBaseApiStatus* status, char* msg, unsigned dpaHandle, char* fsName, char* fsType,
               dpaFSAttr fsAttr) {
  static const char fn[] = "registerFs()";
  VEXTRACE(TR_GENERAL, "Enter %s\n  dpaHandle: %u\n  fsName: %s\n  fsType: %s\n", fn, dpaHandle,
           getNullString(fsName), getNullString(fsType));
  S_regFSData rec;
  memset(&rec, 0, sizeof rec);
  rec.stVersion = 1;
  rec.fsName = fsName;
  rec.fsType = fsType;
  rec.fsAttr = fsAttr;
  VEXTRACE(TR_GENERAL, "Calling DPAREGISTERFS()\n");
  short r = gDpaApiObjP ? gDpaApiObjP->ddpaRegisterFS(status, dpaHandle, &rec) : kNoApi;
  int rc = 0;
  if (r == 0) {
    VEXTRACE(TR_GENERAL, "DPAREGISTERFS() was successful.\n");
  } else if (r == DPA_RC_FS_REGISTERED) {
    VEXTRACE(TR_GENERAL, "DPAREGISTERFS() was successful, the filespace is already registered.\n");
  } else {
    textOf(status, dpaHandle, r, msg, DEPO_MSG_SIZE);
    VEXTRACE(TR_GENERAL, "DPAREGISTERFS() failed, rc = %d: %s\n", r, msg);
    rc = DEPO_RC_API_FAILED;
  }
  VEXTRACE(TR_GENERAL, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

int updateFsBackupDate(DBaseApiStatus* status, char* msg, unsigned dpaHandle, char* fsName,
                       dpaFSAttr fsAttr, unsigned fsUpdateAction) {
  static const char fn[] = "updateFsBackupDate()";
  VEXTRACE(TR_GENERAL, "Enter %s\n  fsUpdateAction: %u\n  dpaHandle: %u\n  fsName: %s\n", fn,
           fsUpdateAction, dpaHandle, getNullString(fsName));
  int rc = 0;
  if (fsUpdateAction != DEPO_FSUPD_ACTION_16 && fsUpdateAction != DEPO_FSUPD_ACTION_8) {
    VEXTRACE(TR_GENERAL, "An invalid filespace update action was passed.\n");
    rc = DEPO_RC_BAD_UPDATE_ACTION;
  } else {
    S_dpaFSUpd rec;
    memset(&rec, 0, sizeof rec);
    rec.stVersion = 1;
    rec.fsAttr = fsAttr;
    VEXTRACE(TR_GENERAL, "Calling DPAUPDATEFS()\n");
    short r = gDpaApiObjP ? gDpaApiObjP->ddpaUpdateFS(status, dpaHandle, fsName, &rec,
                                                      fsUpdateAction)
                          : kNoApi;
    if (r != 0) {
      textOf(status, dpaHandle, r, msg, DEPO_MSG_SIZE);
      VEXTRACE(TR_GENERAL, "DPAUPDATEFS() failed, rc = %d: %s\n", r, msg);
      rc = DEPO_RC_API_FAILED;
    } else {
      VEXTRACE(TR_GENERAL, "DPAUPDATEFS() was successful.\n");
    }
  }
  VEXTRACE(TR_GENERAL, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

namespace {

/* Sent when a message cannot be had from the catalog. */
const char kNoMessageText[] = "Unable to  retrieve message from catalog\n";

/* The message id of msgNum: "BKA" and the number text of message 6, or
   "BKA" alone when that text cannot be had or does not fit. */
void messageIdOf(int msgNum, char (&id)[8]) {
  char* number = nullptr;
  NLSPRINTF(number, 6, (int)(uint16_t)msgNum);
  if (number != nullptr && strlen(number) <= sizeof id - 4) snprintf(id, sizeof id, "BKA%s", number);
  else snprintf(id, sizeof id, "BKA");
  free(number);
}

/* The id word of an agent message: three letters, four digits and the
   letter of a severity that carries an id. */
bool isMessageId(const char* word, size_t len) {
  if (len != 8 || strchr("KIWES", word[7]) == nullptr) return false;
  for (size_t i = 0; i < 3; i++)
    if (!isalpha((unsigned char)word[i])) return false;
  for (size_t i = 3; i < 7; i++)
    if (!isdigit((unsigned char)word[i])) return false;
  return true;
}

dpaLogSeverity severityOf(char letter) {
  switch (letter) {
    case 'S': return logSevSevere;
    case 'E': return logSevError;
    case 'W': return logSevWarning;
    default: return logSevInfo;
  }
}

/* Splits a formatted message in text (the caller's own copy): when its first
   word is a message id, the severity comes from the id's letter and the text
   sent is what follows the blank after the id; any other text is sent whole
   with severity 0, so that no word of it is lost. */
void splitMessage(char* text, dpaLogSeverity* severity, char** body) {
  *severity = logSevInfo;
  *body = text;
  char* word = text;
  while (*word == ' ') word++;
  char* end = word;
  while (*end != '\0' && *end != ' ') end++;
  if (!isMessageId(word, (size_t)(end - word))) return;
  *severity = severityOf(end[-1]);
  if (*end != '\0') *end++ = '\0';
  *body = end;
}

/* Sends one formatted message (text, which the split may change) to the
   server's log: 0, or 418 with the API's text in msg. */
int sendLogRecord(DBaseApiStatus* status, char* msg, unsigned handle, int msgNum, char* text) {
  dpaLogExIn_t in;
  memset(&in, 0, sizeof in);
  messageIdOf(msgNum, in.msgId);
  in.logType = logServer;
  splitMessage(text, &in.severity, &in.message);
  dpaLogExOut_t out;
  memset(&out, 0, sizeof out);
  VEXTRACE(TR_GENERAL, "Calling DPALOGEVENTEX()\n  msgId: %s\n  severity: %d\n  message: %s\n",
           in.msgId, (int)in.severity, in.message);
  short r = gDpaApiObjP ? gDpaApiObjP->ddpaLogEventEx(status, handle, &in, &out) : kNoApi;
  if (r != 0) {
    textOf(status, handle, r, msg, DEPO_MSG_SIZE);
    VEXTRACE(TR_GENERAL, "DPALOGEVENTEX() failed, rc = %d: %s\n", r, msg);
    return DEPO_RC_API_FAILED;
  }
  VEXTRACE(TR_GENERAL, "DPALOGEVENTEX() was successful.\n");
  return 0;
}

/* The formatted text of msgNum into out (DEPO_CACHED_TEXT_SIZE bytes), cut
   at a character boundary; the fixed text when the message cannot be had. */
void formatInto(char* out, int msgNum, va_list args) {
  char* text = nullptr;
  nlvsprintf(text, msgNum, args);
  const char* from = text;
  if (from == nullptr) {
    VEXTRACE(TR_GENERAL, "Unable to retrieve message from catalog.\n");
    from = kNoMessageText;
  }
  size_t keep = strFitBytes(from, DEPO_CACHED_TEXT_SIZE - 1);
  memcpy(out, from, keep);
  out[keep] = '\0';
  free(text);
}

}  // namespace

int writeDepoServerLog(DBaseApiStatus* status, char* msg, unsigned dpaHandle, int msgNum, ...) {
  static const char fn[] = "writeDepoServerLog()";
  VEXTRACE(TR_GENERAL, "Enter %s\n  dpaHandle: %u\n  msgNum: %d\n", fn, dpaHandle, msgNum);
  va_list args;
  va_start(args, msgNum);
  char* text = nullptr;
  nlvsprintf(text, msgNum, args);
  va_end(args);
  char fixed[sizeof kNoMessageText];
  if (text == nullptr) {
    VEXTRACE(TR_GENERAL, "Unable to retrieve message from catalog.\n");
    memcpy(fixed, kNoMessageText, sizeof fixed);
  }
  int rc = sendLogRecord(status, msg, dpaHandle, msgNum, text != nullptr ? text : fixed);
  free(text);
  VEXTRACE(TR_GENERAL, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

int cacheMsgForDepoServerLog(CLinkedList<s_depoMsgList>* list, int msgNum, ...) {
  s_depoMsgList element;
  memset(&element, 0, sizeof element);
  va_list args;
  va_start(args, msgNum);
  formatInto(element.msgText, msgNum, args);
  va_end(args);
  element.msgNum = msgNum;
  if (list != nullptr) list->addTail(element);   /* no node: the list's trace tells */
  return 0;
}

int writeCachedMsgs(DBaseApiStatus* status, char* msg, unsigned dpaHandle,
                    CLinkedList<s_depoMsgList>* list) {
  s_depoMsgList* e = list != nullptr ? list->getFirst() : nullptr;
  while (e != nullptr) {
    /* The split works on a copy, so that a message that stays is sent whole
       next time. */
    char text[DEPO_CACHED_TEXT_SIZE];
    memcpy(text, e->msgText, sizeof text);
    text[sizeof text - 1] = '\0';
    if (sendLogRecord(status, msg, dpaHandle, e->msgNum, text) != 0) return DEPO_RC_API_FAILED;
    e = list->remove(e);
  }
  return 0;
}
