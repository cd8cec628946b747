// The SBT trace file as several channels of one backup write it at once,
// each a process of its own: every buffer dump stays on its " Buffer: "
// line, right after the header of its own process, and no line is lost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "oracle/common/test/agenttest.h"
#include "oracle/common/rmantrace.h"
#include "oracle/common/sbtpiece.h"
#include "oracle/common/vexoglob.h"

namespace {

class SbtTraceChannels : public agenttest::AgentTest {
 protected:
  std::string path;

  void SetUp() override {
    AgentTest::SetUp();
    path = dir + "/sbtio.log";
    rmanTrcClass = new RMANTrace;
    ASSERT_EQ(rmanTrcClass->trBegin(path.c_str()), 0u);
    for (int c = RMANTRC_ERROR; c < RMANTRC_COUNT; c++)
      rmanTrcClass->trEnable((rmantrclass)c, 1);
  }
  void TearDown() override {
    delete rmanTrcClass;
    rmanTrcClass = nullptr;
    AgentTest::TearDown();
  }
};

TEST_F(SbtTraceChannels, BufferDumpsStayOnTheirLines) {
  const int kChannels = 4, kBlocks = 300;
  std::map<pid_t, int> channelOf;
  fflush(nullptr);
  for (int c = 0; c < kChannels; c++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each channel's blocks hold its own byte, so a dump names its writer.
      std::vector<unsigned char> block(64, (unsigned char)(0xA0 + c));
      for (int i = 0; i < kBlocks; i++) {
        sbtTraceBuffer("agents/oracle/common/sbtwrite2.cpp", 111, block.data(),
                       (uint32_t)block.size());
        rmanTrcClass->trPrintHdr("agents/oracle/common/sbtwrite2.cpp", 120);
        rmanTrcClass->trPrintBdy(" sbtwrite2(): Exit - OK\n");
      }
      _exit(0);
    }
    channelOf[pid] = c;
  }
  for (size_t i = 0; i < channelOf.size(); i++) {
    int status = 0;
    pid_t pid = wait(&status);
    ASSERT_EQ(channelOf.count(pid), 1u);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::istringstream in(agenttest::readFile(path));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  const std::regex header("SBT-([0-9]+) [0-9/]+ [0-9:]+ sbtwrite2\\.cpp\\(([0-9]+)\\): ?(.*)");
  const std::regex dump(" Buffer: ([0-9A-F]{2})\\1{31}");
  std::map<int, int> dumps, exits;
  for (size_t i = 0; i < lines.size(); i++) {
    std::smatch h;
    if (!std::regex_match(lines[i], h, header)) continue;
    pid_t pid = std::stoi(h[1]);
    ASSERT_EQ(channelOf.count(pid), 1u) << lines[i];
    if (h[2] == "120") {
      EXPECT_EQ(h[3], "sbtwrite2(): Exit - OK") << lines[i];
      exits[channelOf[pid]]++;
      continue;
    }
    // The dump line follows its header line and carries the writer's byte.
    ASSERT_LT(i + 1, lines.size());
    std::smatch d;
    ASSERT_TRUE(std::regex_match(lines[i + 1], d, dump)) << lines[i + 1].substr(0, 100);
    EXPECT_EQ(std::stoi(d[1], nullptr, 16), 0xA0 + channelOf[pid]) << lines[i + 1];
    dumps[channelOf[pid]]++;
  }
  for (int c = 0; c < kChannels; c++) {
    EXPECT_EQ(dumps[c], kBlocks) << "channel " << c;
    EXPECT_EQ(exits[c], kBlocks) << "channel " << c;
  }
}

}  // namespace
