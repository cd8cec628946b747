/* Text utilities of the runtime: keyword abbreviation, whitespace and quoted
   tokens, significant lines of a text file, yes/no words, the checksum name
   and byte dumps in the CharForm styles. */
#ifndef VXTEXT_H
#define VXTEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

/* Dump style of PrintStr, PrintStrToBuf and the trace dumps:
   0 EBCDIC bytes shown as characters ("." when not printable),
   1 characters ("." when not printable),
   2 two upper-case hexadecimal digits a byte,
   3 as 2 in groups of four bytes, eight groups a line,
   4 as 1, or as 2 when the bytes are not single-byte text,
   any other value as 1. */
typedef int CharForm;

/* Return codes of the token readers. */
constexpr int UT_RC_BAD_QUOTING = 177;
constexpr int UT_RC_TOKEN_TOO_LONG = 937;
/* Elements a GetQuotedToken token buffer holds; tokens of this many bytes or
   more are refused. */
constexpr size_t UT_TOKEN_MAX = 1280;
/* utilParseToggle: the text is neither a yes nor a no word. */
constexpr int UT_TOGGLE_NONE = -9999;

/* The yes and no words, upper case, one blank before, between and after. */
extern const char yesToggles[];
extern const char noToggles[];
/* CRC-32 remainders (polynomial 0x04C11DB7, most significant bit first) of
   the low and of the high nibble of the index byte. */
extern const uint32_t utCrcLowNibble[16];
extern const uint32_t utCrcHighNibble[16];

/* 1 when text is a non-empty prefix of keyword at least minimum long (case
   matters; when minimum exceeds the keyword's length nothing is accepted). */
int Abbrev(const char* text, const char* keyword, int minimum);
int Abbrev(const wchar_t* text, const wchar_t* keyword, int minimum);

/* Next whitespace-delimited token of *cursor into token, which must hold as
   much as the rest of the text; *cursor is left on the white space that ended
   the token or on the terminator. */
void GetToken(char** cursor, char* token);
void GetToken(wchar_t** cursor, wchar_t* token);
/* The same into a token buffer of capacity elements: a token that does not
   fit is refused with UT_RC_TOKEN_TOO_LONG, token "" and *cursor unchanged. */
int GetTokenN(char** cursor, char* token, size_t capacity);
int GetTokenN(wchar_t** cursor, wchar_t* token, size_t capacity);

/* Next token, unquoted when it is quoted as a whole, or taken with its quotes
   when a quoted stretch follows "=" (name="a b").  token holds UT_TOKEN_MAX
   elements.  0, UT_RC_BAD_QUOTING or UT_RC_TOKEN_TOO_LONG (token then ""). */
int GetQuotedToken(char** cursor, char* token);
int GetQuotedToken(wchar_t** cursor, wchar_t* token);

/* Next line that is neither empty, blank nor a comment (first non-blank "*"),
   with one trailing line feed or carriage return removed; NULL at the end of
   the file.  *lineNo counts every line read.  x and y are not used. */
char* utGetNextLine(char* buffer, int size, FILE* file, int* lineNo, int x, int y);

/* pkFopen; *rc is set to 0 on success only.  x is not used. */
FILE* utFileOpen(const char* path, const char* mode, int* rc, int x);

/* yesValue for a yes word, noValue for a no word (any case), else
   UT_TOGGLE_NONE; texts longer than 29 characters are neither. */
int utilParseToggle(const char* text, int yesValue, int noValue);

/* Eight decimal digits of the CRC-32/BZIP2 of the name (at most 63 bytes,
   zero-padded to 64), least significant digit first, and a terminator. */
void utGenerateHashedName(const char* name, char* out);
/* One byte into a running CRC-32 register (most significant bit first). */
void utGenerateCRC(uint32_t* crc, unsigned char c);

/* Dump of length bytes in a CharForm style; nothing for a length below 1.
   PrintStrToBuf terminates the buffer, which must hold
   PrintStrBufSize(length, form) bytes. */
void PrintStr(FILE* file, const void* bytes, int length, CharForm form);
void PrintStrToBuf(char* buffer, const void* bytes, int length, CharForm form);
size_t PrintStrBufSize(int length, CharForm form);

#endif
