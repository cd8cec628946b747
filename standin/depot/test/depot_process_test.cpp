// The stand-in across processes: a backup in one process restored, listed
// and deleted in others; a sender killed mid-object; several senders at
// once; fault rules whose call counts span processes; the exported names
// of the library and of its test-only build without dpaUpdateObj.
#include <signal.h>
#include <sys/syscall.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "depot_fixture.h"

namespace {

using ProcessTest = DepotTest;

// Three processes share one store, and each starts with setUpDone false, so session() sets up the
// library anew in each. What one process sees of another's work can therefore only have come
// through the store.
TEST_F(ProcessTest, BackupRestoreDeleteAcrossProcesses) {
  const std::string data = pattern(50000, 11);
  // The child hands back only its exit code, so each failing step returns a number of its own that
  // shows up in the parent's ASSERT_EQ.
  ASSERT_EQ(0, inChild([&] {
    dsUint32_t h = session();
    if (registerFs(h, "/vedivuz") != 0) return 1;
    return backup(h, "/piece1", data) == 0 ? 0 : 2;
  }));
  ASSERT_EQ(0, inChild([&] {
    dsUint32_t h = session();
    // The first child registered this file space, so a second registration must answer that it
    // exists already. A 0 here would mean the registration was lost with its process.
    if (registerFs(h, "/vedivuz") != DPA_RC_FS_REGISTERED) return 1;
    std::vector<S_qryRespBackupData> ans;
    if (query(h, "/vedivuz", "/", "/piece1", ans, DPA_OBJ_ACTIVE) != DPA_RC_FINISHED || ans.size() != 1) return 2;
    std::string back;
    // Read back in 4096-byte blocks though sent in blocks of 1000: 50000 bytes are 12 full blocks
    // and a rest of 848, so the stored object must not depend on the sender's block size.
    if (restore(h, ans[0].objId, back, 4096) != 0 || back != data) return 3;
    dpaDelInfo d;
    memset(&d, 0, sizeof d);
    d.backIDInfo.stVersion = 1;
    d.backIDInfo.objId = ans[0].objId;
    // Starts at 1 so that a commit which leaves the reason unwritten is not taken for success.
    uint16_t reason = 1;
    if (api.dpaBeginTxn(h) != 0 || api.dpaDeleteObj(h, dtDeleteById, d) != 0 ||
        api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason) != 0 || reason != 0)
      return 4;
    return 0;
  }));
  dsUint32_t h = session();
  std::vector<S_qryRespBackupData> ans;
  // The wildcards cover any object of the file space, and the empty data directory checked next
  // shows that the delete removed the content as well as the entry.
  EXPECT_EQ(DPA_RC_NO_MATCH, query(h, "/vedivuz", "*", "*", ans));
  EXPECT_EQ(0, countFiles("data"));
}

// A sender killed in the middle of an object leaves neither an object nor a
// data file once the store is opened again.
TEST_F(ProcessTest, KilledSenderLeavesNoTrace) {
  // The pipe tells the parent when the child is in the middle of its object, so the kill needs no
  // guessed delay.
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  // Unwritten stdio output would be copied into the child by fork and could be printed twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    dsUint32_t h = session();
    registerFs(h, "/vedivuz");
    api.dpaBeginTxn(h);
    S_dpaObjName n = name("/vedivuz", "/", "/killed");
    ObjAttr a{};
    api.dpaSendObj(h, stBackup, nullptr, &n, &a, nullptr);
    std::string block = pattern(65536, 5);
    DataBlk b{2, static_cast<uint32_t>(block.size()), 0, block.data(), {}};
    // Eight blocks of 65536 bytes, 524288 in all, are sent before the parent is told, so there is
    // staged data to find.
    for (int i = 0; i < 8; ++i) api.dpaSendData(h, &b);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    // Goes on sending without an end, so neither dpaEndSendObj nor dpaEndTxn is reached and the
    // kill always strikes an unfinished object.
    for (;;) api.dpaSendData(h, &b);
  }
  // The parent must drop its own write end: if the child dies before writing its byte, the read
  // below then returns 0 and fails the test instead of blocking for good.
  close(ready[1]);
  char c;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  close(ready[0]);
  EXPECT_GT(countFiles("staging"), 1) << "the child's staged data is there while it lives";
  kill(pid, SIGKILL);
  int st;
  // Waiting makes sure that the sender is really gone before the next session opens the store,
  // since kill only sends the signal.
  waitpid(pid, &st, 0);
  dsUint32_t h = session();   // this process opens the store now
  std::vector<S_qryRespBackupData> ans;
  EXPECT_EQ(DPA_RC_NO_MATCH, query(h, "/vedivuz", "*", "*", ans));
  EXPECT_EQ(0, countFiles("data"));
  EXPECT_EQ(0, countFiles("staging")) << "the dead sender's staging area is gone";
  std::string out;
  EXPECT_EQ(0, adm("check", &out)) << out;
}

