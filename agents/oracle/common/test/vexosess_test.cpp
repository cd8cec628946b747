// The session table: its life in one process (make, add, find, release,
// make again), growth when every entry is taken, reuse of a freed entry,
// the accessors of the SBT 1.x entry points, what a process without an
// entry gets (the storage API's text in the error log, no change, no
// crash), bounded names, and adopting an entry for a process that finds a
// start-up already in place.
#include <string.h>

#include <string>

#include "oracle/common/test/agenttest.h"
#include "oracle/common/vexosess.h"

using agenttest::AgentTest;
using agenttest::ownLines;

namespace {

const unsigned kOther = 0x7ffffff0u;   // a process id no test process has

class SessionTable : public AgentTest {
 protected:
  std::string log;

  void SetUp() override {
    AgentTest::SetUp();
    optionFile("DPAI_LOG " + dir + "\n");
    log = dir + "/vexoerror.log";
  }
  void TearDown() override {
    FreeOrcBlock();
    AgentTest::TearDown();
  }

  size_t logged(const std::string& text) {
    size_t n = 0;
    for (const auto& line : ownLines(log))
      if (line.find(text) != std::string::npos) n++;
    return n;
  }

  static orcObj_t record(int16_t state, const char* marker) {
    orcObj_t r;
    memset(&r, 0, sizeof r);
    r.state = state;
    snprintf(r.optValue[OPT_VEXO_NODE], VEXO_OPT_VALUE_SIZE, "%s", marker);
    return r;
  }
};

TEST_F(SessionTable, FirstStartUpGivesOneEntryWithNodeAndRecordCopy) {
  ASSERT_EQ(InitOrcBlock(), 0);
  EXPECT_EQ(arraySize, 1);
  EXPECT_EQ(pOrcBlock[0].ownerId, 0u);
  EXPECT_EQ(pOrcBlock[0].ctx, nullptr);
  EXPECT_EQ(InitOrcBlock(), -1);   // a table exists: left as it is
  EXPECT_EQ(arraySize, 1);

  ASSERT_EQ(AddOrcBlock(), 0);
  EXPECT_EQ(psvexoPutNodeName("NODE1"), 0);
  orcObj_t r = record(ORC_STATE_SETUP, "first");
  ASSERT_EQ(InsertCtxBlock(&r), 0);

  ASSERT_EQ(SearchOrcBlock(0), 0);
  const OrcBlock& e = pOrcBlock[0];
  EXPECT_EQ(e.ownerId, (uint32_t)getpid());
  EXPECT_STREQ(e.nodeName, "NODE1");
  EXPECT_EQ(e.state, ORC_STATE_SETUP);
  ASSERT_NE(e.ctx, nullptr);
  EXPECT_NE(e.ctx, &r);
  EXPECT_EQ(memcmp(e.ctx, &r, sizeof r), 0);

  // A later copy replaces the first one (the old block is freed: the
  // sanitizer build reports a leak otherwise) and brings its state.
  orcObj_t r2 = record(ORC_STATE_IDLE, "second");
  ASSERT_EQ(InsertCtxBlock(&r2), 0);
  EXPECT_EQ(pOrcBlock[0].state, ORC_STATE_IDLE);
  EXPECT_STREQ(pOrcBlock[0].ctx->optValue[OPT_VEXO_NODE], "second");
  // The SBT 1.x entry points work on the entry's own copy and may store it
  // back after changing it.
  pOrcBlock[0].ctx->state = ORC_STATE_BACKUP;
  ASSERT_EQ(InsertCtxBlock(pOrcBlock[0].ctx), 0);
  EXPECT_EQ(pOrcBlock[0].state, ORC_STATE_BACKUP);
  EXPECT_STREQ(pOrcBlock[0].ctx->optValue[OPT_VEXO_NODE], "second");
  EXPECT_EQ(logged("2014"), 0u);
}

TEST_F(SessionTable, GrowsByOneWhenEveryEntryIsTakenAndKeepsTheEntries) {
  ASSERT_EQ(InitOrcBlock(), 0);
  ASSERT_EQ(AddOrcBlock(), 0);
  ASSERT_EQ(psvexoPutNodeName("OLDER"), 0);
  orcObj_t r = record(ORC_STATE_SETUP, "older");
  ASSERT_EQ(InsertCtxBlock(&r), 0);
  orcObj_t* olderCopy = pOrcBlock[0].ctx;
  pOrcBlock[0].ownerId = kOther;   // the entry now belongs to another process

  for (int32_t expected = 2; expected <= 3; expected++) {
    ASSERT_EQ(AddOrcBlock(), 0);
    EXPECT_EQ(arraySize, expected);
    EXPECT_EQ(SearchOrcBlock(0), expected - 1);
    EXPECT_EQ(pOrcBlock[expected - 1].ctx, nullptr);
    EXPECT_EQ(pOrcBlock[expected - 1].nodeName[0], '\0');
    if (expected == 2) pOrcBlock[1].ownerId = kOther + 1;
  }
  // The first entry came through both moves of the array unchanged.
  EXPECT_EQ(pOrcBlock[0].ownerId, kOther);
  EXPECT_STREQ(pOrcBlock[0].nodeName, "OLDER");
  EXPECT_EQ(pOrcBlock[0].ctx, olderCopy);

  // A second start-up of the same process adds an entry too; lookups still
  // find the first one.
  ASSERT_EQ(AddOrcBlock(), 0);
  EXPECT_EQ(arraySize, 4);
  EXPECT_EQ(SearchOrcBlock(1), 2);
}

TEST_F(SessionTable, DeletedEntryIsReusedBeforeTheArrayGrows) {
  ASSERT_EQ(InitOrcBlock(), 0);
  pOrcBlock[0].ownerId = kOther;
  ASSERT_EQ(AddOrcBlock(), 0);
  ASSERT_EQ(psvexoPutNodeName("GONE"), 0);
  UpdateOrcBlock(157, "DPASENDOBJ()");
  orcObj_t r = record(ORC_STATE_BACKUP, "gone");
  ASSERT_EQ(InsertCtxBlock(&r), 0);
  ASSERT_EQ(arraySize, 2);

  ASSERT_EQ(DelOrcBlock(), 0);
  const OrcBlock& freed = pOrcBlock[1];
  EXPECT_EQ(freed.ownerId, 0u);
  EXPECT_EQ(freed.ctx, nullptr);
  EXPECT_EQ(freed.state, 0);
  EXPECT_EQ(freed.lastRc, 0);
  EXPECT_EQ(freed.nodeName[0], '\0');
  EXPECT_EQ(SearchOrcBlock(0), -1);

  // No entry left: 2014, with the API's text for code 110 in the error log.
  EXPECT_EQ(DelOrcBlock(), 2014);
  EXPECT_EQ(logged("return code 110"), 1u);

  ASSERT_EQ(AddOrcBlock(), 0);
  EXPECT_EQ(arraySize, 2);
  EXPECT_EQ(SearchOrcBlock(0), 1);
  EXPECT_EQ(pOrcBlock[0].ownerId, kOther);
}

TEST_F(SessionTable, ReleaseAndMakeAgainStartsWithOneEntry) {
  ASSERT_EQ(InitOrcBlock(), 0);
  orcObj_t r = record(ORC_STATE_SETUP, "x");
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(AddOrcBlock(), 0);
    ASSERT_EQ(InsertCtxBlock(&r), 0);
    pOrcBlock[i].ownerId = kOther + (unsigned)i;
  }
  ASSERT_EQ(arraySize, 3);
  FreeOrcBlock();   // every record copy goes with the table
  EXPECT_EQ(pOrcBlock, nullptr);
  FreeOrcBlock();   // nothing left: a no-op
  ASSERT_EQ(InitOrcBlock(), 0);
  EXPECT_EQ(arraySize, 1);
  EXPECT_EQ(pOrcBlock[0].ownerId, 0u);
}

