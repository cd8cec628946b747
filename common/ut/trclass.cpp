/* The common trace-class, aggregate and test-flag tables, the flags they
   name, the lookups in them and the parsers that switch them. */
#include "ut/trclass.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "ut/trace.h"
#include "string/vxstring.h"
#include "ut/vxtext.h"

#define VX_DEFINE_TRACE_FLAG(name, flag, comm) TrFlag flag;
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
  // A missing table counts as an empty one, so a caller can pass NULL for the aggregates and still
  // resolve plain classes.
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

/* ---- trace classes --------------------------------------------------------- */

namespace {

/* Aggregates may hold aggregates; the common tables nest three deep. A
   deeper chain can only be a loop in a table. */
const int kMaxNesting = 16;

/* Upper-cases the ASCII letters of a text in place. */
void upperAscii(char* text)
{
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z')
      *text = (char)(*text - 'a' + 'A');
}

/* A copy of a text as long as the text, for the tokens taken from it. */
char* tokenBuffer(const char* text)
{
  char* buf = new (std::nothrow) char[strlen(text) + 1];
  if (buf != nullptr)
    buf[0] = '\0';
  return buf;
}

int resolve(const char* names, int on, int quiet, TrClass* classes, TrAggrClass* aggregates,
            int depth)
{
  // No names is a success that changes nothing.
  if (names == nullptr)
    return 0;
  // The caller's text is depth 0, so members are followed down to depth 16 and a text at depth 17
  // fails.
  if (depth > kMaxNesting)
    return -1;
  char* token = tokenBuffer(names);
  if (token == nullptr)
    return -1;
  char* cursor = const_cast<char*>(names);
  int rc = 0;
  for (;;) {
    GetToken(&cursor, token);
    if (token[0] == '\0')
      break;
    upperAscii(token);
    bool negative = token[0] == '-';
    const char* name = negative ? token + 1 : token;
    // A minus can only switch off: with on 0, "-NLS" gives false just as "NLS" does, so "-SERVICE"
    // clears what its members name rather than switching the excluded ones on.
    bool set = on == 1 && !negative;
    int i;
    if (strcmp(name, "ALL") == 0) {
      /* ALL never changes the two line-prefix switches. */
      for (TrClass* row = classes; row != nullptr && row->name != nullptr; ++row)
        if (row->flag != &TR_TIMESTAMP && row->flag != &TR_PREFIX)
          *row->flag = set;
    } else if ((i = FindAggregate(name, aggregates)) >= 0) {
      // The sign of the aggregate is passed down as on, and a failure below ends this level too,
      // so one unknown member fails the whole text.
      if (resolve(aggregates[i].members, set ? 1 : 0, quiet, classes, aggregates, depth + 1) != 0) {
        rc = -1;
        break;
      }
    } else if ((i = FindSimple(name, classes)) >= 0) {
      *classes[i].flag = set;
    } else {
      // The name is printed in upper case and without its minus, since that is the form that was
      // looked up.
      if (!quiet)
        printf("Invalid trace flag: %s\n", name);
      rc = -1;
      break;
    }
  }
  delete[] token;
  return rc;
}

}  // namespace

int ResolveName(const char* names, int on, int quiet, TrClass* classes, TrAggrClass* aggregates)
{
  return resolve(names, on, quiet, classes, aggregates, 0);
}

int trEnable(const char* names, int quiet, TrClass* classes, TrAggrClass* aggregates)
{
  TraceObject* t = traceObj;
  if (t == nullptr)
    return -1;
  int savedErrno = errno;
  if (t->firstEnable) {
    // Both prefixes go on before the names are read, so a "-TIMESTAMP" in the very first text
    // still wins.
    TR_PREFIX = true;
    TR_TIMESTAMP = true;
    t->firstEnable = 0;
  }
  int rc = ResolveName(names, 1, quiet, classes, aggregates);
  int comm = 0;
  // The whole table is scanned, not just the names given, because a class may still be on from an
  // earlier call.
  for (TrClass* row = classes; row != nullptr && row->name != nullptr; ++row)
    if (row->comm == 1 && *row->flag)
      comm = 1;
  t->commTracing = comm;
  t->active = 1;
  // Allocation and printing above may change errno, and callers keep the value they had.
  errno = savedErrno;
  return rc;
}

int trEnable(const char* names, int quiet)
{
  return trEnable(names, quiet, ClassTable, AggrTable);
}

