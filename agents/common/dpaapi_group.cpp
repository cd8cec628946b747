/* DDpaApi's object groups: opening a group by sending its leader (after
   dealing with open leaders of the same name), adding a member, closing the
   group, removing or assigning members by object id, and deleting a leader.
   Each operation runs in server transactions of its own; a failure inside a
   transaction ends it with an abort before the code is returned. */
#include <string.h>

#include "common/agttrace.h"
#include "common/dpaapiobj.h"
#include "common/linkedlist.h"

static const char* const FILENAME = __FILE__;

namespace {

/* Member type of the leader itself (open and close). */
enum { GROUP_MEMBER_LEADER = 1 };
/* Object type of the open-leader query. */
enum { GROUP_QUERY_OBJTYPE = 254 };
/* Send type of the group's objects. */
enum { GROUP_SEND_TYPE = 0 };

/* Size of the owner text of the open-leader query (terminator included). */
enum { GROUP_OWNER_SIZE = 256 };

unsigned long hiOf(const dsStruct64_t& id) { return id.hi; }
unsigned long loOf(const dsStruct64_t& id) { return id.lo; }

/* 1 when the two names are the same in filespace, high- and low-level name. */
bool sameName(const S_dpaObjName& a, const S_dpaObjName& b) {
  return strncmp(a.fs, b.fs, sizeof a.fs) == 0 && strncmp(a.hl, b.hl, sizeof a.hl) == 0 &&
         strncmp(a.ll, b.ll, sizeof a.ll) == 0;
}

}  // namespace

/* The group handler with one action, inside the caller's transaction. */
static short groupAction(DDpaApi* api, DBaseApiStatus* status, unsigned handle, dsUint8_t action,
                         dsUint8_t memberType, dsStruct64_t leaderId, S_dpaObjName* objName,
                         const dpaGetList* members) {
  dpaGroupHandlerIn_t in;
  dpaGroupHandlerOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.handle = handle;
  in.groupType = DPA_GROUP_TYPE;
  in.actionType = action;
  in.memberType = memberType;
  in.leaderObjId = leaderId;
  in.objNameP = objName;
  if (members != nullptr) in.memberObjList = *members;
  out.stVersion = 1;
  return api->ddpaGroupHandler(status, &in, &out);
}

/* Binds and sends objName as an object without data; the first failing
   step's code, else 0. */
static short sendGroupObject(DDpaApi* api, DBaseApiStatus* status, unsigned handle,
                             S_dpaObjName* objName, ObjAttr* objAttr) {
  mcBindKey bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = 1;
  short rc = api->ddpaBindMC(status, handle, objName, GROUP_SEND_TYPE, &bind);
  if (rc == 0) rc = api->ddpaSendObj(status, handle, GROUP_SEND_TYPE, nullptr, objName, objAttr,
                                     nullptr);
  if (rc == 0) rc = api->ddpaEndSendObj(status, handle);
  return rc;
}

/* Ends the open transaction with an abort and hands back rc. */
static short abortWith(DDpaApi* api, DBaseApiStatus* status, unsigned handle, short rc) {
  dsUint16_t reason = 0;
  (void)api->ddpaEndTxn(status, handle, DPA_VOTE_ABORT, &reason);
  return rc;
}

/* Deletes one object by id in a transaction of its own. A failed delete
   aborts the transaction, so the session is left without one open. */
static short deleteById(DDpaApi* api, DBaseApiStatus* status, unsigned handle, dsStruct64_t id) {
  short rc = api->ddpaBeginTxn(status, handle);
  if (rc != 0) return rc;
  dpaDelInfo del;
  memset(&del, 0, sizeof del);
  del.backIDInfo.stVersion = 1;
  del.backIDInfo.objId = id;
  rc = api->ddpaDeleteObj(status, handle, dtDeleteById, del);
  if (rc != 0) {
    VEXTRACE(TR_API, "dpaDeleteObj for  group ID %lu %lu failed with %d\n", hiOf(id), loOf(id), rc);
    return abortWith(api, status, handle, rc);
  }
  dsUint16_t reason = 0;
  rc = api->ddpaEndTxn(status, handle, DPA_VOTE_COMMIT, &reason);
  if (rc != 0)
    VEXTRACE(TR_API, "dpaEndTxn for group ID %lu %lu failed with %d, reason %d\n", hiOf(id),
             loOf(id), rc, reason);
  return rc;
}

