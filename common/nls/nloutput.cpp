/* Delivery of messages: nlprintf and nlfprintf format a message and hand it
   to the output routine of its severity or to a stream, copying it to the
   message logs by severity and mode; the writers of the error, schedule and
   audit logs; the event records of packed inserts; the system log. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <algorithm>
#include <new>
#include <string>

#include "ut/dlogfile.h"
#include "nls/nls.h"
#include "nls/nlcheck.h"
#include "nls/nlsintern.h"
#include "ut/trace.h"
#include "cu/vxfile.h"
#include "cu/vxnumdate.h"

// Turns a message number and its arguments into text and spreads the result over output routines,
// streams, log files and the system log. The formatting is done by nlVmessage, which hands back a
// heap text that is freed here or by the caller. In nlprintf and nlfprintf, severity 5 and above
// also goes to the error log, and ScheduleMode 1 adds a copy in the schedule log. A log is written
// only while its isOpen flag and its fileP are both set. nlLogPrintf also packs the inserts into
// binary items ahead of the text.
DLogFile errorLogFile;
DLogFile schedLogFile;
DLogFile auditLogFile;
DLogFile webLogFile;

uint32_t  ScheduleMode = 0;
GlobalRC* gRC = nullptr;
GlobalRC* GlobalRC::instanceP = nullptr;

// Creates the object on first use and returns NULL when memory runs out. The destructor clears
// instanceP, so a call after deletion makes a new object.
GlobalRC* GlobalRC::Instance()
{
  if (!instanceP)
    instanceP = new (std::nothrow) GlobalRC();
  return instanceP;
}

GlobalRC::~GlobalRC()
{
  instanceP = nullptr;
}

static void setRC(int msgNum)
{
  if (gRC)
    gRC->set(msgNum);
}

static bool logIsOpen(const DLogFile& log)
{
  return log.isOpen && log.fileP;
}

/* The current local date and time in the process's formats. */
static void logDateTime(char* date, size_t dateSize, char* time, size_t timeSize)
{
  nfDate now;
  char dateText[DATE_TEXT_SIZE], timeText[DATE_TEXT_SIZE];
  dateLocal(&now);
  dateFmt(&now, dateText, timeText);
  snprintf(date, dateSize, "%s", dateText);
  snprintf(time, timeSize, "%s", timeText);
}


// A severity outside 0 to NLS_SEVERITIES - 1 or a NULL text is dropped. newNlsGlobalObject must
// have run, since the routine is called without a test.
void msgOut(int severity, const char* text)
{
  if (severity < 0 || severity >= NLS_SEVERITIES || !text)
    return;
  char copy[NLS_TEXT_SIZE];
  size_t len = strlen(text);
  // The routine gets a writable copy, so the caller's text stays as it is. memcpy brings no
  // terminator, so nlCutText has to run before the copy is used as a string.
  memcpy(copy, text, len < sizeof copy ? len : sizeof copy - 1);
  nlCutText(copy, len, sizeof copy);
  getNlsGlobalObjectHandle()->msgOutCallbacks[severity](copy);
}

// The stream argument is ignored: output goes through msgOut. For ctCLAPI only the logs get the
// text, and an empty message does not even reach setRC. The result is 0 whatever happens.
int nlvfprintf(FILE*, int msgNum, va_list args)
{
  char* text = nullptr;
  unsigned char severity = 0;
  getNlsGlobalObjectHandle()->nlVmessage(msgNum, text, args, &severity);
  if (!text)
    return 0;
  if (*text) {
    setRC(msgNum);
    if (ScheduleMode == 1)
      LogSchedMsg(text);
    if (severity >= 5 && errorLogFile.fileP)
      LogMsg(text);
    if (getNlsGlobalObjectHandle()->cliType != ctCLAPI)
      msgOut(severity, text);
  }
  free(text);
  return 0;
}

int nlprintf(int msgNum, ...)
{
  va_list args;
  va_start(args, msgNum);
  nlvfprintf(stdout, msgNum, args);
  va_end(args);
  return 0;
}

