/* Preparation of a send and of a restore, once the session is open and the
   object is named: vexoPrepSend makes sure the filespace exists, binds and
   checks the management class of the copy, opens a transaction and starts
   the object; vexoPrepGet starts the get of the one object whose id the
   object query left in the context and opens it. */
#ifndef VX_VEXOPREP_H
#define VX_VEXOPREP_H

#include "oracle/common/vexoctx.h"

/* Codes of their own. */
enum {
  VEXO_RC_COPY_NUMBER = 11   /* the copy number is above 4 */
};

/* Highest copy number with a management class of its own. */
enum { VEXO_MAX_COPY_NUMBER = 4 };

/* 0 when the object has been started inside an open transaction; 11 for a
   copy number above 4; -1 when the copy's management-class option is empty
   or VEXO_OWNER is longer than 64 bytes; else the storage API's code (of
   the registration, the bind, the class query, the transaction start, the
   send, or of the end of the transaction after a failed send, or its
   reason). Failures are in errorText, the error log and the server's
   activity log (the registration's in the first two). */
short vexoPrepSend(orcObj_t* ctx);

/* 0 when the object's data can be read, or, when empty is given, when the
   object holds no data at all (the get-object call answered 121: *empty
   true, nothing to receive); else the storage API's code of the begin-get
   or of the get-object call (an answer of 0 from the get-object call,
   which gives no data, fails with 121), reported in errorText and the
   error log. */
short vexoPrepGet(orcObj_t* ctx, bool* empty);

/* The code an end of transaction (answer rc, reason code reason) stands
   for: 0 when it took effect; for 2302 with a reason that reason, else rc
   itself (2302 with reason 0 is a refusal like any other). */
short vexoTxnCode(short rc, dsUint16_t reason);

#endif
