// Fixture of the agent-core tests: a private temporary directory, option
// files written into it and named by VEXO_OPTFILE, the message system
// started on the build's agent catalog, and the error-log lines that this
// process wrote (every line carries the process id).
#ifndef VX_AGENTTEST_H
#define VX_AGENTTEST_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nls/nls.h"
#include "oracle/unx/psvexo.h"
#include "vexo_build_config.h"

namespace agenttest {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs cmd through the shell: its exit status (-1 when it did not exit), its
// output in *out when given.
inline int runCommand(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int st = pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The lines of the file that carry this process's id.
inline std::vector<std::string> ownLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  std::string tid = "TID<" + std::to_string(getpid()) + ">";
  for (std::string line; std::getline(in, line);)
    if (line.find(tid) != std::string::npos) lines.push_back(line);
  return lines;
}

// The install directory's error log, where the pre-catalog writer goes.
inline std::string installLog() { return std::string(VEXO_INSTALL_DIR) + "/vexoerror.log"; }

class AgentTest : public ::testing::Test {
 protected:
  std::string dir;
  bool messagesStarted = false;

  void SetUp() override {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/vxagent.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    unsetenv("VEXO_OPTFILE");
  }

  void TearDown() override {
    stopMessages();
    unsetenv("VEXO_OPTFILE");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Writes an option file into the directory and names it in VEXO_OPTFILE.
  std::string optionFile(const std::string& content, const std::string& name = "vexo.opt") {
    std::string path = dir + "/" + name;
    writeFile(path, content);
    setenv("VEXO_OPTFILE", path.c_str(), 1);
    return path;
  }

  // Starts the message system as the agent does, every severity going to
  // the given output routine (the pre-catalog writer by default).
  int startMessages(const char* catalogDir = VEXO_INSTALL_DIR,
                    nlsOutput_t output = psNonNlsErrorMsg) {
    static nlsOutput_t outputs[NLS_SEVERITIES];
    for (auto& o : outputs) o = output;
    if (newNlsGlobalObject(outputs, 0) == nullptr) return -1;
    messagesStarted = true;
    snprintf(dpaLocale, sizeof dpaLocale, "%s", "en_US");
    return nlinit("vexo.cat", 10, "vexoerror.log", catalogDir, "vexoerror.log", 0, 'D', 100, 'S',
                  ctUtlAppl, 1, 1, 1, nullptr, "vexo.cat");
  }

  void stopMessages() {
    if (!messagesStarted) return;
    nlterm();
    destroyNlsGlobalObject();
    messagesStarted = false;
  }
};

}  // namespace agenttest

#endif
