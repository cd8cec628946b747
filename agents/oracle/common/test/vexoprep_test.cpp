// Send and restore preparation against the storage stand-in: the management
// class of each copy number, the size estimate, the failures and how they
// are reported, the end of the transaction after a failed send, and the get
// of one object.
#include <unistd.h>

#include "oracle/common/test/depotsession.h"
#include "oracle/common/vexoobj.h"
#include "common/agttrace.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoprep.h"

using namespace agenttest;

namespace {

class Prep : public DepotSession {
 protected:
  std::string extraOptions() override {
    return "VEXO_MGMT_CLASS_2 SILVER\nVEXO_MGMT_CLASS_4 GOLD\n";
  }
  void SetUp() override {
    DepotSession::SetUp();
    ASSERT_EQ(adm("define-mc SILVER POOL2"), 0);
    ASSERT_EQ(adm("define-mc GOLD POOL4"), 0);
    snprintf(ctx.objInfo, sizeof ctx.objInfo, "%s", "stStream");
  }
  // Names the piece, prepares its send and, when it started, ends the
  // object and commits it.
  short prepare(const std::string& piece, int copy, bool commit = true) {
    EXPECT_EQ(psvexoFillObjName(&ctx, piece.c_str()), 0);
    ctx.copyNumber = copy;
    ctx.errorText[0] = '\0';
    short rc = vexoPrepSend(&ctx);
    if (rc == 0 && commit) {
      EXPECT_EQ(api->ddpaEndSendObj(DpaApiStatusObjP, ctx.dpaHandle), 0);
      uint16_t reason = 0;
      EXPECT_EQ(api->ddpaEndTxn(DpaApiStatusObjP, ctx.dpaHandle, DPA_VOTE_COMMIT, &reason), 0);
    }
    return rc;
  }
  // The committed object of the piece as the server answers for it.
  S_qryRespBackupData answer(const std::string& piece) {
    S_dpaObjName name;
    psfillObjName(piece.c_str(), "/vedivuz", &name);
    qryBackupData q;
    memset(&q, 0, sizeof q);
    q.stVersion = 2;
    q.objName = &name;
    q.objState = DPA_OBJ_ACTIVE;
    S_qryRespBackupData resp;
    memset(&resp, 0, sizeof resp);
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = 2;
    blk.bufferLen = sizeof resp;
    blk.bufferPtr = (char*)&resp;
    EXPECT_EQ(api->ddpaBeginQuery(DpaApiStatusObjP, ctx.dpaHandle, qtBackup, &q), 0);
    EXPECT_EQ(api->ddpaGetNextQObj(DpaApiStatusObjP, ctx.dpaHandle, &blk), DPA_RC_MORE_DATA);
    api->ddpaEndQuery(DpaApiStatusObjP, ctx.dpaHandle);
    return resp;
  }
  // The number of records in the activity log that hold part.
  size_t actlogWith(const std::string& part) {
    size_t n = 0;
    for (const ActRecord& r : actlog()) n += contains(r.text, part) ? 1 : 0;
    return n;
  }
};

// Copies 0 and 1 use the bound class without asking for it; copies 2 to 4
// ask for the class their option names and send with it.
TEST_F(Prep, ManagementClassOfTheCopy) {
  struct Case {
    int copy;
    const char* mc;
    bool classQuery;
  } cases[] = {{0, "DEFAULT", false}, {1, "DEFAULT", false}, {2, "SILVER", true},
               {4, "GOLD", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    size_t queries = calls("dpaBeginQuery").size();
    std::string piece = "copy" + std::to_string(c.copy);
    ASSERT_EQ(prepare(piece, c.copy), 0) << ctx.errorText;
    EXPECT_EQ(calls("dpaBeginQuery").size(), queries + (c.classQuery ? 1 : 0));
    if (c.classQuery) {
      EXPECT_TRUE(contains(calls("dpaBeginQuery").back(), "type=4"));
    }
    S_qryRespBackupData a = answer(piece);
    EXPECT_STREQ(a.mcName, c.mc);
    EXPECT_STREQ(a.objInfo, "stStream");
    EXPECT_EQ(a.objInfoLength, 255);
  }
  EXPECT_STREQ(ctx.errorText, "");
  EXPECT_TRUE(errorLog().empty());
  // The filespace was registered by the first and found registered after.
  EXPECT_EQ(calls("dpaRegisterFS").size(), 4u);
}

// What stops the preparation before any transaction: each result, and its
// report in errorText, the error log and the activity log.
TEST_F(Prep, FailuresBeforeTheTransaction) {
  std::string longOwner(65, 'o');
  struct Case {
    const char* name;
    int copy;
    const char* mc3;      // VEXO_MGMT_CLASS_3
    const char* owner;
    short rc;
    std::string text;     // expected in errorText
    std::string logged;   // expected in the error log's last line
    bool activity;        // also sent to the activity log
  } cases[] = {
      {"copy 5", 5, "", "", VEXO_RC_COPY_NUMBER, "BKA2511E", "BKA2511E", true},
      {"empty class option", 3, "", "", -1, "", "", true},
      {"unknown class", 3, "NOSUCH", "", DPA_RC_NO_MATCH, "", "", true},
      {"owner too long", 1, "", longOwner.c_str(), -1, "BKA2624E", "VEXO_OWNER", false},
  };
  cases[1].text = englishText(2025);
  cases[1].logged = localText(2025);
  cases[2].text = englishText(DPA_RC_NO_MATCH);
  cases[2].logged = localText(DPA_RC_NO_MATCH);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    snprintf(ctx.optValue[OPT_VEXO_MGMT_CLASS_3], VEXO_OPT_VALUE_SIZE, "%s", c.mc3);
    snprintf(ctx.optValue[OPT_VEXO_OWNER], VEXO_OPT_VALUE_SIZE, "%s", c.owner);
    size_t activity = actlog().size();
    EXPECT_EQ(prepare("fail" + std::to_string(n++), c.copy), c.rc);
    EXPECT_TRUE(contains(ctx.errorText, c.text)) << ctx.errorText;
    ASSERT_FALSE(errorLog().empty());
    EXPECT_TRUE(contains(errorLog().back(), c.logged)) << errorLog().back();
    std::vector<ActRecord> recs = actlog();
    if (c.activity) {
      ASSERT_EQ(recs.size(), activity + 2) << "local and English records";
      EXPECT_EQ(recs.back().severity, logSevSevere);
      EXPECT_TRUE(contains(recs.back().text, "=>")) << recs.back().text;
    } else {
      EXPECT_EQ(recs.size(), activity);
    }
  }
  EXPECT_TRUE(calls("dpaBeginTxn").empty());
  EXPECT_TRUE(calls("dpaSendObj").empty());
}

// The size estimate in MiB from VEXO_AVG_SIZE and the maximum size.
TEST_F(Prep, SizeEstimate) {
  struct Case {
    const char* avg;
    uint64_t maxSize;
    uint64_t mib;
  } cases[] = {
      {"50", 2000, 2000},
      {"120", 2000, 120},
      {"50", 0, 50},
      {"abc", 2000, 0},
      {"-5", 2000, 0},                   // a negative number counts as 0
      {"50", (1ull << 32) + 10, 10},      // the low 32 bits of the maximum
      {"4294967295", 0, 4294967295ull},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.avg) + " " + std::to_string(c.maxSize));
    snprintf(ctx.optValue[OPT_VEXO_AVG_SIZE], VEXO_OPT_VALUE_SIZE, "%s", c.avg);
    ctx.max_size = c.maxSize;
    std::string piece = "size" + std::to_string(n++);
    ASSERT_EQ(prepare(piece, 0), 0) << ctx.errorText;
    S_qryRespBackupData a = answer(piece);
    uint64_t bytes = ((uint64_t)a.sizeEstimate.hi << 32) | a.sizeEstimate.lo;
    EXPECT_EQ(bytes, c.mib * 1048576);
  }
}

