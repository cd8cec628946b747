/* What the SBT 1.x entry points share: they keep no context of the backup
   tool's and work on the session-table entry of the calling process and the
   record copy the start-up stored there. Every one clears the caller's
   error record first and fills it on failure; the ones that log on put the
   node of the entry into the environment (DPAO_NODE) first and open a new
   storage session with odpaSess. */
#ifndef VX_SBTV1_H
#define VX_SBTV1_H

#include <stdint.h>

#include "common/dpaapi.h"
#include "oracle/common/sbtapi.h"
#include "oracle/common/vexoctx.h"

/* Clears se (when not null) and finds the calling process's entry with its
   record. Found: its index. None (or no record in it): se gets {noEntry,
   2014}, the lookup has put the API's text for 2014 into the error log, the
   agent is shut down without a context record, and -1. */
short sbtV1Entry(bserc* se, int32_t noEntry);

/* Fills se (when not null) with {code, secondary}. */
void sbtV1Fail(bserc* se, int32_t code, int32_t secondary);

/* Puts "DPAO_NODE=" and the node name of entry index into the environment;
   the entry's storage lasts as long as the process. */
void sbtV1PutNodeEnv(short index);

/* Names the file's object in ctx's VEXO_FS filespace and asks for its
   active version owned by VEXO_OWNER, or by any owner when anyOwner (the
   existence check of a write open): queryObj's code (0 found, 2 none);
   the name, copy group, management class (DPA_MC_MAX + 1 bytes) and id
   filled in. */
short sbtV1LookUp(unsigned handle, const char* fileName, orcObj_t* ctx, bool anyOwner,
                  S_dpaObjName* name, unsigned* copyGroup, char* mcName, dsStruct64_t* objId,
                  int reportNoMatch);

/* Writes text to the agent trace (TR_ORCLEVEL1): the writer of the
   catalog messages that are only traced. */
void sbtV1TraceText(char* text);

/* Opens a storage session for ctx (the entry's record): 0, its handle in
   ctx->dpaHandle and in the process's entry. Otherwise se is filled and:
   -1 for a node or owner longer than 64 characters (7011, 2624) or an
   unreadable password file (7011, the reader's code); the log-on's code
   (7009); the session-options query's code (7010, the session stays open
   for the caller's shutdown). */
short odpaSess(bserc* se, orcObj_t* ctx);

#endif
