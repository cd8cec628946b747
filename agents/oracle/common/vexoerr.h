/* The agent's error log vexoerror.log: the normal writer, which finds the log
   directory through the option file (DPAI_LOG) on every line, the path rule
   both writers share, the line layout, the date-and-time text of a line, and
   the storage API's message text for a return code. */
#ifndef VX_VEXOERR_H
#define VX_VEXOERR_H

#include <stddef.h>

#include "oracle/common/vexoctx.h"
#include "cu/vxnumdate.h"

/* Bytes of a line of vexoErrorMsg, terminator included. */
enum { VEXO_ERRLINE_SIZE = 1025 };
/* Bytes of the date-and-time text. */
enum { VEXO_TIME_TEXT_SIZE = DATE_TIME_TEXT_SIZE };

/* Appends "<date> <time> TID<pid> ==> <text>" and a line feed to the error
   log. A text that does not fit the line is cut at a character boundary; the
   line still ends with its line feed. A log that cannot be written is said
   once (vexoErrorLogRefused). A call made while
   the same thread is already writing a line (a message about the option file
   that itself fails) goes to the pre-catalog writer instead, so the writers
   never recurse. The type is that of the message system's output routines. */
void vexoErrorMsg(char* text);

/* Says, once per process, that the error log path cannot be written
   (errno err: a link, no regular file, a file another user made in a
   directory anyone may write, no room, no permission), with message 2671:
   to the echo a utility set, else to the agent trace when it can take a
   line (the library writes nothing to a terminal). While neither can take
   it, a later failure says it. */
void vexoErrorLogRefused(const char* path, int err);
/* Set by the utilities for their whole run: where vexoErrorLogRefused
   speaks (the console). Null, the library's case: the trace. */
void vexoSetErrorLogEcho(void (*echo)(char* text));

/* The error-log path into path (VEXO_PATH_SIZE bytes): the DPAI_LOG value
   of the option file, else the install directory, as vexoErrorLogIn makes
   it. Always 0. */
unsigned short getErrorLog(char* path);

/* vexoerror.log in dir when dir is writable for the process (a "/" put
   between them unless dir ends with one), else vexoerror.log in the current
   directory. path holds VEXO_PATH_SIZE bytes. */
void vexoErrorLogIn(const char* dir, char* path);

/* "<date> <time> TID<pid>", arrow, text and a line feed into buf: cut at a
   character boundary when it does not fit, the line feed kept. Returns the
   length. */
size_t vexoFormatLogLine(char* buf, size_t size, const char* arrow, const char* text);

/* The current local date and time in the current formats, "<date> <time>",
   into buf (VEXO_TIME_TEXT_SIZE bytes). */
void vexoGetCurTime(char* buf);

/* The storage API's text for rc into msgBuf (VEXO_ERRTEXT_SIZE bytes), cut
   at a character boundary. When no API object exists or the API gives no
   text, a text naming the code. The second argument is not used. */
void vexoGetApiMsg(unsigned handle, unsigned char notUsed, short rc, char* msgBuf);

#endif
