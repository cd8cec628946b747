// Fixture of the start-up scenarios that run against the storage stand-in:
// a store, the stand-in's client option file with a call journal, and the
// agent's option file, all in the test's private directory. Every scenario
// runs as a process of its own with the stand-in's directory (or none) on
// the library search path.
#ifndef VX_STARTTEST_H
#define VX_STARTTEST_H

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "oracle/common/test/agenttest.h"

namespace agenttest {

class StartTest : public AgentTest {
 protected:
  std::string store, clientOpt, journal, logDir;

  void SetUp() override {
    AgentTest::SetUp();
    store = dir + "/store";
    clientOpt = dir + "/dpt.opt";
    journal = dir + "/journal";
    logDir = dir + "/log";
    std::filesystem::create_directories(logDir);
  }

  void TearDown() override {
    unsetenv("DPAI_CONFIG");
    AgentTest::TearDown();
  }

  // Makes the store and the client option file (extra lines appended);
  // DPAI_CONFIG names it for the calls made before the API's set-up.
  void depot(const std::string& extra = "") {
    std::string cmd = std::string(DEPOTADM_PATH) + " -store=" + store + " init >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    writeFile(clientOpt, "STOREDIR " + store + "\nJOURNAL " + journal + "\n" + extra);
    setenv("DPAI_CONFIG", clientOpt.c_str(), 1);
  }

  // The agent's option file: logs in logDir, the build's catalog, the
  // stand-in's option file; extra lines appended.
  std::string agentOptions(const std::string& extra = "VEXO_NODE TESTNODE\n") {
    return optionFile("DPAI_DIR " + dir + "\nDPAI_LOG " + logDir + "\nDPAI_ORC_DIR " +
                      VEXO_INSTALL_DIR + "\nDPAI_ORC_CONFIG " + clientOpt + "\n" + extra);
  }

  std::string errorLog() { return logDir + "/vexoerror.log"; }

  // The journal lines of entry point name.
  std::vector<std::string> calls(const std::string& name) {
    std::vector<std::string> out;
    std::istringstream in(readFile(journal));
    for (std::string line; std::getline(in, line);)
      if (line.find(" " + name + " ") != std::string::npos ||
          line.find(" " + name + "\n") != std::string::npos)
        out.push_back(line);
    return out;
  }

  // The value of "key=" in a journal line, up to the next blank.
  static std::string field(const std::string& line, const std::string& key) {
    size_t p = line.find(" " + key + "=");
    if (p == std::string::npos) return "";
    p += key.size() + 2;
    return line.substr(p, line.find(' ', p) - p);
  }

  // 1 when a line of the file holds text.
  static bool has(const std::string& path, const std::string& text) {
    return readFile(path).find(text) != std::string::npos;
  }
};

}  // namespace agenttest

#endif
