/* Integrity of the common trace-class, aggregate and test-flag tables. */
#include "trclass.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

TEST(TraceTables, NamesAreUniqueUpperCaseAndFlagsDistinct)
{
  std::set<std::string> names;
  std::set<const bool*> flags;
  int rows = 0;
  for (const TrClass* r = ClassTable; r->name != nullptr; ++r, ++rows) {
    EXPECT_TRUE(names.insert(r->name).second) << r->name;
    EXPECT_TRUE(flags.insert(r->flag).second) << r->name;
    for (const char* p = r->name; *p; ++p)
      EXPECT_FALSE(*p >= 'a' && *p <= 'z') << r->name;
  }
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
  struct { const char* name; const bool* flag; } cases[] = {
    {"COMPRESS_DETAIL", &TR_COMPRESSDETAIL}, {"LOGREPLACEONREBOOT", &TR_REPLACEONREBOOT},
    {"IMAGETHREAD", &TR_IMAGE_THREAD},       {"NAMEDPIPES", &TR_NPCOMM},
    {"RESTFILECOPY", &TR_REST_FILE_COPY},    {"STATUSLOG", &TR_STATUS_LOG},
    {"GENERAL", &TR_GENERAL},                {"95REGISTRY", &TR_95REGISTRY},
  };
  for (const auto& c : cases) {
    int i = FindSimple(c.name, ClassTable);
    ASSERT_GE(i, 0) << c.name;
    EXPECT_EQ(ClassTable[i].flag, c.flag) << c.name;
  }
}

TEST(TraceTables, OnlyTheFiveCommunicationClassesAreMarked)
{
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
      if (m[0] == '-') m.erase(0, 1);
      EXPECT_TRUE(m == "ALL" || FindSimple(m.c_str(), ClassTable) >= 0 ||
                  FindAggregate(m.c_str(), AggrTable) >= 0)
          << a->name << ": " << m;
    }
    EXPECT_GT(members, 0) << a->name;
  }
  EXPECT_EQ(rows, 19);
}

TEST(TraceTables, FlagsAreOffAtLoad)
{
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
  errno = 1234;
  EXPECT_EQ(trPrintf(__FILE__, __LINE__, "x %d\n", 1), 0);
  EXPECT_EQ(trLogPrintf(__FILE__, __LINE__, true, "y\n"), 0);
  EXPECT_EQ(trCanOutPut(), 0);
  EXPECT_EQ(errno, 1234);
}

}  // namespace
