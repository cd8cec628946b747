// SBT 2.0 sessions run as threads of one process, as a backup tool may run
// its channels: each thread starts its own session on a context area of its
// own, backs up and restores its own pieces while the others do the same,
// and ends its session; the process-wide start-up stays until the last
// session of the process has ended, and nothing is left started after it.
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

class Threads : public PieceTest {
 protected:
  std::string trace;

  void SetUp() override {
    PieceTest::SetUp();
    trace = dir + "/sbt.trc";
    ended = true;   // every session here is ended by its own thread
  }

  // Store, node, option file and password file as the piece scenarios make
  // them, with the agent trace and the SBT trace file on; no session open.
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
TEST_F(Threads, FirstEndLeavesTheOtherSessionsRunning) {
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
  EXPECT_TRUE(has(trace, " sbtend(): Exit - OK   Last trace for this session\n"));
}

// Channels that come and go while one session stays open: each thread runs
// several whole sessions (start, back up, restore, end) at the same time as
// the others, without any order between them.
TEST_F(Threads, SessionsComeAndGoWhileOneStaysOpen) {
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
TEST_F(Threads, ConformanceOrderAndRepeatedSetUpLeaveNothingStarted) {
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
TEST_F(Threads, EndWithoutSessionDoesNotEndAnother) {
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

}  // namespace
