/* DLogFile: wrapping logs of a fixed maximum size and plain logs pruned by
   age (see dlogfile.h). */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "dlogfile.h"
#include "trace.h"

char continuedText[LOG_MARKER_SIZE];
char endOfDataText[LOG_MARKER_SIZE];

DLogFile::DLogFile()
    : removeIfSmall(0), headerLen(0), wrapSize(0), isOpen(0), wrapping(0), nextWrite(0),
      saveFileName(nullptr), retentionDays(0), pruneMode(0), lastErrno(0), fileP(nullptr),
      pruneFailed(0), option(0), binaryMode(0)
{
  path[0] = 0;
}

DLogFile::~DLogFile()
{
  if (removeIfSmall && path[0]) {
    FILE* f = fopen(path, "r");
    if (f) {
      long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
      fclose(f);
      if (size >= 0 && size < 10)
        remove(path);
    }
  }
}

void DLogFile::InitializeLogFile(unsigned wrap, char* saveName, unsigned days, char mode,
                                 unsigned opt, int binary)
{
  wrapSize = wrap;
  saveFileName = saveName;
  retentionDays = days;
  pruneMode = mode;
  option = opt;
  binaryMode = (uint32_t)binary;
  isOpen = wrapping = lastErrno = 0;
  fileP = nullptr;
}

void DLogFile::utCheckWrap(int length)
{
  if (!wrapping || !fileP)
    return;
  unsigned long offset = 0;
  if (fseek(fileP, 0, SEEK_SET) == 0 && fscanf(fileP, "LOGHEADERREC %lu", &offset) == 1)
    nextWrite = offset;
  size_t cl = strlen(continuedText);
  if (nextWrite + (uint64_t)(length > 0 ? length : 0) + strlen(endOfDataText) + 1 >
      (uint64_t)wrapSize - cl - 1) {
    fseek(fileP, (long)nextWrite, SEEK_SET);
    fputs(continuedText, fileP);
    long at = ftell(fileP);
    long left = (long)wrapSize - at;
    if (left == 1)
      fputc('\n', fileP);
    else if (left > 1)
      fprintf(fileP, "%*s\n", (int)(left - 1), "*");
    nextWrite = headerLen;
  }
  fseek(fileP, (long)nextWrite, SEEK_SET);
}

void DLogFile::utSetNextWrite()
{
  if (!wrapping || !fileP)
    return;
  long at = ftell(fileP);
  if (at < 0)
    return;
  nextWrite = (uint64_t)at;
  fseek(fileP, 0, SEEK_SET);
  fprintf(fileP, "LOGHEADERREC %-12lu", (unsigned long)nextWrite);
  fseek(fileP, (long)nextWrite, SEEK_SET);
  fprintf(fileP, "%s\n", endOfDataText);
  if (TR_GENERAL)
    trPrintf(__FILE__, __LINE__, "utSetNextWrite(): nextWrite for END OF DATA is %d .\n",
             (int)nextWrite);
  fflush(fileP);
}