TEST_F(ProcessTest, ConcurrentSendersKeepEveryObjectIntact) {
  {
    // The file space is registered once, before the forks, so the senders need not compete to
    // create it. The session is closed again so that no child inherits an open one.
    dsUint32_t h = session();
    ASSERT_EQ(0, registerFs(h, "/vedivuz"));
    api.dpaTerminate(h);
  }
  const int kProcs = 4, kObjs = 3;
  std::vector<pid_t> kids;
  fflush(nullptr);
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      // setUpDone was already true at the fork, so session() only logs on here and the child works
      // with the library set up in the parent.
      dsUint32_t h = session();
      for (int o = 0; o < kObjs; ++o) {
        std::string ll = "/p" + std::to_string(p) + "_" + std::to_string(o);
        // Size and seed follow from the name: process 2, object 1 sends 21000 bytes with seed 21.
        // With o below 10 no two objects share a seed, so mixed-up contents would show.
        if (backup(h, ll.c_str(), pattern(20000 + 1000 * o, static_cast<unsigned>(p * 10 + o))) != 0) _exit(1);
      }
      api.dpaTerminate(h);
      _exit(0);
    }
    kids.push_back(pid);
  }
  // All senders must have ended before the query below, or the count of 12 objects could be taken
  // too early.
  for (pid_t pid : kids) {
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  dsUint32_t h = session();
  std::vector<S_qryRespBackupData> ans;
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/", "/p*", ans));
  ASSERT_EQ(static_cast<size_t>(kProcs * kObjs), ans.size());
  std::set<uint64_t> ids;
  for (const S_qryRespBackupData& a : ans) {
    int p, o;
    // The answers may come in any order, so the numbers in the name are read back to rebuild the
    // content expected for that object.
    ASSERT_EQ(2, sscanf(a.objName.ll, "/p%d_%d", &p, &o));
    std::string back;
    ASSERT_EQ(0, restore(h, a.objId, back, 8192));
    EXPECT_EQ(pattern(20000 + 1000 * o, static_cast<unsigned>(p * 10 + o)), back) << a.objName.ll;
    ids.insert(static_cast<uint64_t>(a.objId.hi) << 32 | a.objId.lo);
  }
  EXPECT_EQ(ans.size(), ids.size()) << "ids are unique";
}

// What a process is doing: "running", or the number of the system call it
// waits in (as /proc shows it).
std::string waitingIn(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  f >> first;
  return first;
}

