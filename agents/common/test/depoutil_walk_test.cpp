// The walks that inactivate or delete the objects of a list of backup answers
// against a scripted in-process server: transaction sizes, direction, the
// 157 refusals, the ends of transaction and their reasons, and cancelling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test/depofake.h"
#include "common/test/tracefile.h"

using Log = std::vector<std::string>;

namespace {

// Runs deleteBackupObjects and inactivateBackupObjects over a list of made-up backup answers and
// compares what they return, count and write to msg with the calls the fake server logged. A test
// scripts srv, fills the list, starts a walk through del() or inact(), and then reads count, msg
// and srv.log. Assigning a new depofake::Server to srv clears the log and the script but leaves
// the list alone, so one test can send the same objects through several walks.
class Walks : public AgentTraceFile {
protected:
  depofake::Installed fake;
  depofake::Server& srv = fake.srv;
  CLinkedList<S_qryRespBackupData> list;
  char msg[DEPO_MSG_SIZE];
  // Starts at a value no test expects, so a walk that fails to set the count shows up even where 0
  // is the right answer.
  unsigned count = 99;

  void SetUp() override {
    AgentTraceFile::SetUp();
    TR_GENERAL = true;
    // Leaves the buffer without a terminator, so the checks for an empty text pass only if the
    // walk itself wrote one.
    memset(msg, 'x', sizeof msg);
  }
  // Objects "/1", "/2", ... with ids 1, 2, ... (high half 1), copy group 10+i.
  void fill(int n, uint8_t state = DPA_OBJ_ACTIVE) {
    for (int i = 1; i <= n; i++) add(i, state);
  }
  void add(int i, uint8_t state) {
    S_qryRespBackupData a;
    memset(&a, 0, sizeof a);
    strcpy(a.objName.fs, "/f");
    strcpy(a.objName.hl, "/h");
    snprintf(a.objName.ll, sizeof a.objName.ll, "/%d", i);
    a.copyGroup = 10 + i;
    a.objId.hi = 1;
    a.objId.lo = (uint32_t)i;
    a.objState = state;
    ASSERT_EQ(list.addTail(a), 0);
  }
  int del(int* flag = nullptr) { return deleteBackupObjects(&fake.status, 7, flag, list, count, msg); }
  int inact(int backwards, int* flag = nullptr) {
    return inactivateBackupObjects(&fake.status, 7, flag, list, count, msg, backwards);
  }
  static std::string d(int i) { return "delete 1:" + std::to_string(i) + " v1"; }
  // An inactivation is logged by name and copy group, not by object id: object 3 gives "inactivate
  // /f/h/3 cg13 v1".
  static std::string in(int i) {
    return "inactivate /f/h/" + std::to_string(i) + " cg" + std::to_string(10 + i) + " v1";
  }
};

TEST_F(Walks, NothingToDoMakesNoCall) {
  EXPECT_EQ(del(), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(inact(0), 0);
  // The list is no longer empty, but none of its objects is active, so inactivation must stop
  // before even asking for the session information.
  fill(3, DPA_OBJ_INACTIVE);
  EXPECT_EQ(inact(0), 0);
  EXPECT_EQ(inact(1), 0);
  EXPECT_TRUE(srv.log.empty());
  EXPECT_STREQ(msg, "");
  EXPECT_NE(newText().find("Skipping all inactivation(s)"), std::string::npos);
}

TEST_F(Walks, DeletionsGoInTransactionsOfTheSessionsSize) {
  srv.maxObjPerTxn = 3;
  fill(7);
  EXPECT_EQ(del(), 0);
  EXPECT_EQ(count, 7u);
  // Seven objects at three per transaction make 3 + 3 + 1, and the short last transaction is
  // committed too. The session information is asked for once per walk.
  EXPECT_EQ(srv.log, (Log{"sessInfo", "beginTxn", d(1), d(2), d(3), "commit", "beginTxn", d(4),
                          d(5), d(6), "commit", "beginTxn", d(7), "commit"}));
  // A size of 0 gives one object per transaction.
  srv = depofake::Server();
  srv.maxObjPerTxn = 0;
  EXPECT_EQ(del(), 0);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(srv.endCalls, 7);
}

TEST_F(Walks, InactivationTakesTheActiveObjectsInEitherDirection) {
  add(1, DPA_OBJ_ACTIVE);
  add(2, DPA_OBJ_INACTIVE);
  add(3, DPA_OBJ_ACTIVE);
  EXPECT_EQ(inact(1), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(srv.log, (Log{"sessInfo", "beginTxn", in(3), in(1), "commit"}));
  srv = depofake::Server();
  EXPECT_EQ(inact(0), 0);
  EXPECT_EQ(srv.log, (Log{"sessInfo", "beginTxn", in(1), in(3), "commit"}));
  // Any value but 1 walks forwards.
  srv = depofake::Server();
  EXPECT_EQ(inact(2), 0);
  EXPECT_EQ(srv.log, (Log{"sessInfo", "beginTxn", in(1), in(3), "commit"}));
}

TEST_F(Walks, AChangeRefusedWith157ClosesTheTransactionAndTheWalkGoesOn) {
  srv.maxObjPerTxn = 10;
  // Codes are used up one per delete call, so object 2 is refused. Its transaction commits at once
  // although ten would fit, object 3 opens a new one, and the count is 2 of 3.
  srv.deleteObj.codes = {0, 157, 0};
  fill(3);
  EXPECT_EQ(del(), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(msg, "TEXT157");
  EXPECT_EQ(srv.log, (Log{"sessInfo", "beginTxn", d(1), d(2), "commit", "beginTxn", d(3), "commit"}));
}

// How a failing step ends the walk over three objects (maxObjPerTxn 10).
struct Failure {
  const char* what;
  short sessRc;
  std::vector<short> begins, changes;
  std::vector<depofake::Server::EndAnswer> ends;
  int rc;
  unsigned count;
  const char* text;
  Log tail;   // the last calls
};

TEST_F(Walks, FailuresAndTheEndsOfTransaction) {
  // A refused begin returns 1304, other failures 418. In "a later begin refused", object 1 is
  // deleted, object 2 gets 157 and closes the transaction, and the second begin is refused, which
  // leaves a count of 1.
  const Failure cases[] = {
      {"session information fails", 3001, {}, {}, {}, 418, 0, "TEXT3001", {"sessInfo"}},
      {"the first begin refused", 0, {157}, {}, {}, 1304, 0, "TEXT157", {"sessInfo", "beginTxn"}},
      {"the first begin fails", 0, {3001}, {}, {}, 418, 0, "TEXT3001", {"beginTxn"}},
      {"a later begin refused", 0, {0, 157}, {0, 157}, {}, 1304, 1, "TEXT157",
       {"commit", "beginTxn"}},
      {"a change fails", 0, {}, {0, 3005}, {}, 418, 0, "TEXT3005", {d(2), "abort"}},
      {"2302 with reason 3 is a success", 0, {}, {}, {{2302, 3}}, 0, 3, "", {d(3), "commit"}},
      {"0 with reason 3 is a success", 0, {}, {}, {{0, 3}}, 0, 3, "", {d(3), "commit"}},
      {"2302 with reason 2 fails with the text of 2", 0, {}, {}, {{2302, 2}}, 418, 0, "TEXT2",
       {"commit"}},
      {"2302 without a reason fails with its own text", 0, {}, {}, {{2302, 0}}, 418, 0,
       "TEXT2302", {"commit"}},
      {"0 with another reason fails with the reason's text", 0, {}, {}, {{0, 7}}, 418, 0, "TEXT7",
       {"commit"}},
      {"the end fails", 0, {}, {}, {{3001, 0}}, 418, 0, "TEXT3001", {"commit"}},
      {"the end fails after a failed change: the first text stays", 0, {}, {0, 3005},
       {{3001, 0}}, 418, 0, "TEXT3005", {"abort"}},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.what);
    srv = depofake::Server();
    srv.maxObjPerTxn = 10;
    srv.sessRc = c.sessRc;
    srv.beginTxn.codes = c.begins;
    srv.deleteObj.codes = c.changes;
    srv.ends = c.ends;
    // Fills only once, because objects added for each case would change the counts and the last
    // calls.
    if (list.getCount() == 0) fill(3);
    EXPECT_EQ(del(), c.rc);
    EXPECT_EQ(count, c.count);
    EXPECT_STREQ(msg, c.text);
    // Must come before the subtraction below, which would otherwise step before the start of a
    // short log.
    ASSERT_GE(srv.log.size(), c.tail.size());
    EXPECT_EQ(Log(srv.log.end() - c.tail.size(), srv.log.end()), c.tail);
  }
}

TEST_F(Walks, CancelAbortsTheOpenTransaction) {
  // Set while the second of four changes is made: that transaction is
  // aborted and not counted.
  srv.maxObjPerTxn = 10;
  fill(4);
  int flag = 0;
  // The number passed in counts from 0, so 1 is the second change. The flag is seen before object
  // 3 is sent.
  srv.onDelete = [&](int n) {
    if (n == 1) flag = 1;
  };
  EXPECT_EQ(del(&flag), DEPO_RC_CANCELLED);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(srv.log, (Log{"sessInfo", "beginTxn", d(1), d(2), "abort"}));

  // After a committed transaction: that one stays counted.
  srv = depofake::Server();
  srv.maxObjPerTxn = 2;
  flag = 0;
  // The hook runs for inactivations as well. Number 2 is the third change, the first one of the
  // second transaction, so only that transaction is aborted.
  srv.onDelete = [&](int n) {
    if (n == 2) flag = 5;   // any value but 0 cancels
  };
  EXPECT_EQ(inact(0, &flag), DEPO_RC_CANCELLED);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(srv.log, (Log{"sessInfo", "beginTxn", in(1), in(2), "commit", "beginTxn", in(3), "abort"}));

  // Set on entry: nothing is called.
  srv = depofake::Server();
  flag = 1;
  EXPECT_EQ(del(&flag), DEPO_RC_CANCELLED);
  EXPECT_TRUE(srv.log.empty());
}

}  // namespace
