/* The synchronisation run of catprune: the operator's catalog logons and
   date range, the catalogs' handles gathered into one tree, the search for
   the agent's objects on the storage server that no catalog knows, the
   pick list and the deletion of the picked objects. */
#include "oracle/utility/vexosync.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "common/agtconsole.h"
#include "common/agtmem.h"
#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "common/psunix.h"
#include "oracle/utility/vexocatquery.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexoprep.h"
#include "oracle/common/vexosession.h"
#include "oracle/utility/vexoutil.h"

static const char* const FILENAME = __FILE__;

namespace {

/* Text of one storage-API code, as the API gives it. */
struct ApiText {
  char text[VEXO_ERRTEXT_SIZE];
  ApiText(unsigned handle, short rc) {
    text[0] = '\0';
    if (gDpaApiObjP != nullptr)
      gDpaApiObjP->AgtDpaRCMsg(DpaApiStatusObjP, handle, rc, text, sizeof text, nullptr);
    if (text[0] == '\0') snprintf(text, sizeof text, "rc = %d", rc);
  }
};

/* The API's text for rc to the error log, and on the console (messages
   131, 2, 131) when shown. */
void reportApi(unsigned handle, short rc, bool shown) {
  ApiText t(handle, rc);
  vexoErrorMsg(t.text);
  if (shown) {
    NLPRINTF(131);
    NLPRINTF(2, t.text);
    NLPRINTF(131);
  }
}

void noOrphans() {
  NLPRINTF(131);
  NLPRINTF(131);
  NLPRINTF(2599);
  NLPRINTF(131);
  NLPRINTF(131);
}

/* Whether an insert date lies on or after the from-date, by day. */
bool onOrAfter(const dsDate_t& d, const nfDate* from) {
  unsigned fromYear = GetTwo(from->year);
  if (d.year != fromYear) return d.year > fromYear;
  if (d.month != from->month) return d.month > from->month;
  return d.day >= from->day;
}

/* Whether date a lies before date b (to the second). */
bool before(const dsDate_t& a, const dsDate_t& b) {
  nfDate na, nb;
  dateDsdateToNfdate(&a, &na);
  dateDsdateToNfdate(&b, &nb);
  return dateCmp(&na, &nb) < 0;
}

/* The object-list file of the detail trace, created new in the run's
   private directory; NULL when it cannot be (message 2575). */
FILE* openObjectList(const char* name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (f == nullptr) {
    if (fd >= 0) close(fd);
    NLPRINTF(2575, name);
    NLPRINTF(131);
  }
  return f;
}

}  // namespace

namespace {

const char kPickListFn[] = "utGetPickList()";

/* The session's node and owner into ids; 0 or the API's code (reported). */
short querySessionIds(unsigned handle, utSyncIds* ids) {
  const char* fn = kPickListFn;
  ApiSessInfo sess;
  memset(&sess, 0, sizeof sess);
  sess.stVersion = 3;
  short rc = gDpaApiObjP->ddpaQuerySessInfo(DpaApiStatusObjP, handle, &sess);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaQuerySessInfo() rc = %d\n", fn, rc);
  if (rc != 0) {
    reportApi(handle, rc, false);
    return rc;
  }
  snprintf(ids->node, sizeof ids->node, "%s", sess.id);
  snprintf(ids->owner, sizeof ids->owner, "%s", sess.owner);
  return 0;
}

/* The backup query of the active objects of the run's filespace and owner
   inserted up to the end of the to-date; the API's code. */
short beginBackupQuery(orcObj_t* ctx, unsigned handle, const nfDate* to) {
  const char* fn = kPickListFn;
  S_dpaObjName name;
  memset(&name, 0, sizeof name);
  snprintf(name.fs, sizeof name.fs, "%s", ctx->optValue[OPT_VEXO_FS]);
  snprintf(name.hl, sizeof name.hl, "/%s", "*");
  snprintf(name.ll, sizeof name.ll, "/%s", "*");
  name.objType = DPA_OBJTYPE_FILE;
  qryBackupData query;
  memset(&query, 0, sizeof query);
  query.stVersion = 2;
  query.objName = &name;
  query.owner = ctx->optValue[OPT_VEXO_OWNER];
  query.objState = DPA_OBJ_ACTIVE;
  dateNfdateToDsdate(to, &query.pitDate);
  query.pitDate.hour = 23;
  query.pitDate.minute = 59;
  query.pitDate.second = 59;
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaBeginQuery() fs <%s>, owner <%s>, to %u/%u/%u 23:59:59\n", fn,
           name.fs, query.owner, query.pitDate.month, query.pitDate.day, query.pitDate.year);
  short rc = gDpaApiObjP->ddpaBeginQuery(DpaApiStatusObjP, handle, qtBackup, &query);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaBeginQuery() rc = %d\n", fn, rc);
  return rc;
}

