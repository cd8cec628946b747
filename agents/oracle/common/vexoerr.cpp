/* The agent's error log: the normal writer, the path rule, the line layout,
   the date-and-time text and the storage API's text for a return code. */
#include "oracle/common/vexoerr.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlconv.h"
#include "oracle/unx/psvexo.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoopt.h"

/* Set while this thread writes an error-log line. */
static thread_local int writingLine = 0;

/* Set only by the utilities, before their start-up; the library never sets
   it, so its threads only ever read null. */
static void (*errorLogEcho)(char*) = nullptr;
/* The refusal of the error log has been said. */
static std::atomic<bool> refusalSaid{false};
/* Set while this thread says it: what saying it writes cannot say it again. */
static thread_local bool sayingRefusal = false;

void vexoSetErrorLogEcho(void (*echo)(char* text)) { errorLogEcho = echo; }

/* Hands the text of the refusal to whoever can take it. */
static void sayRefusal(char* text) {
  if (errorLogEcho != nullptr) {
    errorLogEcho(text);
  } else if (trCanOutPut()) {
    trPrintf(__FILE__, __LINE__, "%s\n", text);
  } else {
    return;
  }
  refusalSaid.store(true);
}

void vexoErrorLogRefused(const char* path, int err) {
  if (refusalSaid.load() || sayingRefusal || path == nullptr) return;
  if (errorLogEcho == nullptr && !trCanOutPut()) return;
  sayingRefusal = true;
  /* Only the first thread to get here says it. */
  static std::atomic_flag saying = ATOMIC_FLAG_INIT;
  if (!saying.test_and_set()) {
    VEXO_LOG_MSG(sayRefusal, 2671, path, strerror(err));
    saying.clear();
  }
  sayingRefusal = false;
}

void vexoErrorLogIn(const char* dir, char* path) {
  size_t len = dir != nullptr ? strlen(dir) : 0;
  if (len > 0 && access(dir, W_OK) == 0) {
    const char* sep = dir[len - 1] == '/' ? "" : "/";
    int n = snprintf(path, VEXO_PATH_SIZE, "%s%s%s", dir, sep, VEXO_ERRORLOG_NAME);
    // snprintf returns the length the whole path needs, so a path that would be cut is dropped for
    // the bare name: a 1010-character directory without a final slash gives 1024 and fits, 1011
    // gives 1025 and does not.
    if (n > 0 && n < VEXO_PATH_SIZE) return;
  }
  strcpy(path, VEXO_ERRORLOG_NAME);
}

unsigned short getErrorLog(char* path) {
  char dir[VEXO_PATH_SIZE];
  char optPath[VEXO_PATH_SIZE];
  FILE* fp = nullptr;
  int rc = -1;
  dir[0] = '\0';
  if (vexoOpenOptionFile(&fp, optPath, &rc, nullptr) == 0) {
    // Clearing dir after a failed lookup sends that case, like an unopened option file or an empty
    // value, to the install directory below.
    if (vexoGetOption(fp, "DPAI_LOG", dir, 0, 0) != 0) dir[0] = '\0';
    fclose(fp);
  }
  if (dir[0] == '\0') psvexoGetVexoDir(dir);
  vexoErrorLogIn(dir, path);
  return 0;
}

size_t vexoFormatLogLine(char* buf, size_t size, const char* arrow, const char* text) {
  if (size < 2) {
    if (size == 1) buf[0] = '\0';
    return 0;
  }
  char when[VEXO_TIME_TEXT_SIZE];
  vexoGetCurTime(when);
  int n = snprintf(buf, size, "%s TID<%u>%s%s\n", when, psvexoGetID(), arrow, text);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  if ((size_t)n < size) return (size_t)n;
  /* Cut the text so that the line feed still fits. */
  size_t len = nlCutText(buf, (size_t)n, size - 1);
  // With size 1025 the cut leaves at most 1023 characters, so the line feed lands at index 1023 at
  // the latest and the terminator in the last byte, 1024.
  buf[len] = '\n';
  buf[len + 1] = '\0';
  return len + 1;
}

void vexoErrorMsg(char* text) {
  if (text == nullptr) return;
  if (writingLine) {
    psNonNlsErrorMsg(text);
    return;
  }
  // Set before getErrorLog because reading the option file can log a message of its own, which
  // must then take the branch above. Any return added below has to clear it, or this thread would
  // stay with the fallback writer.
  writingLine = 1;
  char path[VEXO_PATH_SIZE];
  getErrorLog(path);
  char line[VEXO_ERRLINE_SIZE];
  vexoFormatLogLine(line, sizeof line, " ==> ", text);
  psWriteError(path, line);
  writingLine = 0;
}

void vexoGetCurTime(char* buf) {
  nfDate now;
  char dateText[DATE_TEXT_SIZE];
  char timeText[DATE_TEXT_SIZE];
  dateLocal(&now);
  dateFmt(&now, dateText, timeText);
  snprintf(buf, VEXO_TIME_TEXT_SIZE, "%s %s", dateText, timeText);
}

void vexoGetApiMsg(unsigned handle, unsigned char, short rc, char* msgBuf) {
  if (msgBuf == nullptr) return;
  msgBuf[0] = '\0';
  if (gDpaApiObjP != nullptr) {
    /* Room for the longest text an API may write. */
    char local[DDPA_RCMSG_BUFFER];
    local[0] = '\0';
    dpaRCMsgIn_t in;
    memset(&in, 0, sizeof in);
    in.stVersion = 1;
    in.handle = handle;
    // The cast keeps the low 16 bits, so a negative code such as -50 is passed as 65486.
    in.rc = (uint16_t)rc;
    in.flag = 1;
    dpaRCMsgOut_t out;
    memset(&out, 0, sizeof out);
    out.stVersion = 0;
    out.msg = local;
    gDpaApiObjP->ddpaRCMsgEx(DpaApiStatusObjP, &in, &out);
    local[sizeof local - 1] = '\0';
    size_t len = strlen(local);
    // A text of 1025 bytes or more is copied without its terminator, so the cut that follows must
    // come before msgBuf is read as a string.
    memcpy(msgBuf, local, len < VEXO_ERRTEXT_SIZE ? len + 1 : (size_t)VEXO_ERRTEXT_SIZE);
    nlCutText(msgBuf, len, VEXO_ERRTEXT_SIZE);
  }
  if (msgBuf[0] == '\0')
    snprintf(msgBuf, VEXO_ERRTEXT_SIZE, "Storage API return code %d: no message text is available.", rc);
}
