// Activity-log records through CEventLog against the storage stand-in: the
// log-type rule, the record fields, the two text prefixes, the excluded
// message number, the queue and its stop code, and long texts.
#include <unistd.h>

#include "oracle/common/test/depotsession.h"
#include "oracle/common/vexoevtlog.h"

using namespace agenttest;

namespace {

class EventLog : public DepotSession {
 protected:
  std::string agentPrefix() {
    return "VEX for Oracle: (" + std::to_string(getpid()) + "): =>(NODE1) ";
  }
  std::string apiPrefix() {
    return "VEX for Oracle: (" + std::to_string(getpid()) + "): => (NODE1) ";
  }
  std::string msg2511() {
    char* text = nullptr;
    nlsprintf(text, 2511);
    std::string s = text ? text : "";
    free(text);
    return s;
  }
};

// The log-type rule for records sent at once: which records, of which type,
// with which text, and the fields every record sent at once carries.
TEST_F(EventLog, SendsAtOnceByTheLogTypeRule) {
  struct Case {
    bool withHandle;
    dpaLogType type;
    std::vector<int> types;   // the record types sent, in order
  } cases[] = {
      {false, logBoth, {logLocal}},   // no session: local only, whatever was asked
      {false, logServer, {logLocal}},
      {true, logLocal, {logLocal}},
      {true, logServer, {logServer}},
      {true, logBoth, {logLocal, logServer}},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.withHandle) + "/" + std::to_string(c.type));
    CEventLog evt("test()");
    evt.initNodeName("NODE1");
    unsigned h = c.withHandle ? ctx.dpaHandle : 0;
    VX_LOGORCMSG(evt, h, c.type, logSevSevere, 2511);
    evt.logApiMsg(h, c.type, logSevWarning, DPA_RC_AUTH_FAILURE);
    std::vector<ActRecord> recs = actlog();
    ASSERT_EQ(recs.size(), seen + 2 * c.types.size());
    for (size_t i = 0; i < 2 * c.types.size(); i++) {
      const ActRecord& r = recs[seen + i];
      bool agent = i < c.types.size();
      int type = c.types[i % c.types.size()];
      EXPECT_EQ(r.logType, type);
      EXPECT_EQ(r.severity, agent ? logSevSevere : logSevWarning);
      EXPECT_EQ(r.msgId, "BKA0599");
      EXPECT_EQ(r.app, "VEX Oracle SUN");
      EXPECT_EQ(r.platform, "64bit");
      EXPECT_EQ(r.version, "5.5.2.1");
      if (agent)
        EXPECT_EQ(r.text, agentPrefix() + msg2511());
      else   // the local text goes to the local log, the English one to the server's
        EXPECT_EQ(r.text, apiPrefix() + (type == logLocal ? localText(DPA_RC_AUTH_FAILURE)
                                                          : englishText(DPA_RC_AUTH_FAILURE)));
    }
    seen = recs.size();
  }
  EXPECT_NE(localText(DPA_RC_AUTH_FAILURE), englishText(DPA_RC_AUTH_FAILURE))
      << "the stand-in's two texts must differ for this test to tell them apart";
}

// Agent message 2041 is neither sent nor queued; the API code 2041 is.
TEST_F(EventLog, MessageNumber2041IsNeverSent) {
  {
    CEventLog evt("test()");
    evt.initNodeName("NODE1");
    evt.logOrcMsg(ctx.dpaHandle, logBoth, logSevInfo, 2041);
    evt.queueOrcMsg(ctx.dpaHandle, logBoth, logSevInfo, 2041);
    EXPECT_EQ(evt.queue.getCount(), 0);
    EXPECT_TRUE(actlog().empty());
    evt.logApiMsg(ctx.dpaHandle, logServer, logSevInfo, DPA_RC_STOP_LOG);
    evt.queueApiMsg(ctx.dpaHandle, logServer, logSevInfo, DPA_RC_STOP_LOG);
    EXPECT_EQ(evt.queue.getCount(), 1);
  }
  std::vector<ActRecord> recs = actlog();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].text, apiPrefix() + englishText(DPA_RC_STOP_LOG));
  // Sent from the queue: the agent prefix, and no identity fields.
  EXPECT_EQ(recs[1].text, agentPrefix() + englishText(DPA_RC_STOP_LOG));
  EXPECT_EQ(recs[1].app, "");
  EXPECT_EQ(recs[1].platform, "");
  EXPECT_EQ(recs[1].version, "");
}