// A writer that finds another process's write transaction open keeps trying
// (pausing between tries) and commits once it ends: nothing fails because
// another writer was first.
TEST_F(ProcessTest, WriterWaitsForAnotherProcessesWriteTransaction) {
  {
    dsUint32_t h = session();
    ASSERT_EQ(0, registerFs(h, "/vedivuz"));
    api.dpaTerminate(h);
  }
  // The other writer is a process of its own: a connection must not be
  // open in the process that forks the waiting one.
  int held[2], release[2];
  ASSERT_EQ(0, pipe(held));
  ASSERT_EQ(0, pipe(release));
  fflush(nullptr);
  pid_t holder = fork();
  if (holder == 0) {
    sqlite3* db = nullptr;
    char c = 0;
    bool ok = sqlite3_open_v2((store + "/depot.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_busy_timeout(db, 60000) == SQLITE_OK &&
              sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
              write(held[1], "x", 1) == 1 && read(release[0], &c, 1) == 1 &&
              sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    _exit(ok ? 0 : 1);
  }
  close(held[1]);
  held[1] = -1;
  char c = 0;
  ASSERT_EQ(1, read(held[0], &c, 1)) << "the other writer holds no transaction";
  pid_t pid = fork();
  if (pid == 0) {
    dsUint32_t h = session();
    _exit(backup(h, "/waited", "abc") == 0 ? 0 : 1);
  }
  // The writer pauses between tries in clock_nanosleep (older C libraries
  // call nanosleep); the numbers differ between machines. It pauses 0.1 ms
  // at a time and is seen doing so within milliseconds: half a minute
  // without a pause seen is a failure, not a slow machine.
  const std::set<std::string> pausing = {std::to_string(SYS_clock_nanosleep),
#ifdef SYS_nanosleep
                                         std::to_string(SYS_nanosleep),
#endif
  };
  int st = 0;
  bool endedEarly = false;
  bool paused = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!endedEarly && !(paused = pausing.count(waitingIn(pid)) != 0) &&
         std::chrono::steady_clock::now() < giveUp) {
    endedEarly = waitpid(pid, &st, WNOHANG) == pid;
    usleep(1000);
  }
  EXPECT_EQ(1, write(release[1], "x", 1));
  int holderSt = 0;
  EXPECT_EQ(holder, waitpid(holder, &holderSt, 0));
  EXPECT_TRUE(WIFEXITED(holderSt) && WEXITSTATUS(holderSt) == 0);
  for (int fd : {held[0], release[0], release[1]}) close(fd);
  ASSERT_FALSE(endedEarly) << "the writer ended while the lock was held";
  EXPECT_TRUE(paused) << "the writer was never seen pausing in clock_nanosleep (system call "
                      << SYS_clock_nanosleep << ") while the lock was held";
  ASSERT_EQ(pid, waitpid(pid, &st, 0));
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  dsUint32_t h = session();
  std::vector<S_qryRespBackupData> ans;
  EXPECT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/", "/waited", ans));
}

// Threads of one process, each with its own session, as RMAN channels run.
TEST_F(ProcessTest, ConcurrentThreadsKeepTheirSessionsApart) {
  {
    // Besides registering the file space, this runs setUpApi once before any thread starts. The
    // threads then call logon directly and leave the fixture's setUpDone alone.
    dsUint32_t h = session();
    ASSERT_EQ(0, registerFs(h, "/vedivuz"));
    api.dpaTerminate(h);
  }
  const int kThreads = 4;
  // Each thread writes only its own element, and the vector is read after the joins, so no lock is
  // needed. A thread whose log-on fails leaves its -1 behind.
  std::vector<int> results(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      dsUint32_t h = 0;
      if (logon(h) != 0) return;
      int rc = 0;
      for (int o = 0; o < 3 && rc == 0; ++o) {
        std::string ll = "/t" + std::to_string(t) + "_" + std::to_string(o);
        // The seeds t * 7 + o differ for all twelve objects, as o stays below 7; thread 3, object
        // 2 uses 23. The sizes are equal, so only the content can tell two objects apart.
        rc = backup(h, ll.c_str(), pattern(30000, static_cast<unsigned>(t * 7 + o)));
      }
      api.dpaTerminate(h);
      results[t] = rc;
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(std::vector<int>(kThreads, 0), results);
  dsUint32_t h = session();
  std::vector<S_qryRespBackupData> ans;
  ASSERT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/", "/t*", ans));
  ASSERT_EQ(static_cast<size_t>(kThreads * 3), ans.size());
  for (const S_qryRespBackupData& a : ans) {
    int t, o;
    ASSERT_EQ(2, sscanf(a.objName.ll, "/t%d_%d", &t, &o));
    std::string back;
    ASSERT_EQ(0, restore(h, a.objId, back, 7000));
    EXPECT_EQ(pattern(30000, static_cast<unsigned>(t * 7 + o)), back) << a.objName.ll;
  }
}

TEST_F(ProcessTest, FaultRulesCountAcrossProcesses) {
  // -50 four times then 0: two log-ons in a child, three here.
  ASSERT_EQ(0, adm("fault dpaInitEx 1 4 -50"));
  ASSERT_EQ(0, inChild([&] {
    setUpApi();
    // Starts at 1 to show that a refused log-on sets the handle to 0 itself.
    dsUint32_t h = 1;
    int a = logon(h), b = logon(h);
    return (a == DPA_RC_RETRY && b == DPA_RC_RETRY && h == 0) ? 0 : 1;
  }));
  setUpApi();
  dsUint32_t h = 1;
  // These are calls 3 and 4 of dpaInitEx after the child's two, which use up the rule; the fifth,
  // below, succeeds.
  EXPECT_EQ(DPA_RC_RETRY, logon(h));
  EXPECT_EQ(DPA_RC_RETRY, logon(h));
  EXPECT_EQ(0u, h);
  EXPECT_EQ(0, logon(h));
  ASSERT_NE(0u, h);

  // The third dpaSendData answers 157; the object keeps what came before.
  ASSERT_EQ(0, adm("fault dpaSendData 3 1 157"));
  ASSERT_EQ(0, adm("fault dpaEndTxn 2 1 2302 7"));
  api.dpaTerminate(h);
  ASSERT_EQ(0, logon(h));   // rules are read at session start
  ASSERT_EQ(0, registerFs(h, "/vedivuz"));
  ASSERT_EQ(0, api.dpaBeginTxn(h));
  // The 5000 bytes go out in blocks of 1000, so two blocks are stored before the third call is
  // refused, which gives the 2000 bytes checked below. sendObject returns at the failure without
  // ending the object, hence the dpaEndSendObj that follows.
  EXPECT_EQ(DPA_RC_REFUSED, sendObject(h, "/f", pattern(5000, 1)));
  EXPECT_EQ(0, api.dpaEndSendObj(h));
  uint16_t reason = 9;
  EXPECT_EQ(0, api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason));
  EXPECT_EQ(0, reason);
  std::vector<S_qryRespBackupData> ans;
  query(h, "/vedivuz", "/", "/f", ans);
  ASSERT_EQ(1u, ans.size());
  std::string back;
  ASSERT_EQ(0, restore(h, ans[0].objId, back));
  EXPECT_EQ(2000u, back.size());

  // The second dpaEndTxn is refused with reason 7 and its changes are gone.
  ASSERT_EQ(0, api.dpaBeginTxn(h));
  ASSERT_EQ(0, sendObject(h, "/g", "gg"));
  EXPECT_EQ(DPA_RC_CHECK_REASON, api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason));
  EXPECT_EQ(7, reason);
  EXPECT_EQ(DPA_RC_NO_MATCH, query(h, "/vedivuz", "/", "/g", ans));

  // A rule answering 0 with a reason lets the commit take effect.
  ASSERT_EQ(0, adm("fault dpaEndTxn 3 1 0 3"));
  ASSERT_EQ(0, logon(h));
  ASSERT_EQ(0, api.dpaBeginTxn(h));
  ASSERT_EQ(0, sendObject(h, "/r3", "r3"));
  EXPECT_EQ(0, api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason));
  EXPECT_EQ(3, reason);
  EXPECT_EQ(DPA_RC_FINISHED, query(h, "/vedivuz", "/", "/r3", ans));

  // Rules may also come from the option file, and count 0 means every call.
  writeOptions("FAULT dpaQuerySessInfo 1 0 2001\n");
  // The log-on alone must pick up the changed option file, as dpaSetUp is not called again.
  ASSERT_EQ(0, logon(h));
  ApiSessInfo info{};
  EXPECT_EQ(2001, api.dpaQuerySessInfo(h, &info));
  EXPECT_EQ(2001, api.dpaQuerySessInfo(h, &info));
  std::string out;
  // Eight log-ons in all: two in the child, three at the start of this process, and one after each
  // of the three later rule changes.
  adm("faults", &out);
  EXPECT_NE(std::string::npos, out.find("dpaInitEx\t8")) << out;
}

