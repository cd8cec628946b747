// The piece query (sbtinfo2) and the piece deletion (sbtremove2) against the
// storage stand-in. Every test runs as a process of its own.
#include "oracle/test/querytest.h"

namespace {

using querytest::Pieces;

// ---- the query ----

TEST_F(Pieces, ReplyDescribesFoundAndMissingPieces) {
  seed("A", "mc=GOLD objinfo=stStream mediaclass=0x10 \"insdate=2011-09-12 20:36:41\" "
            "\"expdate=2012-01-02 03:04:05\" ro=4294967295,0,0,0,7");
  seed("C", "mc=SILVER objinfo=x mediaclass=0x20 \"insdate=1969-12-31 23:00:00\" ro=12,0,0,0,9");
  sbtbfinfo* reply = nullptr;
  ASSERT_EQ(info({"A", "B", "C"}, &reply), 0) << ctx.errorText;
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply, ctx.infoReply);
  EXPECT_EQ(ctx.fileCount, 3u);
  EXPECT_EQ(types(reply, 31), (std::vector<uint64_t>{1, 2, 6, 7, 3, 4, 5, 9, 1, 8, 1, 2, 6, 7, 3, 4,
                                                      5, 9, 9999}));
  EXPECT_EQ(text(reply[0]), "A");
  EXPECT_EQ(u64(reply[1]), 1u);             // method: "stStream"
  EXPECT_EQ(u64(reply[2]), 2u);             // share: media class 0x10
  EXPECT_EQ(u64(reply[3]), 2u);             // order
  EXPECT_EQ(u64(reply[4]), 1315859801u);    // created, UTC
  EXPECT_EQ(u64(reply[5]), 1325473445u);    // expires
  EXPECT_EQ(text(reply[6]), "-1");          // label: the first word, signed
  EXPECT_EQ(text(reply[7]), "GOLD");
  EXPECT_EQ(text(reply[8]), "B");
  EXPECT_EQ(reply[9].value, nullptr);
  EXPECT_EQ(text(reply[10]), "C");
  EXPECT_EQ(u64(reply[11]), 2u);
  EXPECT_EQ(u64(reply[12]), 1u);
  EXPECT_EQ(u64(reply[13]), 1u);
  EXPECT_EQ(u64(reply[14]), 0u);            // before 1970
  EXPECT_EQ(u64(reply[15]), 0u);            // no expiry
  EXPECT_EQ(text(reply[16]), "12");
  EXPECT_EQ(text(reply[17]), "SILVER");
  EXPECT_EQ(reply[18].value, nullptr);
  for (size_t i = 19; i < 31; i++) EXPECT_EQ(reply[i].type, 0u) << i;
  expectSessionEnded();
  EXPECT_EQ(logons(), 2u);   // the fixture's and the query's
}

TEST_F(Pieces, MethodShareAndOrderRules) {
  struct Case {
    const char* name;
    const char* attrs;
    uint64_t method, share;
  } cases[] = {
      {"p1", "objinfo=stStream mediaclass=0x10", 1, 2},
      {"p2", "objinfo=stStreamX mediaclass=0x20", 2, 1},
      {"p3", "mediaclass=0", 2, 1},
      {"p4", "objinfo=ststream mediaclass=0x11", 2, 1},
  };
  std::vector<std::string> names;
  for (auto& c : cases) {
    seed(c.name, c.attrs);
    names.push_back(c.name);
  }
  sbtbfinfo* reply = nullptr;
  ASSERT_EQ(info(names, &reply), 0) << ctx.errorText;
  for (size_t i = 0; i < 4; i++) {
    const sbtbfinfo* e = reply + i * 8;
    EXPECT_EQ(text(e[0]), cases[i].name);
    EXPECT_EQ(u64(e[1]), cases[i].method) << cases[i].name;
    EXPECT_EQ(u64(e[2]), cases[i].share) << cases[i].name;
    EXPECT_EQ(u64(e[3]), cases[i].share) << cases[i].name;
  }
  EXPECT_EQ(reply[32].type, SBTBFINFO_END);
}

TEST_F(Pieces, NoCommentWithoutManagementClass) {
  seed("A");
  storeSql("UPDATE objects SET mc = ''");
  sbtbfinfo* reply = nullptr;
  ASSERT_EQ(info({"A"}, &reply), 0) << ctx.errorText;
  EXPECT_EQ(types(reply, 11), (std::vector<uint64_t>{1, 2, 6, 7, 3, 4, 5, 9999}));
}

TEST_F(Pieces, EmptyListLogsOnAndOff) {
  sbtbfinfo* reply = nullptr;
  ASSERT_EQ(info({}, &reply), 0);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply[0].type, SBTBFINFO_END);
  EXPECT_EQ(reply[0].value, nullptr);
  EXPECT_EQ(logons(), 2u);
  expectSessionEnded();
}

