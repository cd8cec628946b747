/* The agent's start-up and shutdown: vexoInit builds the process's message
   system, trace objects, session table and storage-API object and a context
   record from the option file; vexoCleanUp ends a context's session and, at
   the last shutdown of the process, tears all of it down again. The pieces
   the utilities call one by one are here too.

   All results are return codes, 0 on success. */
#ifndef VX_VEXOINIT_H
#define VX_VEXOINIT_H

#include <stdio.h>
#include <stdlib.h>

#include "dpaapi.h"
#include "nlcheck.h"
#include "nlconv.h"
#include "nls.h"
#include "vexoctx.h"
#include "vexoerr.h"

/* Codes of the start-up. */
enum {
  VEXO_RC_NO_MEMORY = 2522,    /* an object or a table could not be made */
  VEXO_RC_API_TOO_OLD = 2507   /* the storage API is older than 5.5.0.0 */
};

/* Message-system settings of the agent. */
enum {
  VEXO_NLS_CACHE = 10,         /* messages kept in the catalog cache */
  VEXO_NLS_CLIENT_LIBRARY = 9, /* client type of the media-management library */
  VEXO_NLS_CLIENT_UTILITY = 10 /* client type of the utilities */
};
#define VEXO_MSG_PREFIX "BKA"

/* Resets the start-up counter and the two set-up flags; always 0. The two
   process mutexes are made once, statically, and are not touched: a caller
   must not reset while a start-up is in place (oracleThrdCtr above 0). */
short psvexoInit();

/* The start-up: first-start-up objects (when oracleThrdCtr is 0), options,
   message-system restart, trace, API binding and level check, session-table
   entry, API environment set-up and a heap copy of the record in the
   process's entry. 0 and one more start-up counted; on failure everything
   the start-up made is gone again and the code is returned. */
short vexoInit();

/* The start-up of sbtinit, in one hold of initMutex, so that threads
   starting at once make one start-up: while a start-up is in place it is
   kept (not counted again) and the calling process only gets its
   session-table entry when it has none (a child forked after the
   start-up); otherwise psvexoInit and the start-up of vexoInit. 0 or the
   code. */
short vexoStartOrAdopt();

/* Ends ctx's session (when it holds a handle) and undoes one start-up; the
   last one tears everything down. ctx may be null. Safe to call again after
   the last shutdown. ctx may be the record copy of the session table, which
   the last shutdown frees: callers must not use it afterwards. While an SBT
   2.0 session of the process is open it holds the start-up: the SBT 1.x
   shutdown then keeps it and only leaves the calling process's entry as a
   new start-up leaves it (state 1, no session). An open SBT 1.x file holds
   it the same way against the end of the SBT 2.0 sessions
   (vexoSessionEnd). */
void vexoCleanUp(orcObj_t* ctx);

/* SBT 2.0 sessions of the process, one per context area of the backup
   tool, which may run them as threads of one process. Every open session
   holds a count of the start-up of its own, so the process-wide objects
   (API library, session table, trace objects) stay while any session of
   the process is open.

   An area is read only while it is the context of an open session: listed,
   and still holding the stamp its session was given. An area the library
   never set up holds whatever the backup tool left in it, and so does an
   area dropped without sbtend and handed out again: their pointers are
   never followed. */

/* true when area is the context of an open session (listed, with its
   stamp). Call with initMutex held. */
bool vexoSessionIsOpen(const orcObj_t* area);

/* The same without initMutex held, cheap enough for every block of the data
   path: a thread's last confirmed area stays confirmed until a session of
   the process ends. */
bool vexoSessionCheck(const orcObj_t* area);

/* Opens the session of area and stamps it; an area listed already (set up
   again, or dropped and handed out again) keeps its place and its count and
   gets a new stamp. Otherwise one more start-up is counted. 0, or 2522 when
   the list of open sessions cannot grow (nothing counted). Call with
   initMutex held, a start-up in place. */
short vexoSessionOpen(orcObj_t* area);

/* Gives an area that a failed sbtinit2 wrote (state 0, its code and text)
   a stamp of its own, listed nowhere: the area holds no session and stays
   refused, but the library can tell it from an area it never wrote or one
   written over since. Takes initMutex. */
