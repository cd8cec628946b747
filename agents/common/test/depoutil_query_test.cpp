// The storage-server queries against a scripted in-process server: the
// records handed over, how each code of the begin, the fetches and the end
// ends the exchange, cancelling on entry and part-way, the filespace filter,
// and the orderings of backup answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test/depofake.h"
#include "common/test/tracefile.h"

using depofake::Fetch;

namespace {

// Drives the queries with scripted answers and checks the result, the list, the message buffer and
// the order of calls. The builders make zeroed answer records, more turns them into fetches, and a
// test queues these in srv.fetches before it calls the query. Once the queue is used up the fake
// answers 121, which ends a normal run, so a script need not spell out the end. The last test
// needs no server: it checks the comparison functions for backup answers on their own.
S_qryRespBackupData backupAnswer(const char* ll, uint32_t idLo) {
  S_qryRespBackupData a;
  memset(&a, 0, sizeof a);
  a.stVersion = 6;
  strcpy(a.objName.fs, "/fs");
  strcpy(a.objName.hl, "/");
  snprintf(a.objName.ll, sizeof a.objName.ll, "%s", ll);
  a.objId.lo = idLo;
  a.objState = DPA_OBJ_ACTIVE;
  return a;
}

S_qryRespFSData fsAnswer(const char* name, const char* type) {
  S_qryRespFSData a;
  memset(&a, 0, sizeof a);
  a.stVersion = 3;
  snprintf(a.fsName, sizeof a.fsName, "%s", name);
  snprintf(a.fsType, sizeof a.fsType, "%s", type);
  return a;
}

// Wraps an answer as the raw bytes of its record under the code for "more data"; the fake copies
// them into the buffer the query supplies.
Fetch more(const S_qryRespBackupData& a) { return {DPA_RC_MORE_DATA, depofake::bytesOf(a)}; }
Fetch more(const S_qryRespFSData& a) { return {DPA_RC_MORE_DATA, depofake::bytesOf(a)}; }

S_dpaObjName name(const char* fs, const char* hl, const char* ll) {
  S_dpaObjName n;
  memset(&n, 0, sizeof n);
  strcpy(n.fs, fs);
  strcpy(n.hl, hl);
  strcpy(n.ll, ll);
  n.objType = DPA_OBJTYPE_FILE;
  return n;
}

class Queries : public AgentTraceFile {
protected:
  depofake::Installed fake;
  depofake::Server& srv = fake.srv;
  CLinkedList<S_qryRespBackupData> list;
  char msg[DEPO_MSG_SIZE];

