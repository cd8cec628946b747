// Entry points of the storage stand-in, called through dlopen as the agent
// calls them: bad input, log-on and passwords, filespaces, sends and
// restores, queries and their endings, transactions, deletion, management
// classes, texts, the cipher, the activity log, groups and the journal.
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "depot_fixture.h"

namespace {

// hi is the upper half: {1, 1} gives 4294967297. The cast has to come before the shift, since
// shifting a 32-bit value by 32 bits is undefined.
uint64_t id64(const dsStruct64_t& d) { return static_cast<uint64_t>(d.hi) << 32 | d.lo; }

using ApiTest = DepotTest;

// Every entry point refuses null pointers and unknown handles with a code
// (never 0, never 1, which the agent reads as "not loaded") and does not crash.
TEST_F(ApiTest, BadInputGetsACode) {
  // The calls run on a live session, so a refusal comes from the bad argument or the missing step
  // and not from the handle, except in the rows that pass bad on purpose.
  dsUint32_t h = session();
  const dsUint32_t bad = h + 1000;
  // A zeroed block and a zeroed delete request serve the rows where the pointer is valid but the
  // call comes out of sequence.
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  dpaDelInfo del;
  memset(&del, 0, sizeof del);
  // Wrapping each call in a function lets entry points with different parameters share one table.
  // The lambdas capture by reference, so they must run while h, blk and del are alive, as they do
  // in the loop below.
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  // The "InitEx null in" row also checks the handle: x starts at 7, and unless the call sets it to
  // 0 the row returns 0, which the loop reports as a failure.
  const Case cases[] = {
      {"SetUp null", [&] { return api.dpaSetUp(1, nullptr); }},
      {"InitEx null in", [&] { dsUint32_t x = 7; int rc = api.dpaInitEx(&x, nullptr, nullptr); return x == 0 ? rc : 0; }},
      {"InitEx null handle", [&] { dpaInitExIn_t in; memset(&in, 0, sizeof in); return api.dpaInitEx(nullptr, &in, nullptr); }},
      {"Init null handle", [&] { return api.dpaInit(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"Terminate unknown", [&] { return api.dpaTerminate(bad); }},
      {"BeginQuery null", [&] { return api.dpaBeginQuery(h, qtBackup, nullptr); }},
      {"BeginQuery bad type", [&] { qryFSData q{}; return api.dpaBeginQuery(h, 77, &q); }},
      {"BeginQuery null name", [&] { qryBackupData q{}; return api.dpaBeginQuery(h, qtBackup, &q); }},
      {"BeginQuery unknown handle", [&] { qryFSData q{}; return api.dpaBeginQuery(bad, qtFilespace, &q); }},
      {"GetNextQObj null", [&] { return api.dpaGetNextQObj(h, nullptr); }},
      {"GetNextQObj no query", [&] { return api.dpaGetNextQObj(h, &blk); }},
      {"EndQuery no query", [&] { return api.dpaEndQuery(h); }},
      {"SendObj no txn", [&] { S_dpaObjName n = name("/vedivuz", "/", "/x"); ObjAttr a{}; return api.dpaSendObj(h, stBackup, nullptr, &n, &a, nullptr); }},
      {"SendObj null attr", [&] { S_dpaObjName n = name("/vedivuz", "/", "/x"); return api.dpaSendObj(h, stBackup, nullptr, &n, nullptr, nullptr); }},
      {"SendObj null name", [&] { ObjAttr a{}; return api.dpaSendObj(h, stBackup, nullptr, nullptr, &a, nullptr); }},
      {"SendData null", [&] { return api.dpaSendData(h, nullptr); }},
      {"SendData no object", [&] { return api.dpaSendData(h, &blk); }},
      {"EndSendObj no object", [&] { return api.dpaEndSendObj(h); }},
      {"EndSendObjEx null", [&] { return api.dpaEndSendObjEx(nullptr, nullptr); }},
      {"EndTxn no txn", [&] { uint16_t r; return api.dpaEndTxn(h, DPA_VOTE_COMMIT, &r); }},
      {"EndTxnEx null", [&] { return api.dpaEndTxnEx(nullptr, nullptr); }},
      {"DeleteObj no txn", [&] { return api.dpaDeleteObj(h, dtDeleteById, del); }},
      {"BeginGetData null", [&] { return api.dpaBeginGetData(h, 1, gtBackup, nullptr); }},
      {"GetObj no get", [&] { dsStruct64_t id{0, 1}; return api.dpaGetObj(h, &id, nullptr); }},
      {"GetData no object", [&] { return api.dpaGetData(h, &blk); }},
      {"EndGetObj no object", [&] { return api.dpaEndGetObj(h); }},
      {"EndGetData no get", [&] { return api.dpaEndGetData(h); }},
      {"BindMC null key", [&] { S_dpaObjName n = name("/vedivuz", "/", "/x"); return api.dpaBindMC(h, &n, stBind, nullptr); }},
      {"RegisterFS null", [&] { return api.dpaRegisterFS(h, nullptr); }},
      {"RegisterFS null name", [&] { S_regFSData r{}; return api.dpaRegisterFS(h, &r); }},
      {"UpdateFS null", [&] { return api.dpaUpdateFS(h, nullptr, nullptr, 0x30); }},
      {"DeleteFS null", [&] { return api.dpaDeleteFS(h, nullptr, 1); }},
      {"QuerySessInfo null", [&] { return api.dpaQuerySessInfo(h, nullptr); }},
      {"QuerySessOptions null", [&] { return api.dpaQuerySessOptions(h, nullptr); }},
      {"QueryCliOptions null", [&] { return api.dpaQueryCliOptions(nullptr); }},
      {"ChangePW null", [&] { return api.dpaChangePW(h, nullptr, nullptr); }},
      {"LogEventEx null", [&] { return api.dpaLogEventEx(h, nullptr, nullptr); }},
      {"LogEventEx null text", [&] { dpaLogExIn_t in{}; return api.dpaLogEventEx(h, &in, nullptr); }},
      {"RCMsg null", [&] { return api.dpaRCMsg(h, 121, nullptr); }},
      {"RCMsgEx null", [&] { return api.dpaRCMsgEx(nullptr, nullptr); }},
      {"GroupHandler null", [&] { return api.dpaGroupHandler(nullptr, nullptr); }},
      {"GroupHandler no txn", [&] { dpaGroupHandlerIn_t in{}; dpaGroupHandlerOut_t out{}; in.handle = h; in.actionType = DPA_GROUP_OPEN; return api.dpaGroupHandler(&in, &out); }},
      {"QueryAccess null", [&] { return api.dpaQueryAccess(h, nullptr, nullptr); }},
      {"SetAccess", [&] { return api.dpaSetAccess(h, 0, nullptr, nullptr, nullptr); }},
      {"DeleteAccess", [&] { return api.dpaDeleteAccess(h, 1); }},
      {"RenameObj null", [&] { return api.dpaRenameObj(nullptr, nullptr); }},
      {"UpdateObj", [&] { return api.dpaUpdateObj(h, stBackup, nullptr, nullptr, nullptr, 0); }},
      {"CreateDesKeyEx null", [&] { return api.dpaCreateDesKeyEx(nullptr, nullptr); }},
      {"EncryptEx null", [&] { return api.dpaEncryptEx(nullptr, nullptr, nullptr); }},
      {"DecryptEx null", [&] { return api.dpaDecryptEx(nullptr, nullptr, nullptr); }},
      {"QueryApiVersionEx null", [&] { return api.dpaQueryApiVersionEx(nullptr); }},
      {"QueryApiVersion null", [&] { return api.dpaQueryApiVersion(nullptr); }},
  };
  for (const Case& c : cases) {
    int rc = c.call();
    EXPECT_NE(0, rc) << c.what;
    EXPECT_NE(1, rc) << c.what;
  }

  // Texts without their terminator (heap blocks, so the sanitizer build sees
  // any read past them) and texts too long for their fields: refused, never
  // read beyond their limit.
  std::vector<char> raw(100, 'A');
  char* open = raw.data();
  // This one does end in a zero; it is refused for its length, unlike the blocks without a
  // terminator.
  std::string longPath(2000, 'p');
  S_dpaObjName* full = new S_dpaObjName;
  // Filling the whole structure leaves no zero byte in it, so none of its names is terminated.
  memset(full, 'F', sizeof *full);
  // Takes over the block so that it is freed when the test ends; the rows go on using the plain
  // pointer.
  std::unique_ptr<S_dpaObjName> fullOwner(full);
  // Everything but the owner stays zero, so that the owner is the one field the send can object
  // to.
  ObjAttr badOwner;
  memset(&badOwner, 0, sizeof badOwner);
  memset(badOwner.owner, 'O', sizeof badOwner.owner);
  S_dpaObjName good = name("/vedivuz", "/", "/x");
  // Logs on with one faulty text at a time. The handle starts at 3 and must come back as 0;
  // otherwise the lambda returns 0, which the loop below does not accept.
  auto initWith = [&](char* node, char* pw, char* cfgFile) {
    dpaInitExIn_t in;
    memset(&in, 0, sizeof in);
    in.stVersion = 4;
    in.node = node;
    in.password = pw;
    in.configFile = cfgFile;
    dsUint32_t x = 3;
    int rc = api.dpaInitEx(&x, &in, nullptr);
    return x == 0 ? rc : 0;
  };
  // The two SendObj rows open a transaction first, because without one the call would be refused
  // for its sequence before the text matters. They keep the code of the send, then abort, so that
  // the next row and the final session check start without a transaction.
  const Case unbounded[] = {
      {"InitEx node", [&] { return initWith(open, const_cast<char*>("secret1"), nullptr); }},
      {"InitEx password", [&] { return initWith(const_cast<char*>("node1"), open, nullptr); }},
      {"InitEx config file", [&] { return initWith(const_cast<char*>("node1"), const_cast<char*>("secret1"), longPath.data()); }},
      {"ChangePW old", [&] { return api.dpaChangePW(h, open, const_cast<char*>("x")); }},
      {"CreateDesKeyEx node", [&] { unsigned k[2]; return api.dpaCreateDesKeyEx(k, open); }},
      {"MC query name", [&] { qryMCData q{1, open, 1}; return api.dpaBeginQuery(h, qtMC, &q); }},
      {"FS query name", [&] { std::string l(1100, 'f'); qryFSData q{1, l.data()}; return api.dpaBeginQuery(h, qtFilespace, &q); }},
      {"group query owner", [&] { qryGroupData q{}; q.fsName = const_cast<char*>("/vedivuz"); q.owner = open; return api.dpaBeginQuery(h, qtOpenGroups, &q); }},
      {"backup query owner", [&] { qryBackupData q{}; q.objName = &good; q.owner = open; return api.dpaBeginQuery(h, qtBackup, &q); }},
      {"backup query name", [&] { qryBackupData q{}; q.objName = full; return api.dpaBeginQuery(h, qtBackup, &q); }},
      {"BindMC name", [&] { mcBindKey k{}; return api.dpaBindMC(h, full, stBind, &k); }},
      {"RegisterFS type", [&] { S_regFSData r{}; r.fsName = const_cast<char*>("/f"); r.fsType = open; return api.dpaRegisterFS(h, &r); }},
      {"UpdateFS name", [&] { S_dpaFSUpd u{}; return api.dpaUpdateFS(h, longPath.data(), &u, 8); }},
      {"SendObj owner", [&] { api.dpaBeginTxn(h); int rc = api.dpaSendObj(h, stBackup, nullptr, &good, &badOwner, nullptr); uint16_t r; api.dpaEndTxn(h, DPA_VOTE_ABORT, &r); return rc; }},
      {"SendObj class", [&] { ObjAttr a{}; a.mcNameP = open; api.dpaBeginTxn(h); int rc = api.dpaSendObj(h, stBackup, nullptr, &good, &a, nullptr); uint16_t r; api.dpaEndTxn(h, DPA_VOTE_ABORT, &r); return rc; }},
  };
  // Here the exact code counts, not merely that it is neither 0 nor 1.
  for (const Case& c : unbounded) EXPECT_EQ(DEPOT_RC_BAD_ARG, c.call()) << c.what;
  // The old and the new password differ in this: an unterminated old one is a bad argument, as in
  // the table, while an unterminated new one is a bad password.
  EXPECT_EQ(DEPOT_RC_BAD_PW, api.dpaChangePW(h, const_cast<char*>("secret1"), open)) << "a new password too long";

  // The session is still usable after all of that.
  ApiSessInfo info;
  memset(&info, 0, sizeof info);
  EXPECT_EQ(0, api.dpaQuerySessInfo(h, &info));
}

// Node names match in any case but passwords do not: NODE1 logs on, Secret1 fails. An unknown node
// gets the same code as a wrong password, so the answer does not tell the two apart.
TEST_F(ApiTest, LogonChecksNodeAndPassword) {
  setUpApi();
  struct Case {
    const char* node;
    const char* pw;
    int rc;
  } cases[] = {
      {"node1", "secret1", 0},
      {"NODE1", "secret1", 0},     // node names are not case-sensitive
      {"", "secret1", 0},          // the option file's node
      {"node1", "Secret1", DPA_RC_AUTH_FAILURE},
      {"node1", "", DPA_RC_AUTH_FAILURE},
      {"node1", nullptr, DPA_RC_AUTH_FAILURE},
      {"nobody", "secret1", DPA_RC_AUTH_FAILURE},
  };
  for (const Case& c : cases) {
    // Starts at a value other than 0, so that a 0 after a failure shows the call wrote it.
    dsUint32_t h = 77;
    EXPECT_EQ(c.rc, logon(h, c.node, c.pw)) << c.node << "/" << (c.pw ? c.pw : "NULL");
    EXPECT_EQ(c.rc == 0, h != 0) << "a failed log-on leaves handle 0";
    if (h != 0) {
      EXPECT_EQ(0, api.dpaTerminate(h));
    }
  }
  // dpaInit: the older form, an empty password passed as NULL.
  dsUint32_t h = 5;
  dpaApiVersion v{5, 5, 0};
  // This call and the next differ in the password argument alone: null here, secret1 there. The
  // empty text before it is not the password and does not cause the failure.
  EXPECT_EQ(DPA_RC_AUTH_FAILURE, api.dpaInit(&h, &v, const_cast<char*>("node1"), const_cast<char*>(""),
                                             nullptr, const_cast<char*>("VEX Oracle SUN"), const_cast<char*>(""), nullptr));
  EXPECT_EQ(0u, h);
  EXPECT_EQ(0, api.dpaInit(&h, &v, const_cast<char*>("node1"), const_cast<char*>(""), const_cast<char*>("secret1"),
                           const_cast<char*>("VEX Oracle SUN"), const_cast<char*>(""), nullptr));
  EXPECT_NE(0u, h);
}

// An expired password is the failure that still hands out a live handle. The two refused changes,
// one with a wrong old password and one with an empty new one, must leave both the session and the
// stored password as they were, because the third change still succeeds with secret1.
TEST_F(ApiTest, ExpiredPasswordMustChange) {
  ASSERT_EQ(0, adm("expire node1"));
  setUpApi();
  dsUint32_t h = 0;
  ASSERT_EQ(DPA_RC_PW_EXPIRED, logon(h));
  ASSERT_NE(0u, h) << "the session of an expired password can change it";
  EXPECT_EQ(DPA_RC_AUTH_FAILURE, api.dpaChangePW(h, const_cast<char*>("wrong"), const_cast<char*>("new2")));
  EXPECT_EQ(DEPOT_RC_BAD_PW, api.dpaChangePW(h, const_cast<char*>("secret1"), const_cast<char*>("")));
  EXPECT_EQ(0, api.dpaChangePW(h, const_cast<char*>("secret1"), const_cast<char*>("new2")));
  // The session ends here because the log-ons below write to h again and its handle would be lost.
  api.dpaTerminate(h);
  EXPECT_EQ(DPA_RC_AUTH_FAILURE, logon(h, "node1", "secret1"));
  EXPECT_EQ(0, logon(h, "node1", "new2")) << "the new password counts and is no longer expired";
}

// With PASSWORDACCESS GENERATE an empty password means the kept one. It fails while nothing is
// kept, a log-on with the real password writes the file, and from then on the empty password
// works.
TEST_F(ApiTest, GenerateKeepsThePasswordInAPrivateFile) {
  writeOptions("PASSWORDACCESS GENERATE\nPASSWORDDIR " + dir + "\n");
  setUpApi();
  dsUint32_t h = 0;
  EXPECT_EQ(DPA_RC_NO_PASS_FILE, logon(h, "node1", "")) << "nothing kept yet";
  ASSERT_EQ(0, logon(h, "node1", "secret1"));
  api.dpaTerminate(h);
  struct stat sb;
  // The file is named after the node in upper case, although the log-on used node1.
  std::string kept = dir + "/depot.pwd.NODE1";
  ASSERT_EQ(0, stat(kept.c_str(), &sb));
  // The mask drops the file type bits from st_mode. What is left must be read and write for the
  // owner and nothing for others.
  EXPECT_EQ(0600u, sb.st_mode & 0777);
  std::ifstream f(kept, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::string::npos, content.find("secret1")) << "not kept in the clear";
  EXPECT_EQ(0, logon(h, "node1", "")) << "the kept password logs on";
  optStruct o;
  EXPECT_EQ(0, api.dpaQueryCliOptions(&o));
  EXPECT_EQ(DPA_PASSWD_GENERATE, o.passwordAccess);
  // The change has to reach both the store and the kept file. If the file still held secret1, the
  // empty log-on at the end would send the old password and fail.
  EXPECT_EQ(0, api.dpaChangePW(h, const_cast<char*>("secret1"), const_cast<char*>("other9")));
  api.dpaTerminate(h);
  EXPECT_EQ(0, logon(h, "node1", "")) << "a change updates the kept password";
}

TEST_F(ApiTest, FilespacesRegisterUpdateAndQuery) {
  dsUint32_t h = session();
  // Registering a name twice is told apart from success by its own code, and updating a name that
  // was not registered answers unknown instead of adding it.
  EXPECT_EQ(0, registerFs(h, "/vedivuz"));
  EXPECT_EQ(DPA_RC_FS_REGISTERED, registerFs(h, "/vedivuz"));
  EXPECT_EQ(0, registerFs(h, "/other"));
  S_dpaFSUpd u;
  memset(&u, 0, sizeof u);
  u.stVersion = 1;
  u.fsType = const_cast<char*>("ORACLE");
  u.occupancy.lo = 4096;
  EXPECT_EQ(0, api.dpaUpdateFS(h, const_cast<char*>("/vedivuz"), &u, 0x30));
  EXPECT_EQ(DPA_RC_FS_UNKNOWN, api.dpaUpdateFS(h, const_cast<char*>("/nope"), &u, 0x30));
  std::string out;
  adm("filespaces", &out);
  // The listing is read through depotadm, a separate program, so this also shows that the update
  // reached the store and not just the session.
  EXPECT_NE(std::string::npos, out.find("/vedivuz\tORACLE\t4096\t0\t0x30"));

  // The names are compared with their order. "/other" was registered second but comes first for
  // "*", so the answers are sorted by name and not by registration.
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {{"*", {"/other", "/vedivuz"}}, {"/ved*", {"/vedivuz"}}, {"*z", {"/vedivuz"}}, {"/none", {}}};
  for (const Case& c : cases) {
    qryFSData q{1, const_cast<char*>(c.pattern)};
    ASSERT_EQ(0, api.dpaBeginQuery(h, qtFilespace, &q));
    std::vector<std::string> got;
    int rc;
    for (;;) {
      S_qryRespFSData a;
      // The block says how large the answer buffer is and where it lies.
      DataBlk b{2, sizeof a, 0, reinterpret_cast<char*>(&a), {}};
      rc = api.dpaGetNextQObj(h, &b);
      // An answer comes with DPA_RC_MORE_DATA; the code that ends the query brings none. The loop
      // therefore has to stop before it reads a.
      if (rc != DPA_RC_MORE_DATA) break;
      got.push_back(a.fsName);
      EXPECT_STREQ("ORACLE", a.fsType);
    }
    // A query that found something ends with one code and a query that found nothing with another,
    // so a caller can tell an empty result from the end of a list.
    EXPECT_EQ(c.names.empty() ? DPA_RC_NO_MATCH : DPA_RC_FINISHED, rc) << c.pattern;
    EXPECT_EQ(c.names, got) << c.pattern;
    // The query stays open after its last code, also when nothing matched, and has to be ended
    // before the next round begins one on the same handle.
    EXPECT_EQ(0, api.dpaEndQuery(h));
  }
}

// The order of the first steps matters: the same query answers "unknown filespace" before the
// registration and "no match" after it.
TEST_F(ApiTest, SendQueryRestoreRoundTrip) {
  dsUint32_t h = session();
  std::vector<S_qryRespBackupData> ans;
  EXPECT_EQ(DPA_RC_FS_UNKNOWN, query(h, "/vedivuz", "/", "/p1", ans)) << "unknown filespace";
  ASSERT_EQ(0, registerFs(h, "/vedivuz"));
  EXPECT_EQ(DPA_RC_NO_MATCH, query(h, "/vedivuz", "/", "/p1", ans)) << "no match answers 2 first";

  // The sizes are chosen for restores in blocks of 1000 bytes: 4000 is four full blocks, 2500
  // leaves a rest of 500, and the last has nothing to read.
  const std::string exact = pattern(4000, 1), shortLast = pattern(2500, 2), empty;
  ASSERT_EQ(0, backup(h, "/p1", exact));
  ASSERT_EQ(0, backup(h, "/p2", shortLast));
  ASSERT_EQ(0, backup(h, "/p3", empty));

  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/", "/p1", ans));
  ASSERT_EQ(1u, ans.size());
  // A reference into ans, valid until the next query refills the vector. Do not use it below that
  // call.
  const S_qryRespBackupData& a = ans[0];
  EXPECT_STREQ("/p1", a.objName.ll);
  EXPECT_EQ(DPA_OBJ_ACTIVE, a.objState);
  EXPECT_NE(0u, a.copyGroup);
  EXPECT_STREQ("DEFAULT", a.mcName);
  EXPECT_STREQ("oracle", a.owner);
  EXPECT_EQ(0x10, a.mediaClass);
  EXPECT_EQ(4000u, a.sizeEstimate.lo);
  // The length is that of the whole field, although the text in it is much shorter.
  EXPECT_EQ(DPA_OBJINFO_MAX, a.objInfoLength);
  EXPECT_STREQ("stStream", a.objInfo);
  EXPECT_GE(a.insDate.year, 2024);
  EXPECT_EQ(0, a.expDate.year) << "active objects do not expire";

  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/*", "/*", ans));
  ASSERT_EQ(3u, ans.size());
  // Both the id and the last part of the restore order rise with each object sent. The restores
  // below rely on ans[0] to ans[2] being /p1 to /p3.
  EXPECT_LT(id64(ans[0].objId), id64(ans[1].objId)) << "answers in insertion order";
  EXPECT_GT(ans[1].restoreOrderExt[4], ans[0].restoreOrderExt[4]);

  // Endings: an exact multiple ends with 121 and no bytes, a short last
  // block comes with 121, an empty object answers 121 at its get.
  std::string data;
  std::vector<int> ends;
  ASSERT_EQ(0, restore(h, ans[0].objId, data, 1000, &ends));
  EXPECT_EQ(exact, data);
  // One entry for each read: a positive number is a full block with more to come, 0 a final answer
  // without bytes, and a negative number the bytes that came with the final answer. So 4000 bytes
  // take five reads here, and 2500 bytes end in -500.
  EXPECT_EQ((std::vector<int>{1000, 1000, 1000, 1000, 0}), ends);
  ends.clear();
  ASSERT_EQ(0, restore(h, ans[1].objId, data, 1000, &ends));
  EXPECT_EQ(shortLast, data);
  EXPECT_EQ((std::vector<int>{1000, 1000, -500}), ends);
  ends.clear();
  ASSERT_EQ(0, restore(h, ans[2].objId, data, 1000, &ends));
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(ends.empty());

  // With an upper half of 7 this id lies far beyond those a new store has given out. The refusal
  // comes from dpaBeginGetData itself, before an object is asked for.
  dsStruct64_t unknown{7, 7};
  dpaGetList l{2, 1, &unknown, {}};
  EXPECT_EQ(DEPOT_RC_NOT_FOUND, api.dpaBeginGetData(h, 1, gtBackup, &l));
}

// Three objects result from the set-up: the seeded /old, inactive and owned by bob, the first /p,
// which the second commit made inactive, and the second /p, which is active. That gives the counts
// 1, 2 and 3 for active, inactive and both.
TEST_F(ApiTest, CommitReplacesAndSelectorsChoose) {
  ASSERT_EQ(0, adm("seed-fs node1 /vedivuz"));
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuz / /old state=inactive owner=bob insdate='1965-03-04 05:06:07'"));
  dsUint32_t h = session();
  ASSERT_EQ(0, backup(h, "/p", "first"));
  ASSERT_EQ(0, backup(h, "/p", "second"));
  std::vector<S_qryRespBackupData> ans;
  // A state that is none of the known ones, 7, selects like DPA_OBJ_ANY, and an empty owner
  // selects like a null one. The owner must match as a whole: "bo" does not find bob, "b*" does.
  struct Case {
    uint8_t state;
    const char* owner;
    size_t count;
  } cases[] = {{DPA_OBJ_ACTIVE, nullptr, 1}, {DPA_OBJ_INACTIVE, nullptr, 2}, {DPA_OBJ_ANY, nullptr, 3},
               {7, nullptr, 3}, {DPA_OBJ_ANY, "bob", 1}, {DPA_OBJ_ANY, "", 3}, {DPA_OBJ_ANY, "eve", 0},
               // The owner is a pattern, as the names are.
               {DPA_OBJ_ANY, "b*", 1}, {DPA_OBJ_ANY, "*", 3}, {DPA_OBJ_ANY, "bo", 0}};
  for (const Case& c : cases) {
    int rc = query(h, "/vedivuz", "/", "*", ans, c.state, nullptr, c.owner);
    EXPECT_EQ(c.count, ans.size()) << int(c.state) << " " << (c.owner ? c.owner : "NULL");
    EXPECT_EQ(c.count ? DPA_RC_FINISHED : DPA_RC_NO_MATCH, rc);
  }
  query(h, "/vedivuz", "/", "/p", ans, DPA_OBJ_ACTIVE);
  ASSERT_EQ(1u, ans.size());
  std::string data;
  ASSERT_EQ(0, restore(h, ans[0].objId, data));
  EXPECT_EQ("second", data) << "the newest commit is the active one";
  query(h, "/vedivuz", "/", "/p", ans, DPA_OBJ_INACTIVE);
  ASSERT_EQ(1u, ans.size());
  // The active object in the round trip test has the year 0 here, so a year other than 0 marks the
  // change of state.
  EXPECT_NE(0, ans[0].expDate.year) << "an inactivated object gets its date";

  // Point in time: objects inserted at or before it.
  dsDate_t pit{1970, 1, 1, 0, 0, 0};
  query(h, "/vedivuz", "/", "*", ans, DPA_OBJ_ANY, &pit);
  ASSERT_EQ(1u, ans.size());
  EXPECT_STREQ("/old", ans[0].objName.ll);
  EXPECT_EQ(1965, ans[0].insDate.year);

  // Type 2: the active objects of a name.
  S_dpaObjName n = name("/vedivuz", "/", "*");
  // This query type has its own request and answer structures, so the helper used above does not
  // fit and the calls are made directly.
  qryABackupData q{1, &n};
  ASSERT_EQ(0, api.dpaBeginQuery(h, qtBackupActive, &q));
  S_qryARespBackupData a;
  DataBlk b{2, sizeof a, 0, reinterpret_cast<char*>(&a), {}};
  EXPECT_EQ(DPA_RC_MORE_DATA, api.dpaGetNextQObj(h, &b));
  EXPECT_STREQ("/p", a.objName.ll);
  // The final call reports 0 bytes and leaves the buffer alone, so a caller that reads it after
  // the end still finds the answer before.
  EXPECT_EQ(DPA_RC_FINISHED, api.dpaGetNextQObj(h, &b));
  EXPECT_EQ(0u, b.numBytes);
  EXPECT_STREQ("/p", a.objName.ll) << "the last answer stays in the buffer";
  EXPECT_EQ(0, api.dpaEndQuery(h));
}

// Covers two ways out of a transaction without a commit: an explicit abort after a finished
// object, and a terminate while one object is finished and another has only been begun.
TEST_F(ApiTest, AbortAndTerminateLeaveNoTrace) {
  dsUint32_t h = session();
  ASSERT_EQ(0, registerFs(h, "/vedivuz"));
  ASSERT_EQ(0, api.dpaBeginTxn(h));
  ASSERT_EQ(0, sendObject(h, "/aborted", pattern(3000, 3)));
  // Starts at 9 so that the 0 checked below must have been written by the call.
  uint16_t reason = 9;
  ASSERT_EQ(0, api.dpaEndTxn(h, DPA_VOTE_ABORT, &reason));
  EXPECT_EQ(0, reason);
  ASSERT_EQ(0, api.dpaBeginTxn(h));
  ASSERT_EQ(0, sendObject(h, "/ended", pattern(3000, 4)));
  S_dpaObjName n = name("/vedivuz", "/", "/midway");
  ObjAttr a{};
  ASSERT_EQ(0, api.dpaSendObj(h, stBackup, nullptr, &n, &a, nullptr));
  // Ending the session succeeds in the middle of an object and takes the open transaction with it.
  EXPECT_EQ(0, api.dpaTerminate(h));
  h = session();
  std::vector<S_qryRespBackupData> ans;
  // The answer is "no match" and not "unknown filespace": the registration was made outside the
  // transactions and outlives both.
  EXPECT_EQ(DPA_RC_NO_MATCH, query(h, "/vedivuz", "*", "*", ans));
  EXPECT_EQ(0, countFiles("data"));
  EXPECT_EQ(0, countFiles("staging") - 1) << "only this process's lock file is left";
}

TEST_F(ApiTest, DeleteByIdAndInactivateByName) {
  dsUint32_t h = session();
  ASSERT_EQ(0, registerFs(h, "/vedivuz"));
  ASSERT_EQ(0, backup(h, "/a", "aaa"));
  ASSERT_EQ(0, backup(h, "/b", "bbb"));
  std::vector<S_qryRespBackupData> ans;
  query(h, "/vedivuz", "/", "*", ans);
  ASSERT_EQ(2u, ans.size());
  dpaDelInfo byId;
  memset(&byId, 0, sizeof byId);
  byId.backIDInfo.stVersion = 1;
  byId.backIDInfo.objId = ans[0].objId;
  // A copy, because byName keeps a pointer to the name and the queries below refill ans.
  S_dpaObjName nb = ans[1].objName;
  dpaDelInfo byName;
  memset(&byName, 0, sizeof byName);
  byName.backInfo.stVersion = 1;
  byName.backInfo.objNameP = &nb;
  byName.backInfo.copyGroup = ans[1].copyGroup;
  // Same request as byId with an id that does not exist, to show the refusal is about the id.
  dpaDelInfo unknown = byId;
  unknown.backIDInfo.objId = dsStruct64_t{9, 9};

  ASSERT_EQ(0, api.dpaBeginTxn(h));
  // A refused delete does not spoil the transaction: the two requests after it are accepted and
  // the commit goes through with reason 0.
  EXPECT_EQ(DEPOT_RC_NOT_FOUND, api.dpaDeleteObj(h, dtDeleteById, unknown));
  EXPECT_EQ(0, api.dpaDeleteObj(h, dtDeleteById, byId));
  EXPECT_EQ(0, api.dpaDeleteObj(h, dtInactivate, byName));
  query(h, "/vedivuz", "/", "*", ans);
  EXPECT_EQ(2u, ans.size()) << "nothing changes before the commit";
  uint16_t reason = 5;
  ASSERT_EQ(0, api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason));
  EXPECT_EQ(0, reason);
  query(h, "/vedivuz", "/", "*", ans);
  ASSERT_EQ(1u, ans.size());
  EXPECT_STREQ("/b", ans[0].objName.ll);
  EXPECT_EQ(DPA_OBJ_INACTIVE, ans[0].objState);
  // The deleted object's data file is gone, while the inactive one keeps its file, so it can still
  // be restored.
  EXPECT_EQ(1, countFiles("data"));

  ASSERT_EQ(0, adm("set BACKDELETE no"));
  // A new session is opened after the knob is changed, and it is this one that must report the new
  // setting.
  h = session();
  ApiSessInfo info{};
  ASSERT_EQ(0, api.dpaQuerySessInfo(h, &info));
  EXPECT_EQ(0, info.backDel);
  byId.backIDInfo.objId = ans[0].objId;
  ASSERT_EQ(0, api.dpaBeginTxn(h));
  // The refusal comes at the delete call, not at the commit.
  EXPECT_EQ(DEPOT_RC_DEL_DENIED, api.dpaDeleteObj(h, dtDeleteById, byId));
}

// The option file says 5 and the store says 2. The third object is refused, but the transaction
// stays usable and commits the two it holds.
TEST_F(ApiTest, TransactionsHoldAtMostMaxObjPerTxn) {
  writeOptions("MAXOBJPERTXN 5\n");
  ASSERT_EQ(0, adm("set MAXOBJPERTXN 2"));   // the store's knob wins
  dsUint32_t h = session();
  ApiSessInfo info;
  memset(&info, 0, sizeof info);
  ASSERT_EQ(0, api.dpaQuerySessInfo(h, &info));
  EXPECT_EQ(2, info.maxObjPerTxn);
  EXPECT_STREQ("NODE1", info.id);
  EXPECT_EQ('/', info.fsdelim);
  EXPECT_STREQ("DEFAULT", info.dfltMCName);
  ASSERT_EQ(0, registerFs(h, "/vedivuz"));
  ASSERT_EQ(0, api.dpaBeginTxn(h));
  EXPECT_EQ(0, sendObject(h, "/1", "x"));
  EXPECT_EQ(0, sendObject(h, "/2", "y"));
  EXPECT_EQ(DEPOT_RC_TXN_FULL, sendObject(h, "/3", "z"));
  uint16_t reason;
  EXPECT_EQ(0, api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason));
  std::vector<S_qryRespBackupData> ans;
  query(h, "/vedivuz", "/", "*", ans);
  EXPECT_EQ(2u, ans.size());
}

// The three kinds of ending differ. A class with a pool gives one detail and then the end, BARE
// exists but has no pool and ends at once without a detail, and NONE is not defined and answers
// "no match". Names are taken in any case and come back in upper case.
TEST_F(ApiTest, ManagementClassQueriesAndBinding) {
  ASSERT_EQ(0, adm("define-mc gold goldpool"));
  ASSERT_EQ(0, adm("define-mc bare"));
  dsUint32_t h = session();
  struct Case {
    const char* mc;
    std::vector<int> codes;
    const char* pool;
  } cases[] = {{"GOLD", {DPA_RC_MORE_DATA, DPA_RC_FINISHED}, "GOLDPOOL"},
               {"gold", {DPA_RC_MORE_DATA, DPA_RC_FINISHED}, "GOLDPOOL"},
               {"DEFAULT", {DPA_RC_MORE_DATA, DPA_RC_FINISHED}, "BACKUPPOOL"},
               {"BARE", {DPA_RC_FINISHED}, ""},
               {"NONE", {DPA_RC_NO_MATCH}, ""}};
  for (const Case& c : cases) {
    qryMCData q{1, const_cast<char*>(c.mc), 1};
    ASSERT_EQ(0, api.dpaBeginQuery(h, qtMC, &q));
    std::vector<int> codes;
    // Declared outside the loop so that the detail of the first call can still be checked after
    // the last one, which brings none.
    qryRespMCDetailData a;
    memset(&a, 0, sizeof a);
    // rc is preset so that the first call is made; the code that ends the loop is recorded too.
    for (int rc = DPA_RC_MORE_DATA; rc == DPA_RC_MORE_DATA;) {
      DataBlk b{2, sizeof a, 0, reinterpret_cast<char*>(&a), {}};
      rc = api.dpaGetNextQObj(h, &b);
      codes.push_back(rc);
    }
    EXPECT_EQ(c.codes, codes) << c.mc;
    if (*c.pool) {
      EXPECT_STREQ(c.pool, a.stgPoolName) << c.mc;
    }
    EXPECT_EQ(0, api.dpaEndQuery(h));
  }
  S_dpaObjName n = name("/vedivuz", "/", "/x");
  mcBindKey k;
  memset(&k, 0, sizeof k);
  // Binding works before the filespace is registered; it names the class and stores nothing.
  ASSERT_EQ(0, api.dpaBindMC(h, &n, stBind, &k));
  EXPECT_STREQ("DEFAULT", k.mcName);
  ASSERT_EQ(0, registerFs(h, "/vedivuz"));
  ASSERT_EQ(0, api.dpaBeginTxn(h));
  // The unknown class is refused for this object alone. The same name is then sent with a known
  // class in the same transaction, and just that one is found after the commit.
  EXPECT_EQ(DEPOT_RC_MC_UNKNOWN, sendObject(h, "/x", "d", 1000, "NONE"));
  EXPECT_EQ(0, sendObject(h, "/x", "d", 1000, "gold"));
  uint16_t reason;
  ASSERT_EQ(0, api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason));
  std::vector<S_qryRespBackupData> ans;
  query(h, "/vedivuz", "/", "/x", ans);
  ASSERT_EQ(1u, ans.size());
  EXPECT_STREQ("GOLD", ans[0].mcName);
}

TEST_F(ApiTest, SendResultsFollowTheKnobs) {
  // Each object has 4000 bytes. SENDCOMPRESSION 25 gives 4000 * 25 / 100 = 1000, so the percentage
  // is the size that is left and not the saving. With SENDLANFREE on, all 4000 bytes count as sent
  // that way.
  struct Case {
    const char* options;
    int compressed;
    uint32_t compressedSize, lanFree;
    uint8_t encryption, mediaClass;
  } cases[] = {
      {"", 0, 0, 0, 0, 0x10},
      {"SENDCOMPRESSION 25\nSENDENCRYPTION AES\nSENDLANFREE yes\nMEDIACLASS 0x20\n", 1, 1000, 4000, 0x08, 0x20},
      {"SENDENCRYPTION DES\n", 0, 0, 0, 0x04, 0x10},
  };
  setUpApi();
  int n = 0;
  for (const Case& c : cases) {
    // Written before each log-on while the library stays set up, so the rounds depend on the
    // options being read again when a session starts.
    writeOptions(c.options);
    dsUint32_t h = 0;
    ASSERT_EQ(0, logon(h));
    // The result is not checked: from the second round on the filespace exists already and the
    // call answers with that code.
    registerFs(h, "/vedivuz");
    // A new name for each round, /k0, /k1 and /k2, since the rounds share one store and each query
    // has to find exactly its own object.
    std::string ll = "/k" + std::to_string(n++);
    ASSERT_EQ(0, api.dpaBeginTxn(h));
    S_dpaObjName nm = name("/vedivuz", "/", ll.c_str());
    ObjAttr a{};
    std::string data = pattern(4000, 9);
    DataBlk b{2, 4000, 0, data.data(), {}};
    ASSERT_EQ(0, api.dpaSendObj(h, stBackup, nullptr, &nm, &a, nullptr));
    ASSERT_EQ(0, api.dpaSendData(h, &b));
    dpaEndSendObjExIn_t in{1, h};
    dpaEndSendObjExOut_t out;
    // Filled with a pattern other than zero, so that a field the call leaves unwritten cannot pass
    // for the 0 that several rows expect.
    memset(&out, 0xAB, sizeof out);
    ASSERT_EQ(0, api.dpaEndSendObjEx(&in, &out));
    // The bytes sent count the data as handed in, also when compression is on.
    EXPECT_EQ(4000u, out.totalBytesSent.lo) << c.options;
    EXPECT_EQ(0u, out.totalBytesSent.hi);
    EXPECT_EQ(c.compressed, out.objCompressed) << c.options;
    EXPECT_EQ(c.compressedSize, out.totalCompressSize.lo) << c.options;
    EXPECT_EQ(c.lanFree, out.totalLFBytesSent.lo) << c.options;
    EXPECT_EQ(c.encryption, out.encryptionType) << c.options;
    uint16_t reason;
    ASSERT_EQ(0, api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason));
    std::vector<S_qryRespBackupData> ans;
    query(h, "/vedivuz", "/", ll.c_str(), ans);
    ASSERT_EQ(1u, ans.size());
    EXPECT_EQ(c.mediaClass, ans[0].mediaClass) << c.options;
    api.dpaTerminate(h);
  }
}

// The session is opened with node1's own password but works on node2's filespaces and objects. The
// node acted for must exist; with an unknown one the log-on fails although the password is right.
TEST_F(ApiTest, AsNodeActsForAnotherNodeAndFilespacesGo) {
  ASSERT_EQ(0, adm("register node2 secret2"));
  setUpApi();
  dsUint32_t h = 0;
  EXPECT_EQ(DPA_RC_AUTH_FAILURE, logon(h, "node1", "secret1", " -ASNODE=ghost"));
  ASSERT_EQ(0, logon(h, "node1", "secret1", " -ASNODE=node2"));
  ApiSessInfo info{};
  ASSERT_EQ(0, api.dpaQuerySessInfo(h, &info));
  EXPECT_STREQ("NODE2", info.id);
  ASSERT_EQ(0, registerFs(h, "/vedivuz"));
  ASSERT_EQ(0, backup(h, "/p", "data"));
  std::string out;
  adm("objects", &out);
  EXPECT_NE(std::string::npos, out.find("\tNODE2\t/vedivuz\t/\t/p\t")) << out;
  // A second session without the option, open beside the first, shows that nothing was filed under
  // node1.
  dsUint32_t h1 = session();
  std::vector<S_qryRespBackupData> ans;
  EXPECT_EQ(DPA_RC_FS_UNKNOWN, query(h1, "/vedivuz", "/", "*", ans)) << "node1 has no such filespace";
  // Deleting a filespace takes its objects with it.
  EXPECT_EQ(0, api.dpaDeleteFS(h, const_cast<char*>("/vedivuz"), 1));
  EXPECT_EQ(DPA_RC_FS_UNKNOWN, query(h, "/vedivuz", "/", "*", ans));
  EXPECT_EQ(DPA_RC_FS_UNKNOWN, api.dpaDeleteFS(h, const_cast<char*>("/vedivuz"), 1));
  // The data files have to go along with the entries, not just the filespace's name.
  EXPECT_EQ(0, countFiles("data"));
}

TEST_F(ApiTest, EveryCodeHasATextWithItsId) {
  // Besides codes in use, the list holds ones far from them and both limits of a signed 16-bit
  // number, since dpaRCMsg takes any such value and must still give a text.
  const int codes[] = {0, -50, 2, 23, 52, 110, 121, 124, 137, 157, 168, 169, 2001, 2014, 2025, 2041,
                       2062, 2200, 2302, DEPOT_RC_STORE, 4711, -32768, 32767};
  for (int code : codes) {
    // The 16 spare bytes let a text slightly over the limit be caught by the length check instead
    // of running past the array.
    char local[DPA_RCMSG_MAX + 1 + 16];
    memset(local, 'x', sizeof local);
    ASSERT_EQ(0, api.dpaRCMsg(0, static_cast<dsInt16_t>(code), local));
    EXPECT_LE(strlen(local), size_t{DPA_RCMSG_MAX});
    EXPECT_EQ(0, strncmp(local, "DPT", 3)) << local;
    // The id takes eight characters: the prefix, what follows it, and at index 7 a letter for the
    // severity. The comparison of eight characters below covers all of it.
    EXPECT_NE(nullptr, strchr("IWE", local[7])) << local;
    EXPECT_NE(std::string::npos, std::string(local).find(std::to_string(code))) << local;
    char english[DPA_RCMSG_MAX + 1];
    // The code travels here as an unsigned 16-bit number, so -50 is passed as 65486. The text must
    // still name -50, which means the call has to turn it back.
    dpaRCMsgIn_t in{1, 0, static_cast<uint16_t>(code), 1};
    dpaRCMsgOut_t out{0, english};
    ASSERT_EQ(0, api.dpaRCMsgEx(&in, &out));
    EXPECT_EQ(0, strncmp(local, english, 8)) << "the same message id";
    EXPECT_STRNE(local, english) << "the local and English forms differ";
    EXPECT_NE(std::string::npos, std::string(english).find(std::to_string(code))) << english;
  }
}

TEST_F(ApiTest, CipherIsDeterministicAndReversible) {
  unsigned k1[2], k2[2], k3[2];
  // The key depends on nothing but the name: two calls with NODE1 agree and NODE2 gives another
  // key.
  api.dpaCreateDesKeyEx(k1, const_cast<char*>("NODE1"));
  api.dpaCreateDesKeyEx(k2, const_cast<char*>("NODE1"));
  api.dpaCreateDesKeyEx(k3, const_cast<char*>("NODE2"));
  EXPECT_EQ(0, memcmp(k1, k2, sizeof k1));
  EXPECT_NE(0, memcmp(k1, k3, sizeof k1));
  // Blocks are eight raw bytes and not C strings. The first has no terminator, the second is
  // padded with zeros and the third is all zeros, so code that stopped at a zero byte would fail.
  const char blocks[][8] = {{'s', 'e', 'c', 'r', 'e', 't', '1', '2'}, {'a', 0, 0, 0, 0, 0, 0, 0}, {0}};
  for (const auto& in : blocks) {
    char enc[8], dec[8];
    api.dpaEncryptEx(k1, const_cast<char*>(in), enc);
    EXPECT_NE(0, memcmp(in, enc, 8));
    api.dpaDecryptEx(k1, enc, dec);
    EXPECT_EQ(0, memcmp(in, dec, 8));
    char other[8];
    api.dpaEncryptEx(k3, const_cast<char*>(in), other);
    EXPECT_NE(0, memcmp(enc, other, 8)) << "the key matters";
  }
}

TEST_F(ApiTest, ActivityLogKeepsEveryRecord) {
  dsUint32_t h = session();
  dpaLogExIn_t in;
  memset(&in, 0, sizeof in);
  in.stVersion = 2;
  in.severity = logSevWarning;
  // Eight bytes are the seven characters and their terminator.
  memcpy(in.msgId, "BKA0599", 8);
  in.logType = logServer;
  in.message = const_cast<char*>("VEX for Oracle: (42): =>(NODE1) piece sent");
  snprintf(in.appName, sizeof in.appName, "VEX Oracle SUN");
  dpaLogExOut_t out{0};
  EXPECT_EQ(0, api.dpaLogEventEx(h, &in, &out));
  in.stVersion = 0;   // callers also send version 0
  // Four bytes overwrite the start only, so "599" from the id before stays behind the new
  // terminator. The record must hold MSG and none of that rest.
  memcpy(in.msgId, "MSG", 4);
  in.message = const_cast<char*>("");
  EXPECT_EQ(0, api.dpaLogEventEx(h, &in, &out));
  // Handle 0 is refused for the server's log but accepted below for the local one. Both kinds of
  // record end up in the same listing.
  EXPECT_EQ(DEPOT_RC_BAD_HANDLE, api.dpaLogEventEx(0, &in, &out)) << "no server log without a session";
  in.logType = logLocal;
  in.message = const_cast<char*>("local only");
  EXPECT_EQ(0, api.dpaLogEventEx(0, &in, &out));
  std::string text;
  ASSERT_EQ(0, adm("actlog", &text));
  // Empty fields keep their tabs, which is why two of them follow one another before the message.
  EXPECT_NE(std::string::npos, text.find("NODE1\t1\tBKA0599\t0\tVEX Oracle SUN\t\t\tVEX for Oracle: (42): =>(NODE1) piece sent"));
  EXPECT_NE(std::string::npos, text.find("\tMSG\t0\t"));
  EXPECT_NE(std::string::npos, text.find("local only"));
}

TEST_F(ApiTest, GroupsOpenAddCloseAndDelete) {
  dsUint32_t h = session();
  ASSERT_EQ(0, registerFs(h, "/vedivuz"));
  // Splits the leader's id into halves, the reverse of id64. It reads h by reference and so acts
  // on the test's current session.
  auto group = [&](uint8_t action, uint64_t leader, S_dpaObjName* n) {
    dpaGroupHandlerIn_t in;
    memset(&in, 0, sizeof in);
    in.stVersion = 1;
    in.handle = h;
    in.groupType = DPA_GROUP_TYPE;
    in.actionType = action;
    in.leaderObjId = dsStruct64_t{static_cast<uint32_t>(leader >> 32), static_cast<uint32_t>(leader)};
    in.objNameP = n;
    dpaGroupHandlerOut_t out{1};
    return api.dpaGroupHandler(&in, &out);
  };
  // Lists the names of the groups still open. EXPECT is used inside because the ASSERT macros
  // return without a value and do not compile in a lambda that returns one.
  auto openLeaders = [&]() {
    qryGroupData q;
    memset(&q, 0, sizeof q);
    q.stVersion = 1;
    q.groupType = DPA_GROUP_TYPE;
    q.fsName = const_cast<char*>("/vedivuz");
    EXPECT_EQ(0, api.dpaBeginQuery(h, qtOpenGroups, &q));
    std::vector<std::string> got;
    for (;;) {
      S_qryRespBackupData a;
      DataBlk b{2, sizeof a, 0, reinterpret_cast<char*>(&a), {}};
      if (api.dpaGetNextQObj(h, &b) != DPA_RC_MORE_DATA) break;
      got.push_back(a.objName.ll);
    }
    api.dpaEndQuery(h);
    return got;
  };
  EXPECT_TRUE(openLeaders().empty());
  ASSERT_EQ(0, api.dpaBeginTxn(h));
  // No leader is given, since the object sent next becomes it. Its id is known once the commit
  // returns it in eout, and later members refer to it by that id.
  ASSERT_EQ(0, group(DPA_GROUP_OPEN, 0, nullptr));
  ASSERT_EQ(0, sendObject(h, "/leader", ""));
  dpaEndTxnExIn_t ein{1, h, DPA_VOTE_COMMIT};
  dpaEndTxnExOut_t eout;
  memset(&eout, 0, sizeof eout);
  ASSERT_EQ(0, api.dpaEndTxnEx(&ein, &eout));
  uint64_t leader = id64(eout.groupLeaderObjId);
  ASSERT_NE(0u, leader);
  EXPECT_EQ(std::vector<std::string>{"/leader"}, openLeaders());

  ASSERT_EQ(0, api.dpaBeginTxn(h));
  // An unknown leader is refused without ending the transaction; the correct call follows in the
  // same one.
  EXPECT_EQ(DEPOT_RC_NOT_FOUND, group(DPA_GROUP_ADD, leader + 100, nullptr));
  ASSERT_EQ(0, group(DPA_GROUP_ADD, leader, nullptr));
  ASSERT_EQ(0, sendObject(h, "/member", "m"));
  S_dpaObjName ln = name("/vedivuz", "/", "/leader");
  // The group is closed by its leader's name, with 0 as the id.
  ASSERT_EQ(0, group(DPA_GROUP_CLOSE, 0, &ln));
  // Clears the id left by the first commit, so that the 0 checked below is the answer of this
  // commit: one that opens no group returns no leader.
  memset(&eout, 0, sizeof eout);
  ASSERT_EQ(0, api.dpaEndTxnEx(&ein, &eout));
  EXPECT_EQ(0u, id64(eout.groupLeaderObjId));
  EXPECT_TRUE(openLeaders().empty());
}

// A dpaEndTxnEx rule answering 0 with a reason commits as usual: the group
// leader's id comes back, and an object never ended is not taken as done.
TEST_F(ApiTest, EndTxnRuleAnsweringZeroCommitsAsUsual) {
  // The last two values of the rule are the code 0 and the reason 3, and the first commit below
  // must report both while doing its usual work.
  ASSERT_EQ(0, adm("fault dpaEndTxnEx 1 2 0 3"));
  dsUint32_t h = session();
  ASSERT_EQ(0, registerFs(h, "/vedivuz"));
  dpaGroupHandlerIn_t gin;
  memset(&gin, 0, sizeof gin);
  gin.stVersion = 1;
  gin.handle = h;
  gin.groupType = DPA_GROUP_TYPE;
  gin.actionType = DPA_GROUP_OPEN;
  dpaGroupHandlerOut_t gout{1};
  dpaEndTxnExIn_t ein{1, h, DPA_VOTE_COMMIT};
  dpaEndTxnExOut_t eout;
  memset(&eout, 0, sizeof eout);
  ASSERT_EQ(0, api.dpaBeginTxn(h));
  ASSERT_EQ(0, api.dpaGroupHandler(&gin, &gout));
  ASSERT_EQ(0, sendObject(h, "/leader", "l"));
  EXPECT_EQ(0, api.dpaEndTxnEx(&ein, &eout));
  EXPECT_EQ(3, eout.reason);
  EXPECT_NE(0u, id64(eout.groupLeaderObjId)) << "the leader was committed";

  ASSERT_EQ(0, api.dpaBeginTxn(h));
  S_dpaObjName n = name("/vedivuz", "/", "/unended");
  ObjAttr a{};
  ASSERT_EQ(0, api.dpaSendObj(h, stBackup, nullptr, &n, &a, nullptr));
  // The rule's 0 must not hide the sequence error, and the query after it checks that the
  // unfinished object did not get in either.
  EXPECT_EQ(DEPOT_RC_SEQUENCE, api.dpaEndTxnEx(&ein, &eout)) << "no success for an object never ended";
  std::vector<S_qryRespBackupData> ans;
  EXPECT_EQ(DPA_RC_NO_MATCH, query(h, "/vedivuz", "/", "/unended", ans));
}

// Four passwords pass through the calls: the right one, a wrong one at log-on, and a wrong old and
// a new one in a refused change. The failed calls count as much as the others, because their
// arguments are journaled too.
TEST_F(ApiTest, JournalMasksPasswords) {
  writeOptions("JOURNAL " + dir + "/journal\n");
  dsUint32_t h = session();
  EXPECT_EQ(DPA_RC_AUTH_FAILURE, logon(h, "node1", "wrongpw"));
  // The failed log-on has set h to 0, so a new session is needed for the calls that follow.
  ASSERT_EQ(0, logon(h));
  EXPECT_EQ(DPA_RC_AUTH_FAILURE, api.dpaChangePW(h, const_cast<char*>("badold"), const_cast<char*>("newpass")));
  uint16_t reason;
  api.dpaBeginTxn(h);
  api.dpaEndTxn(h, DPA_VOTE_ABORT, &reason);
  api.dpaTerminate(h);
  std::ifstream f(dir + "/journal");
  std::string j((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (const char* secret : {"secret1", "wrongpw", "badold", "newpass"})
    EXPECT_EQ(std::string::npos, j.find(secret)) << secret;
  // A failed log-on is journaled with handle 0 and its code, and the password shows as three
  // stars.
  EXPECT_NE(std::string::npos, j.find("dpaInitEx h=0 node=node1 owner= pw=*** config= options=<null> rc=137"));
  EXPECT_NE(std::string::npos, j.find("dpaEndTxn h=" + std::to_string(h) + " vote=2 changes=0 reason=0 rc=0"));
  EXPECT_NE(std::string::npos, j.find("dpaSetUp flag=1"));
  EXPECT_NE(std::string::npos, j.find("dpaTerminate h=" + std::to_string(h) + " rc=0"));
}

// A detail too long for the text is cut at a character boundary, whichever
// byte the limit falls on.
TEST_F(ApiTest, LongDetailsAreCutAtACharacterBoundary) {
  // Takes the number of following bytes from the first byte of a character: 0xC3 announces one. A
  // character cut short fails at the terminator, which is not a following byte, so the loop never
  // reads past the end of the text.
  auto validUtf8 = [](const unsigned char* p) {
    while (*p) {
      int more = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
      if (more < 0) return false;
      ++p;
      for (int k = 0; k < more; ++k, ++p)
        if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
  };
  setUpApi();
  // The pad moves the two-byte characters by one byte. Whatever the length of the text before
  // them, the limit falls inside a character in one round and between two in the other.
  for (int pad = 0; pad < 2; ++pad) {
    std::string deep = dir + "/" + std::string(static_cast<size_t>(pad), 'x');
    while (deep.size() < 1200) deep += "\xc3\xa9";   // U+00E9, two bytes each
    store = deep;
    writeOptions("");
    dsUint32_t h = 0;
    ASSERT_EQ(DEPOT_RC_STORE, logon(h));
    char text[DPA_RCMSG_MAX + 1];
    ASSERT_EQ(0, api.dpaRCMsg(0, DEPOT_RC_STORE, text));
    // Dropping half a two-byte character costs one byte, so the text may be at most one shorter
    // than the limit. A shorter one would mean that more was cut than needed.
    EXPECT_GT(strlen(text), size_t{DPA_RCMSG_MAX} - 2) << "cut near the limit";
    EXPECT_TRUE(validUtf8(reinterpret_cast<const unsigned char*>(text))) << "pad " << pad;
  }
  // Puts the fixture's path back, which the loop has left at the long one.
  store = dir + "/store";
}

TEST_F(ApiTest, VersionAndOptionsFromTheOptionFile) {
  writeOptions("APILEVEL 5.4.9.9\nSERVERNAME VAULT7\nCOMPRESSION yes\n");
  dpaApiVersionEx v;
  memset(&v, 0, sizeof v);
  api.dpaQueryApiVersionEx(&v);   // before set-up: DPAI_CONFIG counts
  EXPECT_EQ((std::vector<int>{5, 4, 9, 9}), (std::vector<int>{v.version, v.release, v.level, v.subLevel}));
  ASSERT_EQ(0, adm("set APILEVEL 5.5.1.0"));
  setUpApi();
  api.dpaQueryApiVersionEx(&v);
  EXPECT_EQ(1, v.level) << "the store's knob overrides the file";
  dsUint32_t h = session();
  // Changed while a session is open. The library is not set up again, so it is the next log-on
  // that has to bring the new level.
  ASSERT_EQ(0, adm("set APILEVEL 5.5.2.0"));
  ASSERT_EQ(0, logon(h));
  api.dpaQueryApiVersionEx(&v);
  EXPECT_EQ(2, v.level) << "read again at each session start";
  optStruct o;
  ASSERT_EQ(0, api.dpaQuerySessOptions(h, &o));
  EXPECT_STREQ("VAULT7", o.serverName);
  // The options report the path of the option file they were read from.
  EXPECT_STREQ(opt.c_str(), o.dpaiConfig);
  EXPECT_EQ(DPA_COMM_TCPIP, o.commMethod);
  EXPECT_EQ(1, o.compression);
  EXPECT_STREQ("NODE1", o.nodeName);
}

TEST_F(ApiTest, MissingOrDamagedStoreIsReported) {
  // The store is damaged before this process first opens it.
  std::string cmd = "rm -rf '" + store + "/data'";
  ASSERT_EQ(0, system(cmd.c_str()));
  setUpApi();
  dsUint32_t h = 9;
  // The database is intact here; the missing data directory alone must be enough to refuse the
  // log-on.
  EXPECT_EQ(DEPOT_RC_STORE, logon(h));
  EXPECT_EQ(0u, h);
  std::ofstream(store + "/depot.db", std::ios::trunc) << "not a database at all, just some text here";
  // The directory is put back so that the spoiled database is the one thing wrong in the next
  // log-on.
  cmd = "mkdir '" + store + "/data'";
  ASSERT_EQ(0, system(cmd.c_str()));
  EXPECT_EQ(DEPOT_RC_STORE, logon(h));
  // The store is still damaged, yet the answer is the configuration code: the option file is
  // checked before the store is opened.
  writeOptions("NOSUCHOPTION 1\n");
  EXPECT_EQ(DEPOT_RC_CONFIG, logon(h));
  char text[DPA_RCMSG_MAX + 1];
  api.dpaRCMsg(0, DEPOT_RC_CONFIG, text);
  EXPECT_NE(std::string::npos, std::string(text).find("unknown option NOSUCHOPTION")) << text;
  // Asked for after the later configuration failure, the store's text still has its own detail, so
  // the two codes must not share one.
  api.dpaRCMsg(0, DEPOT_RC_STORE, text);
  EXPECT_NE(std::string::npos, std::string(text).find("damaged")) << "the text says what is wrong: " << text;
  std::string out;
  // The tool answers a damaged store with 2, the same code as for a store that is not there; the
  // text tells them apart.
  EXPECT_EQ(2, adm("nodes", &out));
  EXPECT_NE(std::string::npos, out.find("damaged")) << out;
}

}  // namespace