// Names the server cannot hold, does not hold, or holds only in a
// filespace it does not know, and a pattern character: all "not found",
// and the names after them are still answered.
TEST_F(Pieces, NamesThatAreNotHeldAreNotFound) {
  seed("A");
  seed("abc");
  std::string n256(256, 'x'), n600(600, 'y');
  sbtbfinfo* reply = nullptr;
  ASSERT_EQ(info({n256, "A", "a*", n600, "A"}, &reply), 0) << ctx.errorText;
  EXPECT_EQ(types(reply, 51), (std::vector<uint64_t>{1, 8, 1, 2, 6, 7, 3, 4, 5, 9, 1, 8, 1, 8, 1,
                                                      2, 6, 7, 3, 4, 5, 9, 9999}));
  EXPECT_EQ(text(reply[0]), n256);   // the whole name, never cut
  EXPECT_EQ(text(reply[10]), "a*");
  EXPECT_EQ(text(reply[12]), n600);
  expectSessionEnded();
  // The too-long names are named in the error log.
  size_t refused = 0;
  for (auto& l : errorLog())
    if (l.find("longer than 255") != std::string::npos) refused++;
  EXPECT_EQ(refused, 2u);
}

TEST_F(Pieces, UnknownFilespaceMeansNotFound) {
  strcpy(ctx.optValue[OPT_VEXO_FS], "/nosuchfs");
  sbtbfinfo* reply = nullptr;
  ASSERT_EQ(info({"A", "B"}, &reply), 0) << ctx.errorText;
  EXPECT_EQ(types(reply, 21), (std::vector<uint64_t>{1, 8, 1, 8, 9999}));
}

// Wrong states and a missing list are refused before anything changes:
// the previous reply stays as it was and the server is not asked.
TEST_F(Pieces, RefusedCallsLeaveThePreviousReply) {
  seed("A");
  sbtbfinfo* first = nullptr;
  ASSERT_EQ(info({"A"}, &first), 0);
  std::vector<uint64_t> before = types(first, 11);
  size_t logonsBefore = logons();
  for (int16_t state : {0, 2, 3, 4, 5, 7}) {
    ctx.state = state;
    sbtbfinfo* reply = first;
    ctx.sbtErrorCode = 0;
    EXPECT_EQ(info({"A"}, &reply), -1) << state;
    EXPECT_EQ(ctx.state, state);
    EXPECT_EQ(ctx.sbtErrorCode, 7501);
    EXPECT_STREQ(ctx.errorText, "BKA2614E The request is not allowed in the current state of the session.");
    EXPECT_EQ(ctx.infoReply, first);
    EXPECT_EQ(types(first, 11), before);
    EXPECT_EQ(text(first[0]), "A");
  }
  ctx.state = ORC_STATE_IDLE;
  EXPECT_EQ(sbtinfo2(&ctx, 0, nullptr, &first), -1);
  EXPECT_EQ(ctx.state, ORC_STATE_IDLE);
  EXPECT_EQ(ctx.sbtErrorCode, 7501);
  EXPECT_NE(std::string(ctx.errorText).find("No usable backup piece name"), std::string::npos);
  EXPECT_EQ(ctx.infoReply, first);
  EXPECT_EQ(logons(), logonsBefore);

  EXPECT_EQ(sbtinfo2(nullptr, 0, nullptr, &first), -1);
  bool named = false;
  for (auto& l : errorLog())
    named = named || l.find("sbtinfo2(): the required argument ctx") != std::string::npos;
  EXPECT_TRUE(named);
}

// A second query frees the first reply (the leak check of the sanitizer
// build holds it to that), also when its own log-on fails.
TEST_F(Pieces, LaterQueriesFreeThePreviousReply) {
  seed("A");
  sbtbfinfo* reply = nullptr;
  ASSERT_EQ(info({"A", "B"}, &reply), 0);
  ASSERT_EQ(info({"A"}, &reply), 0);
  EXPECT_EQ(ctx.fileCount, 1u);
  EXPECT_EQ(types(reply, 11), (std::vector<uint64_t>{1, 2, 6, 7, 3, 4, 5, 9, 9999}));
  ASSERT_EQ(adm("clear-faults"), 0);
  ASSERT_EQ(adm("fault dpaInitEx 1 1 137"), 0);
  sbtbfinfo* kept = reply;
  EXPECT_EQ(info({"A"}, &reply), -1);
  EXPECT_EQ(reply, kept);   // the caller's variable is not touched
  EXPECT_EQ(ctx.infoReply, nullptr);
  EXPECT_EQ(ctx.sbtErrorCode, 7501);
  EXPECT_NE(std::string(ctx.errorText).find("137"), std::string::npos) << ctx.errorText;
}

