// The piece query and the piece deletion as the backup tool runs them: the
// backup-tool stand-in loads libmmlink.so and runs its "query" and "delete"
// commands, each an SBT session of its own (sbtinit, sbtinit2, the call,
// sbtend), against the storage stand-in.
#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include "oracle/test/querytest.h"

namespace {

class Drive : public querytest::Pieces {
 protected:
  // The library finds the stand-in's option file and its catalogs itself.
  std::string extraOptions() override {
    return Pieces::extraOptions() + "DPAI_DIR " + dir + "\nDPAI_ORC_DIR " + VEXO_INSTALL_DIR +
           "\nDPAI_ORC_CONFIG " + dptOpt + "\n";
  }

  // Runs sbtdrive with the arguments; its exit status, its output in *out.
  int drive(const std::string& args, std::string* out) {
    return agenttest::runCommand(std::string(SBTDRIVE_PATH) + " -l " + MMLINK_PATH + " -t " + dir +
                                 "/sbt.trc -T 2 " + args + " 2>&1",
                                 out);
  }
};

TEST_F(Drive, QueryShowsFoundAndMissingPieces) {
  seed("A", "mc=GOLD objinfo=stStream mediaclass=0x10 \"insdate=2011-09-12 20:36:41\" "
            "ro=7,0,0,0,1");
  seed("C", "mc=SILVER objinfo=other mediaclass=0x20 \"insdate=2012-02-03 04:05:06\" "
            "\"expdate=2013-01-01 00:00:00\" ro=-1,0,0,0,2");
  std::string out;
  // One piece is missing: the command reports it and fails.
  EXPECT_EQ(drive("query A B C", &out), 1) << out;
  EXPECT_NE(out.find("piece 'A': found, method 1, share 2, order 2, created 2011-09-12 20:36:41, "
                     "expires -, label '7', comment 'GOLD'"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("piece 'B': not found"), std::string::npos) << out;
  EXPECT_NE(out.find("piece 'C': found, method 2, share 1, order 1, created 2012-02-03 04:05:06, "
                     "expires 2013-01-01 00:00:00, label '-1', comment 'SILVER'"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("1 of 3 pieces not found"), std::string::npos) << out;

  EXPECT_EQ(drive("query A", &out), 0) << out;
  // The SBT trace file has the call's entry and exit lines.
  std::string trc = agenttest::readFile(dir + "/sbt.trc");
  EXPECT_NE(trc.find("sbtinfo2(): Enter"), std::string::npos);
  EXPECT_NE(trc.find("sbtinfo2(): Exit - OK"), std::string::npos);
  EXPECT_EQ(calls("dpaInitEx").size(), calls("dpaTerminate").size());
}

TEST_F(Drive, DeleteRemovesFoundPiecesOnly) {
  seed("A");
  seed("C");
  seed("keep");
  std::string out;
  EXPECT_EQ(drive("delete A B C", &out), 0) << out;
  EXPECT_NE(out.find("sbtremove2: ok"), std::string::npos) << out;
  EXPECT_EQ(activePieces(), (std::vector<std::string>{"keep"}));
  size_t warnings = 0;
  for (auto& r : actlog())
    if (r.logType == 0 && r.text.find("low-level name /B)") != std::string::npos) warnings++;
  EXPECT_EQ(warnings, 1u);

  // A refused deletion fails the command and leaves the piece.
  ASSERT_EQ(adm("set BACKDELETE NO"), 0);
  EXPECT_EQ(drive("delete keep", &out), 1) << out;
  EXPECT_NE(out.find("7501"), std::string::npos) << out;
  EXPECT_NE(out.find("3007"), std::string::npos) << out;
  EXPECT_EQ(activePieces(), (std::vector<std::string>{"keep"}));
  EXPECT_EQ(calls("dpaInitEx").size(), calls("dpaTerminate").size());
}

// The backup tool's conformance sequence: a piece written, found by the
// query, restored, then deleted, which leaves nothing on the server.
TEST_F(Drive, ConformanceSequenceSucceeds) {
  std::string out;
  EXPECT_EQ(drive("-n 8 -p conf_piece conformance", &out), 0) << out;
  EXPECT_NE(out.find("Conformance test succeeded."), std::string::npos) << out;
  EXPECT_TRUE(activePieces().empty());
  EXPECT_EQ(calls("dpaDeleteObj").size(), 1u);
  EXPECT_EQ(calls("dpaInitEx").size(), calls("dpaTerminate").size());
}

}  // namespace
