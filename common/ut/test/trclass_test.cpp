/* Integrity of the common trace-class, aggregate and test-flag tables. */
#include "ut/trclass.h"
#include "ut/trace.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Walks the static trace tables up to their null-name end rows, then drives the parsers and
// queries that work on them. Flags and trace object are process-wide, so the tests share state:
// TraceParsers creates the object before a test and deletes it afterwards, clearing ERROR by hand
// because neither step does. Enable results are mostly compared as whole sets of switched-on
// names, so a class that comes on unasked fails like one that stays off. The checks that need
// untouched flags and no trace object stand before the fixture tests and rely on running first.
TEST(TraceTables, NamesAreUniqueUpperCaseAndFlagsDistinct)
{
  std::set<std::string> names;
  std::set<const TrFlag*> flags;
  int rows = 0;
  for (const TrClass* r = ClassTable; r->name != nullptr; ++r, ++rows) {
    EXPECT_TRUE(names.insert(r->name).second) << r->name;
    // Two rows with one flag would make switching one class off silence the other as well.
    EXPECT_TRUE(flags.insert(r->flag).second) << r->name;
    for (const char* p = r->name; *p; ++p)
      EXPECT_FALSE(*p >= 'a' && *p <= 'z') << r->name;
  }
  // The exact count makes a lost row visible; a class added to the table has to be counted here
  // too.
  EXPECT_EQ(rows, 131);
  EXPECT_STREQ(ClassTable[0].name, "ERROR");
  EXPECT_EQ(ClassTable[0].flag, &TR_ERROR);

  std::set<std::string> tests;
  std::set<const TestFlag*> records;
  rows = 0;
  for (const TestClass* r = TestClassTable; r->name != nullptr; ++r, ++rows) {
    EXPECT_TRUE(tests.insert(r->name).second) << r->name;
    EXPECT_TRUE(records.insert(r->flag).second) << r->name;
  }
  EXPECT_EQ(rows, 220);
}

TEST(TraceTables, ExceptionsToTheNamingRulePointAtTheirFlags)
{
  // NAMEDPIPES, for example, switches TR_NPCOMM, so the flag of such a row cannot be derived from
  // its name.
  struct { const char* name; const TrFlag* flag; } cases[] = {
    {"COMPRESS_DETAIL", &TR_COMPRESSDETAIL}, {"LOGREPLACEONREBOOT", &TR_REPLACEONREBOOT},
    {"IMAGETHREAD", &TR_IMAGE_THREAD},       {"NAMEDPIPES", &TR_NPCOMM},
    {"RESTFILECOPY", &TR_REST_FILE_COPY},    {"STATUSLOG", &TR_STATUS_LOG},
    {"GENERAL", &TR_GENERAL},                {"95REGISTRY", &TR_95REGISTRY},
  };
  for (const auto& c : cases) {
    int i = FindSimple(c.name, ClassTable);
    // This check is fatal because the index is used next, and -1 would read in front of the table.
    ASSERT_GE(i, 0) << c.name;
    EXPECT_EQ(ClassTable[i].flag, c.flag) << c.name;
  }
}

TEST(TraceTables, OnlyTheFiveCommunicationClassesAreMarked)
{
  // Comparing the complete set catches a class marked by mistake as well as a mark that was lost.
  std::set<std::string> comm;
  for (const TrClass* r = ClassTable; r->name != nullptr; ++r)
    if (r->comm) comm.insert(r->name);
  EXPECT_EQ(comm, (std::set<std::string>{"COMM", "COMMDETAIL", "COMMFULL", "DELTA", "DELTASTAT"}));
}

TEST(TraceTables, EveryAggregateMemberNamesAClassAnAggregateOrAll)
{
  int rows = 0;
  for (const TrAggrClass* a = AggrTable; a->name != nullptr; ++a, ++rows) {
    std::istringstream in(a->members);
    std::string m;
    int members = 0;
    while (in >> m) {
      ++members;
      // A minus means "switch off" and is not part of the name: "-NLS" has to be looked up as
      // "NLS".
      if (m[0] == '-') m.erase(0, 1);
      EXPECT_TRUE(m == "ALL" || FindSimple(m.c_str(), ClassTable) >= 0 ||
                  FindAggregate(m.c_str(), AggrTable) >= 0)
          << a->name << ": " << m;
    }
    // An empty member list would otherwise pass, as the inner loop would have nothing to check.
    EXPECT_GT(members, 0) << a->name;
  }
  EXPECT_EQ(rows, 19);
}

