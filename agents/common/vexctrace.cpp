/* VEXCTrace: the agent's handle on the process trace state, which enables
   classes and test flags through the agent's own tables. */
#include <stdio.h>

#include "common/agttrace.h"
#include "ut/vexoIdent.h"
#include "thrd/vxthread.h"

// A constructor cannot return a code, so the result is kept in rc; trBegin and trEnable hand a
// nonzero rc back to their callers.
VEXCTrace::VEXCTrace() : rc(0) {
  rc = (unsigned)new_TraceObject(ctUtlAppl, psThreadSelf(), trTIDProc);
}

VEXCTrace::~VEXCTrace() {
  // Both calls run whatever rc holds, so also after a failed construction.
  trClose(1);
  delete_TraceObject();
}

/* Writes the start block as one trace line. */
static void writeStartBlock() {
  static const char eq[] = "===========================================================";
  static const char dash[] = "-----------------------------------------------------------";
  static_assert(sizeof eq == 60 && sizeof dash == 60, "rows of 59 characters");
  char block[1024];
  int n = snprintf(block, sizeof block,
                   "\n%s\n"
                   "Tracing started for:\n%s\n"
                   "       Application Client :   %s\n"
                   "              VEX Version :   %d.%d.%d.%d\n"
                   "        Base Code Version :   Version %d, Release %d, Level%d.%d %s\n"
                   "          Build Date/Time :   %s at %s\n"
                   "%s\n",
                   eq, dash, vexoPlatformText, VEXO_VERSION, VEXO_RELEASE, VEXO_LEVEL,
                   VEXO_SUBLEVEL, VEXO_CLIENT_VERSION, VEXO_CLIENT_RELEASE, VEXO_CLIENT_LEVEL,
                   VEXO_CLIENT_SUBLEVEL, " ", vexoBuildDate, vexoBuildTime, eq);
  // snprintf returns the length the whole text needs, so 1024 or more means it was cut; such a
  // block is dropped, not written in part.
  if (n > 0 && (size_t)n < sizeof block) trOutTSTrMessage(block);
}

unsigned VEXCTrace::trBegin(const char* file, int banner) {
  if (::trEnable("PID", 0) != 0) return VEX_TRC_RC_ENABLE;
  if (rc != 0) return rc;
  if (::trEnable("TID", 0) != 0) return VEX_TRC_RC_ENABLE;
  // The :: is needed: a plain trBegin(file, 1) would call this method again without end. The start
  // block waits for a result of 0.
  unsigned result = (unsigned)::trBegin(file, 1);
  if (result == 0 && banner != 0) writeStartBlock();
  return result;
}

// Returns only the constructor's code; what the global trEnable reports is not passed on.
unsigned VEXCTrace::trEnable(const char* classes, int quiet) {
  if (rc != 0) return rc;
  ::trEnable(classes, quiet, vexTrcClassTable, vexAgrClassTable);
  return 0;
}

// Unlike trEnable, this does not test rc first.
int VEXCTrace::trTestEnable(const char* flags) { return trProcTestFlags(flags, vexClassTable); }