// Unlike nlprintf it records the number before formatting, so an empty or failed message counts
// too. With ctCLAPI, stdout and stderr stay silent but another stream is still written; a NULL
// stream leaves just the logs.
int nlfprintf(FILE* stream, int msgNum, ...)
{
  setRC(msgNum);
  char* text = nullptr;
  unsigned char severity = 0;
  va_list args;
  va_start(args, msgNum);
  getNlsGlobalObjectHandle()->nlVmessage(msgNum, text, args, &severity);
  va_end(args);
  if (!text)
    return 0;
  if (*text) {
    if (ScheduleMode == 1)
      LogSchedMsg(text);
    if (severity >= 5 && errorLogFile.fileP)
      LogMsg(text);
    bool quiet = getNlsGlobalObjectHandle()->cliType == ctCLAPI &&
                 (stream == stdout || stream == stderr);
    if (stream && !quiet)
      pkFputs(text, stream);
  }
  free(text);
  return 0;
}

// The name changes only while the error log is not open, and NULL keeps the present one. The
// object owns its copy.
void nlResetErrorLogName(const char* name)
{
  if (!name || logIsOpen(errorLogFile))
    return;
  nlsObject_t* o = getNlsGlobalObjectHandle();
  char* copy = strdup(name);
  free(o->errorLogName);
  o->errorLogName = copy;
}

void nlResetErrorLogName(const wchar_t* name)
{
  if (!name)
    return;
  char mb[LOG_PATH_SIZE];
  size_t n = wcstombs(mb, name, sizeof mb);
  if (n == (size_t)-1 || n >= sizeof mb)
    return;
  nlResetErrorLogName(mb);
}

/* One entry of a message log: "date time text" (only the text when dated is
   false), len bytes of text, and a line end when lineEnd is true, built in
   one allocated buffer so that it reaches the file in one write. *formatted
   gets the length without the added line end. NULL when no memory is left. */
static char* logEntry(const char* text, size_t len, bool dated, bool lineEnd, size_t* total,
                      size_t* formatted)
{
  char date[64] = "", time[64] = "";
  if (dated)
    logDateTime(date, sizeof date, time, sizeof time);
  size_t size = strlen(date) + strlen(time) + len + 4;
  char* line = (char*)malloc(size);
  if (!line)
    return nullptr;
  int n = dated ? snprintf(line, size, "%s %s %.*s", date, time, (int)len, text)
                : snprintf(line, size, "%.*s", (int)len, text);
  size_t used = n < 0 ? 0 : std::min((size_t)n, size - 2);
  *formatted = used;
  if (lineEnd)
    line[used++] = '\n';
  line[used] = 0;
  *total = used;
  return line;
}

/* The process's side of a log write: the message system's mutex keeps the
   threads apart, as the file lock keeps the processes apart. Both are taken
   when the message system is started; a log written before is written
   without. */
static bool lockLogs()
{
  return nls_mutex && pkAcquireMutexNested(nls_mutex) == 0;
}

static void unlockLogs(bool locked)
{
  if (locked)
    pkReleaseMutexNested(nls_mutex);
}

int LogMsg(const char* text)
{
  bool failed = false;
  return LogMsgChecked(text, &failed);
}

int LogMsgChecked(const char* text, bool* failed)
{
  *failed = false;
  if (!errorLogFile.isOpen)
    return 0;
  *failed = true;
  if (!nls_mutex)
    return NLS_RC_NO_MUTEX;
  *failed = false;
  if (!errorLogFile.fileP || !text)
    return 0;
  *failed = true;
  if (pkAcquireMutexNested(nls_mutex) != 0)
    return NLS_RC_NO_MUTEX;
  size_t len = strlen(text), total = 0, formatted = 0;
  char* line = logEntry(text, len, true, len == 0 || text[len - 1] != '\n', &total, &formatted);
  int rc = (int)formatted;
  *failed = false;
  if (!line || errorLogFile.utWriteEntry(line, total) != 0) {
    errorLogFile.lastErrno = line ? (uint32_t)errno : ENOMEM;
    rc = NLS_RC_LOG_WRITE;
    *failed = true;
  }
  free(line);
  pkReleaseMutexNested(nls_mutex);
  return rc;
}