TEST(TraceTables, FlagsAreOffAtLoad)
{
  // This sees the initial values only while no earlier test has enabled anything.
  for (const TrClass* r = ClassTable; r->name != nullptr; ++r)
    EXPECT_FALSE(*r->flag) << r->name;
  for (const TestClass* r = TestClassTable; r->name != nullptr; ++r) {
    EXPECT_EQ(r->flag->set, 0) << r->name;
    EXPECT_EQ(r->flag->text, nullptr) << r->name;
  }
}

TEST(TraceWriters, NothingIsWrittenWithoutATraceObject)
{
  ASSERT_EQ(traceObj, nullptr);
  // An arbitrary value that must survive the calls: trace statements may stand between a failing
  // call and the caller's look at errno.
  errno = 1234;
  EXPECT_EQ(trPrintf(__FILE__, __LINE__, "x %d\n", 1), 0);
  // The line still goes to the error log, which needs no trace object; 0 only says that the trace
  // took nothing.
  EXPECT_EQ(trLogPrintf(__FILE__, __LINE__, true, "y\n"), 0);
  EXPECT_EQ(trCanOutPut(), 0);
  EXPECT_EQ(errno, 1234);
}

/* The parsers run with a trace object; each test starts from cleared flags. */
class TraceParsers : public ::testing::Test {
protected:
  void SetUp() override
  {
    // With a fatal failure here the test body is not run, so the tests can count on having a trace
    // object.
    ASSERT_EQ(new_TraceObject(ctUtlAppl, 1, nullptr), 0);
    TR_ERROR = false;
  }
  void TearDown() override
  {
    delete_TraceObject();
    TR_ERROR = false;
  }
  // Reads the flags through the common table, so it also works after the trace object is deleted;
  // a flag without a row there does not show.
  static std::set<std::string> on()
  {
    std::set<std::string> names;
    for (const TrClass* r = ClassTable; r->name != nullptr; ++r)
      if (*r->flag) names.insert(r->name);
    return names;
  }
  // Expected sets are built as a complement, so a new class is expected to be on unless it is
  // listed in off.
  static std::set<std::string> allBut(std::set<std::string> off)
  {
    std::set<std::string> names;
    for (const TrClass* r = ClassTable; r->name != nullptr; ++r)
      if (!off.count(r->name)) names.insert(r->name);
    return names;
  }
};

// These 17 classes stay off under SERVICE, which leaves 114 of the 131 on, ERROR, PREFIX and
// TIMESTAMP among them.
const std::set<std::string> kServiceOff = {
  "NLS", "COMMDETAIL", "COMMFULL", "DIRDETAIL", "MEMORY", "MEMDETAIL", "VERBDETAIL",
  "MAC_DETAIL", "INCLEXCL_DETAIL", "CLIENTTYPE", "PROXY_DETAIL", "EXTRC_DETAIL", "DEBUG",
  "PFM_DETAIL", "VSS_DETAIL", "XATTR_DETAIL", "BTREEDB"};

TEST_F(TraceParsers, EnableByClassAndAggregateNames)
{
  std::set<std::string> service = allBut(kServiceOff);
  std::set<std::string> develop = service;
  // DEVELOP ends with TIMESTAMP off although the first enable has just switched it on: the
  // aggregate's members act after that default.
  develop.erase("TIMESTAMP");
  std::set<std::string> scheduler = service;
  // PFM_DETAIL is already missing from the SERVICE set, and erasing an absent name changes
  // nothing.
  for (const char* n : {"THREAD_STATUS", "PFM", "PFM_DETAIL"}) scheduler.erase(n);
  scheduler.insert("INCLEXCL_DETAIL");
  struct Case {
    const char* names;
    std::set<std::string> expected;
  } cases[] = {
    /* names are upper-cased; the first call switches PREFIX and TIMESTAMP on */
    {"api fileops", {"API", "FILEOPS", "PREFIX", "TIMESTAMP"}},
    {"ALL -NLS", allBut({"NLS"})},
    {"SERVICE", service},
    {"SERVICE -SERVICE", {"PREFIX", "TIMESTAMP"}},
    {"DEVELOP", develop},
    {"SCHEDULER", scheduler},
    {"all_proc", {"INCR", "TXN", "POLICY", "PFM", "PFM_DETAIL", "DIROPS", "FILEOPS", "FIOATTRIBS",
                  "SESSION", "VERBINFO", "SESSVERB", "VERBADMIN", "VERBDETAIL", "C2C", "PREFIX",
                  "TIMESTAMP"}},
  };
  for (const Case& c : cases) {
    // Without the reset the flags of one case would add to the next, and PREFIX and TIMESTAMP
    // would not be switched on again.
    trReset(0);
    TR_ERROR = false;   /* a reset spares ERROR */
    EXPECT_EQ(trEnable(c.names, 1), 0) << c.names;
    EXPECT_EQ(on(), c.expected) << c.names;
  }
}

