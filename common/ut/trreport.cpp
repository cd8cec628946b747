/* Trace reports and message-based trace calls (see trreport.h). Catalog
   messages are printed only while no trace lock is held: the message system
   traces under its own mutex, so the order is always message system first. */
#include <errno.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "nls/nls.h"
#include "nls/nlcheck.h"
#include "ut/trace.h"
#include "ut/trclass.h"
#include "ut/trreport.h"
#include "cu/vxfile.h"
#include "ut/vxtext.h"

/* Appends text to the caller's buffer, cut to fit, or prints it. */
struct ReportOut {
  char*  buffer;
  size_t size;

  // Text already in the buffer is kept and the new text goes behind it, so a report is built by
  // repeated calls. A buffer with no room beyond its terminator is left as it is.
  void put(const char* text)
  {
    if (!buffer) {
      fputs(text, stdout);
      return;
    }
    size_t used = strnlen(buffer, size);
    if (used + 1 >= size)
      return;
    size_t len = strlen(text);
    size_t room = size - used;
    // With size 10 and 5 bytes used, room is 5: a text of 3 bytes is copied whole, one of 8 only
    // for 4 bytes, which leaves a byte for the terminator. No terminator is copied here; nlCutText
    // gets the uncut length and the room to end the text.
    memcpy(buffer + used, text, len < room ? len : room - 1);
    nlCutText(buffer + used, len, room);
  }

  void message(int num)
  {
    if (!buffer) {
      nlprintf(num);
      return;
    }
    // The catalog call allocates the text and the caller frees it. It stays null when no text was
    // made, and then nothing is appended.
    char* text = nullptr;
    nlsprintf(text, num);
    if (text)
      put(text);
    free(text);
  }
};

/* The position (class PREFIX) and the formatted text in buf (TR_LINE_SIZE
   bytes); its length. */