int trIsCommTracingEnabled()
{
  return traceObj != nullptr ? traceObj->commTracing : 0;
}

int trQueryTraceFlags()
{
  printf("Trace Class Table:\n");
  for (const TrClass* row = ClassTable; row->name != nullptr; ++row)
    printf("%s%s", row == ClassTable ? "" : ", ", row->name);
  printf("\n\nTrace Aggregate Table:\n");
  for (const TrAggrClass* row = AggrTable; row->name != nullptr; ++row)
    printf("%s = %s\n", row->name, row->members);
  return 0;
}

/* ---- test flags ------------------------------------------------------------ */

namespace {

/* Gives a test flag its value and a copy of the text (or none). */
bool setTestFlag(TestFlag* flag, int value, const char* text)
{
  char* copy = nullptr;
  // The copy is made before the old text is freed, so a failed allocation leaves the flag as it
  // was.
  if (text != nullptr && (copy = strdup(text)) == nullptr)
    return false;
  free(flag->text);
  flag->set = 1;
  flag->value = value;
  flag->text = copy;
  return true;
}

/* One token NAME, NAME:number or NAME:"text". */
int testToken(char* token, TestClass* table, char* text)
{
  int value = 0;
  bool haveText = false;
  char* colon = strchr(token, ':');
  if (colon != nullptr)
    *colon = '\0';
  upperAscii(token);
  // Whatever follows the colon of INSTRUMENT is skipped unparsed: the flag is set with value 0 and
  // no text.
  if (colon != nullptr && strcmp(token, "INSTRUMENT") != 0) {
    char* rest = colon + 1;
    if (rest[0] == '"') {
      if (GetQuotedToken(&rest, text) != 0)
        return -1;
      haveText = true;
    } else if (rest[0] != '\0') {
      char* end = nullptr;
      errno = 0;
      long v = StrToL(rest, &end, 10);
      // All of the rest must be a number that fits 32 bits: 2147483647 passes, 2147483648 fails
      // even where long is wider.
      if (end == rest || *end != '\0' || errno == ERANGE || v > INT32_MAX || v < INT32_MIN)
        return -1;
      value = (int)v;
    }
  }
  const char* textCopy = haveText ? text : nullptr;
  if (strcmp(token, "ALL") == 0) {
    for (TestClass* row = table; row != nullptr && row->name != nullptr; ++row)
      if (!setTestFlag(row->flag, value, textCopy))
        return -1;
    return 0;
  }
  int i = FindSimple(token, table);
  if (i < 0 || !setTestFlag(table[i].flag, value, textCopy))
    return -1;
  // This runs after each named token, not just DISABLECONSISTENTRC itself, so "DISABLECONSISTENTRC
  // SHOWALLCONSISTENTRC" ends with the second flag's set at 0 in either order.
  if (table == TestClassTable && TEST_DISABLECONSISTENTRC.set) {
    TEST_IGNOREPRESCHEDULECMD.set = 1;
    TEST_IGNOREPOSTSCHEDULECMD.set = 1;
    TEST_SHOWALLCONSISTENTRC.set = 0;
  }
  return 0;
}

}  // namespace

int trProcTestFlags(const char* text, TestClass* table)
{
  if (text == nullptr)
    return 0;
  char* token = tokenBuffer(text);
  /* A quoted text: as large as the quoted-token reader may fill. */
  char* quoted = new (std::nothrow) char[UT_TOKEN_MAX];
  int rc = 0;
  if (token == nullptr || quoted == nullptr) {
    rc = -1;
  } else {
    char* cursor = const_cast<char*>(text);
    for (;;) {
      GetToken(&cursor, token);
      if (token[0] == '\0')
        break;
      // Emptied for each token so that no text is carried over from the one before.
      quoted[0] = '\0';
      if (testToken(token, table, quoted) != 0) {
        rc = -1;
        break;
      }
    }
  }
  delete[] token;
  delete[] quoted;
  return rc;
}

int trProcTestFlags(const char* text)
{
  return trProcTestFlags(text, TestClassTable);
}

int trQueryTestFlags()
{
  printf("Test Class Table:\n");
  for (const TestClass* row = TestClassTable; row->name != nullptr; ++row)
    printf("%s%s", row == TestClassTable ? "" : ", ", row->name);
  printf("\n");
  return 0;
}