// Every entry point of a session consults the rules: each answers the code
// of its rule at its first call, whatever the state of the session.
TEST_F(ProcessTest, EverySessionCallHonoursItsFaultRule) {
  dsUint32_t h = session();
  S_dpaObjName n = name("/vedivuz", "/", "/x");
  ObjAttr attr{};
  DataBlk blk{2, 0, 0, nullptr, {}};
  dsStruct64_t id{0, 1};
  dpaGetList list{2, 1, &id, {}};
  dpaDelInfo del{};
  mcBindKey key{};
  S_regFSData reg{1, const_cast<char*>("/vedivuz"), nullptr, {}, {}, {}};
  S_dpaFSUpd upd{};
  ApiSessInfo info{};
  optStruct opts{};
  qryFSData qfs{1, const_cast<char*>("*")};
  dpaLogExIn_t log{};
  log.message = const_cast<char*>("m");
  dpaLogExOut_t logOut{};
  // The handle is copied into this record, unlike in the lambdas below, which capture h by
  // reference and so follow it to a new session.
  dpaEndSendObjExIn_t esIn{1, h};
  dpaEndSendObjExOut_t esOut{};
  dpaEndTxnExIn_t etIn{1, h, DPA_VOTE_COMMIT};
  dpaEndTxnExOut_t etOut{};
  dpaGroupHandlerIn_t gIn{};
  gIn.handle = h;
  dpaGroupHandlerOut_t gOut{};
  qryRespAccessData* acc = nullptr;
  uint16_t count = 0, reason = 0;
  struct Case {
    const char* entry;
    std::function<int()> call;
  };
  // dpaTerminate stands last, as the entries before it need the session. Its faulted call must
  // leave the session open, so that the plain call after the loop can still answer 0.
  const Case cases[] = {
      {"dpaBeginTxn", [&] { return api.dpaBeginTxn(h); }},
      {"dpaBeginQuery", [&] { return api.dpaBeginQuery(h, qtFilespace, &qfs); }},
      {"dpaGetNextQObj", [&] { return api.dpaGetNextQObj(h, &blk); }},
      {"dpaEndQuery", [&] { return api.dpaEndQuery(h); }},
      {"dpaRegisterFS", [&] { return api.dpaRegisterFS(h, &reg); }},
      {"dpaUpdateFS", [&] { return api.dpaUpdateFS(h, const_cast<char*>("/vedivuz"), &upd, 8); }},
      {"dpaDeleteFS", [&] { return api.dpaDeleteFS(h, const_cast<char*>("/vedivuz"), 1); }},
      {"dpaBindMC", [&] { return api.dpaBindMC(h, &n, stBind, &key); }},
      {"dpaSendObj", [&] { return api.dpaSendObj(h, stBackup, nullptr, &n, &attr, nullptr); }},
      {"dpaSendData", [&] { return api.dpaSendData(h, &blk); }},
      {"dpaEndSendObj", [&] { return api.dpaEndSendObj(h); }},
      {"dpaEndSendObjEx", [&] { return api.dpaEndSendObjEx(&esIn, &esOut); }},
      {"dpaEndTxn", [&] { return api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason); }},
      {"dpaEndTxnEx", [&] { return api.dpaEndTxnEx(&etIn, &etOut); }},
      {"dpaDeleteObj", [&] { return api.dpaDeleteObj(h, dtDeleteById, del); }},
      {"dpaBeginGetData", [&] { return api.dpaBeginGetData(h, 1, gtBackup, &list); }},
      {"dpaGetObj", [&] { return api.dpaGetObj(h, &id, nullptr); }},
      {"dpaGetData", [&] { return api.dpaGetData(h, &blk); }},
      {"dpaEndGetObj", [&] { return api.dpaEndGetObj(h); }},
      {"dpaEndGetData", [&] { return api.dpaEndGetData(h); }},
      {"dpaLogEventEx", [&] { return api.dpaLogEventEx(h, &log, &logOut); }},
      {"dpaQuerySessInfo", [&] { return api.dpaQuerySessInfo(h, &info); }},
      {"dpaQuerySessOptions", [&] { return api.dpaQuerySessOptions(h, &opts); }},
      {"dpaChangePW", [&] { return api.dpaChangePW(h, const_cast<char*>("a"), const_cast<char*>("b")); }},
      {"dpaGroupHandler", [&] { return api.dpaGroupHandler(&gIn, &gOut); }},
      {"dpaQueryAccess", [&] { return api.dpaQueryAccess(h, &acc, &count); }},
      {"dpaSetAccess", [&] { return api.dpaSetAccess(h, 0, &n, nullptr, nullptr); }},
      {"dpaDeleteAccess", [&] { return api.dpaDeleteAccess(h, 1); }},
      {"dpaUpdateObj", [&] { return api.dpaUpdateObj(h, stBackup, nullptr, &n, &attr, 0); }},
      {"dpaTerminate", [&] { return api.dpaTerminate(h); }},
  };
  for (const Case& c : cases) ASSERT_EQ(0, adm(std::string("fault ") + c.entry + " 1 1 4242"));
  api.dpaTerminate(h);
  h = session();   // rules count from the next session on
  // The records still hold the handle of the session just ended, so they are given the new one
  // before the calls.
  esIn.handle = etIn.handle = gIn.handle = h;
  for (const Case& c : cases) EXPECT_EQ(4242, c.call()) << c.entry;
  EXPECT_EQ(0, api.dpaTerminate(h)) << "only the first call was faulted";
}

