/* The common trace-class, aggregate and test-flag tables, the flags they
   name, the lookups in them and the parsers that switch them. */
#include "trclass.h"

#include <stdlib.h>
#include <string.h>

#define VX_DEFINE_TRACE_FLAG(name, flag, comm) bool flag = false;
VX_TRACE_CLASSES(VX_DEFINE_TRACE_FLAG)
#undef VX_DEFINE_TRACE_FLAG

#define VX_DEFINE_TEST_FLAG(name, flag) TestFlag flag = {0, 0, nullptr};
VX_TEST_FLAGS(VX_DEFINE_TEST_FLAG)
#undef VX_DEFINE_TEST_FLAG

#define VX_CLASS_ROW(name, flag, comm) {name, &flag, comm},
TrClass ClassTable[] = {
  VX_TRACE_CLASSES(VX_CLASS_ROW)
  {nullptr, nullptr, 0}
};
#undef VX_CLASS_ROW

#define VX_AGGR_ROW(name, members) {name, members},
TrAggrClass AggrTable[] = {
  VX_TRACE_AGGREGATES(VX_AGGR_ROW)
  {nullptr, nullptr}
};
#undef VX_AGGR_ROW

#define VX_TEST_ROW(name, flag) {name, &flag},
TestClass TestClassTable[] = {
  VX_TEST_FLAGS(VX_TEST_ROW)
  {nullptr, nullptr}
};
#undef VX_TEST_ROW

void trClearClassFlags()
{
  /* Row 0 is ERROR, which survives creation, deletion and reset. */
  for (TrClass* row = ClassTable + 1; row->name != nullptr; ++row)
    *row->flag = false;
}

void trClearTestFlags()
{
  for (TestClass* row = TestClassTable; row->name != nullptr; ++row)
    *row->flag = TestFlag{0, 0, nullptr};
}

void trFreeTestFlagTexts()
{
  for (TestClass* row = TestClassTable; row->name != nullptr; ++row) {
    free(row->flag->text);
    row->flag->text = nullptr;
  }
}

/* The row index of an exact name in a NULL-name ended table, -1 when absent. */
template <typename Row>
static int findRow(const char* name, const Row* table)
{
  if (name == nullptr || table == nullptr)
    return -1;
  for (int i = 0; table[i].name != nullptr; ++i)
    if (strcmp(table[i].name, name) == 0)
      return i;
  return -1;
}

int FindSimple(const char* name, const TrClass* classes) { return findRow(name, classes); }
int FindAggregate(const char* name, const TrAggrClass* aggregates) { return findRow(name, aggregates); }
int FindSimple(const char* name, const TestClass* testTable) { return findRow(name, testTable); }
