/* Trace output: the process-wide trace object, where trace lines go (standard
   output, standard error, a console callback or a trace file that appends or
   wraps inside a fixed size, optionally over numbered segment files), the line
   header, and the writers every trace statement ends in.

   Every writer is a no-op while no trace object exists, and every trace point
   tests its one-byte class flag (trclass.h) before calling one:

       if (TR_GENERAL)
         trPrintf(__FILE__, __LINE__, "opened %s\n", name);

   or, the same in one line, vxTRACE(TR_GENERAL, "opened %s\n", name).
   Outside text is always passed as an insert, never as the format. */
#ifndef VX_TRACE_H
#define VX_TRACE_H

#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#include <atomic>

#include "ut/trclass.h"
#include "ut/vxtext.h"

/* The client type stored in the trace object and in the message system. */
enum cliType_t : uint32_t {
  ctCLAPI      = 4,   /* callers that want no console messages */
  ctUtlAppl    = 9,   /* the trace object is always created with this */
  ctCLUtlAppl  = 10,  /* the command-line utilities' message system */
  ctGUIUtlAppl = 11
};

/* Requests to a console callback. */
enum trConsoleMsg_t {
  trConsoleOpen  = 0,   /* may the console take trace output? 0 = yes */
  trConsoleText  = 1,   /* one text to show */
  trConsoleClose = 2    /* tracing to the console ends */
};
typedef int (*trConsoleCallback_t)(trConsoleMsg_t kind, const char* text, void* context);

/* Thread-id callback: fills the thread-change banner (or leaves it empty) and
   the thread tag of a line header. The buffers hold TR_BANNER_SIZE and
   TR_TAG_SIZE bytes. */
#define TR_BANNER_SIZE 128
#define TR_TAG_SIZE    32
typedef void (*trThreadIdCallback_t)(char* banner, char* tag);

/* A formatted line (source position and text) is cut to fit this size. */
#define TR_LINE_SIZE   4861
/* Trace file names: at most TR_NAME_MAX characters as given and at most
   TR_PATH_MAX once made absolute (the rest of the TR_NAME_SIZE buffer keeps
   room for a segment number). Message 368 names both limits. */
#define TR_NAME_SIZE   1280
#define TR_NAME_MAX    1023
#define TR_PATH_MAX    (TR_NAME_SIZE - 13)

/* trBegin: the trace file cannot be opened. */
#define TR_RC_OPEN_FAILED 426

/* The process's trace object: a static record reached through traceObj,
   which is NULL until new_TraceObject and after delete_TraceObject. The
   trace mutex serialises starting, naming and resetting; the wrap mutex
   (below) serialises every write to a trace file. Lock order: trace mutex
   before wrap mutex. */
struct TraceObject {
  std::atomic<FILE*> output;       /* trace file, stdout, stderr, or NULL */
  FILE*          errorRoute;       /* optional second stream for message-based trace calls */
  uint64_t       dataStart;        /* wrapping file: offset of the data area */
  uint64_t       nextWrite;        /* wrapping file: offset of the next write */
  pthread_mutex_t traceMutex;
  std::atomic<uint32_t> lastThread; /* thread that wrote the last line */
  cliType_t      clientType;
  char           errorProg[128];
  int            commTracing;      /* a communication class is on */
  int            wrapping;         /* the trace file wraps */
  int            fileWraps;        /* the open trace file is of the wrapping form */
  int            firstEnable;      /* 1 until the first trEnable */
  int            verbose;          /* standard streams may be written, open failures reported */
  char           baseName[TR_NAME_SIZE];
  char           effName[TR_NAME_SIZE];
  uint32_t       maxSize;          /* MB; 0 = no limit */
  int            sizeGiven;
  uint32_t       segSize;          /* MB; 0 = one file */
  uint32_t       segCount;         /* 0 or 1 = one file; TR_SEG_UNLIMITED */
  uint32_t       curSeg;
  uint32_t       prevSeg;
  uint32_t       lastSegSize;      /* MB */
  std::atomic<int> active;         /* trace lines may be written; trEnable sets it too, as
                                      the record that classes have been enabled; writers
                                      test it without the trace mutex */
  int            consoleMode;
  trConsoleCallback_t consoleCb;
  void*          consoleCtx;
  trThreadIdCallback_t threadIdCb;
  int            begun;
};
#define TR_SEG_UNLIMITED 0xFFFFFFFFu

extern TraceObject* traceObj;
/* Serialises each write to a trace file with its wrap check, end marker and
   offset update, and the closing of the file. Created once per process and
   never destroyed, so a thread blocked on it while another closes the file
   is safe. */
extern pthread_mutex_t wrapMutex;
extern int wrapMutexExists;

/* Trace object and target. */
int  new_TraceObject(cliType_t clientType, uint32_t threadId, trThreadIdCallback_t threadIdCallback);
void delete_TraceObject();
int  trBegin(const char* name, int banner);
int  trSetTraceFileNameNoLink(const char* name);
int  trSetMaxTraceSize(uint32_t mb);
int  trSetMaxTraceSegSize(uint32_t mb);
void trClose(int reset);
void trReset(int close);
void trSetNoStdout();
void trStartTracing();
void trStopTracing();
int  trTraceIsRunning();
int  trIsStarted();
int  trGetTraceState();
const char* trGetTraceFileName();
void trInstallConsoleCallback(trConsoleCallback_t callback, void* context);
int  trCanOutPut();

/* A trace statement bound to its source position. */
struct TRACE_Fkt {
  const char* file;
  unsigned    line;
  TRACE_Fkt(const char* f, unsigned l) : file(f), line(l) {}
  void operator()(bool flag, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

/* Writers. trPrintf, trVPrintf and trLogPrintf put the source position (file
   name without its directories, class PREFIX) before the text; all keep
   errno and return the length of the formatted text, 0 when nothing is
   written. trLogPrintf always hands the line to the error log as well. */
int trPrintf(const char* file, unsigned line, const char* format, ...) __attribute__((format(printf, 3, 4)));
int trVPrintf(const char* file, unsigned line, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
int trLogPrintf(const char* file, unsigned line, bool classFlag, const char* format, ...) __attribute__((format(printf, 4, 5)));
int trPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* The source position (class PREFIX) and the formatted text in buf, which
   holds TR_LINE_SIZE bytes, cut to fit: the line the writers above write.
   Returns its length. */
size_t trVFormatLine(char* buf, const char* file, unsigned line, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));
int trOutTSTrMessage(const char* text);
int trOutTrMessage(const char* text);
void trPrintStr(const unsigned char* bytes, int length, CharForm form);
void trTIDProc(char* banner, char* tag);

/* Wide forms: format wide text, convert it to multibyte, write it the same way. */
int trPrintf(const char* file, unsigned line, const wchar_t* format, ...);
int trVPrintf(const char* file, unsigned line, const wchar_t* format, va_list args);
int trLogPrintf(const char* file, unsigned line, bool classFlag, const wchar_t* format, ...);
int trPrint(const wchar_t* format, ...);

/* One trace point: test the flag, then write with this file and line. */
#define vxTRACE(flag, ...) \
  do { if (flag) trPrintf(__FILE__, __LINE__, __VA_ARGS__); } while (0)

#endif