// Zero-byte answers and a 121 at the first fetch come from fault rules.
TEST_F(ProcessTest, FetchFaultsShapeTheAnswers) {
  ASSERT_EQ(0, adm("seed-fs node1 /vedivuz"));
  ASSERT_EQ(0, adm("seed-obj node1 /vedivuz / /x"));
  ASSERT_EQ(0, adm("fault dpaGetNextQObj 1 1 2200"));
  // The count spans queries: calls 1 and 2 fall in the first query, and call 3 is the first fetch
  // of the second. That one ends at once although the seeded object still matches.
  ASSERT_EQ(0, adm("fault dpaGetNextQObj 3 1 121"));
  dsUint32_t h = session();
  std::vector<S_qryRespBackupData> ans;
  S_dpaObjName n = name("/vedivuz", "/", "*");
  qryBackupData q{2, &n, nullptr, 0, {}, {}};
  ASSERT_EQ(0, api.dpaBeginQuery(h, qtBackup, &q));
  S_qryRespBackupData a;
  DataBlk b{2, sizeof a, 0, reinterpret_cast<char*>(&a), {}};
  EXPECT_EQ(DPA_RC_MORE_DATA, api.dpaGetNextQObj(h, &b));
  EXPECT_EQ(0u, b.numBytes);
  EXPECT_EQ(DPA_RC_MORE_DATA, api.dpaGetNextQObj(h, &b));
  EXPECT_EQ(sizeof a, b.numBytes);
  EXPECT_EQ(0, api.dpaEndQuery(h));
  ASSERT_EQ(0, api.dpaBeginQuery(h, qtBackup, &q));
  EXPECT_EQ(DPA_RC_FINISHED, api.dpaGetNextQObj(h, &b));
  EXPECT_EQ(0, api.dpaEndQuery(h));
}