/* Wide text to a new multibyte copy; NULL when it cannot be had. */
static char* wideToMb(const wchar_t* text)
{
  if (!text)
    return nullptr;
  // The first pass only measures; the second has n + 1 bytes, so the terminator fits. The caller
  // frees the result.
  size_t n = wcstombs(nullptr, text, 0);
  if (n == (size_t)-1)
    return nullptr;
  char* mb = (char*)malloc(n + 1);
  if (mb)
    wcstombs(mb, text, n + 1);
  return mb;
}

int LogMsg(const wchar_t* text)
{
  char* mb = wideToMb(text);
  if (!mb)
    return 102;
  int rc = LogMsg(mb);
  free(mb);
  return rc;
}

int LogSchedMsg(const char* text)
{
  if (!logIsOpen(schedLogFile) || !text)
    return 0;
  nlsObject_t* o = getNlsGlobalObjectHandle();
  if (o->natCacheP && o->natCacheP->msgNum == 370)
    return 0;
  bool locked = lockLogs();
  size_t len = strlen(text), total = 0, formatted = 0;
  char* line = logEntry(text, len, o->atLineStart == 1, false, &total, &formatted);
  if (!line || schedLogFile.utWriteEntry(line, total) != 0)
    schedLogFile.lastErrno = line ? (uint32_t)errno : ENOMEM;
  free(line);
  o->atLineStart = (len > 0 && text[len - 1] == '\n') ? 1 : 0;
  unlockLogs(locked);
  return 0;
}

int LogSchedMsg(const wchar_t* text)
{
  char* mb = wideToMb(text);
  if (!mb)
    return 0;
  LogSchedMsg(mb);
  free(mb);
  return 0;
}

/* A failed audit write stops audit logging and says so in the error log. */
static void auditFailed()
{
  // errno is saved first, since the calls below may change it. isOpen is cleared before the
  // report, so later audit calls return at once instead of failing and reporting again.
  int err = errno;
  auditLogFile.lastErrno = (uint32_t)err;
  auditLogFile.isOpen = 0;
  char* text = nullptr;
  NLLOGMESSAGE(text, 524, strerror(err), err, auditLogFile.path);
  free(text);
}

int LogAuditMsg(const char* text)
{
  if (!logIsOpen(auditLogFile) || !text)
    return 0;
  bool locked = lockLogs();
  size_t len = strlen(text), total = 0, formatted = 0;
  /* The caller's text is left alone: its line end is dropped in the write. */
  if (len > 0 && text[len - 1] == '\n')
    --len;
  char* line = logEntry(text, len, true, true, &total, &formatted);
  if (!line)
    errno = ENOMEM;
  if (!line || auditLogFile.utWriteEntry(line, total) != 0)
    auditFailed();
  free(line);
  unlockLogs(locked);
  return 0;
}

int LogAuditMsg(const wchar_t* text)
{
  if (!auditLogFile.binaryMode) {
    char* mb = wideToMb(text);
    if (!mb)
      return 0;
    LogAuditMsg(mb);
    free(mb);
    return 0;
  }
  if (!logIsOpen(auditLogFile) || !text)
    return 0;
  /* The text as multibyte, without its line end; logEntry adds date, time
     and line end. */
  char* mb = wideToMb(text);
  if (!mb)
    return 1;
  size_t len = strlen(mb), total = 0, formatted = 0;
  if (len > 0 && mb[len - 1] == '\n')
    --len;
  char* line = logEntry(mb, len, true, true, &total, &formatted);
  free(mb);
  if (!line)
    return 1;
  bool locked = lockLogs();
  if (auditLogFile.utWriteEntry(line, total) != 0)
    auditFailed();
  unlockLogs(locked);
  free(line);
  return 0;
}

// Switches just the flags of the error and the schedule log; no file is opened or closed, and the
// audit and web logs keep their state.
void SetMsgLoggingMode(int mode)
{
  errorLogFile.isOpen = (uint32_t)mode;
  schedLogFile.isOpen = (uint32_t)mode;
}

