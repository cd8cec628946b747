/* The agent's trace front end: the trace statement every trace point of the
   agent writes through, the agent's trace classes, aggregates and test flags
   (sharing the common flag bytes of trclass.h), and VEXCTrace, the agent's
   handle on the process trace state.

   Every source file keeps its own name for its trace points:

       static const char* const FILENAME = __FILE__;

   and a trace point tests its one-byte class flag before anything is built
   or formatted:

       VEXTRACE(TR_MEM, "FREE()ing memory at address <%p> in ==> %s(%u).\n", p, file, line);

   Outside text is always passed as an insert, never as the format. */
#ifndef VX_AGTTRACE_H
#define VX_AGTTRACE_H

#include <stdint.h>

#include "ut/trace.h"
#include "ut/trclass.h"

/* One trace statement, on the caller's stack for the length of one call. */
struct VEXCTraceStatement {
  int flag;            /* 0 = write */
  uint32_t line;       /* the caller's source line */
  const char* file;    /* the caller's file name after its last '/' (not copied) */

  void initStatement(const char* file, unsigned line);
  void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

/* A trace point at the given file; VEXTRACE uses the file's FILENAME. */
#define VEXTRACE_AT(flag, fileName, ...)                                   \
  do {                                                                     \
    if (flag) {                                                            \
      VEXCTraceStatement vxStatement_;                                     \
      vxStatement_.initStatement(fileName, __LINE__);                      \
      vxStatement_.write(__VA_ARGS__);                                     \
    }                                                                      \
  } while (0)
#define VEXTRACE(flag, ...) VEXTRACE_AT(flag, FILENAME, __VA_ARGS__)

/* The agent's trace classes: X(name, flag, own), in table order; own is 1 for
   a flag of the agent alone (defined with these tables) and 0 for one shared
   with the common table. PEERAGENT and PEERAGENT_DETAIL belong to a sibling
   agent of the same family; nothing here tests them. */
#define VX_AGENT_TRACE_CLASSES(X)              \
  X("API",              TR_API,              0) \
  X("API_DETAIL",       TR_API_DETAIL,       0) \
  X("BUFFRING",         TR_BUFFRING,         1) \
  X("CMD",              TR_CMD,              1) \
  X("CONFIG",           TR_CONFIG,           0) \
  X("DETAILED",         TR_DETAILED,         1) \
  X("PEERAGENT",        TR_PEERAGENT,        1) \
  X("PEERAGENT_DETAIL", TR_PEERAGENT_DETAIL, 1) \
  X("ENG",              TR_ENG,              1) \
  X("ERI",              TR_ERI,              1) \
  X("ERROR",            TR_ERROR,            0) \
  X("EVENT",            TR_EVENT,            0) \
  X("FILEOPS",          TR_FILEOPS,          0) \
  X("GENERAL",          TR_GENERAL,          0) \
  X("GUI",              TR_GUI,              1) \
  X("LINKEDLIST",       TR_LINKEDLIST,       1) \
  X("MEM",              TR_MEM,              1) \
  X("MUTEX",            TR_MUTEX,            1) \
  X("NLS",              TR_NLS,              0) \
  X("ORCBUFF",          TR_ORCBUFF,          1) \
  X("ORCLEVEL0",        TR_ORCLEVEL0,        1) \
  X("ORCLEVEL1",        TR_ORCLEVEL1,        1) \
  X("ORCLEVEL2",        TR_ORCLEVEL2,        1) \
  X("PARSE",            TR_PARSE,            1) \
  X("PCM",              TR_PCM,              1) \
  X("PERFORMANCE",      TR_PERFORMANCE,      1) \
  X("PID",              TR_PID,              0) \
  X("PREFIX",           TR_PREFIX,           0) \
  X("PROXY0",           TR_PROXY0,           1) \
  X("PROXY1",           TR_PROXY1,           1) \
  X("PROXY2",           TR_PROXY2,           1) \
  X("SORTLINKEDLIST",   TR_SORTLINKEDLIST,   1) \
  X("SQLAPI",           TR_SQLAPI,           1) \
  X("VEXAPI",           TR_VEXAPI,           1) \
  X("THREAD",           TR_THREAD,           0) \
  X("TID",              TR_TID,              0) \
  X("TIMESTAMP",        TR_TIMESTAMP,        0) \
  X("TRACE",            TR_TRACE,            1)

/* The agent's aggregates: X(name, members). ALL is never expanded (the
   token ALL is taken before any aggregate is looked up); it lists the
   agent's classes. */
#define VX_AGENT_CLASS_NAME(name, flag, own) name " "
#define VX_AGENT_TRACE_AGGREGATES(X)                                          \
  X("ALL", VX_AGENT_TRACE_CLASSES(VX_AGENT_CLASS_NAME))                       \
  X("DETAILED", "ALL ")                                                       \
  X("SERVICE", "ALL -NLS -THREAD -SORTLINKEDLIST -PERFORMANCE -LINKEDLIST "   \
               "-BUFFRING -MUTEX -TRACE -MEM")

/* The agent's test flags: X(name, record). */
#define VX_AGENT_TEST_FLAGS(X)                    \
  X("BUFFERORACLEDATA", TEST_BUFFERORACLEDATA)    \
  X("ORACLEDATA",       TEST_ORACLEDATA)          \
  X("ORACLEDELAY",      TEST_ORACLEDELAY)         \
  X("SYNCDBNORMAN",     TEST_SYNCDBNORMAN)        \
  X("TEST",             TEST_TEST)

/* The agent's own flag bytes (all 0 at load; the trace object's reset does
   not clear them) and test-flag records. */
#define VX_AGENT_DECLARE_1(flag) extern TrFlag flag;
#define VX_AGENT_DECLARE_0(flag)
#define VX_AGENT_DECLARE_FLAG(name, flag, own) VX_AGENT_DECLARE_##own(flag)
VX_AGENT_TRACE_CLASSES(VX_AGENT_DECLARE_FLAG)
#undef VX_AGENT_DECLARE_FLAG
#undef VX_AGENT_DECLARE_0
#undef VX_AGENT_DECLARE_1
#define VX_AGENT_DECLARE_TEST(name, record) extern TestFlag record;
VX_AGENT_TEST_FLAGS(VX_AGENT_DECLARE_TEST)
#undef VX_AGENT_DECLARE_TEST

/* The agent's tables, each ended by a NULL-name row. */
extern TrClass vexTrcClassTable[];
extern TrAggrClass vexAgrClassTable[];
extern TestClass vexClassTable[];

/* The agent's handle on the process trace state; one per process. */
class VEXCTrace {
public:
  VEXCTrace();    /* creates the trace state; rc tells whether it is usable */
  ~VEXCTrace();   /* closes the output, resets and deletes the trace state */
  VEXCTrace(const VEXCTrace&) = delete;
  VEXCTrace& operator=(const VEXCTrace&) = delete;

  /* Starts trace output to file with the process and thread ids in every
     line; banner not 0 adds the start block. The trace facility's code, or
     419 when PID or TID cannot be enabled. */
  unsigned trBegin(const char* file, int banner);
  /* Enables classes by the agent's tables; rc when not usable, else 0 (an
     unknown name ends the list there). */
  unsigned trEnable(const char* classes, int quiet);
  /* Sets the agent's test flags; 0, or -1 for an unknown name or bad value. */
  int trTestEnable(const char* flags);

  unsigned rc;    /* result of creating the trace state; 0 = usable */
};

/* Code of VEXCTrace::trBegin when PID or TID cannot be enabled. */
enum { VEX_TRC_RC_ENABLE = 419 };

#endif
