/* sbtend: ends the backup tool's session with the library. A storage-server
   session still open is ended (the open piece's object and transaction are
   not: the server discards them), what the record owns is released and the
   session's part of the agent's start-up is undone; the last session of the
   process runs the shutdown. An area without an open session is not read. */
#include "common/dpaapiobj.h"
#include "oracle/common/sbtpiece.h"
#include "oracle/common/vexoinit.h"

static const char* const FILENAME = __FILE__;

SBT_EXPORT int sbtend(void* vctx, unsigned long flags) {
  static const char fn[] = "sbtend()";
  (void)flags;
  SBT_TRACE(TR_ORCLEVEL1, RMANTRC_FLOW, " %s: Enter\n", fn);
  orcObj_t* ctx = (orcObj_t*)vctx;
  if (ctx == nullptr) {
    SBT_TRACE(TR_ORCLEVEL0, RMANTRC_ERROR, " %s: no context given\n", fn);
  } else if (vexoSessionCheck(ctx)) {
    sbtReleaseContext(ctx);
  } else {
    /* An area without an open session owns nothing of the library's. */
    SBT_TRACE(TR_ORCLEVEL1, RMANTRC_DETAIL, " %s: the context holds no open session\n", fn);
  }
  SBT_TRACE(TR_ORCLEVEL2, RMANTRC_DETAIL, " %s: Calling vexoCleanUp()\n", fn);
  /* The process-wide start-up stays while another session is open. */
  vexoSessionEnd(ctx);
  return 0;
}
