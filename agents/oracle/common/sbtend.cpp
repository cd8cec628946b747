/* The end of a backup tool session: undoes one agent start-up, the last of
   the process tearing everything down.

   TO BE REPLACED by the full session end, which also ends a session still
   open on the storage server and releases what the context owns (the piece
   query's reply, the aggregation buffer, a data-copy file). Until the entry
   points that open sessions and allocate those exist, the record holds
   none of them. */
#include "sbtint.h"
#include "sbtquery.h"
#include "vexoinit.h"

static const char* const FILENAME = __FILE__;

SBT_EXPORT int sbtend(void* ctx, unsigned long) {
  static const char name[] = "sbtend()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", name);
  SBTTRACE(RMANTRC_FLOW, " %s: Enter\n", name);
  orcObj_t* rec = static_cast<orcObj_t*>(ctx);
  sbtFreeInfoReply(rec);   /* the piece query's reply */
  VEXTRACE(TR_ORCLEVEL2, " %s: Calling vexoCleanUp()\n", name);
  /* Ends the record's session when it holds one; the exit lines come from
     the shutdown, which may remove both trace objects. */
  vexoCleanUp(rec);
  if (rec != nullptr) {
    rec->dpaHandle = 0;
    rec->state = ORC_STATE_IDLE;
  }
  return 0;
}
