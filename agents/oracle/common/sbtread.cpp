/* The SBT 1.x read of one whole block of the open backup file. */
#include <string.h>

#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/sbtint.h"
#include "oracle/common/sbtv1.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexosess.h"
#include "thrd/vxthread.h"

// Delivers a restore block by block, steered by the state in the session-table entry. While the
// state is ORC_STATE_RESTORE each call asks the storage API for one block; once the API reports
// the end, the state moves to ORC_STATE_RESTORE_END and later calls answer from it alone. Failures
// go through readFailed, which shuts the agent down except at the end of the data.
static const char* const FILENAME = __FILE__;

/* The API's code for a missing buffer. */
enum { SBT_RC_NO_BUFFER = 2001, SBT_RC_NO_ENTRY = 2014 };

/* se filled and traced; the agent shut down without a context record when
   shutDown; -1. */
static int readFailed(bserc* se, int32_t code, int32_t secondary, bool shutDown) {
  sbtV1Fail(se, code, secondary);
  VEXTRACE(TR_ORCLEVEL0, " sbtread(): Exit - code <%d>, secondary <%d>\n", code, secondary);
  if (shutDown) vexoCleanUp(nullptr);
  return -1;
}

/* The end of the object: nothing more to read. */
static int readEnd(bserc* se) {
  VEXO_LOG_MSG(sbtV1TraceText, 2505);
  return readFailed(se, SBT_E_READ_EOF, 2505, false);
}

SBT_EXPORT int sbtread(bserc* se, int fd, char* buf) {
  static const char fn[] = "sbtread()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  short i = sbtV1Entry(se, SBT_E_READ_NOENTRY);
  if (i < 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - no session-table entry\n", fn);
    return -1;
  }
  psMutexLock(&orcMutex);
  int32_t state = pOrcBlock[i].state;
  uint32_t length = (uint32_t)pOrcBlock[i].blockSize;
  psMutexUnlock(&orcMutex);

  if (buf == nullptr) {
    vexoLogApiRc((unsigned)fd, SBT_RC_NO_BUFFER);
    return readFailed(se, SBT_E_READ_STATE, SBT_RC_NO_BUFFER, true);
  }
  if (state == ORC_STATE_RESTORE_END) return readEnd(se);
  if (state != ORC_STATE_RESTORE) {
    VEXO_LOG_MSG(vexoErrorMsg, 2506);
    return readFailed(se, SBT_E_READ_STATE, 2506, true);
  }
  /* The backup tool has no byte count: a block is delivered only whole. */
  uint32_t got = 0;
  short rc = sbtGetBlock((uint32_t)fd, buf, length, &got);
  if (rc == DPA_RC_MORE_DATA) {
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", fn);
    return 0;
  }
  if (rc == DPA_RC_FINISHED) {
    i = SearchOrcBlock(0);
    if (i < 0) return readFailed(se, SBT_E_READ_NOENTRY, SBT_RC_NO_ENTRY, true);
    psMutexLock(&orcMutex);
    pOrcBlock[i].state = ORC_STATE_RESTORE_END;
    psMutexUnlock(&orcMutex);
    if (got == 0) return readEnd(se);
    if (got < length) {
      sbtReportPartialBlock(got, length, nullptr);
      return readFailed(se, SBT_E_READ_FAILED, SBT_RC_PARTIAL_BLOCK, true);
    }
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK, last block\n", fn);
    return 0;
  }
  vexoLogApiRc((unsigned)fd, rc);
  return readFailed(se, SBT_E_READ_FAILED, rc, true);
}