TEST_F(SessionTable, ProcessWithoutEntryChangesNothingAndLogsTheApiText) {
  // No table at all (never started, or after the last shutdown), then a
  // table whose only entry belongs to another process. No storage-API object
  // exists either: the text that names the code is logged.
  for (int withTable = 0; withTable <= 1; withTable++) {
    SCOPED_TRACE(withTable ? "table of another process" : "no table");
    if (withTable) {
      ASSERT_EQ(InitOrcBlock(), 0);
      pOrcBlock[0].ownerId = kOther;
    }
    size_t before = logged("return code 2014");
    EXPECT_EQ(SearchOrcBlock(1), -1);
    EXPECT_EQ(logged("return code 2014"), before + 1);

    short rc = 4711;
    char name[ORC_APICALL_SIZE] = "untouched";
    AccessOrcBlock(&rc, name);
    EXPECT_EQ(rc, 4711);
    EXPECT_STREQ(name, "untouched");
    UpdateOrcBlock(157, "DPASENDOBJ()");
    EXPECT_EQ(InsertOrcHandle(9), 0);
    orcObj_t r = record(ORC_STATE_SETUP, "x");
    EXPECT_EQ(InsertCtxBlock(&r), 0);
    EXPECT_EQ(psvexoPutNodeName("N"), -1);
    if (withTable) {
      const OrcBlock& e = pOrcBlock[0];
      EXPECT_EQ(e.dpaHandle, 0u);
      EXPECT_EQ(e.lastRc, 0);
      EXPECT_EQ(e.ctx, nullptr);
      EXPECT_EQ(e.nodeName[0], '\0');
    }
  }
  EXPECT_EQ(AddOrcBlock(), 0);   // the table of the second round
  FreeOrcBlock();
  EXPECT_EQ(AddOrcBlock(), -1);   // no table to add to
}

