/* The SBT 1.x write of one block of the open backup file. */
#include <string.h>

#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/sbtint.h"
#include "oracle/common/sbtv1.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoobj.h"
#include "oracle/common/vexosess.h"
#include "thrd/vxthread.h"

// The calling process's table entry is read under orcMutex, the lock is released for the send, and
// it is taken again to add the sent bytes. Data goes out only while the entry is in
// ORC_STATE_BACKUP. Once the entry is found, failures go through writeFailed, so the caller's
// record and the trace carry the same pair of codes.
static const char* const FILENAME = __FILE__;

/* The API's code for a missing buffer. */
enum { SBT_RC_NO_BUFFER = 2001 };

/* A piece that lost a block must never be committed: the entry's record
   is marked, and its first failure's code kept, for the close to abort the
   piece with. */
static void pieceFailed(short i, short rc) {
  psMutexLock(&orcMutex);
  if (pOrcBlock[i].ctx->sendErrorFlag == 0) {
    pOrcBlock[i].ctx->sendErrorFlag = 1;
    pOrcBlock[i].lastRc = rc;
    vexoCopyCut(pOrcBlock[i].lastApiCall, ORC_APICALL_SIZE, "DPASENDDATA()");
  }
  psMutexUnlock(&orcMutex);
}

// The constant -1 lets a caller report and leave in one return statement.
static int writeFailed(bserc* se, int32_t code, int32_t secondary) {
  sbtV1Fail(se, code, secondary);
  VEXTRACE(TR_ORCLEVEL0, " sbtwrite(): Exit - code <%d>, secondary <%d>\n", code, secondary);
  return -1;
}

SBT_EXPORT int sbtwrite(bserc* se, int fd, char* buf) {
  static const char fn[] = "sbtwrite()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  short i = sbtV1Entry(se, SBT_E_WRITE_NOENTRY);
  if (i < 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - no session-table entry\n", fn);
    return -1;
  }
  psMutexLock(&orcMutex);
  uint32_t length = (uint32_t)pOrcBlock[i].blockSize;
  int32_t state = pOrcBlock[i].state;
  psMutexUnlock(&orcMutex);

  if (state != ORC_STATE_BACKUP) {
    VEXO_LOG_MSG(vexoErrorMsg, 2508);
    return writeFailed(se, SBT_E_WRITE_STATE, 2508);
  }
  /* No buffer is refused here: the API would read through it. */
  if (buf == nullptr) {
    vexoLogApiRc((unsigned)fd, SBT_RC_NO_BUFFER);
    pieceFailed(i, SBT_RC_NO_BUFFER);
    return writeFailed(se, SBT_E_WRITE_FAILED, SBT_RC_NO_BUFFER);
  }
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = 2;
  blk.bufferLen = length;
  blk.bufferPtr = buf;
  short rc = gDpaApiObjP != nullptr ? gDpaApiObjP->ddpaSendData(DpaApiStatusObjP, (unsigned)fd, &blk)
                                    : (short)DDPA_RC_NOT_LOADED;
  if (rc != 0) {
    vexoLogApiRc((unsigned)fd, rc);
    pieceFailed(i, rc);
    return writeFailed(se, SBT_E_WRITE_FAILED, rc);
  }
  psMutexLock(&orcMutex);
  pOrcBlock[i].bytesWritten += blk.numBytes;
  psMutexUnlock(&orcMutex);
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", fn);
  return 0;
}
