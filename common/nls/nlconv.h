/* Text helpers of the message system that the catalog build shares. */
#ifndef VX_NLCONV_H
#define VX_NLCONV_H

#include <stddef.h>

/* The argument types a printf template consumes, in order, as the type
   letters of the message list: s char*, w wchar_t*, d int (also a star width
   or precision), u unsigned, L long, l unsigned long, q 64-bit integer,
   f double, p pointer. Returns 0, or -1 with *error set when the template
   holds a conversion the message system refuses (%n, positional arguments,
   unknown forms, a written width or precision over NL_FIELD_MAX: the output
   is cut far below it, and padding a billion characters would stall every
   message of the entry). */
enum { NL_FIELD_MAX = 4096 };
int nlTemplateTypes(const char* text, char* out, size_t outSize, const char** error);

/* Makes text, whose full length is len bytes, fit a buffer of size bytes
   with its terminator: unchanged when len < size; else the first size - 1
   bytes (which the buffer must hold) are kept, but for a character of the
   process locale that they cut in two. Terminates it; returns the length.
   Serves after a bounded format (len = what vsnprintf reported) and a
   bounded copy alike. */
size_t nlCutText(char* text, size_t len, size_t size);

#endif
