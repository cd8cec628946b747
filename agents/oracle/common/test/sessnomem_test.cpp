// Running out of memory in the session table and the SBT trace file. The
// test program is linked with the traced allocators wrapped, so that the
// allocations these two files make can be refused on demand (the message
// system and the error log keep their memory): the table and the trace
// object must come through unchanged, report 2522 or 102, and work again
// once memory is back.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "oracle/common/test/agenttest.h"
#include "common/agtmem.h"
#include "oracle/common/rmantrace.h"
#include "oracle/common/vexosess.h"

using agenttest::AgentTest;
using agenttest::ownLines;
using agenttest::readFile;

// The real allocators, and the wrappers the linker puts in their place.
extern "C" void* __real__Z9agtMallocPKcjm(const char* file, unsigned line, size_t size);
extern "C" void* __real__Z9agtCallocPKcjmm(const char* file, unsigned line, size_t count,
                                           size_t size);
extern "C" void* __real__Z10agtReallocPKcjPPvm(const char* file, unsigned line, void** pp,
                                                size_t size);

namespace {

// Allocations of the two files under test that still succeed; -1: all do.
std::atomic<int> allowed{-1};

bool refuse(const char* file) {
  if (file == nullptr) return false;
  std::string f(file);
  bool ours = f.find("vexosess.cpp") != std::string::npos ||
              f.find("rmantrace.cpp") != std::string::npos;
  if (!ours) return false;
  int left = allowed.load();
  while (left > 0 && !allowed.compare_exchange_weak(left, left - 1)) {
  }
  return left == 0;
}

}  // namespace

extern "C" void* __wrap__Z9agtMallocPKcjm(const char* file, unsigned line, size_t size) {
  return refuse(file) ? nullptr : __real__Z9agtMallocPKcjm(file, line, size);
}
extern "C" void* __wrap__Z9agtCallocPKcjmm(const char* file, unsigned line, size_t count,
                                           size_t size) {
  return refuse(file) ? nullptr : __real__Z9agtCallocPKcjmm(file, line, count, size);
}
extern "C" void* __wrap__Z10agtReallocPKcjPPvm(const char* file, unsigned line, void** pp,
                                                size_t size) {
  // As the real one on failure: NULL, the old block left in *pp.
  return refuse(file) ? nullptr : __real__Z10agtReallocPKcjPPvm(file, line, pp, size);
}

namespace {

class NoMemory : public AgentTest {
 protected:
  std::string log;

  void SetUp() override {
    AgentTest::SetUp();
    ASSERT_EQ(startMessages(), 0);
    optionFile("DPAI_LOG " + dir + "\n");
    log = dir + "/vexoerror.log";
  }
  void TearDown() override {
    allowed = -1;
    FreeOrcBlock();
    AgentTest::TearDown();
  }

  size_t outOfMemoryLines() {
    size_t n = 0;
    for (const auto& line : ownLines(log))
      if (line.find("BKA2522E") != std::string::npos) n++;
    return n;
  }
};

TEST_F(NoMemory, SessionTableStaysAsItWasAndReports2522) {
  allowed = 0;
  EXPECT_EQ(InitOrcBlock(), 2522);
  EXPECT_EQ(pOrcBlock, nullptr);
  EXPECT_EQ(outOfMemoryLines(), 1u);

  allowed = -1;
  ASSERT_EQ(InitOrcBlock(), 0);
  ASSERT_EQ(AddOrcBlock(), 0);
  ASSERT_EQ(psvexoPutNodeName("KEPT"), 0);
  orcObj_t r;
  memset(&r, 0, sizeof r);
  r.state = ORC_STATE_SETUP;
  ASSERT_EQ(InsertCtxBlock(&r), 0);
  orcObj_t* copy = pOrcBlock[0].ctx;
  OrcBlock* table = pOrcBlock;
  pOrcBlock[0].ownerId = 0x7ffffff0u;   // taken by another process: the next add grows

  allowed = 0;
  EXPECT_EQ(AddOrcBlock(), 2522);
  EXPECT_EQ(pOrcBlock, table);
  EXPECT_EQ(arraySize, 1);
  EXPECT_STREQ(pOrcBlock[0].nodeName, "KEPT");
  EXPECT_EQ(pOrcBlock[0].ctx, copy);
  EXPECT_EQ(outOfMemoryLines(), 2u);

  // A record copy that cannot be made keeps the earlier copy and state.
  pOrcBlock[0].ownerId = (uint32_t)getpid();
  r.state = ORC_STATE_BACKUP;
  EXPECT_EQ(InsertCtxBlock(&r), 2522);
  EXPECT_EQ(pOrcBlock[0].ctx, copy);
  EXPECT_EQ(pOrcBlock[0].state, ORC_STATE_SETUP);
  EXPECT_EQ(outOfMemoryLines(), 3u);

  allowed = -1;
  pOrcBlock[0].ownerId = 0x7ffffff0u;
  EXPECT_EQ(AddOrcBlock(), 0);
  EXPECT_EQ(arraySize, 2);
}

TEST_F(NoMemory, TraceObjectWithoutSlotsStaysInactiveUntilMemoryIsBack) {
  const std::string path = dir + "/sbtio.log";
  // No slot table at all, then a table whose third slot text is refused.
  for (int letThrough : {0, 3}) {
    RMANTrace t;
    allowed = letThrough;
    EXPECT_EQ(t.trBegin(path.c_str()), 102u);
    EXPECT_EQ(t.active, 0);
    EXPECT_EQ(t.fileTracing, 0);
    EXPECT_STREQ(t.path, "");
    allowed = -1;
    ASSERT_EQ(t.trBegin(path.c_str()), 0u);
    EXPECT_EQ(t.active, 1);
    EXPECT_EQ(t.slotCount, RMANTRC_FIRST_SLOTS);
    t.trPrintHdr("f.cpp", 1);
    t.trPrintBdy(" line %d\n", letThrough);
  }   // the destructor frees what was made (the sanitizer build checks)
  // Each object: the banner's six lines and its one line.
  std::string text = readFile(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * (6 + 1));
}

TEST_F(NoMemory, HeaderThatFindsNoSlotIsDroppedNotMisjoined) {
  const std::string path = dir + "/sbtio.log";
  RMANTrace t;
  ASSERT_EQ(t.trBegin(path.c_str()), 0u);
  // Another thread fills every slot with headers it has not finished.
  std::thread other([&] {
    for (int i = 0; i < RMANTRC_FIRST_SLOTS; i++) t.trPrintHdr("other.cpp", 9);
  });
  other.join();
  allowed = 0;
  t.trPrintHdr("mine.cpp", 1);
  EXPECT_EQ(t.slotCount, RMANTRC_FIRST_SLOTS);
  t.trPrintBdy(" mine\n");
  allowed = -1;
  std::string text = readFile(path);
  EXPECT_NE(text.find("\n(Lost Message Hdr)  mine\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("other.cpp"), std::string::npos);

  // With memory back the table grows by three.
  t.trPrintHdr("mine.cpp", 2);
  EXPECT_EQ(t.slotCount, RMANTRC_FIRST_SLOTS + RMANTRC_GROW_SLOTS);
}

}  // namespace
