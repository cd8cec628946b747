// The storage-API wrappers against in-process fakes of the entry points:
// arguments and codes handed on unchanged, the call timed on the caller's
// status object, the not-loaded answer, the wrappers with rules of their own,
// the return-code texts, the environment set-up, the log-on data and the
// small services.
#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "common/clog.h"
#include "common/test/dpaapi_testutil.h"
#include "common/psunix.h"
#include "common/test/tracefile.h"

using dpatest::Bytes;

namespace {

// What one fake remembers of its calls. inApiCall keeps -1 when no status object is watched, so
// that case can't pass for a mark of 0 or 1.
struct Seen {
  int calls = 0;
  Bytes bytes;
  int inApiCall = -1;
};
// Keyed by entry-point name. An entry appears when its fake first runs, so the size of the map
// tells how many different entry points were reached.
std::map<std::string, Seen> fakeCalls;
// The fakes get no status object among their arguments, so they look at this one. The fixture
// points it at its own status and nulls it again in TearDown.
DBaseApiStatus* watched = nullptr;

int indexOf(const char* name) {
  for (int i = 0; i < DPA_ENTRY_POINT_COUNT; i++)
    if (strcmp(dpaFunctionNames[i], name) == 0) return i;
  return -1;
}

// A code of its own for each entry point, negative ones included.
short codeFor(const char* name) {
  // Index 4 gives 204 and index 3 gives -203. Each code is at least 199 away from zero, so it
  // can't be mistaken for success or for the not-loaded answer 1.
  int i = indexOf(name);
  return (short)(i % 2 ? -(200 + i) : 200 + i);
}

// Recording fakes of all 43 entry points.
extern "C" {
// args is a list in parentheses, so packArgs args expands to a call. The argument values
// themselves are packed: for a pointer that is the address, and nothing behind it is read.
#define FAKE(name, params, args)                               \
  static dsInt16_t fake_##name params {                        \
    Seen& s = fakeCalls[#name];                                     \
    s.calls++;                                                 \
    s.bytes = dpatest::packArgs args;                          \
    s.inApiCall = watched ? watched->getInApiCall() : -1;      \
    return codeFor(#name);                                     \
  }
DPA_ENTRY_POINTS(FAKE)
#undef FAKE
}

void installFakes() {
// The pointers are static members of DDpaApi, so this binds the fakes for every API object, not
// just the fixture's own.
#define INSTALL(name, params, args) DDpaApi::m_fn##name##P = fake_##name;
  DPA_ENTRY_POINTS(INSTALL)
#undef INSTALL
}

// Base fixture for the tests that go through the entry-point pointers. Tests that need more than a
// recorded call replace single pointers after SetUp, and TearDown clears them all.
class Wrappers : public AgentTraceFile {
protected:
  void SetUp() override {
    AgentTraceFile::SetUp();
    fakeCalls.clear();
    watched = &status;
    installFakes();
  }
  void TearDown() override {
    // Pointers, set-up flag and set-up data are static and outlive the fixture. A flag left at 1
    // would make the next test's Init skip its set-up, and a leftover data pointer could lead to a
    // local of a finished test.
    DDpaApi::ClearPointers();
    DDpaApi::m_bdpaSetUpDone = 0;
    DDpaApi::m_DpaApiSetupInfoP = nullptr;
    watched = nullptr;
    AgentTraceFile::TearDown();
  }
  // How often text occurs in the trace file.
  size_t traced(const std::string& text) { return count(allText(), text); }
  DDpaApiStatus status;
  DDpaApiDL api;
};

}  // namespace

TEST_F(Wrappers, EveryPlainWrapperHandsArgumentsAndCodeOnWhileTimed) {
  const auto& calls = dpatest::plainWrappers();
  // The four wrappers left out of the table are ddpaInit, ddpaTerminate, ddpaEndSendObjEx and
  // ddpaEndTxnEx. They change arguments or fill results, so each has a test of its own further
  // down.
  EXPECT_EQ(calls.size(), (size_t)DPA_ENTRY_POINT_COUNT - 4);
  for (const auto& w : calls) {
    // Cleared in each round, so that the size check below counts what this one wrapper reached.
    fakeCalls.clear();
    Bytes sent;
    // Samples differ by position: with seed 3 an integer in first place is 3 * 7 + 0 + 1 = 22 and
    // in second place 23. Swapped arguments therefore show up as different bytes.
    short rc = w.call(api, &status, 3, &sent);
    // This must come before the lookup below, because operator[] would add an entry for a name
    // that was never called and spoil the count.
    ASSERT_EQ(fakeCalls.size(), 1u) << w.name << " reached another entry point";
    const Seen& s = fakeCalls[w.name];
    EXPECT_EQ(s.calls, 1) << w.name;
    EXPECT_EQ(s.bytes, sent) << w.name << ": arguments not handed on unchanged";
    EXPECT_EQ(s.inApiCall, 1) << w.name << ": the call is not timed on the status object";
    // For a wrapper without a result the table returns a fixed 0, which says nothing about the
    // fake's code.
    if (!w.returnsNothing) {
      EXPECT_EQ(rc, codeFor(w.name)) << w.name;
    }
    // The fake saw the mark at 1 during the call. Here it must be back at 0, or the status object
    // would still count as being inside a call.
    EXPECT_EQ(status.getInApiCall(), 0) << w.name;
  }
}

TEST_F(Wrappers, UnboundEntryPointsAnswerOneAndTouchNothing) {
  // Undoes the binding done in SetUp, so each wrapper meets a null pointer.
  DDpaApi::ClearPointers();
  // The trace counts at the end of the test depend on this flag being on before the first wrapper
  // runs.
  ASSERT_EQ(trc->trEnable("API", 1), 0u);
  for (const auto& w : dpatest::plainWrappers()) {
    Bytes sent;
    // The sample pointers lead nowhere: a stub that read them would crash.
    short rc = w.call(api, &status, 5, &sent);
    if (!w.returnsNothing) {
      EXPECT_EQ(rc, 1) << w.name;
    }
  }
  EXPECT_TRUE(fakeCalls.empty());
  // This wrapper returns nothing, so a caller can tell that no version came back only by the
  // structure staying as it was. Zeroed beforehand, it must still be all zero.
  dpaApiVersionEx v;
  memset(&v, 0, sizeof v);
  api.ddpaQueryApiVersionEx(&status, &v);
  dpaApiVersionEx zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&v, &zero, sizeof v), 0);
  // The handle must not be 0 here: ddpaTerminate answers 0 for that handle without trying the
  // entry point.
  EXPECT_EQ(api.ddpaTerminate(&status, 9), 1);
  EXPECT_EQ(api.ddpaInit(&status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr),
            1);
  // The result pointers are null in this call and the next, so a wrapper that filled results after
  // the not-loaded answer would crash.
  EXPECT_EQ(api.ddpaEndTxnEx(&status, 9, DPA_VOTE_COMMIT, nullptr, nullptr), 1);
  EXPECT_EQ(api.ddpaEndSendObjEx(&status, 9, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  // The table gives the list's count less 4, the separate version query adds 1 and the four
  // special wrappers add 4, which comes to the count plus 1.
  int wrappers = DPA_ENTRY_POINT_COUNT + 1;
  EXPECT_EQ(traced("Depo function not loaded\n"), wrappers);
  EXPECT_EQ(traced("Enter DepoFunctionNotLoaded()"), wrappers);
  EXPECT_EQ(traced("Exit DepoFunctionNotLoaded(), rc = 1"), wrappers);
  EXPECT_EQ(traced("Exit DDpaApi::ddpaBeginTxn(), rc = 1\n"), 1);
  // Once from the table and once from the separate call above. The line carries no rc because the
  // wrapper has no result.
  EXPECT_EQ(traced("Exit DDpaApi::ddpaQueryApiVersionEx()\n"), 2);
}

TEST_F(Wrappers, WrapperTraceNamesItself) {
  ASSERT_EQ(trc->trEnable("API", 1), 0u);
  api.ddpaBeginTxn(&status, 4);
  api.ddpaEncryptEx(&status, nullptr, nullptr, nullptr);
  EXPECT_EQ(traced("Enter DDpaApi::ddpaBeginTxn()\n"), 1);
  EXPECT_EQ(traced("Exit DDpaApi::ddpaBeginTxn(), rc = " + std::to_string(codeFor("dpaBeginTxn")) + "\n"), 1);
  EXPECT_EQ(traced("Enter DDpaApi::ddpaEncryptEx()\n"), 1);
  EXPECT_EQ(traced("Exit DDpaApi::ddpaEncryptEx()\n"), 1);
  // The timing line names the API.
  ASSERT_EQ(trc->trEnable("PERFORMANCE", 1), 0u);
  // Performance tracing was off for the two earlier calls, so the single timing line must come
  // from this one.
  api.ddpaEndQuery(&status, 4);
  EXPECT_EQ(traced("for DPT Api call"), 1);
}

// ---- the wrappers with rules of their own ----

namespace {
dsUint32_t terminated = 0;
dsInt16_t terminateFake(dsUint32_t h) {
  terminated = h;
  return 0;
}
// Starts as a non-null marker, so a null handed on by the wrapper differs from a fake that was
// never reached.
char* passwordSeen = (char*)"unset";
dsInt16_t initFake(dsUint32_t* h, dpaApiVersion*, char*, char*, char* pw, char*, char*, char*) {
  // Keeps the pointer rather than a copy of the text, which lets the test check that the caller's
  // own buffer was passed.
  passwordSeen = pw;
  if (h) *h = 77;
  return 0;
}
dpaEndSendObjExIn_t sendExIn;
dpaEndSendObjExOut_t sendExOutOnEntry;
dsInt16_t endSendObjExFake(dpaEndSendObjExIn_t* in, dpaEndSendObjExOut_t* out) {
  // Both structures are copied before any result is written, so the test can see what the wrapper
  // had prepared in them.
  sendExIn = *in;
  sendExOutOnEntry = *out;
  // Each result gets a different number, so a wrapper that mixed up two of them would be caught.
  out->totalBytesSent = {1, 2};
  out->totalCompressSize = {3, 4};
  out->totalLFBytesSent = {5, 6};
  out->objCompressed = 1;
  out->encryptionType = 0x08;
  // A refusal on purpose: the wrapper has to copy the results out even when the code is not zero.
  return DPA_RC_REFUSED;
}
dpaEndTxnExIn_t txnExIn;
dpaEndTxnExOut_t txnExOutOnEntry;
dsInt16_t endTxnExFake(dpaEndTxnExIn_t* in, dpaEndTxnExOut_t* out) {
  txnExIn = *in;
  // Taken before the lines below fill in the reason and the leader, so it shows the state in which
  // the wrapper handed the structure over.
  txnExOutOnEntry = *out;
  out->reason = 3;
  out->groupLeaderObjId = {7, 8};
  return DPA_RC_CHECK_REASON;
}
}  // namespace

TEST_F(Wrappers, TerminateWithHandleZeroMakesNoCallAndNoTiming) {
  DDpaApi::m_fndpaTerminateP = terminateFake;
  // A value that differs from the handle 0 under test. Had it started at 0, a call with handle 0
  // would go unnoticed.
  terminated = 0xFFFF;
  // A call that times something leaves its interval in the status object.
  DIfcTimeUtil before = status;
  ASSERT_EQ(trc->trEnable("API", 1), 0u);
  EXPECT_EQ(api.ddpaTerminate(&status, 0), 0);
  EXPECT_EQ(terminated, 0xFFFFu);
  EXPECT_EQ(traced("Enter DDpaApi::ddpaTerminate()\n"), 1);
  EXPECT_EQ(traced("Exit DDpaApi::ddpaTerminate(), rc = 0\n"), 1);
  EXPECT_EQ(status.getTotalTime(), 0.0);
  EXPECT_EQ(memcmp(&before.start, &status.start, sizeof before.start), 0);
  EXPECT_EQ(memcmp(&before.end, &status.end, sizeof before.end), 0);
  // Logoff follows the same rule: handle 0 reaches no entry point, while 12 below arrives as
  // given.
  EXPECT_EQ(api.Logoff(&status, 0), 0);
  EXPECT_EQ(terminated, 0xFFFFu);

  EXPECT_EQ(api.Logoff(&status, 12), 0);
  EXPECT_EQ(terminated, 12u);
}

TEST_F(Wrappers, InitPassesAnEmptyPasswordAsNull) {
  DDpaApi::m_fndpaInitP = initFake;
  char empty[] = "";
  char one[] = "a";
  char node[] = "NODE";
  struct {
    char* given;
    const char* expected;
  } cases[] = {{empty, nullptr}, {nullptr, nullptr}, {one, "a"}};
  for (auto& c : cases) {
    // Set back in each round, or the null from the first case would satisfy the second without a
    // call.
    passwordSeen = (char*)"unset";
    dsUint32_t h = 0;
    dpaApiVersion v{5, 5, 0};
    EXPECT_EQ(api.ddpaInit(&status, &h, &v, node, nullptr, c.given, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(h, 77u);
    if (c.expected == nullptr)
      EXPECT_EQ(passwordSeen, nullptr);
    else
      EXPECT_EQ(passwordSeen, c.given);   // the caller's text itself
  }
}

TEST_F(Wrappers, EndSendObjExFillsEveryResultWhateverTheCode) {
  DDpaApi::m_fndpaEndSendObjExP = endSendObjExFake;
  // Filled with a pattern so that the version and handle checked below can only have come from the
  // wrapper's structure.
  memset(&sendExIn, 0xAA, sizeof sendExIn);
  dsStruct64_t total{}, compressedSize{}, lanFree{};
  int compressed = 0;
  dsUint8_t encryption = 0;
  EXPECT_EQ(api.ddpaEndSendObjEx(&status, 0x1234, &total, &compressedSize, &lanFree, &compressed,
                                 &encryption),
            DPA_RC_REFUSED);
  EXPECT_EQ(sendExIn.stVersion, 1);
  EXPECT_EQ(sendExIn.handle, 0x1234u);
  // The output structure uses version 2 while the input uses 1. Its other fields must reach the
  // entry point as zero, so an API that leaves one alone yields 0 and not stack contents.
  EXPECT_EQ(sendExOutOnEntry.stVersion, 2);
  EXPECT_EQ(sendExOutOnEntry.totalBytesSent.hi, 0u);
  EXPECT_EQ(sendExOutOnEntry.encryptionType, 0);
  EXPECT_EQ(total.hi, 1u);
  EXPECT_EQ(total.lo, 2u);
  EXPECT_EQ(compressedSize.hi, 3u);
  EXPECT_EQ(compressedSize.lo, 4u);
  EXPECT_EQ(lanFree.hi, 5u);
  EXPECT_EQ(lanFree.lo, 6u);
  EXPECT_EQ(compressed, 1);
  EXPECT_EQ(encryption, 0x08);
}

TEST_F(Wrappers, EndTxnExFillsReasonAndLeaderWhateverTheCode) {
  DDpaApi::m_fndpaEndTxnExP = endTxnExFake;
  dsUint16_t reason = 0;
  dsStruct64_t leader{};
  EXPECT_EQ(api.ddpaEndTxnEx(&status, 0x55, DPA_VOTE_ABORT, &reason, &leader),
            DPA_RC_CHECK_REASON);
  // Both structures carry version 1 here, unlike the output structure of ddpaEndSendObjEx.
  EXPECT_EQ(txnExIn.stVersion, 1);
  EXPECT_EQ(txnExIn.handle, 0x55u);
  EXPECT_EQ(txnExIn.vote, DPA_VOTE_ABORT);
  EXPECT_EQ(txnExOutOnEntry.stVersion, 1);
  EXPECT_EQ(txnExOutOnEntry.reason, 0);
  EXPECT_EQ(reason, 3);
  EXPECT_EQ(leader.hi, 7u);
  EXPECT_EQ(leader.lo, 8u);
}

// ---- return-code texts ----

namespace {
std::string rcText;        // what the fake's dpaRCMsg answers
short rcMsgAnswer = 0;     // its code
int rcMsgCalls = 0;
// Writes the text with its terminator and no size check, so the buffer it is given must hold all
// of rcText. With a non-zero answer msg stays untouched, and the wrapper has to supply the empty
// text itself.
dsInt16_t rcMsgFake(dsUint32_t, dsInt16_t, char* msg) {
  rcMsgCalls++;
  if (rcMsgAnswer == 0) memcpy(msg, rcText.c_str(), rcText.size() + 1);
  return rcMsgAnswer;
}
// The text is copied because in.message may point into a buffer that is gone or reused by the time
// a test looks at it. The pointer inside in is good for comparing addresses.
struct LoggedRecord {
  dsUint32_t handle;
  dpaLogExIn_t in;
  std::string text;
};
std::vector<LoggedRecord> logged;
dsInt16_t logFake(dsUint32_t h, dpaLogExIn_t* in, dpaLogExOut_t*) {
  // A null message becomes a marker, since building a std::string from a null pointer is
  // undefined.
  logged.push_back({h, *in, in->message ? in->message : "<null>"});
  return 0;
}

class Texts : public Wrappers {
protected:
  void SetUp() override {
    Wrappers::SetUp();
    DDpaApi::m_fndpaRCMsgP = rcMsgFake;
    DDpaApi::m_fndpaLogEventExP = logFake;
    rcText = "DPT0040E forty characters of API text...";
    // The buffer sizes and expected lengths in the tests below are worked out from these 40
    // characters.
    ASSERT_EQ(rcText.size(), 40u);
    rcMsgAnswer = 0;
    rcMsgCalls = 0;
    logged.clear();
  }
};
}  // namespace

TEST_F(Texts, RCMsgCopiesWhatFitsAndReportsTheFullLength) {
  // One byte goes to the terminator: size 40 keeps 39 characters, 41 is the first to hold all 40,
  // and size 1 leaves an empty string. The reported length stays 40, which tells a caller how much
  // was cut.
  struct Case {
    unsigned size;
    size_t kept;
  } cases[] = {{10, 9}, {40, 39}, {41, 40}, {200, 40}, {1, 0}};
  for (const Case& c : cases) {
    // The eight extra '#' bytes lie beyond the size passed in and must survive the call.
    std::vector<char> buf(c.size + 8, '#');
    unsigned len = 0;
    EXPECT_EQ(api.AgtDpaRCMsg(&status, 1, 157, buf.data(), c.size, &len), 0);
    EXPECT_EQ(len, 40u) << c.size;
    EXPECT_EQ(std::string(buf.data()), rcText.substr(0, c.kept)) << c.size;
    for (size_t i = c.size; i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << "written past " << c.size;
  }
  // No length wanted.
  char small[16];
  EXPECT_EQ(api.AgtDpaRCMsg(&status, 1, 157, small, sizeof small, nullptr), 0);
  EXPECT_EQ(std::string(small), rcText.substr(0, 15));

  // When the lookup fails, its code is returned, and the old text and length are replaced by an
  // empty string and 0.
  rcMsgAnswer = 5;
  char buf[32] = "old";
  unsigned len = 99;
  EXPECT_EQ(api.AgtDpaRCMsg(&status, 1, 157, buf, sizeof buf, &len), 5);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(len, 0u);
}

TEST_F(Texts, RCMsgCutsAtACharacterBoundary) {
  const char* old = setlocale(LC_CTYPE, nullptr);
  // Copied because a later setlocale call may overwrite the string that the pointer leads to.
  std::string saved = old ? old : "C";
  if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  rcText = "abcdefg\xc3\xa9xyz";   // the é takes bytes 7 and 8
  // Nine bytes leave room for eight of text, which would end in the first half of the two-byte
  // character. The whole character is dropped, leaving seven letters. Ten bytes, as in buf2, hold
  // it completely.
  char buf[9];
  unsigned len = 0;
  EXPECT_EQ(api.AgtDpaRCMsg(&status, 1, 2, buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "abcdefg");
  // The full length counts bytes, not characters: 7 + 2 + 3 = 12.
  EXPECT_EQ(len, 12u);
  char buf2[10];
  EXPECT_EQ(api.AgtDpaRCMsg(&status, 1, 2, buf2, sizeof buf2, &len), 0);
  EXPECT_STREQ(buf2, "abcdefg\xc3\xa9");
  setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(Texts, GetApiErrorNeverWritesPastItsBuffer) {
  // The text, "\n" and the terminator in 40 + 2 bytes; any less cuts the text.
  struct Case {
    // The newline is kept at the cost of text: size 10 gives 8 characters, the newline and the
    // terminator. Size 2 has room for the newline alone and size 1 for just the terminator.
    unsigned size;
    std::string expected;
  } cases[] = {
      {42, rcText + "\n"},
      {41, rcText.substr(0, 39) + "\n"},
      {10, rcText.substr(0, 8) + "\n"},
      {2, "\n"},
      {1, ""},
      {300, rcText + "\n"},
  };
  for (const Case& c : cases) {
    logged.clear();
    std::vector<char> buf(c.size + 8, '#');
    unsigned len = 0;
    api.GetApiError(&status, 3, 157, buf.data(), c.size, &len, nullptr);
    EXPECT_EQ(std::string(buf.data()), c.expected) << c.size;
    // 40 characters plus the newline, without the terminator, whatever the buffer could hold.
    EXPECT_EQ(len, 41u) << c.size;
    for (size_t i = c.size; i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << "written past " << c.size;
    ASSERT_EQ(logged.size(), 1u);
    // The server log receives the text as cut for the caller's buffer, not the full one.
    EXPECT_EQ(logged[0].text, c.expected);
    EXPECT_EQ(logged[0].handle, 3u);
    EXPECT_STREQ(logged[0].in.msgId, "MSG");
    EXPECT_EQ(logged[0].in.severity, logSevInfo);
    EXPECT_EQ(logged[0].in.logType, logServer);
    EXPECT_EQ(logged[0].in.stVersion, 0);
  }
}

TEST_F(Texts, GetApiErrorWithoutTextSaysSo) {
  // Two ways to end up without a text: the lookup succeeds but gives an empty string, or it fails
  // with 8. Both must lead to the same substitute line.
  for (short answer : {(short)0, (short)8}) {
    rcMsgAnswer = answer;
    rcText = "";
    logged.clear();
    char buf[128];
    unsigned len = 0;
    api.GetApiError(&status, 3, -50, buf, sizeof buf, &len, nullptr);
    EXPECT_STREQ(buf, "no text returned for DEPO Api error -50\n");
    EXPECT_EQ(len, strlen(buf));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text, buf);
  }
  // Cut to a small buffer, it still ends in "\n" and reports the full length.
  char small[12];
  unsigned len = 0;
  api.GetApiError(&status, 3, -50, small, sizeof small, &len, nullptr);
  // Twelve bytes hold ten characters, the newline and the terminator.
  EXPECT_STREQ(small, "no text re\n");
  EXPECT_EQ(len, strlen("no text returned for DEPO Api error -50\n"));
}

TEST_F(Texts, GetApiErrorWithCodeZeroDoesNothing) {
  char buf[32] = "old";
  unsigned len = 9;
  // Code 0 means no error, so neither the text lookup nor the server log is reached. The outputs
  // are still reset, so no old text is left to be read as a message.
  api.GetApiError(&status, 3, 0, buf, sizeof buf, &len, nullptr);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(rcMsgCalls, 0);
  EXPECT_TRUE(logged.empty());
  api.GetApiError(&status, 3, 0, buf, sizeof buf, nullptr, nullptr);
  EXPECT_TRUE(logged.empty());
}

TEST_F(Texts, ServerLogRecordCarriesSeverityIdAndText) {
  char text[] = "VEX for Oracle: backup ended";
  api.writeDepoServerLog(&status, 6, logSevError, text, "BKA0599-and-more");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].handle, 6u);
  EXPECT_EQ(logged[0].in.stVersion, 0);
  EXPECT_EQ(logged[0].in.severity, logSevError);
  // The id is cut to seven characters and a terminator to fit its field. Comparing with explicit
  // lengths includes that terminator.
  EXPECT_EQ(std::string(logged[0].in.msgId, sizeof logged[0].in.msgId), std::string("BKA0599\0", 8));
  EXPECT_EQ(logged[0].in.logType, logServer);
  // Compares addresses: the record points at the caller's text and does not hold a copy.
  EXPECT_EQ(logged[0].in.message, text);
  EXPECT_EQ(logged[0].in.appName[0], '\0');
}

TEST_F(Texts, LogApiErrorTracesPrefixAndText) {
  ASSERT_EQ(trc->trEnable("API", 1), 0u);
  api.LogApiError(&status, 4, 157, "dpaSendData");
  EXPECT_EQ(traced("error 157 returned from dpaSendData: " + rcText + "\n"), 1);
  api.LogApiError(&status, 4, 157, nullptr);
  EXPECT_EQ(traced("error 157 returned from <NULL>: " + rcText + "\n"), 1);
  logged.clear();
  api.LogApiError(&status, 4, 0, "dpaSendData");
  // One lookup for each of the two real errors. The call with code 0 added none.
  EXPECT_EQ(rcMsgCalls, 2);
  EXPECT_TRUE(logged.empty());
  // Outside text is data: a format directive in it is written as it stands.
  rcText = "DPT0001E 100%s done %n";
  api.LogApiError(&status, 4, 1, "x");
  EXPECT_EQ(traced("error 1 returned from x: DPT0001E 100%s done %n\n"), 1);
}

TEST_F(Texts, LogApiErrorTriesAgainWithRoomForALongText) {
  // A text longer than the working buffer: the first try is cut, the second
  // holds it whole.
  rcText = std::string(4850, 'x');
  char longName[] = "dpaBeginQuery";
  api.LogApiError(&status, 4, 157, longName);
  // Each try goes through the server log, so a retry leaves two records: the cut text and then the
  // whole one.
  ASSERT_EQ(logged.size(), 2u);
  std::string prefix = "error 157 returned from dpaBeginQuery: ";
  EXPECT_LT(logged[0].text.size(), rcText.size() + 1);
  EXPECT_EQ(logged[0].text.back(), '\n');
  // Prefix and text share the working buffer, so the first try must leave room for the prefix.
  EXPECT_LE(prefix.size() + logged[0].text.size(), (size_t)DDPA_RCMSG_BUFFER - 3);
  EXPECT_EQ(logged[1].text, rcText + "\n");
}

TEST_F(Texts, LogApiErrorWritesTheTextToTheActivityLogWhenThereIsOne) {
  char tmpl[] = "/tmp/vxapilogXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/activity.log";
  CLog activity;
  ASSERT_EQ(activity.SetLogName(path.c_str()), 0);
  // The first call below is meant to run without an activity log, which holds only if no earlier
  // test left one set.
  ASSERT_EQ(logClass, nullptr);
  api.LogApiError(&status, 4, 157, "dpaSendData");   // no activity log: nothing to write
  logClass = &activity;
  api.LogApiError(&status, 4, 157, "dpaSendData");
  api.LogApiError(&status, 4, 0, "dpaSendData");     // no error, no line
  // Reset before activity goes out of scope, or the global would point at a destroyed object.
  logClass = nullptr;
  std::string text;
  if (FILE* f = fopen(path.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, f)) text += buf;
    fclose(f);
  }
  std::string want = " error 157 returned from dpaSendData: " + rcText + "\n";
  // Something must stand before the wanted text on the line. This also keeps the subtraction in
  // the next check from wrapping below zero.
  ASSERT_GT(text.size(), want.size());
  EXPECT_EQ(text.substr(text.size() - want.size()), want);
  // Three calls were made, but just the one with both a log and an error may write a line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  // The file goes first, because rmdir fails on a directory that isn't empty.
  unlink(path.c_str());
  rmdir(tmpl);
}

// ---- the small services ----

namespace {
dsInt16_t registerAnswer = 0;
dsInt16_t registerFake(dsUint32_t, S_regFSData*) { return registerAnswer; }
dpaApiVersionEx versionOnEntry;
dpaApiVersionEx versionAnswer;
// Saves what the caller prepared, then sets the four version numbers and leaves the other fields
// alone.
dsInt16_t versionFake(dpaApiVersionEx* v) {
  versionOnEntry = *v;
  v->version = versionAnswer.version;
  v->release = versionAnswer.release;
  v->level = versionAnswer.level;
  v->subLevel = versionAnswer.subLevel;
  return 0;
}
}  // namespace

TEST_F(Wrappers, RegisterFilespaceTakesAlreadyRegisteredAsSuccess) {
  DDpaApi::m_fndpaRegisterFSP = registerFake;
  struct {
    // Just the already-registered code turns into 0. Other codes, negative ones included, come
    // back unchanged.
    dsInt16_t api, expected;
  } cases[] = {{0, 0}, {DPA_RC_FS_REGISTERED, 0}, {2, 2}, {-50, -50}, {DPA_RC_REFUSED, DPA_RC_REFUSED}};
  for (auto& c : cases) {
    registerAnswer = c.api;
    EXPECT_EQ(api.registerFilespace(&status, 1, nullptr), c.expected) << c.api;
  }
}

TEST(DpaApiPlain, AuthFailures) {
  struct {
    // The sign counts: 137 is an authentication failure but -137 is not.
    int rc, expected;
  } cases[] = {{137, 1}, {168, 1}, {169, 1}, {52, 0}, {0, 0}, {-137, 0}, {138, 0}};
  for (auto& c : cases) EXPECT_EQ(isAuthFailure(c.rc), c.expected) << c.rc;
}

TEST(DpaApiPlain, DefaultPasswordCallbackGivesNoPassword) {
  char pw[8] = "secret";
  EXPECT_EQ(defaultPWCallback(52, 0, nullptr, nullptr, pw, sizeof pw, nullptr), 0);
  EXPECT_EQ(pw[0], '\0');
  // With no buffer and size 0 the callback must not write its terminator.
  EXPECT_EQ(defaultPWCallback(52, 0, nullptr, nullptr, nullptr, 0, nullptr), 0);
}

TEST_F(Wrappers, CompatibilityCountsVersionReleaseAndLevel) {
  DDpaApi::m_fndpaQueryApiVersionExP = versionFake;
  struct {
    // The lowest accepted version is 5.5.0, and the sublevel doesn't matter. 5.4.10 is the telling
    // case: adding the parts as decimal digits would give 500 + 40 + 10 = 550, the same as 5.5.0,
    // yet it must be refused with 107.
    uint16_t v, r, l, s;
    int expected;
  } cases[] = {
      {5, 5, 0, 0, 0},   {5, 4, 9, 9, 107},  {5, 4, 10, 0, 107}, {5, 5, 0, 9, 0},
      {5, 5, 1, 0, 0},   {6, 0, 0, 0, 0},    {4, 9, 9, 9, 107},  {0, 0, 0, 0, 107},
  };
  for (auto& c : cases) {
    versionAnswer = {0, c.v, c.r, c.l, c.s, {}};
    dpaApiVersionEx v;
    // Filled with a pattern, so the zeros seen by the fake must have been put there by
    // checkCompatibility.
    memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(api.checkCompatibility(&status, &v), c.expected)
        << c.v << "." << c.r << "." << c.l << "." << c.s;
    EXPECT_EQ(versionOnEntry.stVersion, 0);
    EXPECT_EQ(versionOnEntry.version, 0);
    EXPECT_EQ(versionOnEntry.release, 0);
  }
}

// ---- environment set-up ----

namespace {
int setUpCalls = 0, cleanUpCalls = 0;
S_envSetUp envSeen;
int setUpFlag = -1, cleanUpFlag = -1;
dsInt16_t setUpAnswer = 0;
dsInt16_t setUpFake(int flag, S_envSetUp* env) {
  setUpCalls++;
  setUpFlag = flag;
  // A shallow copy: the path texts can be read later, while argv is kept as a pointer and compared
  // by address.
  envSeen = *env;
  return setUpAnswer;
}
dsInt16_t cleanUpFake(int flag) {
  cleanUpCalls++;
  cleanUpFlag = flag;
  return 0;
}

class EnvSetUp : public Wrappers {
protected:
  void SetUp() override {
    Wrappers::SetUp();
    DDpaApi::m_fndpaSetUpP = setUpFake;
    DDpaApi::m_fndpaCleanUpP = cleanUpFake;
    setUpCalls = cleanUpCalls = 0;
    setUpAnswer = 0;
    memset(&envSeen, 0, sizeof envSeen);
    // Ends in a slash on purpose, because the path handed to the entry point is expected without
    // it.
    setenv("DPAI_DIR", "/opt/test/api/", 1);
    setenv("DPAI_LOG", "/var/test/log", 1);
    setenv("DPAI_CONFIG", "/etc/test/dpt.opt", 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so these settings would otherwise reach later
    // tests.
    unsetenv("DPAI_DIR");
    unsetenv("DPAI_LOG");
    unsetenv("DPAI_CONFIG");
    Wrappers::TearDown();
  }
};
}  // namespace

TEST_F(EnvSetUp, OnceUntilTermWithThePlatformLocations) {
  EXPECT_EQ(api.Term(&status), 0);   // not set up: no clean-up
  EXPECT_EQ(cleanUpCalls, 0);
  RC_TYPE type = 0;
  EXPECT_EQ(api.Init(&status, &type), 0);
  EXPECT_EQ(setUpCalls, 1);
  EXPECT_EQ(setUpFlag, 1);
  EXPECT_EQ(envSeen.stVersion, 4);
  EXPECT_STREQ(envSeen.dpaiDir, "/opt/test/api");
  EXPECT_STREQ(envSeen.dpaiLog, "/var/test/log");
  EXPECT_STREQ(envSeen.dpaiConfig, "/etc/test/dpt.opt");
  EXPECT_EQ(envSeen.argv, nullptr);
  EXPECT_EQ(DDpaApi::m_bdpaSetUpDone, 1);
  // The set-up flag is static, so a second Init succeeds without reaching the entry point until
  // Term has cleared it. The type argument may be null.
  EXPECT_EQ(api.Init(&status, nullptr), 0);   // already done
  EXPECT_EQ(setUpCalls, 1);
  EXPECT_EQ(api.Term(&status), 0);
  EXPECT_EQ(cleanUpCalls, 1);
  EXPECT_EQ(cleanUpFlag, 1);
  EXPECT_EQ(DDpaApi::m_bdpaSetUpDone, 0);
  EXPECT_EQ(api.Term(&status), 0);
  EXPECT_EQ(cleanUpCalls, 1);
}

TEST_F(EnvSetUp, ObjectsLogDirOptionFileAndArguments) {
  // The object's own log directory and option file take precedence over DPAI_LOG and DPAI_CONFIG,
  // which the fixture has set to other paths.
  DDpaApiDL own("/srv/log/", "NODE", "", "/srv/opt/client.opt", nullptr);
  char arg0[] = "rman";
  char* argv[] = {arg0, nullptr};
  DpaApiSetupInfo_t info{nullptr, argv};
  own.SetSetupData(&info);
  EXPECT_EQ(own.Init(&status, nullptr), 0);
  EXPECT_STREQ(envSeen.dpaiLog, "/srv/log");
  EXPECT_STREQ(envSeen.dpaiConfig, "/srv/opt/client.opt");
  EXPECT_EQ(envSeen.argv, argv);
  EXPECT_STREQ(own.getDptNode(), "NODE");
  EXPECT_STREQ(own.getDptOptFile(), "/srv/opt/client.opt");
  own.Term(&status);
}

TEST_F(EnvSetUp, FailuresTellWhereTheyHappened) {
  setUpAnswer = 2014;
  RC_TYPE type = 0;
  EXPECT_EQ(api.Init(&status, &type), 2014);
  // The type tells the caller how to read the code: here it came from the set-up entry point, in
  // the later cases from building a path.
  EXPECT_EQ(type, RC_TYPE_SETUP);
  // A failed set-up leaves the flag at 0, so the next Init tries again and Term has nothing to
  // clean up.
  EXPECT_EQ(DDpaApi::m_bdpaSetUpDone, 0);

  setUpAnswer = 0;
  setUpCalls = 0;
  std::string tooLong(1400, 'd');
  setenv("DPAI_DIR", ("/" + tooLong).c_str(), 1);
  type = 0;
  EXPECT_EQ(api.Init(&status, &type), PS_RC_NO_ROOM);
  EXPECT_EQ(type, RC_TYPE_PATH);
  // The directory is made valid again, so that the log path alone causes the next failure.
  setenv("DPAI_DIR", "/opt/test/api", 1);
  setenv("DPAI_LOG", ("/" + tooLong).c_str(), 1);
  type = 0;
  EXPECT_EQ(api.Init(&status, nullptr), PS_RC_NO_ROOM);   // no place for the type: fine
  EXPECT_EQ(api.Init(&status, &type), PS_RC_NO_ROOM);
  EXPECT_EQ(type, RC_TYPE_PATH);
  // Paths are checked before the entry point is called, so none of the overlong ones reached it.
  EXPECT_EQ(setUpCalls, 0);
  EXPECT_EQ(DDpaApi::m_bdpaSetUpDone, 0);
}

TEST_F(EnvSetUp, RootDirectoryKeepsItsSlash) {
  // Dropping the trailing slash here would leave an empty path, so the root is the exception to
  // that rule.
  setenv("DPAI_DIR", "/", 1);
  EXPECT_EQ(api.Init(&status, nullptr), 0);
  EXPECT_STREQ(envSeen.dpaiDir, "/");
  api.Term(&status);
}

// ---- log-on data ----

TEST(DpaApiObject, LogonDataThatDoesNotFitIsNotTaken) {
  // 64 characters fit for the node and 65 don't; 65 are too many for the password and 1280 for the
  // option file. One item that doesn't fit leaves the node empty too, so the data is taken as a
  // whole or not at all.
  std::string node64(64, 'n'), node65(65, 'n'), pw65(65, 'p'), opt1280(1280, 'o');
  struct {
    std::string node, pw, opt;
    const char* nodeAfter;
  } cases[] = {
      {node64, "pw", "/o", node64.c_str()},
      {node65, "pw", "/o", ""},
      {"N", pw65, "/o", ""},
      {"N", "pw", opt1280, ""},
  };
  for (auto& c : cases) {
    DDpaApiDL api(c.node.c_str(), c.pw.c_str(), c.opt.c_str(), defaultPWCallback);
    EXPECT_STREQ(api.getDptNode(), c.nodeAfter) << c.node.size();
  }
  DDpaApiDL none;
  EXPECT_STREQ(none.getDptNode(), "");
  EXPECT_STREQ(none.getDptOptFile(), "");
  EXPECT_STREQ(none.GetApiName(), "DPT");
}

TEST(DpaApiObject, PasswordIsClearedWhenTheObjectGoes) {
  // The object is built in a local array so that its bytes can still be examined after the
  // destructor has run. Memory given back with delete could not be read.
  alignas(DDpaApiDL) unsigned char storage[sizeof(DDpaApiDL)];
  const char secret[] = "Zq7#secretpw";
  DDpaApiDL* api = new (storage) DDpaApiDL("NODE", secret, "/o", nullptr);
  auto holds = [&] {
    return std::search(storage, storage + sizeof storage, secret, secret + strlen(secret)) !=
           storage + sizeof storage;
  };
  EXPECT_TRUE(holds());
  // Called by hand because the object was made with placement new; the array itself needs no
  // freeing.
  api->~DDpaApiDL();
  EXPECT_FALSE(holds());
}

namespace {
// Opens up the inherited setLogonData and the stored password, so that the bytes behind the
// terminator can be checked too.
class LogonDataApi : public DDpaApiDL {
public:
  using DDpaApi::setLogonData;
  const char* storedPassword() const { return password; }
  size_t passwordSize() const { return sizeof password; }
};
}  // namespace

TEST(DpaApiObject, ReplacedPasswordLeavesNothingBehind) {
  LogonDataApi api;
  // Fills the password to its limit, so every byte a shorter one fails to overwrite would still
  // hold an 'S'.
  std::string first(64, 'S');
  EXPECT_EQ(api.setLogonData("N1", first.c_str(), "/o1", defaultPWCallback), 0);
  EXPECT_EQ(std::string(api.storedPassword()), first);
  EXPECT_EQ(api.setLogonData("N2", "new", "/o2", nullptr), 0);
  EXPECT_STREQ(api.storedPassword(), "new");
  // The new password takes bytes 0 to 2. From 3 to the end of the array all must be zero, not just
  // the terminator.
  for (size_t i = 3; i < api.passwordSize(); i++) EXPECT_EQ(api.storedPassword()[i], '\0') << i;
  EXPECT_STREQ(api.getDptNode(), "N2");
  // A password that does not fit changes nothing.
  EXPECT_EQ(api.setLogonData("N3", std::string(65, 'p').c_str(), "/o3", nullptr), -1);
  EXPECT_STREQ(api.storedPassword(), "new");
  EXPECT_STREQ(api.getDptNode(), "N2");
}
