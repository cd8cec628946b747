/* What the piece query (sbtinfo2) and the piece deletion (sbtremove2) share:
   the checks and the log-on before their work (a piece is looked up with
   vexoLookUpObj, vexoobj.h), the end of the session these calls open for
   themselves, the reply's time conversion, and the deletion of one object
   by id. The reply is released by sbtFreeInfoReply (sbtpiece.h). */
#ifndef VX_SBTQUERY_H
#define VX_SBTQUERY_H

#include <stdint.h>

#include "common/dpaapi.h"
#include "cu/dsTypes.h"
#include "oracle/common/vexoctx.h"

/* The checks before the log-on: a name list, and state 1 or 6. false (SBT
   error 7501, message 2501 or 2614 in errorText and the error log, nothing
   else changed) when the call is refused. fn names the caller. */
bool sbtPieceCallAllowed(orcObj_t* ctx, char** files, const char* fn);

/* The call's own session (vexoSession). false (SBT error 7501; the text and
   the state as the log-on leaves them, a session it left open ended) when
   the log-on fails. */
bool sbtPieceLogon(orcObj_t* ctx, const char* fn);

/* Ends the session of ctx when it has one: dpaHandle 0, state 6. */
void sbtEndSession(orcObj_t* ctx);

/* A server date as seconds since 1970-01-01 in local time, with daylight
   saving as the zone has it on that date; 0 for a date before 1970 or one
   that cannot be represented. */
int64_t sbtInfoTime(const dsDate_t* date);

/* Deletes obj (by its objId) in a transaction of its own on ctx's session.
   0 when deleted and committed, else the code of the call that failed
   (sbtErrorCode 7501 and the API's text in errorText, the text in the
   server's activity log). */
short vexoDelBackObj(orcObj_t* ctx, objFileInfo_t* obj);

#endif