/* What the search compares each answer of the query with, and where the
   orphans go. */
struct OrphanSearch {
  const nfDate* from;
  const dsDate_t* catalogsRead;   /* NULL: no limit */
  dsBPlusTree* tree;
  FILE* objList;                  /* the detail trace's object list, or NULL */
  /* The server reads pattern characters in the names it is asked for: only
     the answers of exactly the configured filespace and owner are the
     run's. An empty owner asks for every owner's objects, and each entry
     then keeps its object's own owner to show it. */
  const char* wantFs;
  const char* wantOwner;
  bool everyOwner;
  utSyncObj_s shared;             /* the fields every entry shares */
  CLinkedList<utSyncObj_s>* list;
};

/* Whether an answer is an object of the run's filespace and owner that no
   catalog knows: inserted on or after the from-date and before the
   catalogs were read, with a handle that a catalog could hold (no line
   end), which the tree does not hold. The answer's names are terminated. */
bool isOrphan(OrphanSearch& s, S_qryRespBackupData& resp) {
  const char* fn = kPickListFn;
  resp.objName.fs[sizeof resp.objName.fs - 1] = '\0';
  resp.objName.hl[sizeof resp.objName.hl - 1] = '\0';
  resp.objName.ll[sizeof resp.objName.ll - 1] = '\0';
  resp.owner[sizeof resp.owner - 1] = '\0';
  if (strcmp(resp.objName.fs, s.wantFs) != 0 ||
      (!s.everyOwner && strcmp(resp.owner, s.wantOwner) != 0)) {
    VEXTRACE(TR_ORCLEVEL2, " %s: not the run's: fs <%s>, owner <%s>\n", fn, resp.objName.fs,
             resp.owner);
    return false;
  }
  char key[sizeof resp.objName.ll];
  const char* ll = resp.objName.ll[0] == '/' ? resp.objName.ll + 1 : resp.objName.ll;
  size_t keyLen = strnlen(ll, sizeof key - 1);
  memcpy(key, ll, keyLen);
  key[keyLen] = '\0';
  if (!onOrAfter(resp.insDate, s.from)) return false;
  VEXTRACE(TR_ORCLEVEL2, " %s: Found %s%s%s, id %u.%u\n", fn, resp.objName.fs, resp.objName.hl,
           resp.objName.ll, resp.objId.hi, resp.objId.lo);
  if (s.objList != nullptr) fprintf(s.objList, "%s\n", key);
  if (s.catalogsRead != nullptr && !before(resp.insDate, *s.catalogsRead)) {
    VEXTRACE(TR_ORCLEVEL2, " %s: kept, inserted after the catalogs were read\n", fn);
    return false;
  }
  /* The spool holds no trailing blanks, and no line end within a handle. */
  if (strpbrk(key, "\n\r") != nullptr) {
    VEXTRACE(TR_ORCLEVEL2, " %s: kept, its handle holds a line end\n", fn);
    return false;
  }
  size_t len = strlen(key);
  while (len > 0 && key[len - 1] == ' ') key[--len] = '\0';
  return s.tree->SearchItem(key, utFindFilename) == nullptr;
}

