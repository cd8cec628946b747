/* The agent's trace statement, its trace-class, aggregate and test-flag
   tables, and the traced memory functions. */
#include "common/agttrace.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "common/agtmem.h"

// Trace calls start at a macro that tests a class flag byte; when it is set, a statement on the
// stack records the caller's position and passes the formatted arguments on to trVPrintf. The flag
// bytes, test records and lookup tables all expand from the lists in the header, so a row and the
// variable it points to cannot drift apart. The memory functions wrap the C heap calls and report
// through the same macro under TR_MEM, with the file and line their caller passed in.
static const char* const FILENAME = __FILE__;

/* ---- tables ---- */

#define VX_AGENT_DEFINE_1(flag) TrFlag flag;
#define VX_AGENT_DEFINE_0(flag)
// The pasted own digit picks the macro: MEM with 1 becomes "TrFlag TR_MEM;", while API with 0
// leaves nothing, since a second definition of a shared flag would clash at link time.
#define VX_AGENT_DEFINE_FLAG(name, flag, own) VX_AGENT_DEFINE_##own(flag)
VX_AGENT_TRACE_CLASSES(VX_AGENT_DEFINE_FLAG)
#undef VX_AGENT_DEFINE_FLAG

#define VX_AGENT_DEFINE_TEST(name, record) TestFlag record = {0, 0, nullptr};
VX_AGENT_TEST_FLAGS(VX_AGENT_DEFINE_TEST)
#undef VX_AGENT_DEFINE_TEST

#define VX_AGENT_CLASS_ROW(name, flag, own) {name, &flag, 0},
TrClass vexTrcClassTable[] = {
  VX_AGENT_TRACE_CLASSES(VX_AGENT_CLASS_ROW)
  {nullptr, nullptr, 0}
};
#undef VX_AGENT_CLASS_ROW

// For ALL, members is a run of adjacent literals that the compiler joins into one string, "API
// API_DETAIL BUFFRING ...", so a class added to the list appears there by itself.
#define VX_AGENT_AGGR_ROW(name, members) {name, members},
TrAggrClass vexAgrClassTable[] = {
  VX_AGENT_TRACE_AGGREGATES(VX_AGENT_AGGR_ROW)
  {nullptr, nullptr}
};
#undef VX_AGENT_AGGR_ROW

#define VX_AGENT_TEST_ROW(name, record) {name, &record},
TestClass vexClassTable[] = {
  VX_AGENT_TEST_FLAGS(VX_AGENT_TEST_ROW)
  {nullptr, nullptr}
};
#undef VX_AGENT_TEST_ROW

/* ---- trace statement ---- */

void VEXCTraceStatement::initStatement(const char* fileName, unsigned lineNo) {
  // Must come before strrchr, which may not be given NULL.
  if (fileName == nullptr) fileName = "<NULL>";
  const char* slash = strrchr(fileName, '/');
  file = slash ? slash + 1 : fileName;
  line = lineNo;
  // The struct has no constructor, so without this write would test an indeterminate value.
  flag = 0;
}

void VEXCTraceStatement::write(const char* format, ...) {
  if (flag != 0) return;
  va_list args;
  va_start(args, format);
  trVPrintf(file, line, format, args);
  va_end(args);
}

/* ---- getNullString ---- */

static const char charNullString[] = "<NULL>";
static const wchar_t wcharNullString[] = L"<NULL>";

// The result is static storage and must not be passed to agtFree.
const char* getNullString(const char*) {
  static const char name[] = "getNullString( char* )";
  VEXTRACE(TR_NLS, "Enter %s\n", name);
  VEXTRACE(TR_NLS, "Exit %s\n", name);
  return charNullString;
}

const wchar_t* getNullString(const wchar_t*) {
  static const char name[] = "getNullString( wchar_t* )";
  VEXTRACE(TR_NLS, "Enter %s\n", name);
  VEXTRACE(TR_NLS, "Exit %s\n", name);
  return wcharNullString;
}

/* ---- traced memory ---- */

/* The caller's file as it appears in the memory trace lines. */
static const char* shownFile(const char* file) { return file ? file : charNullString; }

void* agtMalloc(const char* file, unsigned line, size_t size) {
  // malloc(0) may return a non-NULL pointer; leaving early gives callers the same NULL on every
  // platform.
  if (size == 0) {
    VEXTRACE(TR_MEM, "ERROR: Tried to MALLOC() <%zu> bytes in ==> %s(%u).\n", size, shownFile(file),
             line);
    return nullptr;
  }
  void* p = malloc(size);
  if (p == nullptr)
    VEXTRACE(TR_MEM, "ERROR: Failed to malloc() <%zu> bytes ==> %s(%u).\n", size, shownFile(file),
             line);
  else
    VEXTRACE(TR_MEM, "MALLOC()ed <%zu> bytes at address: <%p> in ==> %s(%u).\n", size, p,
             shownFile(file), line);
  return p;
}

void* agtRealloc(const char* file, unsigned line, void** pp, size_t size) {
  if (pp == nullptr || *pp == nullptr) {
    VEXTRACE(TR_MEM, "ERROR: Tried to REALLOC() <%zu> bytes with NULL pointer in ==> %s(%u).\n", size,
             shownFile(file), line);
    return nullptr;
  }
  /* realloc to 0 bytes would free the block behind the caller's back. */
  void* p = size ? realloc(*pp, size) : nullptr;
  // Reached for size 0 as well as for a failed realloc; *pp has not been assigned yet, so the
  // caller still owns the old block and must free it.
  if (p == nullptr) {
    VEXTRACE(TR_MEM, "ERROR: Failed to realloc() <%zu> bytes in ==>  %s(%u).\n", size, shownFile(file),
             line);
    return nullptr;
  }
  *pp = p;
  VEXTRACE(TR_MEM, "REALLOC()ed memory to <%zu> bytes at address: <%p> in ==> %s(%u).\n", size, p,
           shownFile(file), line);
  return p;
}

void* agtCalloc(const char* file, unsigned line, size_t count, size_t size) {
  if (count == 0) {
    VEXTRACE(TR_MEM, "ERROR: Tried to CALLOC() <%zu> elements in ==> %s(%u).\n", count, shownFile(file),
             line);
    return nullptr;
  }
  if (size == 0) {
    VEXTRACE(TR_MEM, "ERROR: Tried to CALLOC() elements of size <%zu> in ==> %s(%u).\n", size,
             shownFile(file), line);
    return nullptr;
  }
  void* p = calloc(count, size);
  if (p == nullptr)
    VEXTRACE(TR_MEM, "ERROR: Failed to calloc() <%zu> elements of size <%zu> in ==> %s(%u).\n", count,
             size, shownFile(file), line);
  else
    VEXTRACE(TR_MEM, "CALLOC()ed <%zu> elements of size <%zu> at address <%p> in ==> %s(%u).\n", count,
             size, p, shownFile(file), line);
  return p;
}

void agtFree(void** pp, const char* file, unsigned line) {
  if (pp == nullptr || *pp == nullptr) {
    VEXTRACE(TR_MEM, "ERROR: Tried to free NULL pointer in ==> %s(%u).\n", shownFile(file), line);
    return;
  }
  // Traced before the free, because the pointer's value may not be used afterwards.
  VEXTRACE(TR_MEM, "FREE()ing memory at address <%p> in ==> %s(%u).\n", *pp, shownFile(file), line);
  free(*pp);
  *pp = nullptr;
}
