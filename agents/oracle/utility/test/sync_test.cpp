// The synchronisation run's two server steps in process, against the storage
// stand-in: the orphan search (which objects it offers, and its failures)
// and the deletion (the question, transactions of at most the session's
// maximum, and failed deletions and commits). The dialogue and the whole run
// are driven in a terminal by the end-to-end test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <malloc.h>

#include <set>
#include <string>

#include "common/agttrace.h"
#include "oracle/common/test/depotsession.h"
#include "common/test/stdredirect.h"
#include "oracle/utility/vexocatquery.h"
#include "oracle/utility/vexosync.h"

#if defined(__SANITIZE_ADDRESS__)
// The allocator's own count under AddressSanitizer (its runtime exports it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The heap bytes the process holds, as its allocator counts them.
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
#endif
}

std::string gOut;  // what the message system printed
void capture(char* text) { gOut += text ? text : ""; }

nfDate day(unsigned y, unsigned m, unsigned d) {
  nfDate n{{(unsigned char)(y >> 8), (unsigned char)(y & 0xff)}, (unsigned char)m,
           (unsigned char)d, 0, 0, 0};
  return n;
}

class Sync : public agenttest::DepotSession {
 protected:
  dsBPlusTree* tree = nullptr;
  CLinkedList<utSyncObj_s> list;
  utSyncIds ids{};
  nfDate from = day(2011, 11, 5), to = day(2011, 11, 20);

  void SetUp() override {
    DepotSession::SetUp();
    stopMessages();
    ASSERT_EQ(startMessages(VEXO_INSTALL_DIR, capture), 0);
    ASSERT_EQ(adm("seed-fs NODE1 /vedivuz ORACLE"), 0);
    tree = new dsBPlusTree(utFreeTree);
    gOut.clear();
  }
  void TearDown() override {
    list.freeAll();
    delete tree;
    DepotSession::TearDown();
  }

  void seed(const std::string& ll, const std::string& date, const std::string& extra = "") {
    ASSERT_EQ(adm("seed-obj NODE1 /vedivuz / '" + ll + "' insdate=" + date + " " + extra), 0)
        << ll;
  }
  void know(const char* handle) {
    ASSERT_EQ(tree->IsertItem(const_cast<char*>(handle), (int)strlen(handle) + 1,
                              utInsertFilename, utFindFilename),
              0);
  }
  std::set<std::string> names() {
    std::set<std::string> all;
    for (utSyncObj_s* e = list.getFirst(); e; e = list.getNext(e)) all.insert(e->fullName);
    return all;
  }
  short search() { return utGetPickList(&from, &to, &ctx, &list, &ids, tree, nullptr, nullptr); }
  // The low-level names of the active objects the store holds.
  std::set<std::string> stored() {
    std::string text;
    EXPECT_EQ(adm("objects", &text), 0);
    std::set<std::string> all;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
      if (f.size() > 5 && f[5] == "active") all.insert(f[4]);
    }
    return all;
  }
  void pickAll() {
    for (utSyncObj_s* e = list.getFirst(); e; e = list.getNext(e)) e->picked = 1;
  }
};

TEST_F(Sync, SearchOffersExactlyTheUnknownActiveObjectsOfTheRange) {
  seed("/known", "2011-11-10");
  seed("/known2", "2011-11-10");
  seed("/padded  ", "2011-11-10");       // the spool shows it without the blanks
  seed("/on_from", "2011-11-05");        // the from-date itself counts
  seed("/day_before", "2011-11-04");
  seed("/on_to", "2011-11-20");
  seed("/after_to", "2011-11-21");
  seed("/inactive", "2011-11-10", "state=inactive");
  seed("/two\nlines", "2011-11-10");     // no spool line can show it whole
  seed("/cr\rend", "2011-11-10");
  know("known");
  know("known2");
  know("padded");
  ASSERT_EQ(search(), 0) << gOut;
  EXPECT_EQ(names(), (std::set<std::string>{"/vedivuz//on_from", "/vedivuz//on_to"}));
  utSyncObj_s* e = list.getFirst();
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->node, "NODE1");
  EXPECT_EQ(e->node, ids.node) << "the run's text, not a copy";
  EXPECT_EQ(e->picked, 0);
  EXPECT_EQ(gOut, "");
}

