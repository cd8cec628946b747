/* Backup object names, the query for an active object of a name, and the
   agent's filespace on the storage server (registration, attributes and the
   occupancy update after a backup).

   Two families: the context family works on a context record and its
   current object and serves the SBT 2.0 entry points and the send
   preparation; the handle family takes a session handle and plain arguments
   and serves the SBT 1.x entry points.

   An object is named filespace (the VEXO_FS value), high level "/", low
   level "/" followed by the piece name as given, type 1. A piece name that
   does not fit the low-level name (more than 255 bytes) is refused, never
   cut: a cut name could stand for another piece. */
#ifndef VX_VEXOOBJ_H
#define VX_VEXOOBJ_H

#include "common/dpaapi.h"
#include "oracle/common/vexoctx.h"

/* Codes. */
enum {
  VEXO_RC_NOT_FOUND = 7,      /* vexoQueryObj: no active object of the name */
  VEXO_RC_FOUND = 8,          /* vexoQueryObj: it exists; its id is in objFile */
  VEXO_RC_BAD_NAME = 2501,    /* no usable piece name (missing or too long) */
  VEXO_RC_NULL_ARG = 2539,    /* a required argument is null */
  VEXO_RC_BAD_NODE = 23       /* psfillNodeName: the environment's node is too long */
};

/* Longest piece name: the low-level name holds "/" and 255 bytes. */
enum { VEXO_PIECE_NAME_MAX = DPA_LL_MAX - 1 };

/* Filespace identity and the action mask of its update. */
#define VEXO_FS_TYPE "ORACLE"
#define VEXO_FS_INFO "VEX for Oracle"
enum { VEXO_FS_UPDATE_ACTION = 0x30 };

/* ---- context family ---- */

/* Fills ctx->objFile.objName for the piece; objFile's other fields are not
   touched. 0; VEXO_RC_BAD_NAME (message 2501 in errorText and the error
   log, the name left empty) when the name is missing, empty or longer
   than VEXO_PIECE_NAME_MAX bytes; VEXO_RC_NULL_ARG without a context. */
short psvexoFillObjName(orcObj_t* ctx, const char* pieceName);

/* The one lookup of a backup piece's active object by its name, on session
   handle, for owner (empty: any owner); every road that finds a piece by
   name goes through it. Answers whose name is not exactly name, or whose
   owner is not exactly a non-empty owner, are passed over: the server
   reads "*" in a query's names and owner as a pattern, and a piece must
   never be taken for another one, nor another owner's piece for this
   owner's. Returns 0 when found (found holds
   the last exact answer), DPA_RC_NO_MATCH when the server holds no such
   object (also when it does not know the filespace, 124), else the code of
   the failed call. *beginRc (when not null) gets the begin's code: 0 when
   the query began, and was then ended, with its end's code in *endRc (when
   not null). fn names the caller in the traces. */
short vexoLookUpObj(const char* fn, unsigned handle, S_dpaObjName* name, char* owner,
                    S_qryRespBackupData* found, short* beginRc, short* endRc);

/* The owner of a lookup that looks at every owner's objects: a backup must
   not supersede another owner's active piece of its name, since the
   server's commit inactivates the active object of the name whoever owns
   it. Restore, query and deletion ask for the configured owner (empty:
   every owner). */
#define VEXO_ANY_OWNER ""

/* Asks for an active object of ctx's object name: VEXO_RC_FOUND (the last
   exact answer's id in objFile.objId), VEXO_RC_NOT_FOUND (no such object, or the
   server does not know the filespace), VEXO_RC_NULL_ARG, -1 when the query
   did not start, or the API's code of a failed answer. In state 2 (the
   existence check of a backup) the objects of every owner count and a
   found one is reported (message 2503); otherwise only the configured
   owner's, and in state 3 a missing one is reported (the API's text for
   2). */
short vexoQueryObj(orcObj_t* ctx);

/* Registers the VEXO_FS filespace: 0, or 2062 when it is registered already
   (both success), else the API's code (reported). */
short vexoRegFS(orcObj_t* ctx);

/* The filespace's information text "VEX for Oracle" and its length. */
void psvexoInitFSAttrib(dpaFSAttr* attr);

/* Sets the filespace's occupancy to ctx->bytesTransferred: 0 or the API's
   code (reported). */
short psvexoUpdateFS(orcObj_t* ctx);

/* The storage API's text for rc into ctx->errorText, and its local text to
   the error log: how the agent core reports a failed storage-API call. */
void vexoReportApiRc(orcObj_t* ctx, short rc);

/* The storage API's local text for rc (handle's session) to the error log. */
void vexoLogApiRc(unsigned handle, short rc);

/* Message 2539 (function, argument) to the error log; VEXO_RC_NULL_ARG. */
short vexoReportNullArg(const char* function, const char* argument);

/* Reads every answer of a management-class query open on handle (className
   for the trace of function fn); the last answer's storage pool goes into
   pool, cut to poolSize bytes, when pool is not null. Returns the last fetch
   code: 121 or 0 at the end of the answers. The caller ends the query. */
short vexoFetchClassAnswers(unsigned handle, const char* fn, const char* className, char* pool,
                            size_t poolSize);

/* ---- handle family ---- */

/* true when name can name a piece's object: given, not empty, at most
   VEXO_PIECE_NAME_MAX bytes (a longer one is refused, never cut). */
bool vexoPieceNameUsable(const char* name);

/* Fills objName for the backup file in filespace fsName: 0, or
   VEXO_RC_BAD_NAME (nothing reported, objName left empty) when a name is
   missing, empty or does not fit. */
short psfillObjName(const char* fileName, const char* fsName, S_dpaObjName* objName);

/* Asks for an active object of objName owned by owner: 0 found (copy group,
   management class (at least DPA_MC_MAX + 1 bytes) and id copied out), 2 no
   such object or unknown filespace, else the API's code. reportNoMatch
   traces a missing object as an error. */
short queryObj(unsigned handle, S_dpaObjName* objName, char* owner, unsigned* copyGroup,
               char* mcName, dsStruct64_t* objId, int reportNoMatch);

/* The same attributes as psvexoInitFSAttrib. */
void psinitFSAttrib(dpaFSAttr* attr);

/* Sets the occupancy of ctx's VEXO_FS filespace to the bytes written of the
   session-table entry blockIndex: 0 or the API's code, which goes to the
   server's activity log (both logs, severe), not to the error log;
   VEXO_RC_NULL_ARG without a context or for an index outside the table. */
short psUpdateFS(unsigned handle, int blockIndex, orcObj_t* ctx);

/* Node name from DPAO_NODE, else the host name, into name (at least 65
   bytes): 0, or VEXO_RC_BAD_NODE when DPAO_NODE is longer than 64. */
short psfillNodeName(char* name);

#endif