TEST_F(TraceParsers, AllLeavesThePrefixSwitchesAlone)
{
  ASSERT_EQ(trEnable("", 1), 0);          /* the first call sets both */
  TR_PREFIX = false;
  ASSERT_EQ(trEnable("ALL", 1), 0);
  EXPECT_FALSE(TR_PREFIX);
  EXPECT_TRUE(TR_TIMESTAMP);
  // TIMESTAMP survives -ALL just as PREFIX stayed off under ALL; the two change by default or by
  // name, not through ALL.
  ASSERT_EQ(trEnable("-ALL", 1), 0);
  EXPECT_EQ(on(), (std::set<std::string>{"TIMESTAMP"}));
}

TEST_F(TraceParsers, UnknownNameStopsWithEarlierNamesInEffect)
{
  testing::internal::CaptureStdout();
  // Names take effect from left to right: GENERAL is on before BOGUS fails, and THREAD is never
  // reached. The second argument 1 keeps the message off the standard output.
  EXPECT_EQ(trEnable("GENERAL BOGUS THREAD", 1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(TR_GENERAL);
  EXPECT_FALSE(TR_THREAD);

  testing::internal::CaptureStdout();
  // With 0 the message is printed; it shows the name upper-cased and without its minus.
  EXPECT_EQ(trEnable("-bogus", 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid trace flag: BOGUS\n");
}

TEST_F(TraceParsers, CommunicationIndicatorFollowsTheCommClasses)
{
  EXPECT_EQ(trEnable("GENERAL", 1), 0);
  EXPECT_EQ(trIsCommTracingEnabled(), 0);
  EXPECT_EQ(trEnable("DELTASTAT", 1), 0);
  EXPECT_EQ(trIsCommTracingEnabled(), 1);
  // The indicator is not a latch: it falls back once the last communication class is off.
  EXPECT_EQ(trEnable("-DELTASTAT", 1), 0);
  EXPECT_EQ(trIsCommTracingEnabled(), 0);
}

TEST_F(TraceParsers, ResetAndRecreateClearAllButError)
{
  ASSERT_EQ(trEnable("ALL ERROR", 1), 0);
  trReset(0);
  EXPECT_EQ(on(), (std::set<std::string>{"ERROR"}));
  /* after a reset the next enable is a first one again */
  ASSERT_EQ(trEnable("GENERAL", 1), 0);
  EXPECT_TRUE(TR_PREFIX && TR_TIMESTAMP);
  delete_TraceObject();
  // The flags live outside the trace object and outlast it, which is why the fixture clears ERROR
  // itself.
  EXPECT_EQ(on(), (std::set<std::string>{"ERROR"}));
  EXPECT_EQ(trEnable("GENERAL", 1), -1);   /* no trace object: nothing changes */
  EXPECT_FALSE(TR_GENERAL);
  ASSERT_EQ(new_TraceObject(ctUtlAppl, 1, nullptr), 0);
  EXPECT_EQ(on(), (std::set<std::string>{"ERROR"}));
}

/* Small tables of the agent's kind: a shared flag byte, and a loop. */
TrFlag gOwnFlag;
TEST_F(TraceParsers, OwnTablesShareFlagBytesAndSurviveLoops)
{
  // The API row points at the common flag, so enabling it through this table is seen by the common
  // trace statements. OWN carries the communication mark, which the indicator must honour for a
  // given table too.
  TrClass classes[] = {{"API", &TR_API, 0}, {"OWN", &gOwnFlag, 1}, {nullptr, nullptr, 0}};
  // LOOP names itself. Expanding it must end with -1 instead of recursing without end, and the
  // next enable must work again.
  TrAggrClass aggrs[] = {{"BOTH", "api own"}, {"LOOP", "OWN LOOP"}, {nullptr, nullptr}};
  // This flag has no row in ClassTable, so the test sets its starting state itself.
  gOwnFlag = false;
  EXPECT_EQ(trEnable("BOTH", 1, classes, aggrs), 0);
  EXPECT_TRUE(TR_API);
  EXPECT_TRUE(gOwnFlag);
  EXPECT_EQ(trIsCommTracingEnabled(), 1);
  EXPECT_EQ(trEnable("LOOP", 1, classes, aggrs), -1);
  EXPECT_EQ(trEnable("ALL", 1, classes, aggrs), 0);
  EXPECT_FALSE(TR_GENERAL);                /* ALL covers the given table only */

  TrClass empty[] = {{nullptr, nullptr, 0}};
  EXPECT_EQ(FindSimple("API", empty), -1);
  // The cast picks an overload: FindSimple also takes a TestClass table, and a bare nullptr would
  // fit both.
  EXPECT_EQ(FindSimple("API", (const TrClass*)nullptr), -1);
  EXPECT_EQ(FindAggregate("BOTH", (const TrAggrClass*)nullptr), -1);
  EXPECT_EQ(FindSimple("api", classes), -1);   /* lookups are exact */
}

TEST_F(TraceParsers, TestFlagTokens)
{
  EXPECT_EQ(trProcTestFlags("txndelay:500 apidatafile:\"/tmp/x\""), 0);
  EXPECT_EQ(TEST_TXNDELAY.set, 1);
  EXPECT_EQ(TEST_TXNDELAY.value, 500);
  EXPECT_EQ(TEST_TXNDELAY.text, nullptr);
  ASSERT_NE(TEST_APIDATAFILE.text, nullptr);
  EXPECT_STREQ(TEST_APIDATAFILE.text, "/tmp/x");

  // INSTRUMENT accepts an argument that is neither a number nor quoted and stores nothing from it,
  // whereas "5x" for txndelay fails below.
  EXPECT_EQ(trProcTestFlags("instrument:anything"), 0);
  EXPECT_EQ(TEST_INSTRUMENT.set, 1);
  EXPECT_EQ(TEST_INSTRUMENT.value, 0);
  EXPECT_EQ(TEST_INSTRUMENT.text, nullptr);

  /* later tokens fail; earlier ones keep their effect */
  struct { const char* text; TestFlag* earlier; } bad[] = {
    {"crc txndelay:5x", &TEST_CRC},
    {"blocklimit nosuchflag", &TEST_BLOCKLIMIT},
    {"nodata apidatafile:\"a b\"", &TEST_NODATA},    /* a blank splits the token */
    {"cachesize apidatafile:\"open", &TEST_CACHESIZE},
    {"timeout timeout:99999999999", &TEST_TIMEOUT},
  };
  // Each row uses a different earlier flag, so a set value of 1 cannot be left over from the row
  // before. In the last row the plain "timeout" sets the flag before the number, too large for 32
  // bits, fails.
  for (const auto& b : bad) {
    EXPECT_EQ(trProcTestFlags(b.text), -1) << b.text;
    EXPECT_EQ(b.earlier->set, 1) << b.text;
  }

  /* a flag given twice keeps the later value and text */
  EXPECT_EQ(trProcTestFlags("apidatafile:\"/one\" apidatafile:\"/two\" txndelay: txndelay:-7"), 0);
  EXPECT_STREQ(TEST_APIDATAFILE.text, "/two");
  // The empty value in "txndelay:" is accepted, and -7 then replaces it, so negative numbers are
  // valid.
  EXPECT_EQ(TEST_TXNDELAY.value, -7);

  /* the longest text the quoted reader takes */
  std::string longText(1279, 'q');
  EXPECT_EQ(trProcTestFlags(("apidatafile:\"" + longText + "\"").c_str()), 0);
  // The argument was a temporary that is gone by now, so the flag must hold its own copy of the
  // text.
  EXPECT_EQ(std::string(TEST_APIDATAFILE.text), longText);
  // One character more, 1280, is refused rather than cut.
  EXPECT_EQ(trProcTestFlags(("apidatafile:\"" + longText + "q\"").c_str()), -1);
}

TEST_F(TraceParsers, ConsistentReturnCodeSideEffect)
{
  TEST_SHOWALLCONSISTENTRC.set = 1;
  EXPECT_EQ(trProcTestFlags("crc"), 0);
  // The side effect needs DISABLECONSISTENTRC; another flag alone must not trigger it.
  EXPECT_EQ(TEST_IGNOREPRESCHEDULECMD.set, 0);
  EXPECT_EQ(trProcTestFlags("disableconsistentrc"), 0);
  EXPECT_EQ(TEST_IGNOREPRESCHEDULECMD.set, 1);
  EXPECT_EQ(TEST_IGNOREPOSTSCHEDULECMD.set, 1);
  EXPECT_EQ(TEST_SHOWALLCONSISTENTRC.set, 0);
  TEST_SHOWALLCONSISTENTRC.set = 1;
  // This call does not name disableconsistentrc. The flag is still set from the call before, and
  // its effect is applied again after any later parse.
  EXPECT_EQ(trProcTestFlags("nodata"), 0);
  EXPECT_EQ(TEST_SHOWALLCONSISTENTRC.set, 0);
}

TEST_F(TraceParsers, AllTestFlagsOfAGivenTable)
{
  TestFlag a{}, b{};
  TestClass table[] = {{"A", &a}, {"B", &b}, {nullptr, nullptr}};
  EXPECT_EQ(trProcTestFlags("all:\"t\"", table), 0);
  // The number replaces the quoted text of the call before: value becomes 3 and text returns to
  // null, so neither local flag still holds a text when it goes out of scope.
  EXPECT_EQ(trProcTestFlags("ALL:3", table), 0);
  for (TestFlag* f : {&a, &b}) {
    EXPECT_EQ(f->set, 1);
    EXPECT_EQ(f->value, 3);
    EXPECT_EQ(f->text, nullptr);
  }
  EXPECT_EQ(TEST_CRC.set, 0);              /* the common table is not touched */
  EXPECT_EQ(trProcTestFlags("c", table), -1);
  EXPECT_EQ(FindSimple("B", table), 1);
}

TEST_F(TraceParsers, DeletingTheTraceObjectFreesTestFlagTexts)
{
  ASSERT_EQ(trProcTestFlags("apidatafile:\"/x\" txndelay:5"), 0);
  delete_TraceObject();
  EXPECT_EQ(TEST_APIDATAFILE.text, nullptr);
  // Deleting has to release the texts; set and value are checked only after the new object, whose
  // creation clears them.
  ASSERT_EQ(new_TraceObject(ctUtlAppl, 1, nullptr), 0);
  EXPECT_EQ(TEST_TXNDELAY.set, 0);
  EXPECT_EQ(TEST_TXNDELAY.value, 0);
}

TEST(TraceQueries, PrintTheTables)
{
  testing::internal::CaptureStdout();
  EXPECT_EQ(trQueryTraceFlags(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only there, so this is a test for how the output
  // starts.
  EXPECT_EQ(out.rfind("Trace Class Table:\nERROR, ADMIN, CLIENTTYPE, ", 0), 0u);
  EXPECT_NE(out.find(", SMWIN\n\nTrace Aggregate Table:\nALL_API = API API_DETAIL\n"), std::string::npos);
  EXPECT_NE(out.find("\nSUBFILE = DELTA DELTASTAT TXN\n"), std::string::npos);

  testing::internal::CaptureStdout();
  EXPECT_EQ(trQueryTestFlags(), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Test Class Table:\nADPREOPENDELAY, AGENTTIMEOUT, ", 0), 0u);
  // 27 is the length of the expected ending: comma and blank, 24 letters, line feed. Nothing may
  // follow the last name.
  EXPECT_EQ(out.substr(out.size() - 27), ", WAITFORSNAPRESTOREFINISH\n");
}

}  // namespace
