// The agent's trace front end: the statement's file name, the agent's tables
// (shared flag bytes with the common table) and the traced memory functions'
// results.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <set>
#include <string>

#include "common/agtmem.h"
#include "common/agttrace.h"

// Allocation failures are provoked with sizes no allocator can give; under
// the address sanitizer such a request must answer NULL as malloc does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

static const char* const FILENAME = __FILE__;

TEST(TraceStatement, KeepsFileNameAfterLastSlash) {
  struct Case {
    const char* file;
    const char* stored;
  } cases[] = {
      {"common/ut/trace.cpp", "trace.cpp"},
      {"trace.cpp", "trace.cpp"},
      {"dir/", ""},
      {"/abs/path/x.cpp", "x.cpp"},
      {nullptr, "<NULL>"},
  };
  for (const Case& c : cases) {
    VEXCTraceStatement st;
    // Starts from a nonzero value, so that the check for 0 shows initStatement clears the flag.
    st.flag = 7;
    st.initStatement(c.file, 42);
    EXPECT_STREQ(st.file, c.stored);
    EXPECT_EQ(st.line, 42u);
    EXPECT_EQ(st.flag, 0);
  }
  const char* name = "a/b/c.cpp";
  VEXCTraceStatement st;
  // The stored pointer is the caller's own plus 4, the "c" after the second slash in "a/b/c.cpp".
  // The text must therefore live as long as the statement that refers to it.
  st.initStatement(name, 1);
  EXPECT_EQ(st.file, name + 4);  // points into the caller's text, not a copy
}

TEST(AgentTables, RowsAndSharedFlagBytes) {
  int rows = 0;
  std::set<std::string> names;
  for (const TrClass* r = vexTrcClassTable; r->name; ++r, ++rows) {
    // insert() reports false in second for a name already in the set, so a duplicate row fails
    // here.
    EXPECT_TRUE(names.insert(r->name).second) << r->name;
    EXPECT_EQ(r->comm, 0) << r->name;
    ASSERT_NE(r->flag, nullptr) << r->name;
    // FindSimple gives a row index, or a negative number if the name is absent. A class known to
    // both tables must use one flag byte, so that enabling it through either is seen through both;
    // an agent-only class must not touch a byte of the common table.
    int common = FindSimple(r->name, ClassTable);
    if (common >= 0)
      EXPECT_EQ(ClassTable[common].flag, r->flag) << r->name << " must be the common byte";
    else
      for (const TrClass* c = ClassTable; c->name; ++c) EXPECT_NE(c->flag, r->flag) << r->name;
  }
  // A class added to or removed from the agent's table has to change this count as well.
  EXPECT_EQ(rows, 38);
  const char* shared[] = {"API",  "API_DETAIL", "CONFIG", "ERROR", "EVENT",     "FILEOPS", "GENERAL",
                          "NLS",  "PID",        "PREFIX", "THREAD", "TID",      "TIMESTAMP"};
  for (const char* n : shared) EXPECT_GE(FindSimple(n, ClassTable), 0) << n;
  EXPECT_EQ(vexTrcClassTable[FindSimple("MEM", vexTrcClassTable)].flag, &TR_MEM);
  EXPECT_EQ(vexTrcClassTable[FindSimple("API", vexTrcClassTable)].flag, &TR_API);

  EXPECT_STREQ(vexAgrClassTable[1].name, "DETAILED");
  // The blank after ALL is part of the stored text, and the comparison includes it.
  EXPECT_STREQ(vexAgrClassTable[1].members, "ALL ");
  EXPECT_STREQ(vexAgrClassTable[2].members,
               "ALL -NLS -THREAD -SORTLINKEDLIST -PERFORMANCE -LINKEDLIST -BUFFRING -MUTEX -TRACE -MEM");
  // The row with a NULL name ends the table; loops over these tables stop at such a row.
  EXPECT_EQ(vexAgrClassTable[3].name, nullptr);

  const char* tests[] = {"BUFFERORACLEDATA", "ORACLEDATA", "ORACLEDELAY", "SYNCDBNORMAN", "TEST"};
  int i = 0;
  for (const TestClass* t = vexClassTable; t->name; ++t, ++i) {
    // Stops the test before tests[i] would be read past its five entries if the table had grown.
    ASSERT_LT(i, 5);
    EXPECT_STREQ(t->name, tests[i]);
  }
  EXPECT_EQ(i, 5);
  EXPECT_EQ(vexClassTable[2].flag, &TEST_ORACLEDELAY);
}

