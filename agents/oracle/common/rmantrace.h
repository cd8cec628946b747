/* The SBT trace file: the trace file that the backup tool names for the
   media-management library. One RMANTrace object per process writes a banner
   once and then one line per traced event (a header with the process id, the
   local date and time and the source position, then the caller's body) and
   byte dumps. The file is opened for every write and closed right after, so
   several processes can append to the same file.

   A header and its body arrive in two calls, trPrintHdr then trPrintBdy, and
   threads may trace at once: each header is parked in a slot marked with the
   calling thread until that thread writes its body.

   Callers write a line only when the object is active and the class's switch
   is on, and always pass their own text as an insert:

       trc->trPrintHdr(FILENAME, __LINE__);
       trc->trPrintBdy(" %s: Enter\n", "sbtbackup()");
*/
#ifndef VX_RMANTRACE_H
#define VX_RMANTRACE_H

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "ut/vxtext.h"

/* The trace classes of the SBT trace file. */
enum rmantrclass {
  RMANTRC_ERROR = 0,   /* error lines */
  RMANTRC_FLOW = 1,    /* entry and exit lines */
  RMANTRC_DETAIL = 2,  /* detail lines */
  RMANTRC_COUNT = 3
};

/* Sizes, terminator included. */
enum {
  RMANTRC_PATH_SIZE = 260,      /* the trace file path: at most 259 characters */
  RMANTRC_HDR_SIZE = 100,       /* one parked header */
  RMANTRC_BODY_SIZE = 4096,     /* one formatted body */
  RMANTRC_FIRST_SLOTS = 5,      /* slots made by the first trBegin with a path */
  RMANTRC_GROW_SLOTS = 3        /* slots added when every slot is taken */
};

/* One parked header: the thread that parked it and its text (empty = free). */
struct RMANTraceSlot {
  uint32_t threadId;
  char* text;   /* RMANTRC_HDR_SIZE bytes */
};

/* One session's sbtinit2 switches active, fileTracing and the class
   switches while the sessions of other threads test them: outside the
   constructor they are read and written through these relaxed atomic views
   (a plain load and store). */
inline void rmanTrcSet(int& flag, int value)
{
  std::atomic_ref<int>(flag).store(value, std::memory_order_relaxed);
}
inline int rmanTrcGet(int& flag)
{
  return std::atomic_ref<int>(flag).load(std::memory_order_relaxed);
}

class RMANTrace {
public:
  RMANTrace();
  ~RMANTrace();
  RMANTrace(const RMANTrace&) = delete;
  RMANTrace& operator=(const RMANTrace&) = delete;

  /* Starts tracing to newPath. The first non-empty path is kept for the
     life of the object; an empty (or null) path makes the object active
     without a file. A path of more than 259 characters names no trace file:
     the object becomes active without a file and the error log says why.
     0, or 102 when the slots cannot be allocated (the object stays
     inactive). */
  unsigned trBegin(const char* newPath);
  /* Switches class cls on (on not 0) or off; 0, or 1 for a class outside
     0 to 2. */
  unsigned trEnable(rmantrclass cls, int on);

  /* Parks the header of the calling thread's next line. */
  void trPrintHdr(const char* file, unsigned line);
  /* Formats the body (at most 4095 characters) and appends the thread's
     last parked header and the body to the file as one line; a thread
     without a parked header gets "(Lost Message Hdr) " in its place. */
  void trPrintBdy(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /* Appends a dump of len bytes in form 0 to 4, then a line feed. */
  void trPrintStr(const unsigned char* data, int len, CharForm form);
  /* Appends the thread's last parked header, text (taken as it stands, at
     most 4095 characters) and a dump of len bytes in form 0 to 4, then a
     line feed, in one write: the text and its dump are never parted by
     another writer's line, as a trPrintBdy and a trPrintStr can be. */
  void trPrintBdyStr(const char* text, const unsigned char* data, int len, CharForm form);

  /* Opens path for appending (never through a link, a new file with mode
     0600, regular files only) into file; null when it cannot. */
  FILE* trOpenFile(const char* path);
  /* Flushes and closes file; file is null afterwards. */
  void trCloseFile();
  /* Writes the banner when it is not yet in the file. */
  void trPrintFileHdr();

  int* enableP;            /* points to enable */
  int active;              /* 1 once trBegin has succeeded */
  int enable[RMANTRC_COUNT];
  int slotCount;
  int headerWritten;       /* 1 once the banner is in the file (fileMutex) */
  int fileTracing;         /* 1 when a path is kept */
  int openFailReported;    /* 1 once a failed open is in the error log (fileMutex) */
  char path[RMANTRC_PATH_SIZE];
  pthread_mutex_t fileMutex;   /* every open-write-close and the banner */
  pthread_mutex_t slotMutex;   /* the slot table */
  RMANTraceSlot* slots;
  FILE* file;              /* set only during one write */

private:
  /* Appends len bytes of text to the file as one write under an exclusive
     lock of the file, the banner first while it is not in the file; the
     caller holds fileMutex. false (nothing written) when the file cannot be
     opened. */
  bool appendLocked(const char* text, size_t len);
  /* Moves the calling thread's last parked header into out
     (RMANTRC_HDR_SIZE bytes), or "(Lost Message Hdr) " when it has none;
     the length. The caller holds slotMutex. */
  size_t takeHeader(char* out);
  /* Appends the thread's header and text (withHeader) or nothing, then the
     dump and a line feed, in one write. */
  void writeDump(bool withHeader, const char* text, const unsigned char* data, int len,
                 CharForm form);
  /* Adds count empty slots; false (table unchanged) when memory runs out. */
  bool addSlots(int count);
};

#endif