// A failing query call ends the session; the reply holds the names before
// it and an end marker.
TEST_F(Pieces, FailedQueryCallsEndTheSession) {
  struct Case {
    const char* rule;
  } cases[] = {{"dpaBeginQuery 2 1 3001"}, {"dpaGetNextQObj 3 1 3009"}};
  seed("A");
  for (auto& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_EQ(adm("clear-faults"), 0);
    ASSERT_EQ(adm(std::string("fault ") + c.rule), 0);
    sbtbfinfo* reply = nullptr;
    EXPECT_EQ(info({"A", "A", "A"}, &reply), -1);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply, ctx.infoReply);
    EXPECT_EQ(types(reply, 31), (std::vector<uint64_t>{1, 2, 6, 7, 3, 4, 5, 9, 9999}));
    EXPECT_EQ(ctx.sbtErrorCode, 7501);
    std::string code = strstr(c.rule, "3001") ? "3001" : "3009";
    EXPECT_NE(std::string(ctx.errorText).find(code), std::string::npos) << ctx.errorText;
    expectSessionEnded();
  }
}

// ---- times ----

TEST(PieceTimes, LocalTimeWithTheZonesDaylightSaving) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  struct Case {
    dsDate_t date;
    int64_t expected;
  } cases[] = {
      {{2011, 7, 1, 12, 0, 0}, 1309514400},   // summer: 10:00 UTC
      {{2011, 1, 1, 12, 0, 0}, 1293879600},   // winter: 11:00 UTC
      {{1969, 12, 31, 23, 0, 0}, 0},          // before 1970
      {{0, 0, 0, 0, 0, 0}, 0},                // "minus infinity"
      {{1900, 1, 1, 0, 0, 0}, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(sbtInfoTime(&c.date), c.expected) << c.date.year << "-" << (int)c.date.month;
}

// ---- the deletion ----

TEST_F(Pieces, DeletesFoundPiecesAndWarnsOfMissingOnes) {
  seed("A");
  seed("C");
  seed("keep");
  ASSERT_EQ(remove({"A", "B", "C", std::string(300, 'z')}), 0) << ctx.errorText;
  EXPECT_EQ(activePieces(), (std::vector<std::string>{"keep"}));
  EXPECT_EQ(calls("dpaDeleteObj").size(), 2u);
  // The last missing name is the context's last error, as a warning only.
  EXPECT_EQ(ctx.sbtErrorCode, 7501);
  EXPECT_STREQ(ctx.errorText, englishText(2).c_str());
  expectSessionEnded();
  // Each warning goes to the server's log and to the local one.
  std::vector<std::string> warnings;
  for (auto& r : actlog())
    if (r.text.find("is not on the storage server") != std::string::npos) {
      EXPECT_EQ(r.severity, 1);
      if (r.logType == 0) warnings.push_back(r.text);
    }
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("low-level name /B)"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("/" + std::string(300, 'z')), std::string::npos) << warnings[1];
  // Nothing of this goes to the agent's error log.
  EXPECT_TRUE(errorLog().empty());
}

// A piece named twice in the list is deleted once and the call succeeds.
TEST_F(Pieces, PieceNamedTwiceIsDeletedOnce) {
  seed("A");
  seed("B");
  seed("keep");
  ASSERT_EQ(remove({"A", "B", "A"}), 0) << ctx.errorText;
  EXPECT_EQ(activePieces(), (std::vector<std::string>{"keep"}));
  EXPECT_EQ(calls("dpaDeleteObj").size(), 2u);
  expectSessionEnded();
}

TEST_F(Pieces, NothingFoundNothingDeleted) {
  seed("abc");
  ASSERT_EQ(remove({"x", "a*"}), 0);
  EXPECT_EQ(activePieces(), (std::vector<std::string>{"abc"}));
  EXPECT_TRUE(calls("dpaDeleteObj").empty());
  EXPECT_TRUE(calls("dpaBeginTxn").empty());
  EXPECT_EQ(ctx.sbtErrorCode, 7501);
  expectSessionEnded();

  strcpy(ctx.optValue[OPT_VEXO_FS], "/nosuchfs");
  EXPECT_EQ(remove({"abc"}), 0);
  expectSessionEnded();
}

TEST_F(Pieces, EmptyDeletionListSucceeds) {
  ASSERT_EQ(remove({}), 0);
  EXPECT_EQ(logons(), 2u);
  expectSessionEnded();
}

// The deletion of the second of three pieces fails: the first stays deleted,
// the third is not tried, the session ends.
TEST_F(Pieces, FailedDeletionStopsTheCall) {
  struct Case {
    const char* rule;
    const char* code;
    std::vector<std::string> left;
  } cases[] = {
      {"dpaDeleteObj 2 1 3007", "3007", {"B", "C"}},    // refused, then a good commit
      {"dpaEndTxn 2 1 2302 7", "7", {"B", "C"}},        // commit refused with a reason
      {"dpaEndTxn 2 1 2302", "2302", {"B", "C"}},       // refused without a reason
      {"dpaBeginTxn 2 1 3001", "3001", {"B", "C"}},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.rule);
    std::string p = "r" + std::to_string(n++) + "_";
    for (const char* s : {"A", "B", "C"}) seed(p + s);
    ASSERT_EQ(adm("clear-faults"), 0);
    ASSERT_EQ(adm(std::string("fault ") + c.rule), 0);
    EXPECT_EQ(remove({p + "A", p + "B", p + "C"}), -1);
    std::vector<std::string> left;
    for (auto& s : c.left) left.push_back(p + s);
    std::vector<std::string> active;
    for (auto& a : activePieces())
      if (a.compare(0, p.size(), p) == 0) active.push_back(a);
    EXPECT_EQ(active, left);
    EXPECT_EQ(ctx.sbtErrorCode, 7501);
    EXPECT_NE(std::string(ctx.errorText).find(c.code), std::string::npos) << ctx.errorText;
    expectSessionEnded();
    bool severe = false;
    for (auto& r : actlog()) severe = severe || (r.severity == 3 && r.text.find(c.code) != std::string::npos);
    EXPECT_TRUE(severe);
  }
}