TEST(NullString, AlwaysTheConstantText) {
  // The cast picks the overload: a bare nullptr would fit the char and the wchar_t version equally
  // well.
  EXPECT_STREQ(getNullString((const char*)nullptr), "<NULL>");
  EXPECT_STREQ(getNullString("something"), "<NULL>");
  // Pointers are compared here, not text: both calls must return the same constant, so a caller
  // must not free it.
  EXPECT_EQ(getNullString("a"), getNullString("b"));
  EXPECT_STREQ(getNullString((const wchar_t*)nullptr), L"<NULL>");
  EXPECT_STREQ(getNullString(L"x"), L"<NULL>");
}

TEST(TracedMemory, AllocationResults) {
  EXPECT_EQ(agtMalloc(FILENAME, __LINE__, 0), nullptr);
  EXPECT_EQ(agtMalloc(FILENAME, __LINE__, SIZE_MAX), nullptr);
  EXPECT_EQ(agtCalloc(FILENAME, __LINE__, 0, 0), nullptr);
  EXPECT_EQ(agtCalloc(FILENAME, __LINE__, 4, 0), nullptr);
  EXPECT_EQ(agtCalloc(FILENAME, __LINE__, SIZE_MAX / 2, 4), nullptr);  // count x size overflows

  char* p = static_cast<char*>(agtMalloc(nullptr, __LINE__, 16));
  ASSERT_NE(p, nullptr);
  // Fifteen characters and the terminator fill the 16 bytes exactly.
  memcpy(p, "0123456789abcde", 16);
  unsigned char* z = static_cast<unsigned char*>(agtCalloc(FILENAME, __LINE__, 8, 4));
  ASSERT_NE(z, nullptr);
  // 8 elements of size 4 make 32 bytes, all of which must be zero.
  for (int i = 0; i < 32; i++) EXPECT_EQ(z[i], 0);

  void* none = nullptr;
  EXPECT_EQ(agtRealloc(FILENAME, __LINE__, &none, 64), nullptr);  // no substitute for agtMalloc
  EXPECT_EQ(none, nullptr);

  // agtRealloc updates only the pointer whose address it gets. The block may move, so after the
  // call vp is the one to use and p must not be read or freed.
  void* vp = p;
  void* grown = agtRealloc(FILENAME, __LINE__, &vp, 4096);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(vp, grown);
  EXPECT_EQ(memcmp(vp, "0123456789abcde", 16), 0);

  agtFree(&vp, FILENAME, __LINE__);
  EXPECT_EQ(vp, nullptr);
  agtFree(&vp, FILENAME, __LINE__);  // the second call takes the NULL path
  EXPECT_EQ(vp, nullptr);
  agtFree(&z, FILENAME, __LINE__);  // typed pointer, no cast
  EXPECT_EQ(z, nullptr);
}

TEST(TracedMemory, FailedReallocKeepsTheOldBlock) {
  char* p = static_cast<char*>(agtMalloc(FILENAME, __LINE__, 8));
  ASSERT_NE(p, nullptr);
  memcpy(p, "keepme!", 8);
  // Remembers the address, to show that neither failing call below changes p.
  char* before = p;
  // A plain realloc that fails leaves the old block allocated. Were the NULL result stored in p,
  // the caller would lose its only pointer to that block.
  EXPECT_EQ(agtRealloc(FILENAME, __LINE__, &p, SIZE_MAX), nullptr);
  EXPECT_EQ(p, before);
  EXPECT_STREQ(p, "keepme!");
  // Some C libraries free the block on realloc(p, 0), so the zero size has to be refused before it
  // gets that far.
  EXPECT_EQ(agtRealloc(FILENAME, __LINE__, &p, 0), nullptr);  // never frees behind the caller's back
  EXPECT_EQ(p, before);
  EXPECT_STREQ(p, "keepme!");
  agtFree(&p, FILENAME, __LINE__);
  EXPECT_EQ(p, nullptr);
}
