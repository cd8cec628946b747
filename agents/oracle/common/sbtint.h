/* What the SBT entry points of the media-management library share inside the
   library: the export mark of their definitions, the SBT trace statements,
   their entry and exit lines, the checks and block reads they have in
   common, and the entry-point table filling.

   Every SBT 2.0 entry point writes its entry and exit lines to the SBT trace
   file as class RMANTRC_FLOW, its failure lines as RMANTRC_ERROR and its
   detail lines as RMANTRC_DETAIL, each only while the SBT trace object exists,
   is active and has the class switched on; the agent trace gets the same
   lines under its own flags, both written by one statement:

       SBT_TRACE(TR_ORCLEVEL1, RMANTRC_FLOW, " %s: Enter\n", name);

   Both stay harmless once the agent's shutdown has removed the objects. */
#ifndef VX_SBTINT_H
#define VX_SBTINT_H

#include <stdint.h>

#include "agttrace.h"
#include "rmantrace.h"
#include "sbtapi.h"
#include "vexoctx.h"
#include "vexoglob.h"

/* Marks the definition of an exported entry point: the library is built with
   hidden visibility, and its version script exports these names only. */
#define SBT_EXPORT extern "C" __attribute__((visibility("default")))

/* One line of the SBT trace file in class cls, at the caller's FILENAME and
   line. The format is a literal; outside text goes in as an insert. */
#define SBTTRACE(cls, ...)                                \
  do {                                                    \
    if (rmanTrcOn(cls)) {                                 \
      rmanTrcClass->trPrintHdr(FILENAME, __LINE__);       \
      rmanTrcClass->trPrintBdy(__VA_ARGS__);              \
    }                                                     \
  } while (0)

/* One trace event to both traces: the agent trace under flag and the SBT
   trace file in class cls, with the same format and inserts. Each tests its
   own switch first, so an event that neither trace takes costs two tests. */
#define SBT_TRACE(flag, cls, ...)  \
  do {                             \
    VEXTRACE(flag, __VA_ARGS__);   \
    SBTTRACE(cls, __VA_ARGS__);    \
  } while (0)

/* The size of the context area the backup tool allocates per session. */
enum : uint64_t { SBT_CTX_SIZE = 1048576 };
static_assert(sizeof(orcObj_t) <= SBT_CTX_SIZE, "the context record fits the context area");

/* The entry lines of an SBT 2.0 entry point (agent trace and SBT trace
   file) at the caller's position; a null ctx, or one that is not the
   context of an open session (never set up, ended, or dropped and handed
   out again: it is then not touched), puts message 2539 (name, "ctx") into
   the error log and an error line into the SBT trace file: false. */
#define SBT_ENTER(ctx, name) sbtEnter(ctx, TR_ORCLEVEL1, name, FILENAME, __LINE__, true)
/* The same with the agent trace's entry line under flag (the data path's
   entry points trace under their own class). */
#define SBT_ENTER_UNDER(ctx, flag, name) sbtEnter(ctx, flag, name, FILENAME, __LINE__, true)
/* The same for the entry points that follow no pointer of the area
   (sbterror, sbtcommand): any area but a null one. */
#define SBT_ENTER_AREA(ctx, name) sbtEnter(ctx, TR_ORCLEVEL1, name, FILENAME, __LINE__, false)
bool sbtEnter(void* ctx, bool flag, const char* name, const char* file, unsigned line,
              bool needSession);
/* What sbterror answers for an area that holds no open session, from the
   library's own storage and never from the caller's bytes: the text of this
   thread's last refusal (message 2539 of the refused call, or the text a
   failed sbtinit2 wrote); the text a failed sbtinit2 wrote, in place, for
   that very area while it still holds its stamp; message 2539 for name
   (also into the error log) when the thread had no refusal. The code is
   7501 in every case. sbtInit2Refused keeps the failed sbtinit2's area and
   text as the thread's last refusal. */
char* sbtRefusalText(orcObj_t* area, const char* name);
void sbtInit2Refused(const orcObj_t* area);
/* The exit lines of a successful SBT 2.0 entry point. */
#define SBT_EXIT(name) sbtExit(name, FILENAME, __LINE__)
void sbtExit(const char* name, const char* file, unsigned line);

/* Block sizes an open accepts: at least one byte (an empty block would
   "write" every block while storing nothing), and at most what the storage
   API's 32-bit data-block length holds. Others are refused with message
   2634. */
#define SBT_BLOCK_SIZE_MAX UINT32_MAX
enum { SBT_RC_BAD_BLOCK_SIZE = 2634 };

/* true when size is from 1 to SBT_BLOCK_SIZE_MAX. Otherwise message 2634
   (the size) goes to the error log and, when errorText is given, into it
   (VEXO_ERRTEXT_SIZE bytes): false. */
bool sbtBlockSizeFits(uint64_t size, char* errorText);

/* Fills the len bytes at buf from the open get of handle: every answer of
   the server lands straight in its place in buf, and the server is asked
   again while the block is short. *got receives the bytes delivered.
   Returns 2200 when the block is full (more may follow), 121 when the
   object ended (*got from 0 to len), else the server's first other code. */
short sbtGetBlock(uint32_t handle, char* buf, uint32_t len, uint32_t* got);

/* A piece that ends inside a block: message 2660 (the bytes of the last
   block, the block size) to the error log and, when errorText is given,
   into it (VEXO_ERRTEXT_SIZE bytes). Such a block is never delivered: the
   backup tool has no byte count and would take the rest of its buffer for
   data. */
enum { SBT_RC_PARTIAL_BLOCK = 2660 };
void sbtReportPartialBlock(uint32_t got, uint32_t len, char* errorText);

/* Fills slots 0 to 10 of table with the SBT 2.0 entry points and binds the
   proxy-copy library into slots 11 to 20 (all null, *pcLoaded 0, when it or
   any of its names is missing); its description goes into pcDesc
   (SBT_DESC_SIZE characters). Returns 0. */
int loadFuncPs(sbt_mms_fptr* table, int* pcLoaded, char* pcDesc);

/* The message number for an agent return code: 4 for every code. */
int agentRcMessage(int agentRc);

#endif