/* Adds an orphan to the pick list; false when memory runs out (message
   2522, shown and logged). */
bool addOrphan(OrphanSearch& s, const S_qryRespBackupData& resp) {
  utSyncObj_s orphan = s.shared;
  orphan.objId = resp.objId;
  orphan.insDate = resp.insDate;
  orphan.sizeEstimate = resp.sizeEstimate;
  if (pkAddEntry(s.list, orphan, resp.objName.fs, resp.objName.hl, resp.objName.ll,
                 s.everyOwner ? resp.owner : nullptr) == 0)
    return true;
  char* text = nullptr;
  NLSPRINTF(text, 2522);
  if (text != nullptr) {
    vexoErrorMsg(text);
    NLPRINTF(131);
    NLPRINTF(2, text);
    NLPRINTF(131);
    agtFree(&text, FILENAME, __LINE__);
  }
  return false;
}

/* Fetches the query's answers and adds the orphans among them; returns the
   code that ended the fetch, *result LL_RC_NO_MEMORY when the list could
   not take one. */
short fetchOrphans(OrphanSearch& s, unsigned handle, short* result) {
  S_qryRespBackupData resp;
  memset(&resp, 0, sizeof resp);
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = 2;
  blk.bufferLen = sizeof resp;
  blk.bufferPtr = reinterpret_cast<char*>(&resp);
  for (;;) {
    resp.stVersion = 6;
    blk.numBytes = 0;
    short rc = gDpaApiObjP->ddpaGetNextQObj(DpaApiStatusObjP, handle, &blk);
    if (rc != DPA_RC_MORE_DATA) return rc;
    /* An answer without bytes leaves the previous one in the buffer: it
       must not be offered twice. */
    if (blk.numBytes == 0 || !isOrphan(s, resp)) continue;
    if (!addOrphan(s, resp)) {
      *result = LL_RC_NO_MEMORY;
      return rc;
    }
  }
}

/* What the code that ended a whole fetch means for the run: the end of the
   list (shown when it is empty), a filespace or owner without objects, or
   a failure (the list is not whole). */
short fetchEnded(unsigned handle, short rc, const CLinkedList<utSyncObj_s>* list) {
  if (rc == DPA_RC_FINISHED) {
    if (list->getCount() == 0) noOrphans();
    return 0;
  }
  if (rc == DPA_RC_NO_MATCH || rc == DPA_RC_FS_UNKNOWN) {
    reportApi(handle, rc, false);
    noOrphans();
    return 0;
  }
  reportApi(handle, rc, true);
  return rc;
}

}  // namespace

short utGetPickList(nfDate* from, nfDate* to, orcObj_t* ctx, CLinkedList<utSyncObj_s>* list,
                    utSyncIds* ids, dsBPlusTree* tree, const dsDate_t* catalogsRead,
                    const char* objListName) {
  const char* fn = kPickListFn;
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  unsigned handle = ctx->dpaHandle;
  FILE* objList = nullptr;
  if (TR_ORCLEVEL2 && objListName != nullptr) objList = openObjectList(objListName);
  auto done = [&](short rc) {
    if (objList != nullptr) fclose(objList);
    VEXTRACE(rc == 0 ? TR_ORCLEVEL1 : TR_ORCLEVEL0, " %s: Exit - rc = %d, orphans %d\n", fn, rc,
             list->getCount());
    return rc;
  };

  short rc = querySessionIds(handle, ids);
  if (rc != 0) return done(rc);
  OrphanSearch s = {from, catalogsRead, tree, objList, ctx->optValue[OPT_VEXO_FS],
                    ctx->optValue[OPT_VEXO_OWNER], ctx->optValue[OPT_VEXO_OWNER][0] == '\0',
                    utSyncObj_s(), list};
  memset(&s.shared, 0, sizeof s.shared);
  s.shared.node = ids->node;
  s.shared.owner = ids->owner;

  rc = beginBackupQuery(ctx, handle, to);
  if (rc != 0) {
    /* A filespace the server does not know holds no object. */
    if (rc == DPA_RC_FS_UNKNOWN) {
      reportApi(handle, rc, false);
      noOrphans();
      return done(0);
    }
    reportApi(handle, rc, true);
    return done(rc);
  }
  short result = 0;
  rc = fetchOrphans(s, handle, &result);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaGetNextQObj() rc = %d\n", fn, rc);
  if (result == 0) result = fetchEnded(handle, rc, list);
  short endRc = gDpaApiObjP->ddpaEndQuery(DpaApiStatusObjP, handle);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaEndQuery() rc = %d\n", fn, endRc);
  return done(result);
}