static size_t formatLine(char* buf, const char* file, unsigned line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
static size_t formatLine(char* buf, const char* file, unsigned line, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  size_t len = trVFormatLine(buf, file, line, format, args);
  va_end(args);
  return len;
}

int trStatus(char kind, char* buffer, size_t size)
{
  TraceObject* t = traceObj;
  // Only the printed form depends on trace output being possible; a caller with a buffer gets the
  // report even without a trace object, with an empty file name, zero sizes and "Disabled".
  if (!buffer && !trCanOutPut())
    return 0;
  ReportOut out{buffer, size};
  char line[TR_NAME_SIZE + 32];
  snprintf(line, sizeof line, "  TRACEFILE:    %s\n", t ? t->effName : "");
  out.put(line);
  snprintf(line, sizeof line, "  TRACEMAX :    %lu\n", t ? (unsigned long)t->maxSize : 0ul);
  out.put(line);
  snprintf(line, sizeof line, "  TRACESEGSIZE: %lu\n", t ? (unsigned long)t->segSize : 0ul);
  out.put(line);
  snprintf(line, sizeof line, "  TRACE STATUS: %s\n\n", t && t->begun ? "Enabled" : "Disabled");
  out.put(line);
  if (kind == 'e' || kind == 'f') {
    out.message(kind == 'e' ? 361 : 362);
    for (const TrClass* c = ClassTable; c->name; ++c)
      if (*c->flag == (kind == 'e')) {
        snprintf(line, sizeof line, "  %s\n", c->name);
        out.put(line);
      }
  } else if (kind == 'g') {
    out.message(363);
    int n = 0;
    // Two classes share a line: an even n is followed by blanks, an odd n by a line feed. "ON " is
    // padded to the width of "OFF" to keep the second column aligned. The line feed after the loop
    // ends a half-filled line, or adds an empty one when the count is even.
    for (const TrClass* c = ClassTable; c->name; ++c, ++n) {
      snprintf(line, sizeof line, *c->flag ? "  %-23sON " : "  %-23sOFF", c->name);
      out.put(line);
      out.put(n % 2 == 0 ? "     " : "\n");
    }
    out.put("\n");
  }
  return 0;
}

int trQuery()
{
  TraceObject* t = traceObj;
  if (!trCanOutPut())
    return 0;
  char text[TR_LINE_SIZE];
  ReportOut out{text, sizeof text};
  // put looks for the end of the existing text, so the buffer must be an empty string before the
  // first call.
  text[0] = 0;
  out.put("Current trace classes enabled: ");
  bool any = false;
  for (const TrClass* c = ClassTable; c->name; ++c)
    if (*c->flag) {
      out.put(any ? ", " : "\n ");
      out.put(c->name);
      any = true;
    }
  if (!any) {
    out.put("\nNone\n\nTracing not active.\n");
  } else {
    out.put("\n\n");
    FILE* f = t->output.load();
    if (f == stderr) {
      out.put("Tracing is active to standard error.\n");
    } else if (f == stdout) {
      out.put("Tracing is active to standard output.\n");
    } else {
      char line[TR_NAME_SIZE + 40];
      snprintf(line, sizeof line, "Tracing is active to file '%s'.\n", t->effName);
      out.put(line);
    }
  }
  // The whole report is collected first and handed over in one call.
  trOutTSTrMessage(text);
  return 0;
}

void trPrintFormattedDump(const void* address, int length, int width)
{
  if (!address || length < 0 || width < 1 || width > 255)
    return;
  const unsigned char* p = (const unsigned char*)address;
  uintptr_t start = (uintptr_t)p;
  // The second address is the first one past the range: 16 bytes at 0x1000 show as 1000 - 1010.
  trPrint("\nDumping Memory Range %016" PRIxPTR " - %016" PRIxPTR " (%d Bytes)\n\n", start,
          start + (uintptr_t)length, length);
  trPrint("\n\n%016" PRIxPTR ": ", start);
  /* One line: the bytes in hexadecimal, then four blanks and the bytes as
     characters. */
  char hex[255 * 3 + 1], chars[255 + 1];
  int inLine = 0;
  auto endLine = [&](bool more, int next) {
    // A short last line gets three blanks for each missing byte so that its characters line up
    // with those above: with width 16 and length 20, the second line holds 4 bytes and gets 36
    // blanks.
    for (int i = inLine; i < width; ++i)
      strcat(hex, "   ");
    chars[inLine] = 0;
    trPrint("%s    %s", hex, chars);
    if (more)
      trPrint("\n%016" PRIxPTR ": ", start + (uintptr_t)next);
    inLine = 0;
    hex[0] = 0;
  };
  hex[0] = 0;
  for (int i = 0; i < length; ++i) {
    // Two digits, a blank and the terminator make 4; the next byte overwrites the terminator, and
    // after the last one it lets endLine use strcat.
    snprintf(hex + inLine * 3, 4, "%02X ", p[i]);
    chars[inLine] = (p[i] >= 0x21 && p[i] < 0x7f) ? (char)p[i] : '.';
    // The next address is printed only if bytes follow. With width 16 and length 32, i = 15 starts
    // a line at offset 16, while i = 31 starts none and leaves inLine at 0, so the call after the
    // loop is skipped.
    if (++inLine == width)
      endLine(i + 1 < length, i + 1);
  }
  if (inLine > 0)
    endLine(false, length);
  trPrint("\n\n");
}

int trInitializeStatusLog(const char* directory, const char* name, char* pathOut)
{
  if (!directory || !name)
    return 109;
  char path[TR_NAME_SIZE];
  // With a trace already started, directory and name are not used, and pathOut receives the name
  // of the running trace's file.
  if (trIsStarted()) {
    trEnable("STATUSLOG", 1);
    snprintf(path, sizeof path, "%s", trGetTraceFileName());
  } else {
    int n = snprintf(path, sizeof path, "%s/%s", directory, name);
    if (n < 0 || (size_t)n >= sizeof path)
      return 102;
    // The class is enabled before the trace begins. The prefix option is added only when no trace
    // is running.
    trEnable(trTraceIsRunning() ? "STATUSLOG" : "STATUSLOG -PREFIX", 1);
    trBegin(path, 0);
  }
  if (pathOut)
    snprintf(pathOut, TR_NAME_SIZE, "%s", path);
  return 0;
}

/* The name without quotes, as a path the link test can use. */
static bool plainTraceName(const char* name, char* plain, size_t size)
{
  if (!name || !*name || strlen(name) > TR_NAME_MAX)
    return false;
  if (name[0] == '"' || name[0] == '\'') {
    char token[UT_TOKEN_MAX];
    char* cursor = const_cast<char*>(name);
    if (GetQuotedToken(&cursor, token) != 0 || !token[0])
      return false;
    snprintf(plain, size, "%s", token);
  } else {
    snprintf(plain, size, "%s", name);
  }
  return true;
}

int trSetTraceFileName(const char* name)
{
  TraceObject* t = traceObj;
  if (!t)
    return -1;
  char plain[TR_NAME_SIZE], path[TR_NAME_SIZE], target[PS_PATH_SIZE] = "";
  psMutexLock(&t->traceMutex);
  bool named = t->effName[0] != 0;
  bool valid = !named && plainTraceName(name, plain, sizeof plain);
  bool stream = valid && (strcasecmp(plain, "STDOUT") == 0 || strcasecmp(plain, "STDERR") == 0 ||
                          strcasecmp(plain, "CONSOLE") == 0);
  /* A name with a "/" is a path already; another is put in the current
     directory. */
  if (valid)
    snprintf(path, sizeof path, "%s", plain);
  if (valid && !stream && psBuildCurrentPath(path, sizeof path, plain) != 0)
    valid = false;
  /* A link is refused and removed when its target could be read; a path
     that cannot be examined (a part of its directory is a file) is refused
     as a file that cannot be opened. */
  int err = 0;
  psLinkState_t state = valid && !stream ? psPathLinkState(path, target, &err) : PS_LINK_NONE;
  bool link = state == PS_LINK_READ || state == PS_LINK_UNREAD;
  bool removed = state == PS_LINK_READ && psDeleteSymLink(path) == 0;
  psMutexUnlock(&t->traceMutex);

  if (named)
    return 0;
  if (!valid) {
    NLPRINTF(368, name ? name : "", TR_NAME_MAX, TR_PATH_MAX);
    return -1;
  }
  if (state == PS_LINK_UNKNOWN) {
    NLPRINTF(488, path, err, strerror(err));
    return -1;
  }
  if (link) {
    /* Shown; nlprintf also copies warnings and errors to the error log. */
    NLPRINTF(383, path);
    if (removed)
      NLPRINTF(384, path, target);
    else
      NLPRINTF(385, path);
    return TR_RC_SYMLINK;
  }
  if (trSetTraceFileNameNoLink(name) != 0) {
    NLPRINTF(368, name, TR_NAME_MAX, TR_PATH_MAX);
    return -1;
  }
  return 0;
}

int trSetErrorProg(const char* name)
{
  TraceObject* t = traceObj;
  // A name that is too long is refused, not cut, and the earlier one stays.
  if (!t || !name || strlen(name) >= sizeof t->errorProg)
    return -1;
  snprintf(t->errorProg, sizeof t->errorProg, "%s", name);
  return 0;
}

const char* trGetErrorProg()
{
  // The pointer leads into the trace object, so a later trSetErrorProg changes the text seen
  // through it.
  return traceObj ? traceObj->errorProg : "";
}

void trRouteErrToFile(FILE* stream)
{
  // The stream is only stored, not opened or closed here. trNlsLogPrintf copies messages numbered
  // below 10000 to it; NULL ends the copying.
  if (traceObj)
    traceObj->errorRoute = stream;
}

int trNlsPrintf(const char* file, unsigned line, int messageNumber, ...)
{
  if (!traceObj || !trCanOutPut())
    return 0;
  va_list args;
  va_start(args, messageNumber);
  char* text = nullptr;
  int n = nlLogvsprintf(text, messageNumber, args);
  va_end(args);
  // The finished text is passed as an argument of "%s", so a percent sign in it is not taken as a
  // format.
  if (text)
    trPrintf(file, line, "%s", text);
  free(text);
  return n;
}

int trNlsLogPrintf(const char* file, unsigned line, bool classFlag, int messageNumber, ...)
{
  va_list args;
  va_start(args, messageNumber);
  char* text = nullptr;
  int n;
  if (messageNumber < 10000) {
    n = nlLogvsprintf(text, messageNumber, args);
    if (text && (TR_ERROR || classFlag))
      trPrintf(file, line, "%s", text);
    if (text && traceObj && traceObj->errorRoute)
      fputs(text, traceObj->errorRoute);
  } else {
    /* The position and the text go to the error log, and to the trace
       when ERROR or the class is on. The result is the length of that line,
       the negated code of a failed error-log write, or 0 when tracing
       cannot output. */
    nlvsprintf(text, messageNumber, args);
    n = 0;
    if (text) {
      char buf[TR_LINE_SIZE];
      size_t len = formatLine(buf, file, line, "%s", text);
      bool failed = false;
      int logged = LogMsgChecked(buf, &failed);
      bool out = trCanOutPut();
      if (out && (TR_ERROR || classFlag))
        trOutTSTrMessage(buf);
      n = failed ? -logged : out ? (int)len : 0;
    }
  }
  va_end(args);
  free(text);
  return n;
}

/* A diagnostic line (position and text, len bytes): written to the error log
   after the text of message 522, unless the test flag DISABLEDIAGLOGMSGS is
   set, and traced when ERROR or the class is on. Returns the line's length,
   0 when tracing cannot output. */
static int diagnostic(bool classFlag, const char* buf, size_t len)
{
  int keep = errno;
  if (!TEST_DISABLEDIAGLOGMSGS.set) {
    char* prefix = nullptr;
    nlsprintf(prefix, 522);
    size_t size = (prefix ? strlen(prefix) : 0) + len + 1;
    char* logged = (char*)malloc(size);
    if (logged) {
      snprintf(logged, size, "%s%s", prefix ? prefix : "", buf);
      LogMsg(logged);
    }
    free(logged);
    free(prefix);
  }
  bool out = trCanOutPut();
  if (out && (TR_ERROR || classFlag))
    trOutTSTrMessage(buf);
  errno = keep;
  return out ? (int)len : 0;
}

int trLogDiagMsg(const char* file, unsigned line, bool classFlag, const char* format, ...)
{
  char buf[TR_LINE_SIZE];
  va_list args;
  va_start(args, format);
  size_t len = trVFormatLine(buf, file, line, format, args);
  va_end(args);
  return diagnostic(classFlag, buf, len);
}

int trLogDiagMsg(const char* file, unsigned line, bool classFlag, const wchar_t* format, ...)
{
  wchar_t wide[TR_LINE_SIZE];
  va_list args;
  va_start(args, format);
  int n = vswprintf(wide, TR_LINE_SIZE, format, args);
  va_end(args);
  if (n < 0)
    wide[TR_LINE_SIZE - 1] = 0;
  char text[TR_LINE_SIZE];
  size_t len = wcstombs(text, wide, sizeof text);
  if (len == (size_t)-1)
    text[0] = 0;
  else if (len >= sizeof text)
    nlCutText(text, len, sizeof text);
  char buf[TR_LINE_SIZE];
  size_t lineLen = formatLine(buf, file, line, "%s", text);
  return diagnostic(classFlag, buf, lineLen);
}