  void SetUp() override {
    AgentTraceFile::SetUp();
    // Every trace line is written, so that each format meets its arguments.
    TR_GENERAL = true;
    TR_SORTLINKEDLIST = true;
    // Filled without a terminator, so an empty string found later proves that the query itself
    // cleared the buffer.
    memset(msg, 'x', sizeof msg);
  }
  // The shortest backup query: any state, an all-zero date, no owner, and a cancel flag only if
  // the test passes one. It appends to the shared list.
  int backups(int* flag = nullptr) {
    nfDate none{};
    return qryBackupObjects(&fake.status, 7, DPA_OBJ_ANY, none, name("/fs", "/", "*"), nullptr,
                            flag, list, msg);
  }
  // Names in list order, so that a comparison also checks the order in which answers were
  // appended.
  std::vector<std::string> lls() {
    std::vector<std::string> v;
    for (auto* e = list.getFirst(); e; e = list.getNext(e)) v.push_back(e->objName.ll);
    return v;
  }
};

TEST_F(Queries, BackupQueryHandsOverItsRecordAndCollectsEveryAnswer) {
  srv.fetches = {more(backupAnswer("/a", 1)), more(backupAnswer("/b", 2))};
  nfDate pit{{0x07, 0xE9}, 12, 24, 23, 59, 58};   // year 2025, most significant byte first
  char owner[] = "oracle";
  EXPECT_EQ(qryBackupObjects(&fake.status, 7, DPA_OBJ_INACTIVE, pit, name("/fs", "/", "/x*"),
                             owner, nullptr, list, msg),
            0);
  EXPECT_STREQ(msg, "");
  EXPECT_EQ(lls(), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(srv.queryType, qtBackup);
  EXPECT_EQ(srv.backupRecord.stVersion, 2);
  // Both sides are char pointers, so this compares addresses: the record carries the caller's own
  // pointer.
  EXPECT_EQ(srv.backupRecord.owner, owner);
  EXPECT_EQ(srv.backupRecord.objState, DPA_OBJ_INACTIVE);
  // 0x07 * 256 + 0xE9 = 1792 + 233 = 2025.
  EXPECT_EQ((int)srv.backupRecord.pitDate.year, 2025);   // a packed field: compared by value
  EXPECT_EQ(srv.backupRecord.pitDate.month, 12);
  EXPECT_EQ(srv.backupRecord.pitDate.day, 24);
  EXPECT_EQ(srv.backupRecord.pitDate.hour, 23);
  EXPECT_EQ(srv.backupRecord.pitDate.minute, 59);
  EXPECT_EQ(srv.backupRecord.pitDate.second, 58);
  // The fake copied the name during the begin call, so this check does not depend on the record's
  // pointer still being valid.
  EXPECT_STREQ(srv.queryName.ll, "/x*");
  // Two answers take three fetches, because the end is known only when the third one answers 121.
  EXPECT_EQ(srv.log, (std::vector<std::string>{"beginQuery 1", "fetch", "fetch", "fetch",
                                               "endQuery"}));
  std::string t = newText();
  EXPECT_NE(t.find("2 depo backup match(s) were detected:"), std::string::npos) << t;
}

TEST_F(Queries, ActiveQueryTakesItsOwnRecord) {
  CLinkedList<S_qryARespBackupData> active;
  S_qryARespBackupData a;
  memset(&a, 0, sizeof a);
  strcpy(a.objName.ll, "/only");
  srv.fetches = {{DPA_RC_MORE_DATA, depofake::bytesOf(a)}};
  EXPECT_EQ(qryActiveBackupObjects(&fake.status, 7, name("/fs", "/", "/only"), nullptr, active,
                                   msg),
            0);
  ASSERT_EQ(active.getCount(), 1);
  EXPECT_STREQ(active.getFirst()->objName.ll, "/only");
  EXPECT_EQ(srv.queryType, qtBackupActive);
  EXPECT_STREQ(srv.queryName.ll, "/only");
}

// How each failing or empty step ends the exchange: the result, whether the
// query is ended, and the text left in the buffer.
struct Ending {
  const char* what;
  std::vector<short> begin;
  std::vector<Fetch> fetches;
  std::vector<short> end;
  int rc;
  // Whether endQuery was the last call. It is not after a failed begin, as there is no open query
  // to end.
  bool ended;
  const char* text;
  // Answers in the list afterwards; those that came before a failure stay in it.
  int appended;
};

TEST_F(Queries, EachCodeEndsTheExchangeAsItShould) {
  // 112 means no match and 418 an API failure. Code 2 is no match at a fetch but a failure at the
  // begin, while 124 is no match at both. The first trouble decides the result and the text: an
  // end that fails with 3001 changes them only after a clean run.
  const Ending cases[] = {
      {"unknown filespace at the begin", {124}, {}, {}, 112, false, "TEXT124", 0},
      {"no match at the begin is a failure", {2}, {}, {}, 418, false, "TEXT2", 0},
      {"other code at the begin", {3001}, {}, {}, 418, false, "TEXT3001", 0},
      {"no match at the first fetch", {}, {{2, {}}}, {}, 112, true, "TEXT2", 0},
      {"unknown filespace at a fetch", {}, {{124, {}}}, {}, 112, true, "TEXT124", 0},
      {"a fetch fails after an answer", {}, {more(backupAnswer("/a", 1)), {3009, {}}}, {}, 418,
       true, "TEXT3009", 1},
      {"a fetch answers 0", {}, {{0, {}}}, {}, 418, true, "TEXT0", 0},
      {"the end fails after a clean run", {}, {more(backupAnswer("/a", 1))}, {3001}, 418, true,
       "TEXT3001", 1},
      {"the end fails after a failed fetch", {}, {{3009, {}}}, {3001}, 418, true, "TEXT3009", 0},
      {"the end fails after no match", {}, {{2, {}}}, {3001}, 112, true, "TEXT2", 0},
      {"answers of zero bytes are passed over", {},
       {{DPA_RC_MORE_DATA, {}}, more(backupAnswer("/a", 1)), {DPA_RC_MORE_DATA, {}}}, {}, 0,
       true, "", 1},
      {"nothing but zero-byte answers", {}, {{DPA_RC_MORE_DATA, {}}}, {}, 112, true, "", 0},
  };
  for (const Ending& c : cases) {
    SCOPED_TRACE(c.what);
    // The list lives as long as the test, so it is emptied to make the count below belong to this
    // case alone.
    list.freeAll();
    srv = depofake::Server();
    srv.begin.codes = c.begin;
    srv.fetches = c.fetches;
    srv.end.codes = c.end;
    EXPECT_EQ(backups(), c.rc);
    EXPECT_STREQ(msg, c.text);
    EXPECT_EQ(list.getCount(), c.appended);
    EXPECT_EQ(!srv.log.empty() && srv.log.back() == "endQuery", c.ended);
  }
}

TEST_F(Queries, TheLastAnswerIsNotTakenTwiceWhenTheApiLeavesTheCount) {
  // The fake answers 121 without touching the byte count.
  srv.fetches = {more(backupAnswer("/a", 1))};
  // When 121 arrives the count still holds the size of "/a". Going by the count instead of the
  // code would append that answer a second time.
  EXPECT_EQ(backups(), 0);
  EXPECT_EQ(list.getCount(), 1);
}

TEST_F(Queries, AnswersAlreadyInTheListAreKeptAndDoNotCountAsMatches) {
  // Five old entries make the list non-empty, so a query that judged by the length of the list
  // would wrongly report a match.
  for (int i = 0; i < 5; i++) ASSERT_EQ(list.addTail(backupAnswer("/old", 100 + i)), 0);
  srv.fetches = {{DPA_RC_MORE_DATA, {}}};
  EXPECT_EQ(backups(), DEPO_RC_NO_BACKUP_MATCH);
  EXPECT_EQ(list.getCount(), 5);
  srv = depofake::Server();
  srv.fetches = {more(backupAnswer("/new", 1))};
  EXPECT_EQ(backups(), 0);
  EXPECT_EQ(lls().back(), "/new");
  EXPECT_EQ(list.getCount(), 6);
  std::string t = newText();
  // The trace counts the one new answer, not the six entries now in the list.
  EXPECT_NE(t.find("1 depo backup match(s) were detected:"), std::string::npos) << t;
}

TEST_F(Queries, CancelOnEntryMakesNoCall) {
  // Any value but 0 cancels, negative ones included.
  for (int v : {1, 2, -1}) {
    SCOPED_TRACE(v);
    int flag = v;
    EXPECT_EQ(backups(&flag), DEPO_RC_CANCELLED);
    EXPECT_TRUE(srv.log.empty());
    EXPECT_STREQ(msg, "");
  }
}

TEST_F(Queries, CancelPartWayEndsTheQueryAndKeepsTheAnswersSoFar) {
  int flag = 0;
  srv.fetches = {more(backupAnswer("/a", 1)), more(backupAnswer("/b", 2)),
                 more(backupAnswer("/c", 3))};
  // The hook runs before the fetch answers, so "/b" is still delivered and kept. The flag takes
  // effect before the third fetch, and "/c" is never asked for.
  srv.onFetch = [&](int n) {
    if (n == 1) flag = 1;   // set while the second answer is fetched
  };
  EXPECT_EQ(backups(&flag), DEPO_RC_CANCELLED);
  EXPECT_EQ(lls(), (std::vector<std::string>{"/a", "/b"}));
  // A cancelled query is still ended, or it would stay open in the session.
  EXPECT_EQ(srv.log.back(), "endQuery");
  EXPECT_EQ(srv.fetchCalls, 2);

  // A failure while the flag is set keeps its own code.
  list.freeAll();
  srv = depofake::Server();
  flag = 0;
  srv.fetches = {{3009, {}}};
  srv.onFetch = [&](int) { flag = 1; };
  // The flag is set during the very fetch that fails, and the failure wins over the cancel.
  EXPECT_EQ(backups(&flag), DEPO_RC_API_FAILED);
}

TEST_F(Queries, WithoutAnApiObjectTheQueryFails) {
  delete gDpaApiObjP;
  gDpaApiObjP = nullptr;
  EXPECT_EQ(backups(), DEPO_RC_API_FAILED);
  EXPECT_STREQ(msg, "");
  // Puts an object back in place of the deleted one; the destructor of Installed deletes it.
  gDpaApiObjP = new DDpaApiDL();
}

TEST_F(Queries, FilespacePatternAsksForAllAndFiltersByNameAndType) {
  CLinkedList<S_qryRespFSData> fsList;
  // One answer for each outcome: ora1 fits, ora2 has its type in small letters, db has another
  // name, and ORA3 fits only when case is ignored.
  srv.fetches = {more(fsAnswer("ora1", "ORACLE")), more(fsAnswer("ora2", "oracle")),
                 more(fsAnswer("db", "ORACLE")), more(fsAnswer("ORA3", "ORACLE"))};
  char pattern[] = "ora*", type[] = "ORACLE";
  EXPECT_EQ(qryFilespaces(&fake.status, 7, 0, pattern, type, nullptr, fsList, msg, 1), 0);
  // The server is asked for every filespace; the pattern is applied to the answers afterwards.
  EXPECT_EQ(srv.queryFs, "*");
  ASSERT_EQ(fsList.getCount(), 1);
  EXPECT_STREQ(fsList.getFirst()->fsName, "ora1");

  // Not case-sensitive: the name in capitals matches too; the type never does.
  fsList.freeAll();
  // Rewinding the fetch counter alone replays the same four answers.
  srv.fetchCalls = 0;
  EXPECT_EQ(qryFilespaces(&fake.status, 7, 0, pattern, type, nullptr, fsList, msg, 0), 0);
  // ora1 and ORA3 match; ora2 is still left out, because its type is compared exactly.
  EXPECT_EQ(fsList.getCount(), 2);

  // A plain name is asked for as it is, and still filtered.
  fsList.freeAll();
  srv = depofake::Server();
  // The name fits and only the type differs, so the empty result comes from the filter and not
  // from the server.
  srv.fetches = {more(fsAnswer("ora", "OTHER"))};
  char plain[] = "ora";
  EXPECT_EQ(qryFilespaces(&fake.status, 7, 0, plain, type, nullptr, fsList, msg, 1),
            DEPO_RC_NO_FS_MATCH);
  EXPECT_EQ(srv.queryFs, "ora");
  EXPECT_EQ(fsList.getCount(), 0);

  // Without a type nothing matches (and nothing breaks).
  srv = depofake::Server();
  srv.fetches = {more(fsAnswer("ora", "ORACLE"))};
  EXPECT_EQ(qryFilespaces(&fake.status, 7, 0, plain, nullptr, nullptr, fsList, msg, 1),
            DEPO_RC_NO_FS_MATCH);

  // An unknown filespace at the begin is no match.
  srv = depofake::Server();
  srv.begin.codes = {124};
  EXPECT_EQ(qryFilespaces(&fake.status, 7, 0, plain, type, nullptr, fsList, msg, 1),
            DEPO_RC_NO_FS_MATCH);
  std::string t = newText();
  EXPECT_NE(t.find("Ignoring non-matching filespace."), std::string::npos) << t;
}

// Compares the exact results 1, 0 and -1 and not just their signs. In the first two orders the
// first word outweighs the other four. 0xFFFFFFFF against 0 must give 1, where a signed comparison
// would take it for -1 and give the opposite.
TEST(Orderings, RestoreOrderAndObjectId) {
  struct Case {
    uint32_t a[5], b[5];
    int want;
  } orders[] = {
      {{1, 0, 0, 0, 0}, {0, 9, 9, 9, 9}, 1},
      {{0, 9, 9, 9, 9}, {1, 0, 0, 0, 0}, -1},
      {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 0},
      {{1, 2, 3, 4, 0xFFFFFFFF}, {1, 2, 3, 4, 0}, 1},   // words compare unsigned
  };
  for (const Case& c : orders) {
    S_qryRespBackupData x{}, y{};
    memcpy(x.restoreOrderExt, c.a, sizeof c.a);
    memcpy(y.restoreOrderExt, c.b, sizeof c.b);
    // The second function takes pointers to pointers, the form needed to sort an array of
    // pointers, and must agree with the first.
    S_qryRespBackupData *px = &x, *py = &y;
    EXPECT_EQ(compareRestoreOrder(&x, &y), c.want);
    EXPECT_EQ(compareRestoreOrderP(&px, &py), c.want);
  }
  struct Id {
    dsStruct64_t a, b;
    // The high half decides before the low one, so {0, 0xFFFFFFFF} comes before {1, 0}. 0x80000000
    // ranks above 0x7FFFFFFF only when the halves are unsigned.
    int want;
  } ids[] = {
      {{0, 0xFFFFFFFF}, {1, 0}, -1},
      {{1, 0}, {0, 0xFFFFFFFF}, 1},
      {{5, 6}, {5, 6}, 0},
      {{0x80000000, 0}, {0x7FFFFFFF, 0xFFFFFFFF}, 1},
  };
  for (const Id& c : ids) {
    S_qryRespBackupData x{}, y{};
    x.objId = c.a;
    y.objId = c.b;
    EXPECT_EQ(compareObjId(&x, &y), c.want);
  }
}

}  // namespace