// Returns the names a library defines for the dynamic linker, read from the three columns nm
// prints: address, type, name. If nm cannot be run the set is empty, so the comparison fails
// rather than passes.
std::set<std::string> exported(const std::string& lib) {
  std::set<std::string> names;
  std::string cmd = "nm -D --defined-only '" + lib + "'";
  FILE* p = popen(cmd.c_str(), "r");
  char line[512];
  while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
    char addr[64], type[8], sym[256];
    if (sscanf(line, "%63s %7s %255s", addr, type, sym) == 3) names.insert(sym);
  }
  if (p != nullptr) pclose(p);
  return names;
}

// Comparing whole sets catches a missing entry point as well as a helper symbol exported by
// accident. It needs no store, hence a plain TEST without the fixture.
TEST(DepotExports, ExactlyTheEntryPoints) {
  std::set<std::string> all;
// Built from the same list that DepotApi binds from, so an entry point added there is expected
// here too.
#define NAME_OF(name, params, args) all.insert(#name);
  DPA_ENTRY_POINTS(NAME_OF)
#undef NAME_OF
  EXPECT_EQ(all, exported(DEPOT_LIB_DIR "/libApiDP64.so"));
  std::set<std::string> omit = all;
  // dpaUpdateObj must be the only difference between the two builds. DepotApi::load would return
  // false for this one, as it demands every name, so only its symbols are compared.
  omit.erase("dpaUpdateObj");
  EXPECT_EQ(omit, exported(DEPOT_OMIT_LIB_DIR "/libApiDP64.so"));
}

}  // namespace