TEST_F(SessionTable, AccessorsOfTheSbt1EntryPoints) {
  ASSERT_EQ(InitOrcBlock(), 0);
  ASSERT_EQ(AddOrcBlock(), 0);
  EXPECT_EQ(InsertOrcHandle(0x1234u), 0);
  EXPECT_EQ(pOrcBlock[0].dpaHandle, 0x1234u);

  const struct {
    short rc;
    std::string name;
    std::string kept;
  } rows[] = {
      {157, "DPASENDOBJ()", "DPASENDOBJ()"},
      {-50, "", ""},
      {2, std::string(40, 'A'), std::string(ORC_APICALL_SIZE - 1, 'A')},   // cut to the field
  };
  for (const auto& row : rows) {
    UpdateOrcBlock(row.rc, row.name.c_str());
    short rc = 0;
    char name[ORC_APICALL_SIZE];
    memset(name, 'x', sizeof name);
    AccessOrcBlock(&rc, name);
    EXPECT_EQ(rc, row.rc);
    EXPECT_EQ(std::string(name), row.kept);
  }
  UpdateOrcBlock(3, nullptr);
  EXPECT_EQ(pOrcBlock[0].lastApiCall[0], '\0');
  EXPECT_EQ(InsertCtxBlock(nullptr), 2539);
  EXPECT_EQ(pOrcBlock[0].ctx, nullptr);
}

TEST_F(SessionTable, NodeNameIsKeptWholeOrNotAtAll) {
  ASSERT_EQ(InitOrcBlock(), 0);
  ASSERT_EQ(AddOrcBlock(), 0);
  const std::string longest(ORC_NODE_SIZE - 1, 'N');
  ASSERT_EQ(psvexoPutNodeName(longest.c_str()), 0);
  EXPECT_EQ(std::string(pOrcBlock[0].nodeName), longest);

  // Longer names would be cut into another node's name: refused, and the
  // entry holds no name (the neighbouring fields are untouched).
  for (size_t len : {(size_t)ORC_NODE_SIZE, (size_t)300}) {
    const std::string tooLong(len, 'M');
    EXPECT_EQ(psvexoPutNodeName(tooLong.c_str()), -1) << len;
    EXPECT_EQ(pOrcBlock[0].nodeName[0], '\0');
    EXPECT_EQ(pOrcBlock[0].ctx, nullptr);
  }
  EXPECT_EQ(psvexoPutNodeName(nullptr), 0);
  EXPECT_EQ(pOrcBlock[0].nodeName[0], '\0');
}

TEST_F(SessionTable, ProcessFindingAStartUpInPlaceAdoptsAnEntry) {
  EXPECT_EQ(AdoptOrcBlock(), -1);   // no start-up at all

  // The entry of the process that started the agent, as a forked child sees
  // it: another owner, with its node name and record copy.
  ASSERT_EQ(InitOrcBlock(), 0);
  ASSERT_EQ(AddOrcBlock(), 0);
  ASSERT_EQ(psvexoPutNodeName("PARENTNODE"), 0);
  orcObj_t r = record(ORC_STATE_SETUP, "parent");
  ASSERT_EQ(InsertCtxBlock(&r), 0);
  pOrcBlock[0].ownerId = kOther;

  ASSERT_EQ(AdoptOrcBlock(), 0);
  ASSERT_EQ(arraySize, 2);
  short i = SearchOrcBlock(0);
  ASSERT_EQ(i, 1);
  EXPECT_STREQ(pOrcBlock[1].nodeName, "PARENTNODE");
  ASSERT_NE(pOrcBlock[1].ctx, nullptr);
  EXPECT_NE(pOrcBlock[1].ctx, pOrcBlock[0].ctx);   // a copy of its own
  EXPECT_EQ(memcmp(pOrcBlock[1].ctx, &r, sizeof r), 0);
  EXPECT_EQ(pOrcBlock[1].state, ORC_STATE_SETUP);

  // With an entry of its own nothing is added.
  ASSERT_EQ(AdoptOrcBlock(), 0);
  EXPECT_EQ(arraySize, 2);
  EXPECT_EQ(logged("return code 2014"), 0u);
}

}  // namespace