/* One transaction of the group handler alone (close, remove, assign):
   *reason (when given) receives the commit's reason when it fails. */
static short handlerTxn(DDpaApi* api, DBaseApiStatus* status, unsigned handle, dsUint8_t action,
                        dsUint8_t memberType, dsStruct64_t leaderId, S_dpaObjName* objName,
                        const dpaGetList* members, dsUint16_t* reason) {
  short rc = api->ddpaBeginTxn(status, handle);
  if (rc != 0) return rc;
  rc = groupAction(api, status, handle, action, memberType, leaderId, objName, members);
  if (rc != 0) return abortWith(api, status, handle, rc);
  dsUint16_t txnReason = 0;
  rc = api->ddpaEndTxn(status, handle, DPA_VOTE_COMMIT, &txnReason);
  if (rc != 0 && reason != nullptr) *reason = txnReason;
  return rc;
}

/* The ids of the open group leaders named exactly objName, into ids: 0, or
   the code of the failing query step. */
static short findOpenLeaders(DDpaApi* api, DBaseApiStatus* status, unsigned handle,
                             S_dpaObjName* objName, const char* owner,
                             CLinkedList<dsStruct64_t>* ids) {
  char ownerText[GROUP_OWNER_SIZE] = {};
  if (owner != nullptr && strnlen(owner, sizeof ownerText) < sizeof ownerText)
    memcpy(ownerText, owner, strlen(owner) + 1);
  qryGroupData query;
  memset(&query, 0, sizeof query);
  query.stVersion = 1;
  query.groupType = DPA_GROUP_TYPE;
  query.fsName = objName->fs;
  query.owner = ownerText;
  query.objType = GROUP_QUERY_OBJTYPE;
  short rc = api->ddpaBeginQuery(status, handle, qtOpenGroups, &query);
  if (rc != 0) {
    VEXTRACE(TR_API, "dpaBeginQuery for groupOpen failed with %d\n", rc);
    return rc;
  }
  S_qryRespBackupData answer;
  DataBlk blk;
  short fetchRc;
  for (;;) {
    memset(&answer, 0, sizeof answer);
    answer.stVersion = 6;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = 2;
    blk.bufferLen = sizeof answer;
    blk.bufferPtr = reinterpret_cast<char*>(&answer);
    fetchRc = api->ddpaGetNextQObj(status, handle, &blk);
    if (fetchRc != DPA_RC_MORE_DATA) break;
    S_dpaObjName& n = answer.objName;
    n.fs[sizeof n.fs - 1] = n.hl[sizeof n.hl - 1] = n.ll[sizeof n.ll - 1] = '\0';
    VEXTRACE(TR_API, "Found open group leader %s%s%s ID %lu %lu\n", n.fs, n.hl, n.ll,
             hiOf(answer.objId), loOf(answer.objId));
    if (sameName(n, *objName)) {
      VEXTRACE(TR_API, "Deleting open group leader %s%s%s\n", n.fs, n.hl, n.ll);
      (void)ids->addTail(answer.objId);
    }
  }
  rc = api->ddpaEndQuery(status, handle);
  /* Only the end of the answers ends the search: after any other code open
     leaders of the name may be left unseen. */
  if (fetchRc != DPA_RC_FINISHED && fetchRc != DPA_RC_NO_MATCH) {
    VEXTRACE(TR_API, "dpaGetNextQObj for groupOpen failed with %d\n", fetchRc);
    return fetchRc;
  }
  if (rc != 0) VEXTRACE(TR_API, "dpaEndQuery for groupOpen failed with %d\n", rc);
  return rc;
}

