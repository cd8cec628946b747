/* DLogFile: a log file that keeps itself small, either as a wrapping log of a
   fixed maximum size (its first line records where the next entry goes) or as
   a plain log whose lines older than a number of retention days are pruned
   when it is opened. The message logs are DLogFile objects. */
#ifndef VX_DLOGFILE_H
#define VX_DLOGFILE_H

#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#define LOG_PATH_SIZE      1024
#define LOG_MARKER_SIZE    128
#define LOG_NEVER_PRUNE    10000     /* retention days that keep every line */

/* The first line of a wrapping log, field by field:
     LOG_HEADER_TAG            "LOGHEADERREC ", the mark of a wrapping log
     offset of the next entry  LOG_HEADER_OFFSET_WIDTH digits, left-aligned
     maximum size in bytes     LOG_HEADER_MAXSIZE_WIDTH digits, left-aligned
     one blank
     product text              LOG_HEADER_PRODUCT_WIDTH characters, padded
     build date                vexoBuildDateText(), its own length
     line end                  "\n"
   The offset and the maximum are rewritten in place, so their widths never
   change; the maximum begins at LOG_HEADER_PREFIX. */
#define LOG_HEADER_TAG            "LOGHEADERREC "
#define LOG_HEADER_TAG_LEN        (sizeof LOG_HEADER_TAG - 1)
#define LOG_HEADER_OFFSET_WIDTH   12
#define LOG_HEADER_PREFIX         (LOG_HEADER_TAG_LEN + LOG_HEADER_OFFSET_WIDTH)
#define LOG_HEADER_MAXSIZE_WIDTH  10
#define LOG_HEADER_PRODUCT_WIDTH  50

class DLogFile {
 public:
  DLogFile();
  ~DLogFile();
  DLogFile(const DLogFile&) = delete;
  DLogFile& operator=(const DLogFile&) = delete;

  void  InitializeLogFile(unsigned wrapSize, char* saveFileName, unsigned retentionDays,
                          char pruneMode, unsigned option, int binaryMode);
  FILE* utOpenOutputFile(const char* path, int removeIfSmall);
  FILE* utOpenOutputFile(const wchar_t* path, int removeIfSmall);
  int   utWrapFile(const char* path, int newFile);
  int   utPruneFile(const char* path, const char* saveName, FILE*& fp, unsigned retentionDays);
  void  utCheckWrap(int length);
  void  utSetNextWrite();
  /* Writes one entry (whole lines, len bytes) in one piece under a lock on
     the whole file, so that the processes sharing the log never mix their
     lines: a wrapping log from reading the next-write offset to updating
     it, a plain log in one append. A log that another process has replaced
     meanwhile (a prune) is reopened first. 0, or -1 with errno set. The
     caller keeps the threads of its process apart. */
  int   utWriteEntry(const char* text, size_t len);
  FILE* openTemp(const char* path, char* tempPath);

  char     path[LOG_PATH_SIZE];
  uint32_t removeIfSmall;
  uint32_t headerLen;
  uint32_t wrapSize;
  uint32_t isOpen;
  uint32_t wrapping;
  uint64_t nextWrite;
  char*    saveFileName;
  uint32_t retentionDays;
  char     pruneMode;
  uint32_t lastErrno;
  FILE*    fileP;
  uint32_t pruneFailed;
  uint32_t option;
  uint32_t binaryMode;
};

/* fopen for a log in a directory others may write: mode "r", "r+", "a",
   "w" or "w+" (with or without "b"); never through a symbolic link, a new
   file with mode 0600, and only a regular file. NULL with errno set. */
FILE* utFopenLog(const char* path, const char* mode);

/* Creates a directory and its missing parents; 0 or an error code. */
int utBuildPath(const char* dir);

/* Marker texts of wrapping logs (messages 490 and 489), filled at the first
   open of any log in the process. */
extern char continuedText[LOG_MARKER_SIZE];
extern char endOfDataText[LOG_MARKER_SIZE];

/* The message system's logs. */
extern DLogFile errorLogFile;
extern DLogFile schedLogFile;
extern DLogFile auditLogFile;
extern DLogFile webLogFile;

#endif