// The server reads pattern characters in the filespace and owner it is
// asked for: only answers of exactly the configured ones are offered. An
// empty owner lists every owner's objects, each entry with its own owner.
TEST_F(Sync, OnlyTheConfiguredFilespaceAndOwnerAreOffered) {
  ASSERT_EQ(adm("seed-fs NODE1 /vedi ORACLE"), 0);
  ASSERT_EQ(adm("seed-fs NODE1 /other ORACLE"), 0);
  seed("/mine", "2011-11-10", "owner=ora");
  seed("/bobs", "2011-11-10", "owner=bob");
  for (const char* fs : {"/vedi", "/other"})
    ASSERT_EQ(adm(std::string("seed-obj NODE1 ") + fs + " / /elsewhere insdate=2011-11-10"), 0);
  auto optionIs = [&](int opt, const char* value) {
    snprintf(ctx.optValue[opt], sizeof ctx.optValue[opt], "%s", value);
  };
  struct Case {
    const char *fs, *owner;
    std::set<std::string> offered;
  } cases[] = {
      {"/vedivuz", "", {"/vedivuz//mine", "/vedivuz//bobs"}},
      {"/vedivuz", "ora", {"/vedivuz//mine"}},
      {"*", "", {}},
      {"/vedi*", "", {}},
      {"/vedivuz", "*", {}},
      {"/vedivuz", "o*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fs) + " owner " + c.owner);
    optionIs(OPT_VEXO_FS, c.fs);
    optionIs(OPT_VEXO_OWNER, c.owner);
    list.freeAll();
    gOut.clear();
    ASSERT_EQ(search(), 0) << gOut;
    EXPECT_EQ(names(), c.offered);
    for (utSyncObj_s* e = list.getFirst(); e; e = list.getNext(e)) {
      const char* own = pkEntryOwner(e);
      if (c.owner[0] == '\0') {
        ASSERT_NE(own, nullptr);
        EXPECT_STREQ(own, strstr(e->fullName, "mine") ? "ora" : "bob");
      } else {
        EXPECT_EQ(own, nullptr) << "the run's owner says it";
      }
    }
  }
}

// A million orphans (a wrong or new catalog) must fit on the database host:
// each entry holds its name as the text it is, and points to the run's node
// and owner. The bound, per orphan, is for names of about 40 bytes.
TEST_F(Sync, LongListStaysUnderItsMemoryBound) {
  const int n = 50000;
  ASSERT_EQ(adm("seed-obj NODE1 /vedivuz /db_hl '/orphan_piece_{}' insdate=2011-11-10 count=" +
                std::to_string(n)), 0);
  size_t before = heapInUse();
  ASSERT_EQ(search(), 0) << gOut;
  size_t after = heapInUse();
  ASSERT_EQ(list.getCount(), n);
  EXPECT_LT((after - before) / n, 200u) << "bytes per orphan";
}

// What the server inserted once the catalogs were being read (a backup that
// runs meanwhile) no catalog read could know: it is never offered.
TEST_F(Sync, ObjectInsertedOnceTheCatalogsWereReadIsNeverOffered) {
  seed("/earlier", "'2011-11-10 09:59:59'");
  seed("/same_second", "'2011-11-10 10:00:00'");
  seed("/later", "'2011-11-10 10:00:01'");
  seed("/next_day", "'2011-11-11 00:00:00'");
  dsDate_t read = {2011, 11, 10, 10, 0, 0};
  ASSERT_EQ(utGetPickList(&from, &to, &ctx, &list, &ids, tree, &read, nullptr), 0) << gOut;
  EXPECT_EQ(names(), std::set<std::string>{"/vedivuz//earlier"});
}

TEST_F(Sync, NothingToOfferSays2599) {
  struct Case {
    const char* name;
    bool seedKnown;
  } cases[] = {{"the server holds nothing", false}, {"every object is known", true}};
  for (const Case& c : cases) {
    if (c.seedKnown) {
      seed("/known", "2011-11-10");
      know("known");
    }
    gOut.clear();
    EXPECT_EQ(search(), 0) << c.name;
    EXPECT_EQ(list.getCount(), 0) << c.name;
    EXPECT_NE(gOut.find("BKA2599I"), std::string::npos) << c.name << ": " << gOut;
  }
}

TEST_F(Sync, FailedFetchIsReportedNotTakenForTheEndOfTheList) {
  for (int i = 1; i <= 3; ++i) seed("/orphan" + std::to_string(i), "2011-11-10");
  fault("dpaGetNextQObj 2 1 136");
  EXPECT_EQ(search(), 136);
  EXPECT_EQ(gOut.find("BKA2599I"), std::string::npos);
  EXPECT_NE(gOut.find(localText(136)), std::string::npos) << gOut;
  EXPECT_FALSE(errorLog().empty());
  EXPECT_EQ(calls("dpaEndQuery").size(), 1u);
}

TEST_F(Sync, AnswerWithoutBytesOffersNothingTwice) {
  for (int i = 1; i <= 2; ++i) seed("/orphan" + std::to_string(i), "2011-11-10");
  fault("dpaGetNextQObj 2 1 2200");  // the second fetch fills no bytes
  ASSERT_EQ(search(), 0) << gOut;
  EXPECT_EQ(list.getCount(), 2);
  EXPECT_EQ(names(), (std::set<std::string>{"/vedivuz//orphan1", "/vedivuz//orphan2"}));
}

TEST_F(Sync, DetailTraceListsTheConsideredHandlesInANewFile) {
  seed("/known", "2011-11-10");
  seed("/day_before", "2011-11-04");
  seed("/orphan", "2011-11-10");
  know("known");
  VEXCTrace* t = new VEXCTrace;
  ASSERT_EQ(t->trBegin((dir + "/agent.trc").c_str(), 0), 0u);
  TR_ORCLEVEL2 = true;
  std::string name = dir + "/DPTO.lst";
  EXPECT_EQ(utGetPickList(&from, &to, &ctx, &list, &ids, tree, nullptr, name.c_str()), 0);
  EXPECT_EQ(agenttest::readFile(name), "known\norphan\n");
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A file already at the name is never written: 2575, and the search goes on.
  list.freeAll();
  agenttest::writeFile(name, "planted");
  gOut.clear();
  EXPECT_EQ(utGetPickList(&from, &to, &ctx, &list, &ids, tree, nullptr, name.c_str()), 0);
  EXPECT_NE(gOut.find("BKA2575E"), std::string::npos) << gOut;
  EXPECT_EQ(agenttest::readFile(name), "planted");
  EXPECT_EQ(list.getCount(), 1);
  TR_ORCLEVEL2 = false;
  delete t;
}

TEST_F(Sync, FailedSessionQueryOrBeginIsTheCode) {
  struct Case {
    const char* rule;
    short rc;
  } cases[] = {{"dpaQuerySessInfo 1 1 136", 136}, {"dpaBeginQuery 1 1 137", 137}};
  for (const Case& c : cases) {
    ASSERT_EQ(adm("clear-faults"), 0);
    fault(c.rule);
    EXPECT_EQ(search(), c.rc) << c.rule;
  }
}

class SyncDelete : public Sync {
 protected:
  void SetUp() override {
    Sync::SetUp();
    for (int i = 1; i <= 5; ++i) seed("/orphan" + std::to_string(i), "2011-11-10");
    ASSERT_EQ(search(), 0);
    ASSERT_EQ(list.getCount(), 5);
  }
  short remove(const std::string& answer) {
    StdinFrom in(answer);
    return utDeleteFiles(&list, &ctx);
  }
};

TEST_F(SyncDelete, TransactionsHoldAtMostTheSessionsMaximum) {
  struct Case {
    unsigned max;
    size_t txns;
  } cases[] = {{2, 3}, {5, 1}, {0, 5}};  // 0 lets one object into each
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    if (list.getCount() == 0) {
      for (int i = 1; i <= 5; ++i) seed("/orphan" + std::to_string(i), "2011-11-10");
      ASSERT_EQ(search(), 0);
    }
    ASSERT_EQ(adm("set MAXOBJPERTXN " + std::to_string(c.max ? c.max : 1)), 0);
    newSession();
    size_t before = calls("dpaBeginTxn").size();
    ctx.maxObjPerTxn = (uint16_t)c.max;
    pickAll();
    EXPECT_EQ(remove("y\n"), 0) << gOut;
    EXPECT_EQ(calls("dpaBeginTxn").size() - before, c.txns);
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(stored(), std::set<std::string>{});
  }
}