short DDpaApi::groupOpen(DBaseApiStatus* status, unsigned handle, S_dpaObjName* objName,
                         ObjAttr* objAttr, char* owner, dsStruct64_t* leaderId,
                         int deleteExisting) {
  static const char fn[] = "DDpaApi::groupOpen()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  CLinkedList<dsStruct64_t> ids;
  short rc = findOpenLeaders(this, status, handle, objName, owner, &ids);
  if (rc != 0) {
    VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
    return rc;
  }
  if (ids.getCount() > 0) {
    if (deleteExisting == 0) {
      rc = DDPA_RC_GROUP_OPEN_EXISTS;
      VEXTRACE(TR_API, "Exit %s, Existing open group leaders found rc = %d\n", fn, rc);
      return rc;
    }
    for (dsStruct64_t* id = ids.getFirst(); id != nullptr; id = ids.getNext(id)) {
      rc = deleteById(this, status, handle, *id);
      if (rc != 0) {
        VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
        return rc;
      }
      VEXTRACE(TR_API, "Successfully deleted group ID %lu %lu\n", hiOf(*id), loOf(*id));
    }
  }

  rc = ddpaBeginTxn(status, handle);
  if (rc != 0) {
    VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
    return rc;
  }
  dsStruct64_t noLeader = {0, 0};
  rc = groupAction(this, status, handle, DPA_GROUP_OPEN, GROUP_MEMBER_LEADER, noLeader, objName,
                   nullptr);
  if (rc != 0)
    VEXTRACE(TR_API, "dpaGroupHandler Open failed with %d. Voting ABORT\n", rc);
  else
    rc = sendGroupObject(this, status, handle, objName, objAttr);
  if (rc != 0) {
    rc = abortWith(this, status, handle, rc);
    VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
    return rc;
  }
  dsUint16_t reason = 0;
  dsStruct64_t newLeader = {0, 0};
  rc = ddpaEndTxnEx(status, handle, DPA_VOTE_COMMIT, &reason, &newLeader);
  if (leaderId != nullptr) *leaderId = newLeader;
  if (rc == 0)
    VEXTRACE(TR_API, "dpaEndTxnEx returned leaderObjId %lu, %lu\n", hiOf(newLeader),
             loOf(newLeader));
  else
    VEXTRACE(TR_API, "dpaEndTxnEx for groupOpen failed with %d, reason %d\n", rc, reason);
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

short DDpaApi::groupAdd(DBaseApiStatus* status, unsigned handle, S_dpaObjName* objName,
                        ObjAttr* objAttr, dsStruct64_t leaderId, dsUint8_t memberType) {
  static const char fn[] = "DDpaApi::groupAdd()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  short rc = ddpaBeginTxn(status, handle);
  if (rc == 0) {
    rc = groupAction(this, status, handle, DPA_GROUP_ADD, memberType, leaderId, objName, nullptr);
    if (rc == 0) rc = sendGroupObject(this, status, handle, objName, objAttr);
    if (rc != 0) {
      rc = abortWith(this, status, handle, rc);
    } else {
      dsUint16_t reason = 0;
      rc = ddpaEndTxn(status, handle, DPA_VOTE_COMMIT, &reason);
    }
  }
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

short DDpaApi::groupClose(DBaseApiStatus* status, unsigned handle, S_dpaObjName* objName,
                          dsUint16_t* reason) {
  static const char fn[] = "DDpaApi::groupClose()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  if (reason != nullptr) *reason = 0;
  dsStruct64_t noLeader = {0, 0};
  short rc = handlerTxn(this, status, handle, DPA_GROUP_CLOSE, GROUP_MEMBER_LEADER, noLeader,
                        objName, nullptr, reason);
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

/* Removes members from, or assigns them to, a group: one traced handler
   transaction with a copy of the caller's member list. */
static short changeMembers(DDpaApi* api, const char* fn, dsUint8_t action, DBaseApiStatus* status,
                           unsigned handle, S_dpaObjName* objName, dsStruct64_t leaderId,
                           dsUint8_t memberType, const dpaGetList* members) {
  VEXTRACE(TR_API, "Enter %s\n", fn);
  short rc = handlerTxn(api, status, handle, action, memberType, leaderId, objName, members,
                        nullptr);
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

short DDpaApi::groupRemove(DBaseApiStatus* status, unsigned handle, S_dpaObjName* objName,
                           dsStruct64_t leaderId, dsUint8_t memberType, dpaGetList* members) {
  return changeMembers(this, "DDpaApi::groupRemove()", DPA_GROUP_REMOVE, status, handle, objName,
                       leaderId, memberType, members);
}

short DDpaApi::groupAssign(DBaseApiStatus* status, unsigned handle, S_dpaObjName* objName,
                           dsStruct64_t leaderId, dsUint8_t memberType, dpaGetList* members) {
  return changeMembers(this, "DDpaApi::groupAssign()", DPA_GROUP_ASSIGN, status, handle, objName,
                       leaderId, memberType, members);
}

short DDpaApi::groupDelete(DBaseApiStatus* status, unsigned handle, dsStruct64_t leaderId) {
  static const char fn[] = "DDpaApi::groupDelete()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  short rc = deleteById(this, status, handle, leaderId);
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}