void vexoStampFailedArea(orcObj_t* area);

/* The end of ctx's part in the start-up (sbtend, a failed sbtinit2; ctx
   may be null): a listed area leaves the list, and a session still held
   through an open area's handle is ended. The session gives back its
   count; the start-up itself is undone only when nothing else holds it: no
   other session of the process is open and the process holds no SBT 1.x
   file (whose own shutdown then ends it). So the last session's end also
   undoes the start-up it ran on, and a context without a session (the
   backup tool may start and end without one) undoes it only when nothing
   holds it. The last shutdown tears everything down, as vexoCleanUp does.
   Takes initMutex. */
void vexoSessionEnd(orcObj_t* ctx);

/* Restarts the message system with the record's options (catalog under
   DPAI_ORC_DIR, error log from the option file, the three formats). 0, or
   the message system's code after its text went to the error log and the
   message object was destroyed. */
short callNlinit(orcObj_t* ctx);

/* A format option's number: the value read base 10 (empty or not a number
   gives 0); as an unsigned number above max it becomes 1. */
unsigned vexoFormatNumber(const char* value, unsigned max);

/* Test flags, trace file, maximum size and trace classes from the record's
   options. Failures go to the error log; the start-up goes on. */
void vexoInitTrace(orcObj_t* ctx);

/* Asks the storage API for its level and, when the PREFIX class is on,
   writes the trace header: identity, API levels and every option value. */
void vexoTraceHeaderInfo(orcObj_t* ctx);

/* 1 when level is at least 5.5.0.0, compared component by component. */
int vexoApiLevelOk(const dpaApiVersionEx* level);

/* 0 when the loaded storage API is at least at 5.5.0.0, else 2507 with
   messages 2572 and 2573 in the error log. */
short vexoCheck_API_Level();

/* The set-up record of the storage API's environment from the record's
   options: version 4, DPAI_DIR, DPAI_ORC_CONFIG, DPAI_LOG, the error-log
   name, case flag 0, no argument vector. Always 0. */
short FillEnvSetUp(S_envSetUp* env, const orcObj_t* ctx);

/* The storage API's environment set-up from the record's options. Without
   node and owner (noNodeNoOwner 1) the API gets the path of a new private
   temporary file (set-user-id, owner only) as its argument vector; the file
   is removed again whatever the outcome. 0 (state 1), the errno of a failed
   temporary-file step, or the API's code (its text in errorText and in the
   error log). */
short psDoDpaSetUp(orcObj_t* ctx);

/* The template of that temporary file, and its mode. */
#define VEXO_SETUP_TMP_TEMPLATE "/tmp/VEXO.XXXXXX"
enum { VEXO_SETUP_TMP_MODE = 04700 };

/* Creates the temporary file from VEXO_SETUP_TMP_TEMPLATE into path
   (sizeof VEXO_SETUP_TMP_TEMPLATE bytes), with mode VEXO_SETUP_TMP_MODE set
   before it is closed. 0, or the errno of the failed step (no file left;
   message 2531 in the error log when it could not be created). */
int psvexoMakeSetupFile(char* path);

/* Formats catalog message num with its inserts and hands the text to writer
   (vexoErrorMsg or psNonNlsErrorMsg); when the catalog cannot give it, the
   message's English text is written with its id instead. */
#define VEXO_LOG_MSG(writer, num, ...)                                           \
  do {                                                                           \
    char* vxText_ = nullptr;                                                     \
    NLSPRINTF(vxText_, num __VA_OPT__(,) __VA_ARGS__);                           \
    if (vxText_ != nullptr) {                                                    \
      writer(vxText_);                                                           \
      free(vxText_);                                                             \
    } else {                                                                     \
      char vxLine_[VEXO_ERRLINE_SIZE];                                           \
      int vxN_ = snprintf(vxLine_, sizeof vxLine_, "BKA" #num "E " VXMSGFMT_##num \
                          __VA_OPT__(,) __VA_ARGS__);                            \
      nlCutText(vxLine_, vxN_ > 0 ? (size_t)vxN_ : 0, sizeof vxLine_);           \
      writer(vxLine_);                                                           \
    }                                                                            \
  } while (0)

#endif