TEST_F(SyncDelete, OnlyPickedEntriesGoAndOnlyOnYes) {
  for (const char* answer : {"n\n", ""}) {  // no, and the end of input
    list.getFirst()->picked = 1;
    EXPECT_EQ(remove(answer), 0);
    EXPECT_EQ(list.getCount(), 5);
    EXPECT_EQ(stored().size(), 5u);
    EXPECT_TRUE(calls("dpaDeleteObj").empty());
  }
  utSyncObj_s* second = list.getNext(list.getFirst());
  list.getFirst()->picked = 0;
  second->picked = 1;
  list.getLast()->picked = 1;
  EXPECT_EQ(remove("y\n"), 0);
  EXPECT_EQ(list.getCount(), 3);
  EXPECT_EQ(stored(), (std::set<std::string>{"/orphan1", "/orphan3", "/orphan4"}));
}

TEST_F(SyncDelete, FailedCommitOrDeletionIsTheRunsCode) {
  struct Case {
    const char* rule;
    short rc;
    size_t deleted;  // objects gone from the store
  } cases[] = {
      {"dpaEndTxn 1 1 2302 0", 2302, 0},   // refused without a reason: no success
      {"dpaEndTxn 1 1 2302 157", 157, 0},  // the reason is the code
      {"dpaDeleteObj 3 1 136", 136, 2},    // the first transaction stands
      {"dpaDeleteObj 4 1 136", 136, 2},    // the second one's first deletion is undone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    list.freeAll();
    ASSERT_EQ(adm("clear-faults"), 0);
    std::set<std::string> left = stored();
    for (int i = 1; i <= 5; ++i)
      if (!left.count("/orphan" + std::to_string(i))) seed("/orphan" + std::to_string(i), "2011-11-10");
    newSession();
    ASSERT_EQ(search(), 0);
    ASSERT_EQ(list.getCount(), 5);
    ASSERT_EQ(adm("set MAXOBJPERTXN 2"), 0);
    fault(c.rule);
    ctx.maxObjPerTxn = 2;
    pickAll();
    gOut.clear();
    EXPECT_EQ(remove("y\n"), c.rc);
    EXPECT_EQ(5 - stored().size(), c.deleted);
    EXPECT_FALSE(errorLog().empty());
  }
}

}  // namespace
