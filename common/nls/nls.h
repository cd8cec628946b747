/* The message system: the process-wide message object, the XPG message
   catalogs (national and American English) with their caches of decoded
   messages, the formatting of messages with ordered inserts, and the delivery
   of messages by severity to the output routines and the message logs.

   A message is a catalog entry of set 1 under its number: the message id
   ("BKA", four digits, a severity letter of "ZTRKIWESL", a blank), then the
   body: form byte 1 and a printf template, or form byte 0 and the compiled
   ordered-insert form. Texts come back allocated (malloc); the caller frees
   them. Callers that pass inserts should use the checked forms of nlcheck.h. */
#ifndef VX_NLS_H
#define VX_NLS_H

#include <nl_types.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#include "nls/nlconv.h"
#include "ut/trace.h"      /* cliType_t */
#include "nls/vxlocale.h"
#include "thrd/vxthread.h"

/* Results. */
#define NLS_RC_START_FAILED 610  /* the message system cannot start */
#define NLS_RC_LOG_WRITE    621  /* the error log cannot be written */
#define NLS_RC_NO_MUTEX     109  /* the message system is not started */

/* Sizes. */
#define NLS_TEXT_SIZE      4860  /* errorText, insertArea, output copies, template output */
#define NLS_NAME_MAX       1279  /* catalog and schedule-log names, catalog paths */
#define NLS_DIR_MAX        1023  /* the catalog directory */
#define NLS_ENTRY_MAX      2303  /* a catalog entry is cut to this many bytes */
#define NLS_SEGMENT_SIZE   2302  /* work buffer of one text segment */
#define NLS_MAX_INSERTS    11
#define NLS_RESPONSE_SIZE  8
#define NLS_SEVERITIES     9

/* The default and fallback catalog. */
#define NLS_DEFAULT_REPOS "dpaclientV3.cat"

typedef void (*nlsOutput_t)(char* text);

/* One decoded message, one allocation; owned by its cache ring. */
struct nlsMsg {
  nlsMsg*  next;      /* next (older) entry of the ring; NULL outside a ring */
  nlsMsg*  prev;      /* previous (newer) entry; the head's prev is the oldest */
  uint16_t msgNum;
  uint8_t  severity;  /* 0-8 */
  char     response[NLS_RESPONSE_SIZE];
  uint32_t textLen;   /* bytes of text, restored zero bytes included */
  char     text[];    /* stored text, zero-terminated after textLen bytes */
};

/* What nlinit reports back to its caller. */
struct nlsReturnInfo_t {
  char     text[2600];   /* catalog name, or the locale chosen */
  uint32_t dateFmt;
  uint32_t timeFmt;
  uint32_t numberFmt;
};

struct nlsCharBuffer;

/* The process-wide message object (one static instance). */
struct nlsObject_t {
  nlsOutput_t msgOutCallbacks[NLS_SEVERITIES];
  char        msgPrefix[8];
  nlsMsg*     natCacheP;
  nlsMsg*     engCacheP;
  FILE*       natIndexFile;
  FILE*       engIndexFile;
  char*       natReposName;
  char*       engReposName;
  char*       errorLogName;
  char        errorText[NLS_TEXT_SIZE];
  uint32_t    cacheLimit;
  nl_catd     natCatalog;
  nl_catd     engCatalog;
  uint32_t    useEnglish;
  uint32_t    started;
  char        insertArea[NLS_TEXT_SIZE];
  uint32_t    atLineStart;
  cliType_t   cliType;
  uint16_t    logSetting1;
  char        logMode1;
  uint16_t    logSetting2;
  char        logMode2;
  char        schedLogName[NLS_NAME_MAX + 1];

  /* Catalogs. */
  int  initMsgSys(const char* reposName, const char* engReposName, cliType_t cliType,
                  int cacheLimit, const char* dir, nlsReturnInfo_t* retInfo);
  int  openCat(const char* dir, const char* lang, const char* reposFile, nl_catd& catalog);
  void termMsgSys();

  /* Caches and retrieval; the caller holds nls_mutex. */
  nlsMsg*  GetMsg(unsigned msgNum);
  nlsMsg*  ReadMsg(unsigned msgNum, int english);
  void     AddList(nlsMsg** head, nlsMsg* msg);
  void     DeleteList(nlsMsg** head, nlsMsg* msg);
  void     FlushNLSCache(nlsMsg** head);
  unsigned ReadIndex(unsigned msgNum, int english);

