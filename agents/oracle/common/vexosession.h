/* Opening the session with the storage server for one context record: the
   log-on with the node, owner and password of the agent, retried while the
   server answers that it may be retried, and the session queries that
   follow it. */
#ifndef VX_VEXOSESSION_H
#define VX_VEXOSESSION_H

#include "oracle/common/vexoctx.h"

enum {
  VEXO_LOGON_TRIES = 5,        /* log-on calls at most, while the answer is -50 */
  VEXO_RC_NAME_TOO_LONG = 2624 /* node or owner longer than the API takes */
};

/* Logs on for ctx. 0: the session is open and its handle is in dpaHandle,
   maxObjPerTxn holds the server's limit. Otherwise the code of the step
   that failed:
   - the password file's code (noNodeNoOwner 0 and the file unreadable); the
     context is unchanged but for the reader's errorText;
   - VEXO_RC_NAME_TOO_LONG, or the log-on's code: state becomes
     ORC_STATE_SETUP, dpaHandle keeps its value, errorText holds the text;
     every session a failed attempt left open was ended;
   - the session-information query's code: the session stays open with its
     handle in dpaHandle, for the caller to end.
   A failing session-options query is reported but does not fail the call.
   Every failure is written to the error log. The caller ends the session. */
short vexoSession(orcObj_t* ctx);

#endif
