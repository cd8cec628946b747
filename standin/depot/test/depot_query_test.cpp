// Object queries of the storage stand-in over many objects: names and '*'
// patterns (also with the specials of SQL's LIKE and GLOB and bytes at the
// top of the range) find exactly what they name, in name order; answers
// stream while other sessions and processes commit; bulk seeding with
// depotadm and the sweep of stray data files by depotadm check.
#include <fstream>
#include <set>

#include "depot_fixture.h"

namespace {

using QueryTest = DepotTest;

std::vector<std::string> lows(const std::vector<S_qryRespBackupData>& ans) {
  std::vector<std::string> out;
  for (const S_qryRespBackupData& a : ans) out.push_back(std::string(a.objName.hl) + a.objName.ll);
  return out;
}

// Each pattern answers exactly the names it matches, in name order, and an
// exact name never answers another one, whatever specials it holds.
TEST_F(QueryTest, PatternsAndExactNamesFindExactlyWhatTheyName) {
  ASSERT_EQ(0, adm("seed-fs node1 /vedivuz"));
  ASSERT_EQ(0, adm("seed-fs node1 /vedivuy"));
  const std::vector<std::string> names = {"/a", "/ab", "/abc", "/a%c", "/a_c", "/a[b]c", "/a?c",
                                          "/b", "/ba", "/\xff", "/\xff\xff", "/\xff" "a", "/Ab"};
  // Seeded out of name order, so that name order differs from id order.
  for (size_t i = names.size(); i-- > 0;)
    ASSERT_EQ(0, adm("seed-obj node1 /vedivuz / '" + names[i] + "'"));
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuz /h2 /a"));
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuy / /a"));
  dsUint32_t h = session();
  struct Case {
    const char *fs, *hl, *ll;
    std::vector<std::string> want;   // hl + ll, in answer order
  } cases[] = {
      {"/vedivuz", "/", "/a", {"//a"}},
      {"/vedivuz", "/", "/a%c", {"//a%c"}},
      {"/vedivuz", "/", "/a_c", {"//a_c"}},
      {"/vedivuz", "/", "/a?c", {"//a?c"}},
      {"/vedivuz", "/", "/a[b]c", {"//a[b]c"}},
      {"/vedivuz", "/", "/ab", {"//ab"}},
      {"/vedivuz", "/", "/A", {}},
      {"/vedivuz", "/", "/a*", {"//a", "//a%c", "//a?c", "//a[b]c", "//a_c", "//ab", "//abc"}},
      {"/vedivuz", "/", "/a*c", {"//a%c", "//a?c", "//a[b]c", "//a_c", "//abc"}},
      {"/vedivuz", "/", "*c", {"//a%c", "//a?c", "//a[b]c", "//a_c", "//abc"}},
      {"/vedivuz", "/", "/a_*", {"//a_c"}},
      {"/vedivuz", "/", "/a%*", {"//a%c"}},
      {"/vedivuz", "/", "/a?*", {"//a?c"}},
      {"/vedivuz", "/", "/a[*", {"//a[b]c"}},
      {"/vedivuz", "/", "**b*", {"//Ab", "//a[b]c", "//ab", "//abc", "//b", "//ba"}},
      {"/vedivuz", "/", "/\xff*", {"//\xff", "//\xff" "a", "//\xff\xff"}},
      {"/vedivuz", "/", "/\xff\xff*", {"//\xff\xff"}},
      {"/vedivuz", "*", "/a", {"//a", "/h2/a"}},
      {"/vedivuz", "/h*", "*", {"/h2/a"}},
      {"/vedivu*", "/", "/a", {"//a", "//a"}},
      {"*", "*", "/b*", {"//b", "//ba"}},
      {"/vedivux*", "*", "*", {}},
  };
  std::vector<S_qryRespBackupData> ans;
  for (const Case& c : cases) {
    int rc = query(h, c.fs, c.hl, c.ll, ans);
    EXPECT_EQ(c.want.empty() ? DPA_RC_NO_MATCH : DPA_RC_FINISHED, rc) << c.fs << " " << c.hl << " " << c.ll;
    EXPECT_EQ(c.want, lows(ans)) << c.fs << " " << c.hl << " " << c.ll;
  }
  // Across filespaces, name order puts the filespaces in order too.
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivu*", "/", "/a", ans));
  ASSERT_EQ(2u, ans.size());
  EXPECT_STREQ("/vedivuy", ans[0].objName.fs);
  EXPECT_EQ(DPA_RC_FS_UNKNOWN, query(h, "/vedivux", "*", "*", ans)) << "an exact unknown filespace";
}

// The versions of one name answer oldest first, so the last answer is the
// newest, also when other names lie between them in id order.
TEST_F(QueryTest, VersionsOfANameComeOldestFirst) {
  dsUint32_t h = session();
  registerFs(h, "/vedivuz");
  ASSERT_EQ(0, backup(h, "/p", "one"));
  ASSERT_EQ(0, backup(h, "/o", "x"));
  ASSERT_EQ(0, backup(h, "/p", "two"));
  ASSERT_EQ(0, backup(h, "/p", "three"));
  std::vector<S_qryRespBackupData> ans;
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/", "/p", ans));
  ASSERT_EQ(3u, ans.size());
  EXPECT_LT(ans[0].objId.lo, ans[1].objId.lo);
  EXPECT_LT(ans[1].objId.lo, ans[2].objId.lo);
  EXPECT_EQ(DPA_OBJ_ACTIVE, ans[2].objState);
  std::string data;
  ASSERT_EQ(0, restore(h, ans[2].objId, data));
  EXPECT_EQ("three", data);
}

// Answers stream from the store while the query is open: commits of other
// sessions of the process and of other processes go through meanwhile, and
// a fetch refused for a small buffer keeps its answer for the next one.
TEST_F(QueryTest, AnswersStreamWhileOthersCommit) {
  ASSERT_EQ(0, adm("seed-fs node1 /vedivuz"));
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuz / /p{} count=300"));
  dsUint32_t h = session(), other = session();
  S_dpaObjName n = name("/vedivuz", "/", "/p*");
  qryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = 2;
  q.objName = &n;
  q.objState = DPA_OBJ_ANY;
  ASSERT_EQ(0, api.dpaBeginQuery(h, qtBackup, &q));
  S_qryRespBackupData a;
  DataBlk b{2, sizeof a, 0, reinterpret_cast<char*>(&a), {}};
  ASSERT_EQ(DPA_RC_MORE_DATA, api.dpaGetNextQObj(h, &b));
  EXPECT_STREQ("/p1", a.objName.ll);

  EXPECT_EQ(0, backup(other, "/p2", "newer")) << "a commit in this process while the query is open";
  EXPECT_EQ(0, inChild([&]() {
              dsUint32_t c = 0;
              if (logon(c) != 0) return 1;
              return backup(c, "/q", "child") == 0 ? 0 : 2;
            })) << "a commit of another process while the query is open";

  DataBlk small{2, 16, 0, reinterpret_cast<char*>(&a), {}};
  EXPECT_EQ(DEPOT_RC_BAD_ARG, api.dpaGetNextQObj(h, &small));
  std::set<std::string> seen = {"/p1"};
  int rc;
  while ((rc = api.dpaGetNextQObj(h, &b)) == DPA_RC_MORE_DATA) {
    if (seen.size() == 1) {
      EXPECT_STREQ("/p10", a.objName.ll) << "the refused answer comes next";
    }
    EXPECT_TRUE(seen.insert(a.objName.ll).second) << "answered twice: " << a.objName.ll;
  }
  EXPECT_EQ(DPA_RC_FINISHED, rc);
  EXPECT_EQ(DPA_RC_FINISHED, api.dpaGetNextQObj(h, &b));
  EXPECT_EQ(0, api.dpaEndQuery(h));
  EXPECT_EQ(300u, seen.size()) << "the query answers the store as it was at its first fetch";

  std::vector<S_qryRespBackupData> ans;
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/", "/p2", ans, DPA_OBJ_ACTIVE));
  ASSERT_EQ(1u, ans.size());
  std::string data;
  ASSERT_EQ(0, restore(h, ans[0].objId, data));
  EXPECT_EQ("newer", data);
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/", "/q", ans));
}

// count=N seeds N numbered objects in one transaction, with ids that follow
// each other; the counter moves past them. They read back as empty.
TEST_F(QueryTest, BulkSeedingMakesNumberedObjects) {
  ASSERT_EQ(0, adm("seed-fs node1 /vedivuz"));
  std::string out;
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuz /h{} /piece-{}-x count=1000 state=inactive owner=ora", &out));
  EXPECT_NE(std::string::npos, out.find("1000 objects added (ids 1 to 1000)")) << out;
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuz / /after", &out));
  EXPECT_NE(std::string::npos, out.find("Object 1001 added")) << out;
  dsUint32_t h = session();
  std::vector<S_qryRespBackupData> ans;
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/h*", "*", ans, DPA_OBJ_INACTIVE, nullptr, "ora"));
  EXPECT_EQ(1000u, ans.size());
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/h777", "/piece-777-x", ans));
  ASSERT_EQ(1u, ans.size());
  EXPECT_EQ(777u, ans[0].objId.lo);
  EXPECT_EQ(777u, ans[0].restoreOrderExt[4]);
  std::string data = "stale";
  EXPECT_EQ(0, restore(h, ans[0].objId, data)) << "an empty object without a data file";
  EXPECT_EQ("", data);
  EXPECT_EQ(0, backup(h, "/sent", "abc"));
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/", "/sent", ans));
  EXPECT_EQ(1002u, ans[0].objId.lo) << "a commit takes the next free id";
  EXPECT_EQ(0, adm("check", &out)) << out;
}

// An answer carries every field of its stored object, dates to the second
// whichever form they were given in.
TEST_F(QueryTest, AnswersCarryEveryStoredField) {
  ASSERT_EQ(0, adm("seed-fs node1 /vedivuz"));
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuz /high/level /a-long-low-level-name id=4294967301 copygroup=3"
                   " mc=mc2 owner=oracle state=inactive \"insdate=2011-11-10 09:59:58\" expdate=2012-01-31"
                   " sizeestimate=123456789012 mediaclass=0x20 objinfo=piece-info ro=1,2,3,4,5"));
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuz /high/level /b id=9 \"insdate=1999-12-31 23:59:59\""));
  dsUint32_t h = session();
  std::vector<S_qryRespBackupData> ans;
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/high/*", "*", ans));
  ASSERT_EQ(2u, ans.size());
  const S_qryRespBackupData& a = ans[0];
  EXPECT_EQ(6, a.stVersion);
  EXPECT_STREQ("/vedivuz", a.objName.fs);
  EXPECT_STREQ("/high/level", a.objName.hl);
  EXPECT_STREQ("/a-long-low-level-name", a.objName.ll);
  EXPECT_EQ(DPA_OBJTYPE_FILE, a.objName.objType);
  EXPECT_EQ(3u, a.copyGroup);
  EXPECT_STREQ("MC2", a.mcName);
  EXPECT_STREQ("oracle", a.owner);
  EXPECT_EQ(1u, a.objId.hi);
  EXPECT_EQ(5u, a.objId.lo);
  EXPECT_EQ(0x20, a.mediaClass);
  EXPECT_EQ(DPA_OBJ_INACTIVE, a.objState);
  const dsDate_t ins{2011, 11, 10, 9, 59, 58}, exp{2012, 1, 31, 0, 0, 0};
  EXPECT_EQ(0, memcmp(&ins, &a.insDate, sizeof ins));
  EXPECT_EQ(0, memcmp(&exp, &a.expDate, sizeof exp));
  EXPECT_EQ(10u, a.objInfoLength);
  EXPECT_EQ(0, memcmp("piece-info", a.objInfo, 10));
  const uint32_t ro[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(0, memcmp(ro, a.restoreOrderExt, sizeof ro));
  EXPECT_EQ(123456789012u, static_cast<uint64_t>(a.sizeEstimate.hi) << 32 | a.sizeEstimate.lo);
  const S_qryRespBackupData& b = ans[1];
  EXPECT_STREQ("/b", b.objName.ll);
  EXPECT_STREQ("", b.owner);
  const dsDate_t bIns{1999, 12, 31, 23, 59, 59}, none{};
  EXPECT_EQ(0, memcmp(&bIns, &b.insDate, sizeof bIns));
  EXPECT_EQ(0, memcmp(&none, &b.expDate, sizeof none)) << "an active object has no expiry date";
  EXPECT_EQ(0u, b.objInfoLength);
}

// A bulk seed is all or nothing.
TEST_F(QueryTest, BulkSeedingRefusesBadRequestsWhole) {
  ASSERT_EQ(0, adm("seed-fs node1 /vedivuz"));
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuz / /taken id=15"));
  std::string longName(DPA_LL_MAX - 3, 'x');
  struct Case {
    std::string args;
    int code;
  } cases[] = {
      {"count=0", 1},
      {"count=", 1},
      {"count=2x", 1},
      {"count=-3", 1},
      {"count=3 hl=/same", 1},   // an attribute that is no attribute
      {"id=10 count=10", 3},     // 15 is taken
      {"count=200 id=1", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, adm("seed-obj node1 /vedivuz / /n{} " + c.args)) << c.args;
  }
  EXPECT_EQ(1, adm("seed-obj node1 /vedivuz / /same count=3")) << "names would repeat";
  EXPECT_EQ(1, adm("seed-obj node1 /vedivuz / /" + longName + "{} count=1000")) << "names grow too long";
  std::string out;
  ASSERT_EQ(0, adm("objects node1", &out));
  EXPECT_EQ(std::string::npos, out.find("/n")) << out;
  EXPECT_EQ(std::string::npos, out.find("/x")) << out;
}

// Opening a store leaves data files alone; check removes those no object
// owns, keeps the others, and reports objects whose data is damaged.
TEST_F(QueryTest, CheckSweepsStrayDataFilesAndReportsDamage) {
  ASSERT_EQ(0, adm("seed-fs node1 /vedivuz"));
  std::ofstream(dir + "/data") << "twelve bytes";
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuz / /kept id=5 data=" + dir + "/data"));
  std::ofstream(store + "/data/9") << "a commit that did not finish";
  std::ofstream(store + "/data/junk") << "?";
  dsUint32_t h = session();
  std::vector<S_qryRespBackupData> ans;
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "*", "*", ans));
  EXPECT_EQ(3, countFiles("data")) << "an open does not sweep the data";
  std::string out;
  EXPECT_EQ(0, adm("check", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("2 data file(s) without an object removed")) << out;
  EXPECT_EQ(1, countFiles("data"));
  std::string data;
  ASSERT_EQ(0, restore(h, {0, 5}, data));
  EXPECT_EQ("twelve bytes", data);
  std::ofstream(store + "/data/5") << "cut";
  EXPECT_EQ(4, adm("check", &out));
  EXPECT_NE(std::string::npos, out.find("object 5: data file missing or of the wrong size")) << out;
}

}  // namespace