// A commit that answers 0 with a reason has taken effect: the piece is
// deleted and the call succeeds, the reason recorded.
TEST_F(Pieces, CommitWithReasonButNoCodeSucceeds) {
  seed("A");
  ASSERT_EQ(adm("clear-faults"), 0);
  ASSERT_EQ(adm("fault dpaEndTxn 1 1 0 3"), 0);
  EXPECT_EQ(remove({"A"}), 0);
  EXPECT_TRUE(activePieces().empty());
  EXPECT_EQ(ctx.sbtErrorCode, 7501);
}

// A lookup that fails deletes nothing, not even the pieces found before it.
TEST_F(Pieces, FailedLookupDeletesNothing) {
  seed("A");
  seed("B");
  ASSERT_EQ(adm("clear-faults"), 0);
  ASSERT_EQ(adm("fault dpaGetNextQObj 3 1 3009"), 0);
  EXPECT_EQ(remove({"A", "B"}), -1);
  EXPECT_EQ(activePieces(), (std::vector<std::string>{"A", "B"}));
  EXPECT_NE(std::string(ctx.errorText).find("3009"), std::string::npos) << ctx.errorText;
  expectSessionEnded();
}

TEST_F(Pieces, DeletionLeavesTheQueryReply) {
  seed("A");
  seed("B");
  sbtbfinfo* reply = nullptr;
  ASSERT_EQ(info({"A", "B", "C"}, &reply), 0);
  ASSERT_EQ(remove({"A"}), 0);
  EXPECT_EQ(ctx.fileCount, 3u);
  EXPECT_EQ(ctx.infoReply, reply);
  EXPECT_EQ(text(reply[8]), "B");
  // The next query frees all 31 entries of the three-name reply.
  ASSERT_EQ(info({"B"}, &reply), 0);
  EXPECT_EQ(types(reply, 11), (std::vector<uint64_t>{1, 2, 6, 7, 3, 4, 5, 9, 9999}));
}

TEST_F(Pieces, RefusedDeletionCalls) {
  seed("A");
  for (int16_t state : {0, 2, 3, 4, 5, 7}) {
    ctx.state = state;
    EXPECT_EQ(remove({"A"}), -1) << state;
    EXPECT_EQ(ctx.state, state);
    EXPECT_EQ(ctx.sbtErrorCode, 7501);
    EXPECT_STREQ(ctx.errorText, "BKA2614E The request is not allowed in the current state of the session.");
  }
  ctx.state = ORC_STATE_SETUP;
  EXPECT_EQ(sbtremove2(&ctx, 0, nullptr), -1);
  EXPECT_EQ(ctx.state, ORC_STATE_SETUP);
  EXPECT_NE(std::string(ctx.errorText).find("No usable backup piece name"), std::string::npos);
  EXPECT_EQ(sbtremove2(nullptr, 0, nullptr), -1);
  EXPECT_EQ(logons(), 1u);   // the fixture's only
  EXPECT_EQ(activePieces(), (std::vector<std::string>{"A"}));
  bool named = false;
  for (auto& l : errorLog())
    named = named || l.find("sbtremove2(): the required argument ctx") != std::string::npos;
  EXPECT_TRUE(named);
}

}  // namespace