namespace {

/* Ends the open transaction with vote: 0 or its failure code. */
short endTxn(unsigned handle, dsUint8_t vote) {
  dsUint16_t reason = 0;
  short rc = gDpaApiObjP->ddpaEndTxn(DpaApiStatusObjP, handle, vote, &reason);
  VEXTRACE(TR_ORCLEVEL2, " utDeleteFiles(): dpaEndTxn() vote %u, rc = %d, reason = %u\n",
           (unsigned)vote, rc, (unsigned)reason);
  return vexoTxnCode(rc, reason);
}

short beginTxn(unsigned handle) {
  short rc = gDpaApiObjP->ddpaBeginTxn(DpaApiStatusObjP, handle);
  VEXTRACE(TR_ORCLEVEL2, " utDeleteFiles(): dpaBeginTxn() rc = %d\n", rc);
  return rc;
}

}  // namespace

short utDeleteFiles(CLinkedList<utSyncObj_s>* list, orcObj_t* ctx) {
  static const char fn[] = "utDeleteFiles()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  NLPRINTF(131);
  NLPRINTF(2580);
  if (PromptYN() != 1) {
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK, declined\n", fn);
    return 0;
  }
  unsigned handle = ctx->dpaHandle;
  auto failed = [&](short rc) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - rc = %d\n", fn, rc);
    return rc;
  };
  short rc = beginTxn(handle);
  if (rc != 0) {
    reportApi(handle, rc, true);
    return failed(rc);
  }
  /* A limit of 0 still lets one object into each transaction. */
  unsigned maxObjs = ctx->maxObjPerTxn > 0 ? ctx->maxObjPerTxn : 1;
  unsigned count = 0;
  for (utSyncObj_s* e = list->getFirst(); e != nullptr;) {
    if (!e->picked) {
      e = list->getNext(e);
      continue;
    }
    if (count == maxObjs) {
      rc = endTxn(handle, DPA_VOTE_COMMIT);
      if (rc != 0) {
        reportApi(handle, rc, true);
        return failed(rc);
      }
      rc = beginTxn(handle);
      if (rc != 0) {
        reportApi(handle, rc, true);
        return failed(rc);
      }
      count = 0;
    }
    dpaDelInfo info;
    memset(&info, 0, sizeof info);
    info.backIDInfo.stVersion = 1;
    info.backIDInfo.objId = e->objId;
    rc = gDpaApiObjP->ddpaDeleteObj(DpaApiStatusObjP, handle, dtDeleteById, info);
    if (rc != 0) {
      VEXTRACE(TR_ORCLEVEL0, " %s: dpaDeleteObj() id %u.%u rc = %d\n", fn, e->objId.hi,
               e->objId.lo, rc);
      reportApi(handle, rc, true);
      short abortRc = endTxn(handle, DPA_VOTE_ABORT);
      if (abortRc != 0) {
        reportApi(handle, abortRc, true);
        return failed(abortRc);
      }
      return failed(rc);
    }
    VEXTRACE(TR_ORCLEVEL2, " %s: deleted %s, id %u.%u\n", fn, e->fullName, e->objId.hi,
             e->objId.lo);
    e = list->remove(e);
    ++count;
  }
  rc = endTxn(handle, DPA_VOTE_COMMIT);
  if (rc != 0) {
    reportApi(handle, rc, true);
    return failed(rc);
  }
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", fn);
  return 0;
}

