// Filespace registration and update, and the server-log senders, against a
// scripted in-process server and a test catalog: the records handed over,
// the message id and severity sent, the split of a formatted message, and the
// cache that keeps what the server did not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test/depofake.h"
#include "nls/test/nlstest.h"
#include "common/test/tracefile.h"

namespace {

// Checks what the filespace calls and the log senders hand to the server and how they turn its
// answer into a result. Each test scripts codes in srv, makes the call and reads back the record
// the fake copied. The filespace tests need only the trace, while the log tests start a message
// catalog first, because the id, severity and text sent come from the formatted message. Cached
// messages are formatted when they are cached and sent by a later call, which stops at the first
// refusal.
dpaFSAttr attr(const char* text) {
  dpaFSAttr a;
  memset(&a, 0, sizeof a);
  a.fsInfoLength = (uint16_t)strlen(text);
  memcpy(a.fsInfo, text, strlen(text));
  return a;
}

class Filespaces : public AgentTraceFile {
protected:
  depofake::Installed fake;
  // Tests assign a new Server through this reference. That resets the scripts and records in
  // place, so the global pointer the fakes use stays valid.
  depofake::Server& srv = fake.srv;
  // A marker: finding it again after a call proves that the call left the buffer alone.
  char msg[DEPO_MSG_SIZE] = "untouched";
  void SetUp() override {
    AgentTraceFile::SetUp();
    // Every trace line is written, so that each format meets its arguments.
    TR_GENERAL = true;
  }
};

TEST_F(Filespaces, RegistrationSendsItsRecordAndTakesAKnownFilespaceAsDone) {
  char fs[] = "/vedivuz", type[] = "ORACLE";
  // The order matters, since msg is not reset between the cases: the two that must leave it
  // untouched come before 3002, which writes it.
  struct {
    short api;
    int rc;
    const char* text;
  } cases[] = {{0, 0, "untouched"}, {2062, 0, "untouched"}, {3002, 418, "TEXT3002"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.api);
    srv = depofake::Server();
    srv.registerFs.codes = {c.api};
    EXPECT_EQ(registerFs(&fake.status, msg, 7, fs, type, attr("VEX for Oracle")), c.rc);
    EXPECT_STREQ(msg, c.text);
    EXPECT_EQ(srv.regRecord.stVersion, 1);
    // A result of 0 hides the 2062 from the caller, so the trace is the one place where the
    // difference can be checked.
    if (c.api == 2062) {
      EXPECT_NE(newText().find("the filespace is already registered"), std::string::npos);
    }
    EXPECT_EQ(srv.regName, "/vedivuz");
    EXPECT_EQ(srv.regType, "ORACLE");
    // The four halves joined by OR give 0 only if each of them is 0.
    EXPECT_EQ(srv.regRecord.occupancy.hi | srv.regRecord.occupancy.lo | srv.regRecord.capacity.hi |
                  srv.regRecord.capacity.lo,
              0u);
    EXPECT_EQ(srv.regRecord.fsAttr.fsInfoLength, 14);
    EXPECT_EQ(std::string(srv.regRecord.fsAttr.fsInfo, 14), "VEX for Oracle");
  }
}

TEST_F(Filespaces, UpdateSendsOnlyActions8And16) {
  char fs[] = "/vedivuz";
  for (unsigned action : {8u, 16u}) {
    SCOPED_TRACE(action);
    srv = depofake::Server();
    EXPECT_EQ(updateFsBackupDate(&fake.status, msg, 7, fs, attr("abc"), action), 0);
    EXPECT_EQ(srv.updAction, action);
    EXPECT_EQ(srv.updName, "/vedivuz");
    EXPECT_EQ(srv.updRecord.stVersion, 1);
    EXPECT_EQ(srv.updRecord.fsType, nullptr);
    EXPECT_EQ(std::string(srv.updRecord.fsAttr.fsInfo, 3), "abc");
  }
  // 24 is 8 + 16, so the action is compared as a whole and not as a set of bits: two allowed
  // values together are refused.
  for (unsigned action : {48u, 0u, 24u}) {
    SCOPED_TRACE(action);
    srv = depofake::Server();
    EXPECT_EQ(updateFsBackupDate(&fake.status, msg, 7, fs, attr("abc"), action),
              DEPO_RC_BAD_UPDATE_ACTION);
    // An empty log shows that the action is checked before the server is called.
    EXPECT_TRUE(srv.log.empty());
    EXPECT_STREQ(msg, "untouched");
  }
  srv = depofake::Server();
  srv.updateFs.codes = {124};
  // The queries report 124 as no match; here the same code is a plain API failure.
  EXPECT_EQ(updateFsBackupDate(&fake.status, msg, 7, fs, attr("abc"), 8), DEPO_RC_API_FAILED);
  EXPECT_STREQ(msg, "TEXT124");
}

// One record the server's log was handed.
struct Sent {
  int severity;
  std::string id, text;
  // Comparing whole vectors of records in EXPECT_EQ needs this operator.
  bool operator==(const Sent&) const = default;
};
// Google Test finds this by its name and argument type, and prints readable records when a
// comparison fails.
void PrintTo(const Sent& s, std::ostream* os) {
  *os << "{" << s.severity << ", " << s.id << ", \"" << s.text << "\"}";
}

class ServerLog : public NlsTest {
protected:
  depofake::Installed fake;
  depofake::Server& srv = fake.srv;
  char msg[DEPO_MSG_SIZE] = "";
  void SetUp() override {
    NlsTest::SetUp();
    ASSERT_EQ(start("en_US"), 0);
  }
  // Turns the logged records into comparable ones and checks on the way the fields that are the
  // same in each. Refused records are included, because the fake stores a record before it
  // answers.
  std::vector<Sent> sent() {
    std::vector<Sent> v;
    for (auto& r : srv.logged) {
      EXPECT_EQ(r.in.stVersion, 0);
      EXPECT_EQ(r.in.logType, logServer);
      EXPECT_STREQ(r.in.appName, "");
      v.push_back({(int)r.in.severity, r.in.msgId, r.text});
    }
    return v;
  }
};

TEST_F(ServerLog, TheIdLetterSetsTheSeverityAndTheTextAfterTheIdIsSent) {
  char what[] = "db1";
  EXPECT_EQ(writeDepoServerLog(&fake.status, msg, 7, 700, what), 0);
  EXPECT_EQ(writeDepoServerLog(&fake.status, msg, 7, 701, what), 0);
  EXPECT_EQ(writeDepoServerLog(&fake.status, msg, 7, 702, what), 0);
  EXPECT_EQ(writeDepoServerLog(&fake.status, msg, 7, 703, what), 0);
  // Message 704 has nothing after its id, so an empty text is sent and not a null pointer, which
  // the fake would show as "<null>".
  EXPECT_EQ(writeDepoServerLog(&fake.status, msg, 7, 704), 0);
  // Without an id the whole text goes out, whatever its first word ends in.
  EXPECT_EQ(writeDepoServerLog(&fake.status, msg, 7, 705, what), 0);
  // A number too wide for the id, and one the catalog does not have.
  EXPECT_EQ(writeDepoServerLog(&fake.status, msg, 7, 12345), 0);
  EXPECT_EQ(writeDepoServerLog(&fake.status, msg, 7, 999), 0);
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {2, "BKA0700", "Backup of db1 failed."},
                        {3, "BKA0701", "Severe: db1."},
                        {1, "BKA0702", "Warning about db1."},
                        {0, "BKA0703", "Notice about db1."},
                        {2, "BKA0704", ""},
                        {0, "BKA0705", "STATUS report of db1"},
                        {0, "BKA", "Number too wide."},
                        {0, "BKA0999", "Unable to  retrieve message from catalog\n"},
                    }));
  // No codes are scripted in this test, so dflt answers each call; changing it makes the next one
  // fail.
  srv.logEvent.dflt = 3001;
  EXPECT_EQ(writeDepoServerLog(&fake.status, msg, 7, 700, what), DEPO_RC_API_FAILED);
  EXPECT_STREQ(msg, "TEXT3001");
}

