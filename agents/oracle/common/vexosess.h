/* The per-process session table: one OrcBlock per process, keyed by the
   process id, made by the agent's start-up. An entry holds a heap copy of
   the process's context record, its node name and the per-file state of the
   SBT 1.x entry points, which carry no context of their own.

   Entries are never moved out of their index or compacted: an index stays
   valid for the life of the table. Changes of the table and of an entry are
   made under orcMutex; lookups take no lock, which is sound because the
   table is made, grown and released only by the start-up and shutdown (under
   their own mutex) and a process serves one SBT session at a time. */
#ifndef VX_VEXOSESS_H
#define VX_VEXOSESS_H

#include <pthread.h>
#include <stdint.h>

#include "oracle/common/vexoctx.h"

/* Sizes, terminator included. */
enum {
  ORC_APICALL_SIZE = 30,   /* name of the last failing API call */
  ORC_NODE_SIZE = 65       /* node name: at most 64 characters */
};

/* One entry of the table; all zero (and ctx null) when free. */
struct OrcBlock {
  uint32_t dpaHandle;       /* API session handle of the SBT 1.x log-on; 0 = none */
  int16_t  lastRc;          /* code of the last failing API call */
  uint64_t blockSize;       /* SBT 1.x block size; its low 32 bits are the buffer length */
  int32_t  state;           /* the record's state, then the SBT 1.x file state */
  uint32_t ownerId;         /* process id of the owner; 0 = free */
  uint64_t bytesWritten;    /* bytes sent through the SBT 1.x write */
  char     lastApiCall[ORC_APICALL_SIZE];  /* e.g. "DPASENDOBJ()", with lastRc */
  char     nodeName[ORC_NODE_SIZE];        /* the process's VEXO_NODE value */
  orcObj_t* ctx;            /* heap copy of the process's record; null until stored */
};

/* The table: the array of arraySize entries, null when there is none. */
extern OrcBlock* pOrcBlock;
extern int32_t arraySize;
/* Held for every change of the table or of an entry but its node name.
   Made once for the life of the process; never initialised again. */
extern pthread_mutex_t orcMutex;

/* Makes the table with one free entry: 0; -1 when a table exists; 2522
   (message 2522 in the error log) when memory runs out. */
short InitOrcBlock();
/* Gives the calling process an entry (the first free one, else a new one at
   the end): 0; 2522 (message 2522 in the error log) when the table cannot
   grow, and the table is then unchanged; -1 when there is no table. */
short AddOrcBlock();
/* Index of the calling process's first entry, or -1; a miss puts the
   storage API's text for code 2014 into the error log. traceIt selects the
   entry and exit trace lines. */
short SearchOrcBlock(int traceIt);
/* Index of the calling process's first entry, or -1; nothing is reported. */
short FindOrcBlock();
/* lastRc and lastApiCall of the process's entry into *rc and name (which
   holds ORC_APICALL_SIZE bytes); nothing when there is no entry. */
void AccessOrcBlock(short* rc, char* name);
/* Stores rc and name (cut to 29 characters) into the process's entry;
   nothing when there is no entry. */
void UpdateOrcBlock(short rc, const char* name);
/* Stores the session handle into the process's entry; always 0. */
short InsertOrcHandle(unsigned handle);
/* Stores a heap copy of the whole record into the process's entry (replacing
   and freeing an earlier copy) and its state into the entry's state: 0 (also
   without an entry), 2522 (message 2522 in the error log) when the copy
   cannot be allocated, 2539 for a null record. */
short InsertCtxBlock(const orcObj_t* ctx);
/* Leaves the SBT 1.x file state of the calling process's entry and of its
   record copy as a new start-up leaves it: state 1, no session handle, no
   bytes written, no failed call. Nothing when there is no entry. */
void ResetOrcBlockFile();
/* The record part of that: state 1, no session handle, no failed write. */
void ClearCtxFile(orcObj_t* ctx);
/* true when the calling process's entry holds an SBT 1.x file: from its open
   to the call that ends it (the read's close; after a write, the query or
   deletion that follows its close), state 2, 3 or 4. Such a file holds the
   start-up as an open SBT 2.0 session does. */
bool OrcBlockHoldsFile();
/* Frees the calling process's entry for reuse: 0, or 2014 when the process
   has none (the storage API's text for code 110 in the error log). */
short DelOrcBlock();
/* Releases every record copy and the table. */
void FreeOrcBlock();
/* Copies node into the process's entry: 0; -1 when the process has no entry
   or when node is longer than 64 characters (a node name is never cut into
   another one; the entry's name is then empty). */
short psvexoPutNodeName(const char* node);

/* For a start-up that is already in place in the process (a repeated start,
   or a child forked after it): gives the calling process an entry of its own
   when it has none, with the node name and a copy of the record of the first
   entry that holds one. 0, -1 when there is no table, or AddOrcBlock's or
   InsertCtxBlock's code. */
short AdoptOrcBlock();

#endif