namespace {

/* What the run holds: both lists, the tree, the run's private directory
   and the API session. Every road out of the run releases them through
   end(). */
struct SyncRun {
  orcObj_t* ctx;
  CLinkedList<objCatInfo_s> catalogs;
  CLinkedList<utSyncObj_s> orphans;
  utSyncIds ids = {};   /* the orphans point to its node and owner */
  dsBPlusTree* tree = nullptr;
  char runDir[PATH_MAX] = "";
  char objList[PATH_MAX + 16] = "";   /* the object list kept for the trace */

  explicit SyncRun(orcObj_t* c) : ctx(c) {}
  SyncRun(const SyncRun&) = delete;
  SyncRun& operator=(const SyncRun&) = delete;

  /* Clears every catalog's logon, then frees both lists. */
  void freeLists() {
    for (objCatInfo_s* c = catalogs.getFirst(); c != nullptr; c = catalogs.getNext(c))
      explicit_bzero(c, sizeof *c);
    catalogs.freeAll();
    orphans.freeAll();
  }
  void endSession() {
    if (ctx->dpaHandle != 0 && gDpaApiObjP != nullptr) {
      short rc = gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, ctx->dpaHandle);
      VEXTRACE(TR_ORCLEVEL2, " vexoSyncDptToRman(): dpaTerminate() rc = %d\n", rc);
    }
    ctx->dpaHandle = 0;
  }
  short end(short rc) {
    delete tree;
    tree = nullptr;
    utRemoveRunDir(runDir);
    runDir[0] = '\0';
    endSession();
    freeLists();
    if (rc == 0)
      VEXTRACE(TR_ORCLEVEL1, " vexoSyncDptToRman(): Exit - OK\n");
    else
      VEXTRACE(TR_ORCLEVEL0, " vexoSyncDptToRman(): Exit - rc = %d\n", rc);
    return rc;
  }
};

/* One answer line, cleared when it goes out of scope (it may hold a
   password). */
struct Answer {
  char text[SYNC_ANSWER_SIZE] = {};
  Answer() = default;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() { explicit_bzero(text, sizeof text); }
};

/* Reads the answer to the prompt just shown: from the terminal without
   echo for a password, else a line of standard input. An answer that
   cannot be read (end of input, no terminal, an interrupt) is empty. */
void readOne(Answer& a, bool secret) {
  explicit_bzero(a.text, sizeof a.text);
  fflush(stdout);
  if (secret) {
    if (readPassword(a.text, sizeof a.text, 0) < 0) explicit_bzero(a.text, sizeof a.text);
  } else {
    ReadAnswer(a.text, sizeof a.text);
  }
}

/* The prompts of the dialogue (each a message with a checked insert). */
enum Prompt { kUser, kPassword, kConnect, kFromDate, kToDate };
void showPrompt(Prompt p, int i, const char* dflt) {
  switch (p) {
    case kUser: NLPRINTF(2540, i); break;
    case kPassword: NLPRINTF(2541, i); break;
    case kConnect: NLPRINTF(2542, i); break;
    case kFromDate: NLPRINTF(2543, dflt); break;
    case kToDate: NLPRINTF(2544, dflt); break;
  }
  fflush(stdout);
}

/* Asks for one logon answer of catalog i. An empty answer where one is
   required, or one with a control character, prints messages 2623, 131,
   131 and asks again; after SYNC_EMPTY_ANSWERS_MAX such answers false. */
bool askLogon(Prompt msg, int i, bool required, char* out, size_t size) {
  bool secret = msg == kPassword;
  for (int tries = 0; tries < SYNC_EMPTY_ANSWERS_MAX; ++tries) {
    showPrompt(msg, i, nullptr);
    Answer a;
    readOne(a, secret);
    NLPRINTF(131);
    if ((!required || a.text[0] != '\0') && utValidAnswer(a.text)) {
      snprintf(out, size, "%s", a.text);
      return true;
    }
    NLPRINTF(2623);
    NLPRINTF(131);
    NLPRINTF(131);
  }
  return false;
}