// A failed object start ends the transaction with a commit vote; the send's
// code is the result unless that end fails too.
TEST_F(Prep, FailedSendEndsTheTransaction) {
  fault("dpaSendObj 1 1 157");
  EXPECT_EQ(prepare("send1", 0), 157);
  ASSERT_EQ(calls("dpaEndTxn").size(), 1u);
  EXPECT_TRUE(contains(calls("dpaEndTxn")[0], "vote=1"));
  EXPECT_EQ(std::string(ctx.errorText), englishText(157));

  // The end answering 2302 with a reason: the reason is the result and its
  // text the error text.
  ASSERT_EQ(adm("clear-faults"), 0);
  ASSERT_EQ(adm("fault dpaSendObj 1 1 157"), 0);
  fault("dpaEndTxn 1 1 2302 7");
  size_t lines = errorLog().size();
  EXPECT_EQ(prepare("send2", 0), 7);
  EXPECT_EQ(std::string(ctx.errorText), englishText(7));
  EXPECT_EQ(errorLog().size(), lines + 3) << "the send, the end and the reason";
  EXPECT_EQ(actlogWith(englishText(DPA_RC_CHECK_REASON)), 1u);

  // Another failing end: its code.
  ASSERT_EQ(adm("clear-faults"), 0);
  ASSERT_EQ(adm("fault dpaSendObj 1 1 157"), 0);
  fault("dpaEndTxn 1 1 3001");
  EXPECT_EQ(prepare("send3", 0), 3001);
  EXPECT_EQ(std::string(ctx.errorText), englishText(3001));
}

// A failed registration ends the preparation with its code.
TEST_F(Prep, FailedRegistration) {
  fault("dpaRegisterFS 1 1 157");
  EXPECT_EQ(prepare("reg", 0), 157);
  EXPECT_EQ(std::string(ctx.errorText), englishText(157));
  EXPECT_TRUE(calls("dpaBindMC").empty());
}

