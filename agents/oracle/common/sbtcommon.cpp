/* What the SBT entry points share: the entry and exit lines and the check of
   the context, the check of a block size, the read of one whole block of a
   restore (both SBT versions) and the report of a piece that ends inside a
   block. */
#include <stdio.h>

#include "agtmem.h"
#include "baseapi.h"
#include "dpaapiobj.h"
#include "nlconv.h"
#include "sbtint.h"
#include "vexoctxmsg.h"
#include "vexoerr.h"
#include "vexoevtlog.h"
#include "vexoinit.h"

static const char* const FILENAME = __FILE__;

/* One trace line " <name>: <what>" at file and line: to the agent trace
   under flag, to the SBT trace file in class cls. */
static void sbtLine(bool flag, int cls, const char* file, unsigned line, const char* name,
                    const char* what) {
  if (flag) {
    VEXCTraceStatement statement;
    statement.initStatement(file, line);
    statement.write(" %s: %s\n", name, what);
  }
  if (rmanTrcOn(cls)) {
    rmanTrcClass->trPrintHdr(file, line);
    rmanTrcClass->trPrintBdy(" %s: %s\n", name, what);
  }
}

/* The last refusal of this thread's SBT 2.0 calls, in the library's own
   storage: what sbterror answers for an area without an open session. area
   and stamp name the area a failed sbtinit2 wrote (null for a refused area,
   which is never written). */
struct sbtRefusal {
  const void* area;
  uint64_t stamp;
  char text[VEXO_ERRTEXT_SIZE];
};
static thread_local sbtRefusal lastRefusal;

/* Keeps text as this thread's last refusal and puts it into the error log. */
static void sbtRefuse(char* text) {
  lastRefusal.area = nullptr;
  vexoCopyCut(lastRefusal.text, sizeof lastRefusal.text, text);
  vexoErrorMsg(text);
}

void sbtInit2Refused(const orcObj_t* area) {
  lastRefusal.area = area;
  lastRefusal.stamp = area->sessionStamp;
  vexoCopyCut(lastRefusal.text, sizeof lastRefusal.text, area->errorText);
}

char* sbtRefusalText(orcObj_t* area, const char* name) {
  if (area == lastRefusal.area && area->sessionStamp == lastRefusal.stamp) {
    area->errorText[sizeof area->errorText - 1] = '\0';
    return area->errorText;
  }
  if (lastRefusal.text[0] == '\0') VEXO_LOG_MSG(sbtRefuse, 2539, name, "ctx");
  return lastRefusal.text;
}

bool sbtEnter(void* ctx, bool flag, const char* name, const char* file, unsigned line,
              bool needSession) {
  sbtLine(flag, RMANTRC_FLOW, file, line, name, "Enter");
  if (ctx != nullptr && (!needSession || vexoSessionCheck(static_cast<orcObj_t*>(ctx))))
    return true;
  VEXO_LOG_MSG(sbtRefuse, 2539, name, "ctx");
  sbtLine(TR_ORCLEVEL0, RMANTRC_ERROR, file, line, name,
          ctx == nullptr ? "Error - null context" : "Error - the context holds no open session");
  return false;
}

void sbtExit(const char* name, const char* file, unsigned line) {
  sbtLine(TR_ORCLEVEL1, RMANTRC_FLOW, file, line, name, "Exit - OK");
}

bool sbtBlockSizeFits(uint64_t size, char* errorText) {
  if (size != 0 && size <= SBT_BLOCK_SIZE_MAX) return true;
  char digits[24];
  snprintf(digits, sizeof digits, "%llu", (unsigned long long)size);
  char* text = nullptr;
  NLSPRINTF(text, 2634, digits);
  if (text != nullptr) {
    if (errorText != nullptr) vexoCopyCut(errorText, VEXO_ERRTEXT_SIZE, text);
    vexoErrorMsg(text);
  }
  agtFree(&text, FILENAME, __LINE__);
  return false;
}

short sbtGetBlock(uint32_t handle, char* buf, uint32_t len, uint32_t* got) {
  DataBlk block;
  block.stVersion = 2;
  uint32_t filled = 0;
  for (;;) {
    block.bufferLen = len - filled;
    block.bufferPtr = buf + filled;
    block.numBytes = 0;
    short rc = gDpaApiObjP != nullptr ? gDpaApiObjP->ddpaGetData(DpaApiStatusObjP, handle, &block)
                                      : (short)DDPA_RC_NOT_LOADED;
    if (rc == DPA_RC_MORE_DATA || rc == DPA_RC_FINISHED)
      filled += block.numBytes < len - filled ? block.numBytes : len - filled;
    *got = filled;
    if (rc != DPA_RC_MORE_DATA || filled == len) return rc;
  }
}

void sbtReportPartialBlock(uint32_t got, uint32_t len, char* errorText) {
  char gotDigits[16], lenDigits[16];
  snprintf(gotDigits, sizeof gotDigits, "%u", got);
  snprintf(lenDigits, sizeof lenDigits, "%u", len);
  char* text = nullptr;
  NLSPRINTF(text, 2660, gotDigits, lenDigits);
  if (text != nullptr) {
    if (errorText != nullptr) vexoCopyCut(errorText, VEXO_ERRTEXT_SIZE, text);
    vexoErrorMsg(text);
  }
  agtFree(&text, FILENAME, __LINE__);
}