/* Formats like nlvsprintf and copies warnings and worse to the error log. */
template <class C>
static int logFormat(C*& text, int msgNum, va_list args)
{
  setRC(msgNum);
  unsigned char severity = 0;
  getNlsGlobalObjectHandle()->nlVmessage(msgNum, text, args, &severity);
  if (!text)
    return 0;
  if (severity >= 5 && errorLogFile.fileP)
    LogMsg(text);
  // The length is in characters, not bytes, without the terminator. The text stays with the
  // caller, who has to free it.
  return (int)std::char_traits<C>::length(text);
}

int nlLogvsprintf(char*& text, int msgNum, va_list args)
{
  return logFormat(text, msgNum, args);
}

int nlLogvsprintf(wchar_t*& text, int msgNum, va_list args)
{
  return logFormat(text, msgNum, args);
}

/* ---- Event records ------------------------------------------------------- */

static void putBE16(char* p, uint16_t v)
{
  p[0] = (char)(v >> 8);
  p[1] = (char)v;
}

/* Writes one item at *bufP when it fits before end (no limit when end is
   NULL) and advances *bufP; false when it does not fit (nothing written). */
static bool putItem(char** bufP, const char* end, short type, int wide, const void* value)
{
  // An item is a 2-byte length, a 2-byte type and the data without a terminator, and the length
  // includes these 4 leading bytes. The string "abc" thus gives length 7 and moves *bufP by 7.
  char data[16];
  size_t len = 0;
  char* mb = nullptr;
  const char* src = data;
  switch (type) {
    case EV_ITEM_CHAR:
      if (wide) {
        mbstate_t state{};
        len = wcrtomb(data, *(const wchar_t*)value, &state);
        if (len == (size_t)-1)
          len = 0;
      } else {
        data[0] = *(const char*)value;
        len = 1;
      }
      break;
    case EV_ITEM_U16:
      putBE16(data, *(const uint16_t*)value);
      len = 2;
      break;
    case EV_ITEM_U16IN4:
      // The value fills the low half of a 4-byte field, high byte first: 258 becomes 00 00 01 02.
      data[0] = data[1] = 0;
      putBE16(data + 2, *(const uint16_t*)value);
      len = 4;
      break;
    case EV_ITEM_STRING:
      if (wide)
        src = mb = wideToMb((const wchar_t*)value);
      else
        src = (const char*)value;
      if (!src)
        src = "";
      len = strlen(src);
      break;
    default:
      if (TR_EVENT)
        trPrintf(__FILE__, __LINE__, "nlInsertItem: unsupported type %d\n", type);
      break;
  }
  // The length field has 16 bits, so the data may be 65531 bytes at most, even without an end.
  bool fits = len + 4 <= 0xffff && (!end || (size_t)(end - *bufP) >= len + 4);
  if (fits) {
    char* item = *bufP;
    putBE16(item, (uint16_t)(len + 4));
    putBE16(item + 2, (uint16_t)type);
    memcpy(item + 4, src, len);
    *bufP += len + 4;
  }
  free(mb);
  return fits;
}

// No end is given, so the caller must have room for the data plus 4 bytes.
void nlInsertItem(char** bufP, short type, int wide, const void* value)
{
  putItem(bufP, nullptr, type, wide, value);
}

static uint8_t eventCategory(uint8_t severity)
{
  switch (severity) {
    case 1: return 7;   /* T */
    case 4: return 2;   /* I */
    case 5: return 3;   /* W */
    case 6: return 4;   /* E */
    case 7: return 5;   /* S */
    default: return 0;
  }
}

/* Writes the items of the message's inserts at *bufP. Items go into the
   caller's record buffer; their room is checked by nlLogPrintf afterwards,
   as the record format has it, so the caller's buffer holds a message's
   items whatever it is. */