/* Asks for one date (the prompt shows its default) until it is valid; an
   empty answer takes the default. *typed tells whether a date was typed.
   False when no valid date can come (the end of input with a default that
   does not parse). */
bool askDate(Prompt msg, const char* dflt, nfDate* date, bool* typed) {
  for (;;) {
    showPrompt(msg, 0, dflt);
    char text[SYNC_DATE_ANSWER_SIZE] = "";
    int more = ReadAnswer(text, sizeof text);
    NLPRINTF(131);
    *typed = text[0] != '\0';
    memset(date, 0, sizeof *date);
    if (dateParse(*typed ? text : dflt, date) == DATE_OK) return true;
    NLPRINTF(2525);
    NLPRINTF(131);
    if (more == 0) return false;
  }
}

const char kSyncFn[] = "vexoSyncDptToRman()";

/* The session with the storage server; its code (the reason shown). */
short logOn(orcObj_t* ctx) {
  short rc = vexoSession(ctx);
  if (rc != 0) {
    ApiText t(ctx->dpaHandle, rc);
    NLPRINTF(2, ctx->errorText[0] != '\0' ? ctx->errorText : t.text);
    NLPRINTF(131);
  }
  return rc;
}

/* The logons of n catalogs, asked for one by one into run.catalogs; 0, -1
   when the operator gives none, or 2522 when memory runs out. */
short askCatalogs(SyncRun& run, int n) {
  for (int i = 1; i <= n; ++i) {
    NLPRINTF(131);
    objCatInfo_s* entry = new (std::nothrow) objCatInfo_s;
    if (entry == nullptr) {
      NLPRINTF(2522);
      return 2522;
    }
    memset(entry, 0, sizeof *entry);
    bool ok = askLogon(kUser, i, true, entry->catUser, sizeof entry->catUser) &&
              askLogon(kPassword, i, true, entry->catPassword, sizeof entry->catPassword) &&
              askLogon(kConnect, i, false, entry->catConnect, sizeof entry->catConnect);
    int added = ok ? run.catalogs.addTail(*entry) : 0;
    explicit_bzero(entry, sizeof *entry);
    delete entry;
    if (!ok) return -1;
    if (added != 0) {
      NLPRINTF(2522);
      return 2522;
    }
  }
  return 0;
}

/* The date range, asked for until a typed to-date does not lie before the
   from-date; false when no valid date can come. */
bool askDateRange(nfDate* from, nfDate* to) {
  char fromDefault[16] = "", toDefault[16] = "";
  getDefaultDates(fromDefault, toDefault);
  for (;;) {
    NLPRINTF(131);
    bool fromTyped = false, toTyped = false;
    if (!askDate(kFromDate, fromDefault, from, &fromTyped) ||
        !askDate(kToDate, toDefault, to, &toTyped))
      return false;
    if (!(toTyped && dateCmp(to, from) < 0)) break;
    NLPRINTF(131);
    NLPRINTF(2529);
  }
  VEXTRACE(TR_ORCLEVEL2, " %s: dates %u/%u/%u to %u/%u/%u\n", kSyncFn, from->month, from->day,
           GetTwo(from->year), to->month, to->day, GetTwo(to->year));
  return true;
}

/* The run's private directory and its (still empty) tree; 0, 2531 or
   2522. The spools and the object list live in the directory, so their
   names need no random part. */
short prepareRun(SyncRun& run) {
  if (utMakeRunDir(run.runDir, sizeof run.runDir) != 0) return 2531;
  snprintf(run.objList, sizeof run.objList, "%s/DPTO.lst", run.runDir);
  run.tree = new (std::nothrow) dsBPlusTree(utFreeTree);
  if (run.tree == nullptr) {
    NLPRINTF(2522);
    return 2522;
  }
  return 0;
}

/* The server's time before the first catalog is read: what the server
   inserts from then on (a backup running meanwhile) no catalog read of this
   run can know, so it is never offered. The API's code (shown). */
