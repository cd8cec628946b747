/* Companions of the trace output: a status report of the trace facility, the
   enabled classes written into the trace, a formatted memory dump, a trace
   used as a status log, naming the trace file with a refusal of symbolic
   links, and trace lines whose text is a catalog message or goes to the error
   log as a diagnostic. */
#ifndef VX_TRREPORT_H
#define VX_TRREPORT_H

#include <stddef.h>
#include <stdio.h>
#include <wchar.h>

/* trSetTraceFileName: the path is a symbolic link. */
#define TR_RC_SYMLINK 959

/* Status report: the trace file, its sizes and state, then by kind 'e' the
   enabled classes, 'f' the disabled ones, 'g' every class with ON or OFF.
   Printed on standard output when buffer is NULL, else appended to the text
   in buffer, which holds size bytes (the text is cut to fit). Returns 0. */
int trStatus(char kind, char* buffer, size_t size);

/* Writes the enabled classes and the trace target into the trace. */
int trQuery();

/* Hexadecimal dump of length bytes at address into the trace, width bytes
   per line (1 to 255). */
void trPrintFormattedDump(const void* address, int length, int width);

/* Starts a trace used as a status log in directory/name (or adds class
   STATUSLOG to the running trace); the path goes to pathOut (TR_NAME_SIZE
   bytes) when given. 0, 109 for a NULL argument, 102 for a path that does not
   fit. */
int trInitializeStatusLog(const char* directory, const char* name, char* pathOut);

/* Names the trace file unless one is set: 0, -1 for an invalid name (message
   368), TR_RC_SYMLINK when the path is a symbolic link (removed when possible;
   messages 383 and 384 or 385). */
int trSetTraceFileName(const char* name);

/* A program name of up to 127 bytes kept in the trace object: 0, or -1 when
   there is no trace object or the name does not fit. */
int         trSetErrorProg(const char* name);
const char* trGetErrorProg();
void        trRouteErrToFile(FILE* stream);

/* Trace lines from catalog messages. */
int trNlsPrintf(const char* file, unsigned line, int messageNumber, ...);
int trNlsLogPrintf(const char* file, unsigned line, bool classFlag, int messageNumber, ...);

/* A diagnostic: traced, and written to the error log after message 522. */
int trLogDiagMsg(const char* file, unsigned line, bool classFlag, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int trLogDiagMsg(const char* file, unsigned line, bool classFlag, const wchar_t* format, ...);

#endif