  /* Formatting. */
  char* nlVmessage(int msgNum, char*& text, va_list args, unsigned char* severity);
  int   nlOrderInsert(nlsCharBuffer* buf, const char* body, uint32_t bodyLen, va_list args);
  /* Wide text; the inserts are wide texts in insertArea. */
  wchar_t* nlVmessage(int msgNum, wchar_t*& text, va_list args, unsigned char* severity);
  int      nlOrderInsert(struct nlsWcharBuffer* buf, const char* body, uint32_t bodyLen,
                         va_list args);
  /* The same assembled in a caller's buffer of size elements; return the
     length of the text. */
  int nlOrderInsert(char* out, size_t size, const char* body, uint32_t bodyLen, va_list args);
  int nlOrderInsert(wchar_t* out, size_t size, const char* body, uint32_t bodyLen, va_list args);

  /* Event records. */
  int nlEventMessage(struct eventLog_t* ev, char** bufP, va_list args, const char* end = nullptr);

 private:
  void report(int severity, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

/* Process-wide state. */
extern MutexDesc*  nls_mutex;        /* NULL while the message system is stopped */
extern uint32_t    logMsgCodepage;
extern uint32_t    msgReposCodepage;
extern uint32_t    displayCodepage;
extern dsNLSCode_t actualNLSCode;

struct nlsLangMap_t {
  char shortName[3];
  char longName[6];
};
extern const nlsLangMap_t lang2To5[11];

/* Message object and catalogs. */
nlsObject_t* newNlsGlobalObject(nlsOutput_t* callbacks, int mode);
void         destroyNlsGlobalObject();
void         destroyNlsGlobalCache();
nlsObject_t* getNlsGlobalObjectHandle();
void         setNlsGlobalObjectMsgPrefix(const char* prefix);
void         outDeflt(char* text);
int  nlinit(const char* reposName, int cacheLimit, const char* errorLogName, const char* dir,
            const char* schedLogName, unsigned short s1, char m1, unsigned short s2, char m2,
            cliType_t cliType, unsigned dateFmt, unsigned timeFmt, unsigned numberFmt,
            nlsReturnInfo_t* retInfo, const char* engReposName);
int  nlinit(const wchar_t* reposName, int cacheLimit, const wchar_t* errorLogName,
            const wchar_t* dir, const wchar_t* schedLogName, unsigned short s1, char m1,
            unsigned short s2, char m2, cliType_t cliType, unsigned dateFmt, unsigned timeFmt,
            unsigned numberFmt, nlsReturnInfo_t* retInfo, const wchar_t* engReposName);
int  NlinitSetup(const char* reposName, const char* engReposName, int cacheLimit, const char* dir,
                 cliType_t cliType, unsigned dateFmt, unsigned timeFmt, unsigned numberFmt,
                 nlsReturnInfo_t* retInfo);
void nlterm();
MutexDesc* nlInitMutex();
void       nlDestroyMutex();
void getDefaultLangAbbrev(char* out);
char* getDefaultLangRepos(char* out);
struct languagePack;
int  queryRegistryForLanguages(languagePack** packs);

/* Retrieval. */
void ReplacePseudoNull(char* text);
void ReplacePseudoNull(char* text, uint32_t length);
int  nlresponse(int msgNum, char* out);
unsigned char nlGetMsgSev(int msgNum);

/* Growable text buffers of the formatter. */
class nlsBuffer {
 public:
  static const unsigned INIT_SIZE_KB = 4;
  static const unsigned INC_SIZE_KB = 4;
  explicit nlsBuffer(unsigned kb);
  nlsBuffer();
  virtual ~nlsBuffer();
  virtual int isChar() const = 0;
  virtual unsigned long addToBuffer(const char* text, unsigned long n) = 0;
  void*    getBuffer() { return buffer; }
  unsigned getMsgLen() { return msgLen; }
  unsigned getCapacityKB() { return capacityKB; }
  void     checkBuffer(unsigned long need);
  nlsBuffer(const nlsBuffer&) = delete;
  nlsBuffer& operator=(const nlsBuffer&) = delete;

 protected:
  bool     reserve(unsigned long need);   /* checkBuffer; false when no storage is left */
  void*    buffer;
  uint32_t capacityKB;
  uint32_t msgLen;
};

struct nlsCharBuffer : public nlsBuffer {
  explicit nlsCharBuffer(unsigned kb) : nlsBuffer(kb) {}
  int isChar() const override { return 1; }
  unsigned long addToBuffer(const char* text, unsigned long n) override;
  unsigned long addToBuffer(const wchar_t* text, unsigned long n);
};

struct nlsWcharBuffer : public nlsBuffer {
  explicit nlsWcharBuffer(unsigned kb) : nlsBuffer(kb) {}
  int isChar() const override { return 0; }
  unsigned long addToBuffer(const char* text, unsigned long n) override;
  unsigned long addToBuffer(const wchar_t* text, unsigned long n);
};

/* Formatters. Each sets text to a new allocation (NULL when no text results). */
int   nlsprintf(char*& text, int msgNum, ...);
int   nlvsprintf(char*& text, int msgNum, va_list args);
int   nlEngvsprintf(char*& text, int msgNum, va_list args);
int   nlEngsprintf(char*& text, int msgNum, ...);
char* nlMessage(char*& text, int msgNum, ...);
void  nlapimsg(int msgNum, char* out, unsigned char english);
void  scrubChars(wchar_t* text);

/* Wide forms of the formatters. */
int      nlsprintf(wchar_t*& text, int msgNum, ...);
int      nlvsprintf(wchar_t*& text, int msgNum, va_list args);
int      nlEngvsprintf(wchar_t*& text, int msgNum, va_list args);
int      nlEngsprintf(wchar_t*& text, int msgNum, ...);
wchar_t* nlMessage(wchar_t*& text, int msgNum, ...);

/* Wide field formatting of a %ls or %lc conversion: out (outSize elements)
   gets width blanks, then the value (count characters: 1 for "c", else its
   length or precision when that is smaller and not 0) right-justified unless
   the conversion's second character is "-". */
void ParseFmt(const char* conv, wchar_t* out, size_t outSize, unsigned width, unsigned precision,
              const wchar_t* value);

/* Delivery. */
int  nlprintf(int msgNum, ...);
int  nlvfprintf(FILE* stream, int msgNum, va_list args);
int  nlfprintf(FILE* stream, int msgNum, ...);
void msgOut(int severity, const char* text);

/* Message logs. */
void nlResetErrorLogName(const char* name);
void nlResetErrorLogName(const wchar_t* name);
int  LogMsg(const char* text);
int  LogMsg(const wchar_t* text);
/* LogMsg with its failure told apart from a count: *failed is set when the
   result is a failure code (109, 621) rather than the characters written. */
int  LogMsgChecked(const char* text, bool* failed);
int  LogSchedMsg(const char* text);
int  LogSchedMsg(const wchar_t* text);
int  LogAuditMsg(const char* text);
int  LogAuditMsg(const wchar_t* text);
void SetMsgLoggingMode(int mode);
int   nlLogsprintf(char*& text, int msgNum, ...);
int   nlLogvsprintf(char*& text, int msgNum, va_list args);
char* nlLogMessage(char*& text, int msgNum, ...);
int      nlLogsprintf(wchar_t*& text, int msgNum, ...);
int      nlLogvsprintf(wchar_t*& text, int msgNum, va_list args);
wchar_t* nlLogMessage(wchar_t*& text, int msgNum, ...);

extern uint32_t ScheduleMode;

/* Return-code holder; receives message numbers and keeps nothing. */
class GlobalRC {
 public:
  static GlobalRC* Instance();
  ~GlobalRC();
  int  set(int) { return 0; }
  int  get() { return (int)rc; }
  int  clearRC() { rc = 0; return 1; }
  int  clearAllRC() { rc = 0; return 1; }
  int  clearMacroRC() { return 1; }
  int  getMax() { return 0; }
  int  getMacroMax() { return 0; }

 private:
  GlobalRC() : rc(0) {}
  uint32_t rc;
  static GlobalRC* instanceP;
};
extern GlobalRC* gRC;

/* Event records. */
enum {
  EV_NEWLINE  = 1,   /* add a line end to the delivered text */
  EV_STDOUT   = 2,   /* write the text to standard output */
  EV_ERRORLOG = 4,   /* copy it to the error log */
  EV_INSERTS  = 8,   /* put the inserts into the record as items */
  EV_MSGOUT   = 32   /* hand it to the output routine of its severity */
};
enum { EV_ITEM_CHAR = 1, EV_ITEM_U16 = 2, EV_ITEM_U16IN4 = 3, EV_ITEM_STRING = 5 };

struct eventLog_t {
  uint16_t msgNum;
  uint16_t msgLen;       /* filled in */
  uint8_t  category;     /* filled in */
  uint8_t  insertCount;  /* filled in */
  uint8_t  flags;
};

unsigned short nlLogPrintf(eventLog_t* ev, char* buf, unsigned short avail, va_list args);
void nlInsertItem(char** bufP, short type, int wide, const void* value);

/* System log. */
int  psLogNlsMsg(int msgNum, short type, int send, ...);
void psLogMsg(short type, const char* text, int send);

/* Services of other programs; fixed here. */
void pkTSD_callCleanUps();
void SwitchProcess(unsigned char);
int  fioGetUnicodeFilenameMode();

#endif
