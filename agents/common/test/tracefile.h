// Test fixture: the agent's trace object writing to a private trace file,
// every agent class flag cleared first, and the lines written since the last
// look read back.
#ifndef VX_TEST_TRACEFILE_H
#define VX_TEST_TRACEFILE_H

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "common/agttrace.h"

class AgentTraceFile : public ::testing::Test {
protected:
  std::string dir, path;
  VEXCTrace* trc = nullptr;
  size_t seen = 0;

  void SetUp() override {
    char tmpl[] = "/tmp/vxagttrcXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/agent.trc";
    for (const TrClass* r = vexTrcClassTable; r->name; ++r) *r->flag = false;
    trc = new VEXCTrace;
    ASSERT_EQ(trc->rc, 0u);
    ASSERT_EQ(trc->trBegin(path.c_str(), banner()), 0u);
    newText();
  }
  void TearDown() override {
    delete trc;
    for (const TrClass* r = vexTrcClassTable; r->name; ++r) *r->flag = false;
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  virtual int banner() { return 0; }

  // The whole trace file.
  std::string allText() {
    std::string all;
    if (FILE* f = fopen(path.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
      fclose(f);
    }
    return all;
  }
  // Everything written to the trace file since the last call.
  std::string newText() {
    std::string all = allText();
    std::string fresh = all.size() > seen ? all.substr(seen) : "";
    seen = all.size();
    return fresh;
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

#endif
