/* What the piece entry points of the media-management library share: the
   backup write, the restore read, the piece close and the session end.
   closeSend and closeGet end a backup or a restore piece; the statistics
   texts of a closed piece; the data-copy file of the ORACLEDATA test flag;
   the release of what a context record owns. */
#ifndef VX_SBTPIECE_H
#define VX_SBTPIECE_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "oracle/common/sbtint.h"
#include "oracle/common/vexoctx.h"

/* Message 2614 (a call in the wrong state) into ctx's errorText (left as it
   was when the message cannot be formatted); to the error log as well when
   toLog. */
void sbtReportWrongState(orcObj_t* ctx, bool toLog);

/* Ends the backup piece of ctx: flags 1 aborts it. 0, or the storage API's
   code of the failed end of the object or of the transaction. */
unsigned short closeSend(orcObj_t* ctx, unsigned long flags);

/* Ends the restore of ctx: 0, or the code of the failed end of the
   retrieval. */
unsigned short closeGet(orcObj_t* ctx);

/* Size of each statistics text, terminator included. */
enum { SBT_STAT_SIZE = 1025 };

/* The statistics of a closed piece as texts. */
typedef struct sbtStats_t {
  char bytes[SBT_STAT_SIZE];        /* bytesTransferred in decimal */
  char elapsed[SBT_STAT_SIZE];      /* hours, minutes, seconds (at least 1 s) */
  char throughput[SBT_STAT_SIZE];   /* KB per second, two decimals */
  char compression[SBT_STAT_SIZE];  /* the words yes or no */
  char saving[SBT_STAT_SIZE];       /* ", <n>%" when compressed, else empty */
  char encryption[SBT_STAT_SIZE];   /* AES_128BIT, DES_56BIT or none */
  char lanFree[SBT_STAT_SIZE];      /* the words yes or no */
} sbtStats_t;

/* The texts for ctx's piece, its elapsed time measured up to now. */
void sbtBuildStats(const orcObj_t* ctx, time_t now, sbtStats_t* stats);

/* Bytes of a data-copy file path, terminator included. */
enum { SBT_COPY_PATH_SIZE = 2048 };

/* The data-copy file of the ORACLEDATA test flag for the piece: the
   DPAI_LOG value, "/", the piece name and suffix, created new or truncated,
   mode 0600, never through a link, regular files only. Null, silently, when
   the flag is not set, the piece name holds a "/", the path does not fit or
   the file cannot be made. */
FILE* sbtOpenDataCopy(const orcObj_t* ctx, const char* pieceName, const char* suffix);

/* Closes ctx's data-copy file when one is open. */
void sbtCloseDataCopy(orcObj_t* ctx);

/* Releases ctx's aggregation buffer when it holds one; the buffer's
   fields are reset. */
void sbtFreeAggBuf(orcObj_t* ctx);

/* After an open (backup or restore) that failed: no piece is open, a
   session the open made is ended, and ctx is left in state 1, so that the
   backup tool's close succeeds and its next open (another copy) is
   accepted; a write of the failed piece is refused. */
void sbtOpenFailed(orcObj_t* ctx);

/* Releases what ctx still owns at the end of its session or before it is
   set up again: a storage-server session left open outside state 6 (the
   server discards its transaction and unfinished object), the piece-query
   reply, the aggregation buffer, the data-copy file. dpaHandle 0, state 6. */
void sbtReleaseContext(orcObj_t* ctx);

/* Releases the piece-query reply of ctx: the values of its first
   10 x fileCount + 1 entries, then the array. */
void sbtFreeInfoReply(orcObj_t* ctx);

/* The first bytes of a block (at most 32) in hexadecimal to the SBT trace
   file, class RMANTRC_DETAIL, after " \n Buffer: ". */
void sbtTraceBuffer(const char* file, unsigned line, const void* data, uint32_t len);

#endif