int nlsObject_t::nlEventMessage(eventLog_t* ev, char** bufP, va_list args, const char* end)
{
  /* Every item is bounded by end; an item that does not fit moves *bufP
     past end so that the caller sees the overflow. */
  bool overflow = false;
  // The va_arg in a call of item is evaluated before the call, so arguments are still consumed in
  // step after an overflow, while nothing more is written.
  auto item = [&](short type, int wide, const void* value) {
    if (!overflow && !putItem(bufP, end, type, wide, value))
      overflow = true;
  };
  auto marker = [&](const char* text) {
    if (!end || (size_t)(end - *bufP) > strlen(text))
      strcpy(*bufP, text);
  };
  if (!nls_mutex) {
    marker("??????");
    return 0;
  }
  if (pkAcquireMutexNested(nls_mutex) != 0)
    return 0;
  nlsMsg* msg = GetMsg(ev->msgNum);
  if (!msg) {
    pkReleaseMutexNested(nls_mutex);
    marker("?????");
    return 0;
  }
  // For severities 3 to 7 the first NLS_ID_LEN bytes are skipped, because the byte after them
  // tells the kind of body: 0 for one that nlParseLayout reads, 1 for a template.
  uint32_t bodyAt = (msg->severity >= 3 && msg->severity <= 7) ? NLS_ID_LEN : 0;
  const char* body = msg->text + bodyAt;
  uint32_t bodyLen = msg->textLen - bodyAt;
  ev->insertCount = 0;
  ev->category = eventCategory(msg->severity);
  va_list ap;
  va_copy(ap, args);
  nlsLayout layout;
  if (bodyLen > 0 && body[0] == 0 && nlParseLayout(body, bodyLen, layout)) {
    ev->insertCount = (uint8_t)layout.count;
    for (int j = 0; j < layout.count; ++j) {
      // va_arg can only go forward, so the specs are taken in the sequence of layout.order. The
      // ints of any stars come before the value they belong to.
      const nlsInsertSpec& s = layout.spec[layout.order[j]];
      for (int i = 0; i < s.stars; ++i) {
        uint16_t star = (uint16_t)va_arg(ap, int);
        item(EV_ITEM_U16IN4, 0, &star);
      }
      switch (s.letter) {
        case 's': item(EV_ITEM_STRING, 0, va_arg(ap, const char*)); break;
        case 'w': item(EV_ITEM_STRING, 1, va_arg(ap, const wchar_t*)); break;
        case 'd': case 'u': {
          // Only the low 16 bits are recorded: 70000 becomes 4464.
          uint16_t v = (uint16_t)va_arg(ap, unsigned);
          item(EV_ITEM_U16IN4, 0, &v);
          break;
        }
        case 'q': case 'L': case 'l': {
          uint16_t v = (uint16_t)va_arg(ap, long long);
          item(EV_ITEM_U16IN4, 0, &v);
          break;
        }
        case 'p': {
          uint16_t v = (uint16_t)(uintptr_t)va_arg(ap, void*);
          item(EV_ITEM_U16IN4, 0, &v);
          break;
        }
        default:   /* double: no item, and its argument is not taken */
          break;
      }
    }
  } else if (bodyLen > 0 && body[0] == 1) {
    vxTRACE(TR_EVENT, "fastpath\n");
    char types[64];
    const char* error;
    if (nlTemplateTypes(body + 1, types, sizeof types, &error) == 0) {
      for (const char* t = types; *t; ++t) {
        ++ev->insertCount;
        switch (*t) {
          case 'd': case 'u': {
            /* int and unsigned travel alike; only the item type differs. */
            unsigned v = va_arg(ap, unsigned);
            if (*t == 'd')
              vxTRACE(TR_EVENT, "   found int '%d'\n", (int)v);
            else
              vxTRACE(TR_EVENT, "   found unsigned '%u'\n", v);
            uint16_t u = (uint16_t)v;
            item(*t == 'd' ? EV_ITEM_U16IN4 : EV_ITEM_U16, 0, &u);
            break;
          }
          case 'p': {
            void* v = va_arg(ap, void*);
            vxTRACE(TR_EVENT, "   found pointer '%p'\n", v);
            item(EV_ITEM_STRING, 0, v);
            break;
          }
          /* The other conversions take their argument but write no item. */
          case 's': (void)va_arg(ap, const char*); break;
          case 'w': (void)va_arg(ap, const wchar_t*); break;
          case 'q': case 'L': case 'l': (void)va_arg(ap, long long); break;
          case 'f': (void)va_arg(ap, double); break;
          default: break;
        }
      }
    }
  }
  va_end(ap);
  pkReleaseMutexNested(nls_mutex);
  // This puts *bufP avail + 1 bytes from the start of the buffer, so the test at - buf > avail in
  // nlLogPrintf catches it. Items that fill the buffer exactly still pass that test.
  if (overflow && end)
    *bufP = const_cast<char*>(end) + 1;
  return 1;
}