TEST_F(ServerLog, CachedMessagesGoOldestFirstAndAFailedOneStaysWhole) {
  CLinkedList<s_depoMsgList> cache;
  char a[] = "a", b[] = "b", c[] = "c";
  // An empty cache is a success without any call to the server.
  EXPECT_EQ(writeCachedMsgs(&fake.status, msg, 7, &cache), 0);
  EXPECT_TRUE(srv.log.empty());
  EXPECT_EQ(cacheMsgForDepoServerLog(&cache, 700, a), 0);
  EXPECT_EQ(cacheMsgForDepoServerLog(&cache, 702, b), 0);
  EXPECT_EQ(cacheMsgForDepoServerLog(&cache, 703, c), 0);
  EXPECT_EQ(cacheMsgForDepoServerLog(&cache, 999), 0);
  ASSERT_EQ(cache.getCount(), 4);
  // The cache holds the finished text with its id word. Only on sending is "BKA0700E" taken apart
  // into the id BKA0700 and the severity 2.
  EXPECT_STREQ(cache.getFirst()->msgText, "BKA0700E Backup of a failed.");
  EXPECT_EQ(cache.getFirst()->msgNum, 700);

  // The first message is taken and the second refused, which leaves 4 - 1 = 3 in the cache with
  // 702 at its head.
  srv.logEvent.codes = {0, 2041};
  EXPECT_EQ(writeCachedMsgs(&fake.status, msg, 7, &cache), DEPO_RC_API_FAILED);
  EXPECT_STREQ(msg, "TEXT2041");
  ASSERT_EQ(cache.getCount(), 3);
  EXPECT_EQ(cache.getFirst()->msgNum, 702);
  EXPECT_STREQ(cache.getFirst()->msgText, "BKA0702W Warning about b.");

  // Both scripted codes are used up, so the default 0 answers and the rest goes out.
  EXPECT_EQ(writeCachedMsgs(&fake.status, msg, 7, &cache), 0);
  EXPECT_EQ(cache.getCount(), 0);
  // 702 appears twice, once refused and once taken. 703 follows only the second, so the failed run
  // did not go past the refusal.
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {2, "BKA0700", "Backup of a failed."},
                        {1, "BKA0702", "Warning about b."},
                        {1, "BKA0702", "Warning about b."},
                        {0, "BKA0703", "Notice about c."},
                        {0, "BKA0999", "Unable to  retrieve message from catalog\n"},
                    }));
}

TEST_F(ServerLog, ALongTextIsCutAtACharacterBoundaryInTheCache) {
  // The bytes C3 A9 are one character only under a UTF-8 locale.
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // The id word and 2293 ASCII bytes make 2302; the 2303rd byte would split
  // the first two-byte character.
  std::string text(2293, 'x');
  // With the id word of 9 bytes the message would be 9 + 2293 + 20 = 2322 bytes long. The first of
  // these characters would fill bytes 2303 and 2304, so it is dropped whole and 2302 bytes remain.
  for (int i = 0; i < 10; i++) text += "\xC3\xA9";
  CLinkedList<s_depoMsgList> cache;
  EXPECT_EQ(cacheMsgForDepoServerLog(&cache, 706, text.c_str()), 0);
  ASSERT_EQ(cache.getCount(), 1);
  std::string kept = cache.getFirst()->msgText;
  EXPECT_EQ(kept, "BKA0706I " + std::string(2293, 'x')) << kept.size();
  // The locale belongs to the whole process, so it is set back for the tests that follow.
  setlocale(LC_CTYPE, "C");
}

}  // namespace
