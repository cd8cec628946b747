// SBT 2.0 sessions run as threads of one process, as a backup tool may run
// its channels: each thread starts its own session on a context area of its
// own, backs up and restores its own pieces while the others do the same,
// and ends its session; the process-wide start-up stays until the last
// session of the process has ended, and nothing is left started after it.
#include <algorithm>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "piecetest.h"
#include "sbtpiece.h"
#include "vexosess.h"

using namespace agenttest;

namespace {

const size_t BS = 4096;

// Each scenario runs with an SBT trace file and without one: the sessions
// of every thread test the trace object's switches either way.
class Threads : public PieceTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::string trace;

  void SetUp() override {
    PieceTest::SetUp();
    trace = GetParam() ? dir + "/sbt.trc" : "";
    ended = true;   // every session here is ended by its own thread
  }

  // Store, node, option file and password file as the piece scenarios make
  // them, with the agent trace on; no session open.
  void prepare() {
    depot();
    ASSERT_EQ(adm("register TESTNODE secret1"), 0);
    agentOptions("VEXO_NODE TESTNODE\nVEXO_PSWDPATH " + dir + "/pw\nVEXO_TRACE_FILE " + dir +
                 "/agent.trc\nVEXO_TRACE_FLAGS ORCLEVEL1 ORCLEVEL2\n");
    // The password file, written in a session of its own.
    open(ctx);
    char pw[VEXO_PSWD_MAX + 2] = "secret1";
    ASSERT_EQ(psvexoUpdatePswd(pw, ctx), 0);
    EXPECT_EQ(sbtend(ctx, 0), 0);
    ASSERT_EQ(gDpaApiObjP, nullptr);
  }

  // A session on area as the backup tool opens one: sbtinit, sbtinit2.
  void open(void* area) {
    bserc se{-1, -1};
    sbtInitItem in[] = {{SBTINIT_IN_TRACE_FILE, const_cast<char*>(trace.c_str())},
                        {SBTINIT_IN_END, nullptr}};
    sbtInitItem* out = nullptr;
    ASSERT_EQ(sbtinit(&se, in, &out), 0) << se.code << "/" << se.secondary;
    uint64_t level = 2;
    sbtInitItem in2[] = {{SBTINIT2_IN_TRACE_LEVEL, &level}, {SBTINIT2_IN_END, nullptr}};
    ASSERT_EQ(sbtinit2(area, 0, in2, nullptr), 0) << static_cast<orcObj_t*>(area)->errorText;
  }

  // Block i of channel k's piece.
  static std::vector<char> channelBlock(unsigned k, unsigned i) { return block(BS, 1000 * k + i); }

  static void backupOn(orcObj_t* c, const std::string& piece, unsigned k, unsigned n) {
    sbtobject none[] = {{SBTOBJ_END, nullptr}};
    ASSERT_EQ(sbtbackup(c, 0, const_cast<char*>(piece.c_str()), none, BS, 0, 1, 0), 0)
        << piece << ": " << c->errorText;
    for (unsigned i = 0; i < n; ++i) {
      std::vector<char> b = channelBlock(k, i);
      ASSERT_EQ(sbtwrite2(c, 0, b.data()), 0) << piece << " block " << i << ": " << c->errorText;
    }
    ASSERT_EQ(sbtclose2(c, 0), 0) << piece << ": " << c->errorText;
  }

  static void restoreOn(orcObj_t* c, const std::string& piece, unsigned k, unsigned n) {
    ASSERT_EQ(sbtrestore(c, 0, const_cast<char*>(piece.c_str()), BS), 0) << piece << ": " << c->errorText;
    std::vector<char> b(BS);
    unsigned got = 0;
    while (sbtread2(c, 0, b.data()) == 0) {
      ASSERT_LT(got, n) << piece;
      EXPECT_EQ(b, channelBlock(k, got)) << piece << " block " << got;
      ++got;
    }
    EXPECT_EQ(c->sbtErrorCode, SBT_E_EOF) << piece << ": " << c->errorText;
    EXPECT_EQ(got, n) << piece;
    EXPECT_EQ(sbtclose2(c, 0), 0) << piece << ": " << c->errorText;
  }