// Fills buf with the items and then the text without a terminator, and returns the total length or
// 0 on failure. With avail 100, 30 bytes of items and 60 of text return 90, while 75 of text make
// 105 and return 0; the text is then neither printed nor logged.
unsigned short nlLogPrintf(eventLog_t* ev, char* buf, unsigned short avail, va_list args)
{
  if (TR_ENTER && TR_DEBUG)
    trPrintf(__FILE__, __LINE__, "Enter: nlLogPrintf\n");
  va_list copy;
  // The arguments are walked twice, for the items and for the text, so each walk needs its own
  // va_list.
  va_copy(copy, args);
  char* at = buf;
  if (ev->flags & EV_INSERTS) {
    if (!getNlsGlobalObjectHandle()->nlEventMessage(ev, &at, copy, buf + avail)) {
      va_end(copy);
      return 0;
    }
    if (at - buf > avail) {
      if (TR_EVENT || TR_ERROR)
        trPrintf(__FILE__, __LINE__, "nlLogPrintf(): msgSize(%d) greater than avail(%d); returning.\n",
                 (int)(at - buf), (int)avail);
      va_end(copy);
      return 0;
    }
  }
  va_end(copy);
  char* text = nullptr;
  unsigned char severity = 0;
  getNlsGlobalObjectHandle()->nlVmessage(ev->msgNum, text, args, &severity);
  setRC(ev->msgNum);
  if (!text) {
    if (TR_EVENT || TR_ERROR)
      trPrintf(__FILE__, __LINE__, "nlLogPrintf(): No memory to generate %d message; returning.\n",
               ev->msgNum);
    return 0;
  }
  size_t len = strlen(text);
  ev->msgLen = (uint16_t)len;
  size_t items = (size_t)(at - buf);
  if (items + len > avail) {
    if (TR_EVENT || TR_ERROR)
      trPrintf(__FILE__, __LINE__, "nlLogPrintf(): msgSize(%d) greater than avail(%d); returning.\n",
               (int)(items + len), (int)avail);
    free(text);
    return 0;
  }
  memcpy(at, text, len);
  if (ev->flags & EV_NEWLINE) {
    // The line end is added after the copy into buf, so neither the record nor msgLen contains it.
    // If realloc fails, the text goes out without it.
    char* grown = (char*)realloc(text, len + 2);
    if (grown) {
      text = grown;
      text[len] = '\n';
      text[len + 1] = 0;
    }
  }
  if (ev->flags & EV_STDOUT) {
    if (TEST_CLCTIMESTAMP.set) {
      char date[64], time[64];
      logDateTime(date, sizeof date, time, sizeof time);
      printf("%s %s ", date, time);
    }
    fputs(text, stdout);
  }
  if (ev->flags & EV_ERRORLOG)
    LogMsg(text);
  if (ScheduleMode == 1)
    LogSchedMsg(text);
  if (ev->flags & EV_MSGOUT)
    msgOut(severity, text);
  free(text);
  return (unsigned short)(items + len);
}

/* ---- System log ---------------------------------------------------------- */

void psLogMsg(short type, const char* text, int send)
{
  if (send == 0 || type != 7 || !text)
    return;
  // The text is passed as an argument, so a % in it is not read as a conversion; the precision
  // cuts it after 2303 bytes.
  syslog(LOG_ERR, "%.2303s", text);
}

// Returns -1 when send is 0 or no text could be made, otherwise 0, even if psLogMsg drops the text
// because type is not 7. The number is recorded in each case.
int psLogNlsMsg(int msgNum, short type, int send, ...)
{
  setRC(msgNum);
  if (send == 0)
    return -1;
  char* text = nullptr;
  va_list args;
  va_start(args, send);
  nlLogvsprintf(text, msgNum, args);
  va_end(args);
  if (!text)
    return -1;
  psLogMsg(type, text, send);
  free(text);
  return 0;
}

void pkTSD_callCleanUps() {}
void SwitchProcess(unsigned char) {}
int  fioGetUnicodeFilenameMode()
{
  return 0;
}
