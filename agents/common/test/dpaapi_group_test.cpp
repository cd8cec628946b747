// Object groups of the API object against the scripted in-process server:
// the open-leader search and its deletions, the group transactions, and that
// every failure inside a transaction ends it with an abort.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "common/test/depofake.h"

namespace {

using depofake::Fetch;

// Runs the group calls of the API object against replacement functions that record their input and
// answer with scripted codes. SetUp points gsrv at the fixture's GroupServer and puts the
// replacements into the static function pointers of DDpaApi; other calls, such as beginning a
// transaction or deleting, go to the depofake server. Both sides append to the same log, so a test
// can check the order across them. Only a successful path of groupOpen ends with the extended
// call, logged as "commitEx"; the other operations, and the aborts of groupOpen, use the plain
// one.
struct GroupServer {
  qryGroupData query{};
  std::string queryOwner;
  std::vector<dpaGroupHandlerIn_t> handled;
  std::vector<short> handlerCodes;   // per call; past the end: 0
  short bindCode = 0, sendCode = 0, endSendCode = 0;
  short endExCode = 0;
  uint16_t endExReason = 0;
  dsStruct64_t newLeader{7, 8};
  bool sendHadData = false;
};
// The replacements are plain functions without a context argument, so they reach the current
// test's state through this pointer. It is valid only between SetUp and TearDown.
GroupServer* gsrv = nullptr;

extern "C" {
dsInt16_t groupBeginQuery(dsUint32_t h, dpaQueryType type, void* rec) {
  if (type == qtOpenGroups) {
    gsrv->query = *static_cast<qryGroupData*>(rec);
    // Copies the owner's text while the call is running, since the record above holds only a
    // pointer to it. A null owner is kept apart from an empty one.
    gsrv->queryOwner = gsrv->query.owner ? gsrv->query.owner : "<null>";
  }
  return depofake::fakeBeginQuery(h, type, rec);
}
dsInt16_t groupHandler(dpaGroupHandlerIn_t* in, dpaGroupHandlerOut_t*) {
  // Taken before the push, so it is the index of this call. Clearing handled therefore also
  // restarts handlerCodes from its first entry.
  size_t n = gsrv->handled.size();
  gsrv->handled.push_back(*in);
  depofake::server->log.push_back("group " + std::to_string(in->actionType));
  return n < gsrv->handlerCodes.size() ? gsrv->handlerCodes[n] : 0;
}
dsInt16_t groupBindMC(dsUint32_t, S_dpaObjName*, dpaSendType, mcBindKey* key) {
  depofake::server->log.push_back("bind v" + std::to_string(key->stVersion));
  return gsrv->bindCode;
}
dsInt16_t groupSendObj(dsUint32_t, dpaSendType type, void* buf, S_dpaObjName* name, ObjAttr*,
                       DataBlk* blk) {
  // Notes data passed by either route, the buffer or the block. A group leader is expected to be
  // sent with neither.
  gsrv->sendHadData = buf != nullptr || blk != nullptr;
  depofake::server->log.push_back("send " + std::to_string(type) + " " + depofake::nameOf(*name));
  return gsrv->sendCode;
}
dsInt16_t groupEndSendObj(dsUint32_t) {
  depofake::server->log.push_back("endSend");
  return gsrv->endSendCode;
}
dsInt16_t groupEndTxnEx(dpaEndTxnExIn_t* in, dpaEndTxnExOut_t* out) {
  depofake::server->log.push_back(in->vote == DPA_VOTE_COMMIT ? "commitEx" : "abortEx");
  out->reason = gsrv->endExReason;
  // Filled in whatever code is returned. This is where groupOpen gets the id of the new leader.
  out->groupLeaderObjId = gsrv->newLeader;
  return gsrv->endExCode;
}
}

S_dpaObjName nameOf(const char* fs, const char* hl, const char* ll) {
  S_dpaObjName n{};
  snprintf(n.fs, sizeof n.fs, "%s", fs);
  snprintf(n.hl, sizeof n.hl, "%s", hl);
  snprintf(n.ll, sizeof n.ll, "%s", ll);
  n.objType = DPA_OBJTYPE_FILE;
  return n;
}

// One open-leader answer of the query.
Fetch leader(const S_dpaObjName& name, uint32_t lo) {
  S_qryRespBackupData r{};
  r.stVersion = 6;
  r.objName = name;
  r.objId = {0, lo};
  // This code says that an answer was delivered and the query goes on, so a search needs one more
  // fetch than there are leaders to learn that it is over.
  return {DPA_RC_MORE_DATA, depofake::bytesOf(r)};
}

class Groups : public ::testing::Test {
protected:
  depofake::Installed fake;
  GroupServer gs;
  DDpaApi* api = nullptr;
  S_dpaObjName name = nameOf("/fs", "/hl", "/ll");
  ObjAttr attr{};