// Queued messages go out oldest first, each removed once sent; the
// destructor sends what is left.
TEST_F(EventLog, QueueIsSentInOrder) {
  {
    CEventLog evt("test()");
    evt.initNodeName("NODE1");
    VX_QUEUEORCMSG(evt, ctx.dpaHandle, logServer, logSevError, 2503, "/fs1", "/", "/first");
    evt.queueApiMsg(ctx.dpaHandle, logServer, logSevWarning, DPA_RC_FS_UNKNOWN);
    VX_QUEUEORCMSG(evt, ctx.dpaHandle, logServer, logSevInfo, 2503, "/fs3", "/", "/third");
    EXPECT_EQ(evt.queue.getCount(), 3);
    EXPECT_TRUE(actlog().empty()) << "nothing is sent while queued";
    evt.logQueuedMsgs();
    EXPECT_EQ(evt.queue.getCount(), 0);
    std::vector<ActRecord> recs = actlog();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_TRUE(contains(recs[0].text, "/first")) << recs[0].text;
    EXPECT_EQ(recs[0].severity, logSevError);
    EXPECT_EQ(recs[1].text, agentPrefix() + englishText(DPA_RC_FS_UNKNOWN));
    EXPECT_EQ(recs[1].severity, logSevWarning);
    EXPECT_TRUE(contains(recs[2].text, "/third")) << recs[2].text;
    VX_QUEUEORCMSG(evt, ctx.dpaHandle, logServer, logSevInfo, 2503, "/fs4", "/", "/fourth");
  }
  std::vector<ActRecord> recs = actlog();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_TRUE(contains(recs[3].text, "/fourth")) << recs[3].text;
}

// 2041 from a send stops the flush; the destructor tries once more and drops
// the rest.
TEST_F(EventLog, StopCodeKeepsTheRestQueued) {
  fault("dpaLogEventEx 2 2 2041");   // the 2nd and 3rd sends
  {
    CEventLog evt("test()");
    evt.initNodeName("NODE1");
    VX_QUEUEORCMSG(evt, ctx.dpaHandle, logServer, logSevInfo, 2503, "/a", "/", "/one");
    VX_QUEUEORCMSG(evt, ctx.dpaHandle, logServer, logSevInfo, 2503, "/a", "/", "/two");
    VX_QUEUEORCMSG(evt, ctx.dpaHandle, logServer, logSevInfo, 2503, "/a", "/", "/three");
    evt.logQueuedMsgs();
    ASSERT_EQ(evt.queue.getCount(), 2);
    EXPECT_TRUE(contains(evt.queue.getFirst()->engText, "/two"));
  }
  EXPECT_EQ(calls("dpaLogEventEx").size(), 3u) << "one, two, and two again from the destructor";
  std::vector<ActRecord> recs = actlog();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_TRUE(contains(recs[0].text, "/one"));
}

// A queued message of type 2 is two records, local then English; only the
// English record's code decides whether the flush stops.
TEST_F(EventLog, BothTypeQueuedMessageStopsOnlyOnItsEnglishRecord) {
  fault("dpaLogEventEx 1 1 2041");   // the local record of the first
  CEventLog evt("test()");
  evt.initNodeName("NODE1");
  evt.queueApiMsg(ctx.dpaHandle, logBoth, logSevError, DPA_RC_AUTH_FAILURE);
  VX_QUEUEORCMSG(evt, ctx.dpaHandle, logServer, logSevInfo, 2503, "/a", "/", "/next");
  evt.logQueuedMsgs();
  EXPECT_EQ(evt.queue.getCount(), 0);
  std::vector<ActRecord> recs = actlog();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].logType, logServer);
  EXPECT_EQ(recs[0].text, agentPrefix() + englishText(DPA_RC_AUTH_FAILURE));
  EXPECT_TRUE(contains(recs[1].text, "/next"));
  // The local record of the first was the faulted call.
  std::vector<std::string> sends = calls("dpaLogEventEx");
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_TRUE(contains(sends[0], "fault"));
}

// Long node names and texts are cut, never written past their buffers.
TEST_F(EventLog, LongTextsAreCut) {
  std::string node(100, 'N');
  std::string fs = "/" + std::string(1500, 'f');
  {
    CEventLog evt("a_function_name_longer_than_thirty_characters()");
    EXPECT_EQ(strlen(evt.funcName), 30u);
    evt.initNodeName(node.c_str());
    EXPECT_EQ(std::string(evt.nodeName), node.substr(0, 64));
    VX_LOGORCMSG(evt, ctx.dpaHandle, logServer, logSevInfo, 2503, fs.c_str(), "/", "/x");
    VX_QUEUEORCMSG(evt, ctx.dpaHandle, logServer, logSevInfo, 2503, fs.c_str(), "/", "/x");
    EXPECT_EQ(strlen(evt.queue.getFirst()->engText), 1024u);
  }
  std::vector<ActRecord> recs = actlog();
  ASSERT_EQ(recs.size(), 2u);
  std::string prefix = "VEX for Oracle: (" + std::to_string(getpid()) + "): =>(" +
                       node.substr(0, 64) + ") ";
  for (const ActRecord& r : recs) {
    EXPECT_EQ(r.text.size(), 1024u);
    EXPECT_EQ(r.text.compare(0, prefix.size(), prefix), 0) << r.text.substr(0, 120);
  }
}

}  // namespace
