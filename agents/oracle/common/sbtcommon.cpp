/* What the SBT entry points share: the entry lines and the check of the
   context, and the failure of the entry points this build does not provide
   yet (a clear error for the backup tool and the error log, never a crash). */
#include <stdio.h>

#include "nlconv.h"
#include "sbtint.h"
#include "vexoctxmsg.h"
#include "vexoerr.h"
#include "vexoinit.h"

static const char* const FILENAME = __FILE__;

/* One trace line " <name>: <what>" at file and line: to the agent trace
   under flag, to the SBT trace file in class cls. */
static void sbtLine(bool flag, int cls, const char* file, unsigned line, const char* name,
                    const char* what) {
  if (flag) {
    VEXCTraceStatement statement;
    statement.initStatement(file, line);
    statement.write(" %s: %s\n", name, what);
  }
  if (rmanTrcOn(cls)) {
    rmanTrcClass->trPrintHdr(file, line);
    rmanTrcClass->trPrintBdy(" %s: %s\n", name, what);
  }
}

bool sbtEnter(void* ctx, const char* name, const char* file, unsigned line) {
  sbtLine(TR_ORCLEVEL1, RMANTRC_FLOW, file, line, name, "Enter");
  if (ctx != nullptr) return true;
  VEXO_LOG_MSG(vexoErrorMsg, 2539, name, "ctx");
  sbtLine(TR_ORCLEVEL0, RMANTRC_ERROR, file, line, name, "Error - null context");
  return false;
}

void sbtExit(const char* name, const char* file, unsigned line) {
  sbtLine(TR_ORCLEVEL1, RMANTRC_FLOW, file, line, name, "Exit - OK");
}
