/* The option file vexo.opt: the keyword table, the defaults, finding and
   reading the file into a context record, and the look-up of one keyword
   in an open option file (the error log's directory).

   A line is a keyword, one delimiter (blank, comma or tab) and a value;
   blank lines, lines of delimiters only and lines whose first non-blank
   character is "*" are skipped.
   Keywords are matched whole, in any case. Every value but VEXO_TEST_FLAGS
   loses its leading and trailing white space and all its double quotes;
   VEXO_TEST_FLAGS is kept exactly as written. A value longer than
   VEXO_OPT_VALUE_SIZE - 1 characters is refused, never cut. */
#ifndef VX_VEXOOPT_H
#define VX_VEXOOPT_H

#include <stdio.h>

#include "oracle/common/vexoctx.h"

/* Code of every option-file error. */
enum { VEXO_RC_OPTFILE = 2534 };

/* The keywords; optLookup[OPT_x] is the keyword of position OPT_x. */
extern const char* const optLookup[OPT_COUNT];

/* Zeroes the record, puts in the defaults, reads the option file (the path
   in VEXO_OPTFILE, else the install directory's vexo.opt), makes VEXO_FS
   begin with "/" and sets noNodeNoOwner. 0, VEXO_RC_OPTFILE for every
   option-file error (its message is in the error log), or the code of a
   failing directory function. The message system should be started first:
   until it is, the messages are written in built-in English. */
short vexoSetOptions(orcObj_t* ctx);

/* Sets a writer that receives every message about the option file as
   well as the error log, or null for none (the default). The utilities set
   it while their start-up reads the file, to show what is wrong with it on
   the terminal; the library never sets it. */
void vexoSetOptionFileEcho(void (*echo)(char* text));

/* Opens the option file for reading into *fp; path (VEXO_PATH_SIZE bytes)
   receives the path used and *rc becomes 0 when the file opens. A value of
   VEXO_OPTFILE in matching double or single quotes names the path without
   them. 0, or VEXO_RC_OPTFILE (message 2615 written) when the file cannot
   be opened, is not a regular file, or VEXO_OPTFILE is too long for path.
   The fourth argument is not used. */
short vexoOpenOptionFile(FILE** fp, char* path, int* rc, int* notUsed);

/* Reads every line of the open file fp into the record's option values (a
   keyword given on several lines takes the last value). path names the file
   in the messages. 0, or VEXO_RC_OPTFILE after an unknown keyword (2603), a
   keyword without a value (2616), a value that is too long (2625) or a
   keyword line longer than the line buffer (2627). A line of delimiters
   only is skipped. The integers are not used. */
short vexoParseOptionFile(orcObj_t* ctx, FILE* fp, const char* path, int, int);

/* Rewinds fp and copies the cleaned value of keyword name (upper case) into
   value (VEXO_OPT_VALUE_SIZE bytes); the last line of the keyword counts, as
   in vexoParseOptionFile. 0, or -1 (value empty) when the keyword is not in
   the file or its last line has no value or one that is too long. No
   messages. The integers are not used. */
short vexoGetOption(FILE* fp, const char* name, char* value, int, int);

/* Makes the VEXO_FS value begin with "/": a leading backslash is replaced,
   otherwise "/" is put in front. 0, or -1 (value unchanged) when the result
   would be too long. */
int vexoCheckFS(orcObj_t* ctx);

#endif