  void SetUp() override {
    gsrv = &gs;
    // The member fake is constructed before SetUp runs, so these assignments replace what it
    // installed and are not overwritten by it.
    DDpaApi::m_fndpaBeginQueryP = groupBeginQuery;
    DDpaApi::m_fndpaGroupHandlerP = groupHandler;
    DDpaApi::m_fndpaBindMCP = groupBindMC;
    DDpaApi::m_fndpaSendObjP = groupSendObj;
    DDpaApi::m_fndpaEndSendObjP = groupEndSendObj;
    DDpaApi::m_fndpaEndTxnExP = groupEndTxnEx;
    api = gDpaApiObjP;
  }
  void TearDown() override { gsrv = nullptr; }
  std::vector<std::string>& log() { return fake.srv.log; }
  short open(int deleteExisting, dsStruct64_t* id, char* owner = nullptr) {
    return api->groupOpen(&fake.status, 1, &name, &attr, owner, id, deleteExisting);
  }
};

using Log = std::vector<std::string>;
// The calls of a successful open after its search, in order. Failing rows expect a leading part of
// this list followed by "abort".
const Log kOpenTxn = {"beginTxn", "group 2", "bind v1", "send 0 /fs/hl/ll", "endSend", "commitEx"};

Log concat(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The open-leader search: only leaders of exactly the same three names
// count; they block the open unless deletion is asked for, and are then
// deleted each in a transaction of its own before the group's transaction.
TEST_F(Groups, OpenDealsWithOpenLeadersOfTheSameName) {
  // Only 11 and 16 match in all three names. Each of 12 to 15 differs in one name, and "/l" in 15
  // is a prefix of "/ll", so comparing only the shorter length would wrongly accept it.
  const std::vector<Fetch> answers = {
      leader(nameOf("/fs", "/hl", "/ll"), 11), leader(nameOf("/fs2", "/hl", "/ll"), 12),
      leader(nameOf("/fs", "/hl2", "/ll"), 13), leader(nameOf("/fs", "/hl", "/ll2"), 14),
      leader(nameOf("/fs", "/hl", "/l"), 15),   leader(nameOf("/fs", "/hl", "/ll"), 16)};
  const Log search = {"beginQuery 10", "fetch", "fetch", "fetch", "fetch",
                      "fetch",         "fetch", "fetch", "endQuery"};

  fake.srv.fetches = answers;
  char owner[] = "theowner";
  dsStruct64_t id{99, 99};
  EXPECT_EQ(open(0, &id, owner), 116);
  // The first answer already blocks the open, yet the search reads all six answers, sees the end
  // with the seventh fetch and closes the query.
  EXPECT_EQ(log(), search);   // no transaction started
  EXPECT_EQ(gs.query.stVersion, 1);
  EXPECT_EQ(gs.query.groupType, 2);
  EXPECT_EQ(gs.query.objType, 254);
  // Compares addresses, not text: the query points at the caller's own name record.
  EXPECT_EQ(gs.query.fsName, name.fs);
  EXPECT_EQ(gs.queryOwner, "theowner");

  log().clear();
  // Rewinds the script so the same six answers are delivered again; clearing the log does not do
  // that.
  fake.srv.fetchCalls = 0;
  EXPECT_EQ(open(1, &id), 0);
  // The deletions start only after the query has been closed. Leaders 11 and 16 go in the order
  // they were found, each committed before the next begins.
  EXPECT_EQ(log(), concat(concat(search, {"beginTxn", "delete 0:11 v1", "commit", "beginTxn",
                                          "delete 0:16 v1", "commit"}),
                          kOpenTxn));
  // No owner was passed this time, and the query carries an empty text instead of a null pointer.
  EXPECT_EQ(gs.queryOwner, "");
  EXPECT_EQ(id.hi, 7u);
  EXPECT_EQ(id.lo, 8u);
  ASSERT_EQ(gs.handled.size(), 1u);
  const dpaGroupHandlerIn_t& in = gs.handled[0];
  EXPECT_EQ(in.stVersion, 1);
  EXPECT_EQ(in.handle, 1u);
  EXPECT_EQ(in.groupType, 2);
  EXPECT_EQ(in.memberType, 1);
  EXPECT_EQ(in.objNameP, &name);
  EXPECT_FALSE(gs.sendHadData);

  // Leaders of other names alone do not block the open; a NULL leader id and
  // an owner too long for the query are taken.
  log().clear();
  fake.srv.fetchCalls = 0;
  fake.srv.fetches = {answers[1], answers[2], answers[3], answers[4]};
  std::string longOwner(256, 'o');
  EXPECT_EQ(open(0, nullptr, longOwner.data()), 0);
  EXPECT_EQ(log(), concat({"beginQuery 10", "fetch", "fetch", "fetch", "fetch", "fetch",
                           "endQuery"},
                          kOpenTxn));
  // The owner of 256 characters is neither refused nor cut short; the query goes out with an empty
  // owner.
  EXPECT_EQ(gs.queryOwner, "");
}

// Every failure inside a transaction ends it with an abort and returns the
// failing call's code; failures of the search return before any
// transaction.
TEST_F(Groups, FailuresAbortTheirTransaction) {
  // Each row makes one step fail and lists the calls up to it. A failed begin has no transaction
  // to abort, and a failed commit is not followed by an abort because the end call has already
  // been made. The plain commit of "add" returns 2302 as it stands, although a reason of 9 came
  // with it.
  struct Row {
    const char* what;
    const char* op;   // "open" or "add"
    std::function<void(GroupServer&, depofake::Server&)> arm;
    short rc;
    Log tail;   // the log from the first transaction on
  } rows[] = {
      {"handler", "open", [](GroupServer& g, depofake::Server& f) { g.handlerCodes = {41}; }, 41,
       {"beginTxn", "group 2", "abort"}},
      {"bind", "open", [](GroupServer& g, depofake::Server& f) { g.bindCode = 42; }, 42,
       {"beginTxn", "group 2", "bind v1", "abort"}},
      {"send", "open", [](GroupServer& g, depofake::Server& f) { g.sendCode = 43; }, 43,
       {"beginTxn", "group 2", "bind v1", "send 0 /fs/hl/ll", "abort"}},
      {"end of send", "open", [](GroupServer& g, depofake::Server& f) { g.endSendCode = 44; }, 44,
       {"beginTxn", "group 2", "bind v1", "send 0 /fs/hl/ll", "endSend", "abort"}},
      {"begin", "open", [](GroupServer& g, depofake::Server& f) { f.beginTxn.codes = {45}; }, 45, {"beginTxn"}},
      {"commit", "open", [](GroupServer& g, depofake::Server& f) { g.endExCode = 2302; }, 2302, kOpenTxn},
      {"handler", "add", [](GroupServer& g, depofake::Server& f) { g.handlerCodes = {46}; }, 46,
       {"beginTxn", "group 4", "abort"}},
      {"send", "add", [](GroupServer& g, depofake::Server& f) { g.sendCode = 47; }, 47,
       {"beginTxn", "group 4", "bind v1", "send 0 /fs/hl/ll", "abort"}},
      {"end of send", "add", [](GroupServer& g, depofake::Server& f) { g.endSendCode = 48; }, 48,
       {"beginTxn", "group 4", "bind v1", "send 0 /fs/hl/ll", "endSend", "abort"}},
      {"commit", "add", [](GroupServer& g, depofake::Server& f) { f.ends = {{2302, 9}}; }, 2302,
       {"beginTxn", "group 4", "bind v1", "send 0 /fs/hl/ll", "endSend", "commit"}},
      {"success", "add", [](GroupServer&, depofake::Server&) {}, 0,
       {"beginTxn", "group 4", "bind v1", "send 0 /fs/hl/ll", "endSend", "commit"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.op) + " " + r.what);
    fake.srv = depofake::Server();
    // Assigns in place, so gsrv still points at the same object. Both resets must come before arm,
    // or they would wipe out the failure it sets.
    gs = GroupServer();
    r.arm(gs, fake.srv);
    dsStruct64_t id{0, 0};
    short rc;
    Log expected = r.tail;
    if (strcmp(r.op, "open") == 0) {
      rc = open(1, &id);
      // No leaders are scripted after the reset, so the search is a single fetch and no deletions
      // come before the group's transaction.
      expected.insert(expected.begin(), {"beginQuery 10", "fetch", "endQuery"});
    } else {
      rc = api->groupAdd(&fake.status, 1, &name, &attr, dsStruct64_t{3, 4}, 9);
      // Stops the test before the element is read if the handler was not called exactly once.
      ASSERT_EQ(gs.handled.size(), 1u);
      EXPECT_EQ(gs.handled[0].memberType, 9);
      EXPECT_EQ(gs.handled[0].leaderObjId.lo, 4u);
    }
    EXPECT_EQ(rc, r.rc);
    EXPECT_EQ(log(), expected);
  }
}

// The search: a fetch that fails is no end of the answers; a failed delete of
// an old leader aborts its transaction and stops the open.
TEST_F(Groups, OpenStopsOnSearchAndDeleteFailures) {
  // The first fetch delivers a matching leader and the second fails with 57. The query is still
  // closed, and leader 11 is not deleted although deletion was asked for.
  fake.srv.fetches = {leader(name, 11), {57, {}}};
  dsStruct64_t id{0, 0};
  EXPECT_EQ(open(1, &id), 57);
  EXPECT_EQ(log(), (Log{"beginQuery 10", "fetch", "fetch", "endQuery"}));

  fake.srv = depofake::Server();
  // The query never started, so there is nothing to fetch or to close.
  fake.srv.begin.codes = {124};
  EXPECT_EQ(open(1, &id), 124);
  EXPECT_EQ(log(), Log{"beginQuery 10"});

  fake.srv = depofake::Server();
  fake.srv.end.codes = {58};
  EXPECT_EQ(open(1, &id), 58);
  EXPECT_EQ(log(), (Log{"beginQuery 10", "fetch", "endQuery"}));

  fake.srv = depofake::Server();
  fake.srv.fetches = {leader(name, 11), leader(name, 12)};
  // Leader 11 is already deleted and committed when the deletion of 12 fails, so only the second
  // transaction is aborted and the group is never opened.
  fake.srv.deleteObj.codes = {0, 59};
  EXPECT_EQ(open(1, &id), 59);
  EXPECT_EQ(log(), (Log{"beginQuery 10", "fetch", "fetch", "fetch", "endQuery", "beginTxn",
                        "delete 0:11 v1", "commit", "beginTxn", "delete 0:12 v1", "abort"}));

  fake.srv = depofake::Server();
  fake.srv.fetches = {leader(name, 11)};
  // Here the deletion works but its commit fails. The open returns that code and does not go on to
  // the group's transaction.
  fake.srv.ends = {{2302, 5}};
  EXPECT_EQ(open(1, &id), 2302);
  EXPECT_EQ(log(), (Log{"beginQuery 10", "fetch", "fetch", "endQuery", "beginTxn",
                        "delete 0:11 v1", "commit"}));
}

// Close, remove, assign and delete: one transaction each, the action and
// its data, the commit's reason for close, an abort on a failed step.
TEST_F(Groups, CloseRemoveAssignDelete) {
  // A value the close does not produce here, so the check for 0 proves that it was written on
  // success.
  uint16_t reason = 77;
  EXPECT_EQ(api->groupClose(&fake.status, 1, &name, &reason), 0);
  EXPECT_EQ(reason, 0u);
  EXPECT_EQ(log(), (Log{"beginTxn", "group 3", "commit"}));
  EXPECT_EQ(gs.handled[0].memberType, 1);

  log().clear();
  // The entries of ends are picked by this counter, so it has to go back to 0 for the new script
  // to apply to the next commit.
  fake.srv.endCalls = 0;
  fake.srv.ends = {{2302, 6}};
  EXPECT_EQ(api->groupClose(&fake.status, 1, &name, &reason), 2302);
  EXPECT_EQ(reason, 6u);

  log().clear();
  fake.srv.ends.clear();
  fake.srv.endCalls = 0;
  gs.handled.clear();
  gs.handlerCodes = {61};
  EXPECT_EQ(api->groupClose(&fake.status, 1, &name, &reason), 61);
  // The reason still held 6 from the call before, so a close that fails before its commit resets
  // it instead of leaving the old value.
  EXPECT_EQ(reason, 0u);
  EXPECT_EQ(log(), (Log{"beginTxn", "group 3", "abort"}));

  dsStruct64_t ids[2] = {{0, 1}, {0, 2}};
  dpaGetList members{};
  members.stVersion = 2;
  members.numObjId = 2;
  members.objId = ids;
  struct Row {
    const char* what;
    int action;
  } rows[] = {{"remove", 6}, {"assign", 5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    log().clear();
    gs.handled.clear();
    gs.handlerCodes.clear();
    // Both the successful and the failing round go through this call, so they differ only in
    // handlerCodes.
    auto call = [&]() {
      dsStruct64_t leaderId{0, 30};
      return r.action == 6 ? api->groupRemove(&fake.status, 1, &name, leaderId, 4, &members)
                           : api->groupAssign(&fake.status, 1, &name, leaderId, 4, &members);
    };
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(log(), (Log{"beginTxn", "group " + std::to_string(r.action), "commit"}));
    ASSERT_EQ(gs.handled.size(), 1u);
    EXPECT_EQ(gs.handled[0].memberType, 4);
    EXPECT_EQ(gs.handled[0].leaderObjId.lo, 30u);
    EXPECT_EQ(gs.handled[0].memberObjList.numObjId, 2u);
    // Compares addresses: the caller's array of ids is handed on as it is, not copied.
    EXPECT_EQ(gs.handled[0].memberObjList.objId, ids);
    log().clear();
    gs.handled.clear();
    gs.handlerCodes = {62};
    EXPECT_EQ(call(), 62);
    EXPECT_EQ(log(), (Log{"beginTxn", "group " + std::to_string(r.action), "abort"}));
  }

  log().clear();
  EXPECT_EQ(api->groupDelete(&fake.status, 1, dsStruct64_t{0, 40}), 0);
  // A group is deleted through the ordinary delete call with the leader's id, so no "group" entry
  // appears in the log.
  EXPECT_EQ(log(), (Log{"beginTxn", "delete 0:40 v1", "commit"}));
  log().clear();
  // The delete codes are picked by this counter. Without the reset, the single code 63 would
  // belong to a call already made and the next deletion would succeed.
  fake.srv.deleteObj.calls = 0;
  fake.srv.deleteObj.codes = {63};
  EXPECT_EQ(api->groupDelete(&fake.status, 1, dsStruct64_t{0, 40}), 63);
  EXPECT_EQ(log(), (Log{"beginTxn", "delete 0:40 v1", "abort"}));
}

}  // namespace