short queryServerTime(orcObj_t* ctx, ApiSessInfo* sess) {
  memset(sess, 0, sizeof *sess);
  sess->stVersion = 3;
  short rc = gDpaApiObjP->ddpaQuerySessInfo(DpaApiStatusObjP, ctx->dpaHandle, sess);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaQuerySessInfo() rc = %d, server time %u/%u/%u %02u:%02u:%02u\n",
           kSyncFn, rc, sess->serverDate.month, sess->serverDate.day, sess->serverDate.year,
           sess->serverDate.hour, sess->serverDate.minute, sess->serverDate.second);
  if (rc != 0) reportApi(ctx->dpaHandle, rc, true);
  return rc;
}

/* Makes the run's private directory and reads every catalog's handles into
   the run's tree. From the directory's making until the catalogs are read,
   the directory, the spools and the logons of the catalogs still to read
   exist: a signal that would end catprune waits until the run has removed
   them (the client gets it at once), so a run that fails or is signalled
   here ends (*rc, run.end) before the signals are let through; false then.
   Unless the trace keeps its files, the private directory is not needed
   after the catalogs are read. */
bool readCatalogs(SyncRun& run, nfDate* from, nfDate* to, short* rc) {
  char spool[sizeof run.runDir + 32];
  utSignalHold hold;
  short prepared = prepareRun(run);
  if (prepared != 0 || utHeldSignalPending()) {
    *rc = run.end(prepared != 0 ? prepared : -1);
    return false;
  }
  NLPRINTF(2581);
  fflush(stdout);
  int k = 1;
  for (objCatInfo_s* c = run.catalogs.getFirst(); c != nullptr;
       c = run.catalogs.getNext(c), ++k) {
    snprintf(spool, sizeof spool, "%s/SQLO_%d.out", run.runDir, k);
    if (utQueryCatalog(c, spool, from, to, &hold.unheld) != 0 || utHeldSignalPending()) {
      *rc = run.end(-1);
      return false;
    }
    short loaded = utLoadBTree(spool, &run.tree);
    if (loaded != 0 || utHeldSignalPending()) {
      *rc = run.end(loaded != 0 ? loaded : -1);
      return false;
    }
  }
  utRemoveRunDir(run.runDir);
  return true;
}

/* The pick list shown until the operator leaves it, the picked objects
   deleted each time; 0 or the deletion's code. */
short pickAndDelete(SyncRun& run, orcObj_t* ctx) {
  while (pkPickHandler(&run.orphans) == PK_RC_OK) {
    short rc = utDeleteFiles(&run.orphans, ctx);
    if (rc != 0) return rc;
    if (run.orphans.getCount() == 0) {
      NLPRINTF(131);
      NLPRINTF(2599);
      NLPRINTF(131);
      NLPRINTF(131);
    }
  }
  return 0;
}

}  // namespace

short vexoSyncDptToRman(orcObj_t* ctx, vexoOptionsInfo_t& opts) {
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", kSyncFn);
  SyncRun run(ctx);
  short rc = logOn(ctx);
  if (rc == 0) rc = askCatalogs(run, opts.numCatalogs < 2 ? 1 : opts.numCatalogs);
  if (rc != 0) return run.end(rc);
  nfDate from, to;
  if (!askDateRange(&from, &to)) return run.end(-1);

  /* Asked before the run's directory exists: the server call is not held,
     so a signal ends a run that waits on the server at once. */
  ApiSessInfo sess;
  rc = queryServerTime(ctx, &sess);
  if (rc != 0) return run.end(rc);

  if (!readCatalogs(run, &from, &to, &rc)) return rc;
  rc = utGetPickList(&from, &to, ctx, &run.orphans, &run.ids, run.tree, &sess.serverDate,
                     run.objList);
  if (rc != 0 || run.orphans.getCount() == 0) return run.end(rc);
  return run.end(pickAndDelete(run, ctx));
}