TEST_F(Prep, RestorePreparation) {
  std::string data = dir + "/data";
  writeFile(data, "some bytes of a piece");
  ASSERT_EQ(adm("seed-fs NODE1 /vedivuz ORACLE"), 0);
  ASSERT_EQ(adm("seed-obj NODE1 /vedivuz / /r1 id=77 data=" + data), 0);
  ASSERT_EQ(psvexoFillObjName(&ctx, "r1"), 0);
  ctx.state = ORC_STATE_RESTORE;
  ASSERT_EQ(vexoQueryObj(&ctx), VEXO_RC_FOUND);
  EXPECT_EQ(vexoPrepGet(&ctx, nullptr), 0);
  char buf[64] = "";
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = 2;
  blk.bufferLen = sizeof buf;
  blk.bufferPtr = buf;
  EXPECT_EQ(api->ddpaGetData(DpaApiStatusObjP, ctx.dpaHandle, &blk), DPA_RC_FINISHED);
  EXPECT_EQ(std::string(buf, blk.numBytes), "some bytes of a piece");
  api->ddpaEndGetObj(DpaApiStatusObjP, ctx.dpaHandle);
  api->ddpaEndGetData(DpaApiStatusObjP, ctx.dpaHandle);

  struct Case {
    const char* name;
    const char* faultRule;
    dsStruct64_t id;
    short rc;
  } cases[] = {
      {"unknown id", nullptr, {0, 78}, 3005},
      {"get-object fails", "dpaGetObj 1 1 157", {0, 77}, 157},
      // An answer of 0 gives no data: the restore must not go on.
      {"get-object answers 0", "dpaGetObj 1 1 0", {0, 77}, DPA_RC_FINISHED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(adm("clear-faults"), 0);
    if (c.faultRule) {
      fault(c.faultRule);
    } else {
      newSession();
    }
    ctx.objFile.objId = c.id;
    ctx.errorText[0] = '\0';
    size_t lines = errorLog().size();
    EXPECT_EQ(vexoPrepGet(&ctx, nullptr), c.rc);
    EXPECT_EQ(std::string(ctx.errorText), englishText(c.rc));
    EXPECT_EQ(errorLog().size(), lines + 1);
  }
}

}  // namespace

namespace {

// With the agent's levels traced, every road above writes its trace lines
// (run under the sanitizers, this checks every trace point's inserts).
TEST_F(Prep, TracedRoads) {
  std::string path = dir + "/agent.trc";
  {
    VEXCTrace trace;
    ASSERT_EQ(trace.rc, 0u);
    ASSERT_EQ(trace.trBegin(path.c_str(), 0), 0u);
    ASSERT_EQ(trace.trEnable("ORCLEVEL0 ORCLEVEL1 ORCLEVEL2 LINKEDLIST", 1), 0u);
    ASSERT_EQ(prepare("traced", 2), 0);
    ctx.state = ORC_STATE_BACKUP;
    EXPECT_EQ(vexoQueryObj(&ctx), VEXO_RC_FOUND);
    EXPECT_EQ(prepare("traced5", 5), VEXO_RC_COPY_NUMBER);
    ctx.bytesTransferred = 10;
    EXPECT_EQ(psvexoUpdateFS(&ctx), 0);
    S_dpaObjName name;
    ASSERT_EQ(psfillObjName("traced", "/vedivuz", &name), 0);
    unsigned cg = 0;
    char mc[DPA_MC_MAX + 1];
    dsStruct64_t id;
    char owner[] = "";
    EXPECT_EQ(queryObj(ctx.dpaHandle, &name, owner, &cg, mc, &id, 1), 0);
    ASSERT_EQ(psfillObjName("missing", "/vedivuz", &name), 0);
    EXPECT_EQ(queryObj(ctx.dpaHandle, &name, owner, &cg, mc, &id, 1), DPA_RC_NO_MATCH);
    CEventLog evt("traced()");
    evt.queueApiMsg(ctx.dpaHandle, logBoth, logSevInfo, DPA_RC_NO_MATCH);
    char node[65];
    EXPECT_EQ(psfillNodeName(node), 0);
  }
  std::string trace = readFile(path);
  for (const char* line : {"Enter vexoPrepSend()", "Exit regFS(), rc = 0", "storage pool <POOL2>",
                           "size estimate 50 MiB", "Exit vexoQueryObj(), found",
                           "Exit queryObj(), no object", "Enter CEventLog::logQueuedMsgs() - 1 queued",
                           "copy number 5", "Exit psvexoUpdateFS(), occupancy 10"})
    EXPECT_TRUE(contains(trace, line)) << line;
}

// Without the message system a message has no text: sent as "<NULL>",
// queued empty.
TEST_F(Prep, MessageWithoutText) {
  stopMessages();
  {
    CEventLog evt("test()");
    evt.initNodeName("NODE1");
    VX_LOGORCMSG(evt, ctx.dpaHandle, logServer, logSevInfo, 2511);
    VX_QUEUEORCMSG(evt, ctx.dpaHandle, logServer, logSevInfo, 2511);
    EXPECT_STREQ(evt.queue.getFirst()->engText, "");
  }
  std::string prefix = "VEX for Oracle: (" + std::to_string(getpid()) + "): =>(NODE1) ";
  std::vector<ActRecord> recs = actlog();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].text, prefix + "<NULL>");
  EXPECT_EQ(recs[1].text, prefix);
}

}  // namespace