  // Nothing of the start-up is left in the process.
  void expectNothingStarted() {
    EXPECT_EQ(gDpaApiObjP, nullptr);
    EXPECT_EQ(pOrcBlock, nullptr);
    EXPECT_EQ(trcClass, nullptr);
    EXPECT_EQ(rmanTrcClass, nullptr);
    EXPECT_EQ(oracleThrdCtr, 0);
  }
};

// Four channels open their sessions, back up at once, then the first ends
// its session while the others restore: they go on unharmed, and the last
// end tears the start-up down once.
TEST_P(Threads, FirstEndLeavesTheOtherSessionsRunning) {
  prepare();
  const unsigned kChannels = 4, kBlocks = 6;
  std::vector<std::vector<unsigned char>> areas(kChannels, std::vector<unsigned char>(SBT_CTX_SIZE, 0xA5));
  std::barrier sync(kChannels);
  size_t cleanUps = calls("dpaCleanUp").size();
  auto channel = [&](unsigned k) {
    orcObj_t* c = reinterpret_cast<orcObj_t*>(areas[k].data());
    std::string piece = "thr" + std::to_string(k);
    open(c);
    sync.arrive_and_wait();   // every session open
    backupOn(c, piece, k, kBlocks);
    sync.arrive_and_wait();   // every piece stored
    if (k == 0) {
      EXPECT_EQ(sbtend(c, 0), 0);
    }
    sync.arrive_and_wait();   // the first session ended
    if (k != 0) {
      restoreOn(c, piece, k, kBlocks);
      EXPECT_EQ(sbtend(c, 0), 0);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < kChannels; ++k) threads.emplace_back(channel, k);
  for (std::thread& t : threads) t.join();

  expectNothingStarted();
  EXPECT_EQ(calls("dpaCleanUp").size(), cleanUps + 1) << "one shutdown, at the last end";
  for (unsigned k = 0; k < kChannels; ++k)
    EXPECT_EQ(objectsWith("\t/thr" + std::to_string(k) + "\tactive"), 1) << admOut("objects");
  if (!trace.empty()) {
    EXPECT_TRUE(has(trace, " sbtend(): Exit - OK   Last trace for this session\n"));
  }
}

// Channels that come and go while one session stays open: each thread runs
// several whole sessions (start, back up, restore, end) at the same time as
// the others, without any order between them.
TEST_P(Threads, SessionsComeAndGoWhileOneStaysOpen) {
  prepare();
  open(ctx);
  const unsigned kChannels = 6, kRounds = 3, kBlocks = 3;
  auto channel = [&](unsigned k) {
    std::vector<unsigned char> area(SBT_CTX_SIZE, 0xA5);
    orcObj_t* c = reinterpret_cast<orcObj_t*>(area.data());
    for (unsigned r = 0; r < kRounds; ++r) {
      std::string piece = "ch" + std::to_string(k) + "r" + std::to_string(r);
      open(c);
      backupOn(c, piece, k, kBlocks);
      restoreOn(c, piece, k, kBlocks);
      EXPECT_EQ(sbtend(c, 0), 0);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < kChannels; ++k) threads.emplace_back(channel, k);
  for (std::thread& t : threads) t.join();

  // The session that stayed open still works, and its end is the last.
  ASSERT_NE(gDpaApiObjP, nullptr);
  backupOn(ctx, "anchor", 99, 2);
  restoreOn(ctx, "anchor", 99, 2);
  EXPECT_EQ(sbtend(ctx, 0), 0);
  expectNothingStarted();
  for (unsigned k = 0; k < kChannels; ++k)
    for (unsigned r = 0; r < kRounds; ++r)
      EXPECT_EQ(objectsWith("\t/ch" + std::to_string(k) + "r" + std::to_string(r) + "\tactive"), 1);
}

// The backup tool's conformance order in one thread (two sbtinit, one
// sbtinit2, one sbtend) and a session set up twice on one area: one end
// each leaves nothing started.
TEST_P(Threads, ConformanceOrderAndRepeatedSetUpLeaveNothingStarted) {
  prepare();
  bserc se{-1, -1};
  sbtInitItem in[] = {{SBTINIT_IN_END, nullptr}};
  sbtInitItem* out = nullptr;
  ASSERT_EQ(sbtinit(&se, in, &out), 0);
  open(ctx);
  EXPECT_EQ(sbtend(ctx, 0), 0);
  expectNothingStarted();

  open(ctx);
  ASSERT_EQ(sbtinit2(ctx, 0, nullptr, nullptr), 0);
  EXPECT_EQ(sbtend(ctx, 0), 0);
  expectNothingStarted();

  // An end without any session: the start-up goes as well.
  ASSERT_EQ(sbtinit(&se, in, &out), 0);
  EXPECT_EQ(sbtend(nullptr, 0), 0);
  expectNothingStarted();
}

// An end of a context that holds no session (never set up, or ended
// already) while another session is open leaves that session running.
TEST_P(Threads, EndWithoutSessionDoesNotEndAnother) {
  prepare();
  open(ctx);
  std::vector<unsigned char> other(SBT_CTX_SIZE, 0);
  orcObj_t* o = reinterpret_cast<orcObj_t*>(other.data());
  o->state = ORC_STATE_IDLE;
  EXPECT_EQ(sbtend(o, 0), 0);
  EXPECT_EQ(sbtend(nullptr, 0), 0);
  EXPECT_EQ(sbtinit2(nullptr, 0, nullptr, nullptr), -1);
  ASSERT_NE(gDpaApiObjP, nullptr);
  backupOn(ctx, "still", 1, 1);
  restoreOn(ctx, "still", 1, 1);
  EXPECT_EQ(sbtend(ctx, 0), 0);
  expectNothingStarted();
  EXPECT_EQ(sbtend(ctx, 0), 0) << "a second end finds nothing to undo";
  expectNothingStarted();
}

// sbterror on area, which holds no open session: 7501 and the text of the
// thread's last refusal (message 2539 naming the refused call), from the
// library's storage, never the area's bytes.
void expectRefusal(orcObj_t* area, const std::string& call) {
  unsigned long err = 0;
  void* native = nullptr;
  void* utf8 = &err;
  ASSERT_EQ(sbterror(area, 0, &err, &native, &utf8), 0);
  EXPECT_EQ(err, (unsigned long)SBT_E_GENERAL);
  EXPECT_EQ(utf8, nullptr);
  ASSERT_NE(native, nullptr);
  const char* text = static_cast<const char*>(native);
  const char* bytes = reinterpret_cast<const char*>(area);
  EXPECT_TRUE(text < bytes || text >= bytes + SBT_CTX_SIZE) << "not inside the area";
  EXPECT_NE(std::string(text).find("BKA2539E"), std::string::npos) << text;
  EXPECT_NE(std::string(text).find(call), std::string::npos) << text;
}

// Areas that hold no open session are never read, whatever they hold: an
// area the library never set up (every SBT 2.0 call refused without
// touching it, sbterror answering the refusal, sbtend harmless), and an
// area dropped without sbtend whose memory the backup tool hands out again
// (refused until sbtinit2 sets it up anew). The session open meanwhile goes
// on unharmed.
TEST_P(Threads, AreasWithoutAnOpenSessionAreNeverRead) {
  prepare();
  open(ctx);
  std::vector<unsigned char> never(SBT_CTX_SIZE, 0xA5);
  orcObj_t* n = reinterpret_cast<orcObj_t*>(never.data());
  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  char* names[] = {(char*)"still", nullptr};
  sbtbfinfo* reply = nullptr;
  std::vector<char> b(BS);
  EXPECT_EQ(sbtbackup(n, 0, (char*)"nx", none, BS, 0, 1, 0), -1);
  EXPECT_EQ(sbtrestore(n, 0, (char*)"nx", BS), -1);
  EXPECT_EQ(sbtwrite2(n, 0, b.data()), -1);
  EXPECT_EQ(sbtread2(n, 0, b.data()), -1);
  EXPECT_EQ(sbtinfo2(n, 0, names, &reply), -1);
  EXPECT_EQ(sbtremove2(n, 0, names), -1);
  EXPECT_EQ(sbtclose2(n, 0), -1);
  expectRefusal(n, "sbtclose2()");
  // A thread that had no refusal yet: sbterror's own.
  std::thread([&] { expectRefusal(n, "sbterror()"); }).join();
  EXPECT_EQ(sbtend(n, 0), 0);
  EXPECT_EQ(std::count(never.begin(), never.end(), 0xA5), (long)never.size()) << "not touched";
  EXPECT_TRUE(has(errorLog(), "BKA2539E")) << readFile(errorLog());

  std::vector<unsigned char> reused(SBT_CTX_SIZE, 0xA5);
  orcObj_t* r = reinterpret_cast<orcObj_t*>(reused.data());
  open(r);
  ASSERT_EQ(sbtbackup(r, 0, (char*)"dropped", none, BS, 0, 1, 0), 0) << r->errorText;
  memset(reused.data(), 0xA5, reused.size());   // dropped, and the memory handed out again
  EXPECT_EQ(sbtbackup(r, 0, (char*)"dropped", none, BS, 0, 1, 0), -1);
  expectRefusal(r, "sbtbackup()");
  EXPECT_EQ(sbtclose2(r, 0), -1);
  open(r);
  backupOn(r, "anew", 2, 2);
  EXPECT_EQ(sbtend(r, 0), 0);

  ASSERT_NE(gDpaApiObjP, nullptr);
  backupOn(ctx, "still", 1, 1);
  restoreOn(ctx, "still", 1, 1);
  EXPECT_EQ(sbtend(ctx, 0), 0);
  expectNothingStarted();
  EXPECT_EQ(objectsWith("\t/dropped\t"), 0) << admOut("objects");
}

// SBT 1.x calls of the same process, failed ones and whole cycles, while
// an SBT 2.0 session is open: the start-up the session runs on stays, the
// session goes on (its query reply is released by its end), and its end
// is the last.
TEST_P(Threads, Sbt1CallsLeaveAnOpenSessionRunning) {
  prepare();
  open(ctx);
  bserc se{-1, -1};
  sbtInitItem in[] = {{SBTINIT_IN_END, nullptr}};
  sbtInitItem* out = nullptr;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(sbtinit(&se, in, &out), 0);
    EXPECT_EQ(sbtopen(&se, (char*)"missing", 1, BS), -1);
    EXPECT_EQ(se.code, SBT_E_OPEN_NOTFOUND);
    ASSERT_NE(gDpaApiObjP, nullptr) << "after failure " << k;
  }
  // A whole SBT 1.x cycle: write, close, info; read, close.
  ASSERT_EQ(sbtinit(&se, in, &out), 0);
  int fd = sbtopen(&se, (char*)"v1", 2, BS);
  ASSERT_GT(fd, 0) << se.code << "/" << se.secondary;
  std::vector<char> b = channelBlock(7, 0);
  ASSERT_EQ(sbtwrite(&se, fd, b.data()), 0) << se.code << "/" << se.secondary;
  ASSERT_EQ(sbtclose(&se, fd, 1), 0) << se.code << "/" << se.secondary;
  EXPECT_NE(sbtinfo(&se, (char*)"v1"), nullptr) << se.code << "/" << se.secondary;
  ASSERT_EQ(sbtinit(&se, in, &out), 0);
  fd = sbtopen(&se, (char*)"v1", 1, BS);
  ASSERT_GT(fd, 0) << se.code << "/" << se.secondary;
  std::vector<char> got(BS);
  EXPECT_EQ(sbtread(&se, fd, got.data()), 0);
  EXPECT_EQ(got, b);
  EXPECT_EQ(sbtclose(&se, fd, 2), 0) << se.code << "/" << se.secondary;

  ASSERT_NE(gDpaApiObjP, nullptr);
  backupOn(ctx, "still", 1, 2);
  restoreOn(ctx, "still", 1, 2);
  char* names[] = {(char*)"still", (char*)"v1", nullptr};
  sbtbfinfo* reply = nullptr;
  EXPECT_EQ(sbtinfo2(ctx, 0, names, &reply), 0) << ctx->errorText;
  EXPECT_EQ(sbtend(ctx, 0), 0);
  expectNothingStarted();
}

// The other direction: an open SBT 1.x file of the process holds the
// start-up as an open session does. The end of the last SBT 2.0 session (and
// an end without a session) leaves it in place, the file goes on (writing,
// reading to its end), and the SBT 1.x call that ends the file (the query
// after a write's close, a read's close) tears the start-up down.
TEST_P(Threads, OpenSbt1FileHoldsTheStartUp) {
  prepare();
  bserc se{-1, -1};
  sbtInitItem in[] = {{SBTINIT_IN_END, nullptr}};
  sbtInitItem* out = nullptr;
  std::vector<unsigned char> never(SBT_CTX_SIZE, 0);
  std::vector<char> b0 = channelBlock(3, 0), b1 = channelBlock(3, 1);

  open(ctx);
  ASSERT_EQ(sbtinit(&se, in, &out), 0);
  int fd = sbtopen(&se, (char*)"mix", 2, BS);
  ASSERT_GT(fd, 0) << se.code << "/" << se.secondary;
  ASSERT_EQ(sbtwrite(&se, fd, b0.data()), 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(sbtend(ctx, 0), 0);
  ASSERT_NE(gDpaApiObjP, nullptr) << "the session's end leaves the file's start-up";
  EXPECT_EQ(sbtwrite(&se, fd, b1.data()), 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(sbtclose(&se, fd, 1), 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(sbtend(never.data(), 0), 0);
  ASSERT_NE(gDpaApiObjP, nullptr) << "a written file holds it until its query";
  EXPECT_NE(sbtinfo(&se, (char*)"mix"), nullptr) << se.code << "/" << se.secondary;
  expectNothingStarted();

  ASSERT_EQ(sbtinit(&se, in, &out), 0);
  fd = sbtopen(&se, (char*)"mix", 1, BS);
  ASSERT_GT(fd, 0) << se.code << "/" << se.secondary;
  open(ctx);
  std::vector<char> got(BS);
  EXPECT_EQ(sbtread(&se, fd, got.data()), 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(got, b0);
  EXPECT_EQ(sbtend(ctx, 0), 0);
  ASSERT_NE(gDpaApiObjP, nullptr) << "the session's end leaves the file's start-up";
  EXPECT_EQ(sbtread(&se, fd, got.data()), 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(got, b1);
  EXPECT_EQ(sbtread(&se, fd, got.data()), -1);
  EXPECT_EQ(se.code, SBT_E_READ_EOF);
  EXPECT_EQ(sbtend(never.data(), 0), 0);
  ASSERT_NE(gDpaApiObjP, nullptr) << "a file read to its end holds it until its close";
  EXPECT_EQ(sbtclose(&se, fd, 2), 0) << se.code << "/" << se.secondary;
  expectNothingStarted();
}

INSTANTIATE_TEST_SUITE_P(SbtTrace, Threads, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithSbtTraceFile" : "WithoutSbtTraceFile");
});

}  // namespace
