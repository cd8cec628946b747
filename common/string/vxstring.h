/* The string family of the runtime: every operation on narrow (char, multibyte
   in the process locale) and wide (wchar_t) strings, with mixed overloads that
   convert one side, the character classifiers, and the conversion core that
   every member uses to keep multibyte characters whole.

   Conversions into a temporary take at most STR_CONV_CHARS - 1 characters of an
   argument; the rest of a longer argument does not take part.  In a single-byte
   locale (MB_CUR_MAX 1, the C locale among them) a byte that the C library
   cannot convert is taken as one character whose wide value is the byte value,
   so that non-ASCII paths and values keep working; in multibyte locales text
   that is not valid stays invalid.  Only the StrDup forms allocate (free the
   result with free()). */
#ifndef VXSTRING_H
#define VXSTRING_H

#include <cctype>
#include <cstddef>
#include <cwchar>
#include <cwctype>

/* Elements of a wide temporary; the last one is always the terminator. */
constexpr size_t STR_CONV_CHARS = 2302;
/* Bytes of a multibyte temporary made from wide text. */
constexpr size_t STR_CONV_BYTES = 9208;
/* Result of a conversion that met text that is not valid. */
constexpr size_t STR_CONV_ERR = static_cast<size_t>(-1);
/* Return code of the StrrChr form with a code: text not valid multibyte. */
constexpr int STR_RC_INVALID_TEXT = 207;

/* ---- Conversion core ------------------------------------------------------ */

/* One multibyte character at s (at most n bytes) into *wc.  Returns 0 for the
   terminator, the character's byte length, or STR_CONV_ERR (invalid or cut
   off); *st is reset after an error. */
size_t strMbChar(wchar_t* wc, const char* s, size_t n, mbstate_t* st);
/* One wide character into out (room for MB_LEN_MAX bytes).  Returns its byte
   length or STR_CONV_ERR. */
size_t strWcChar(char* out, wchar_t wc, mbstate_t* st);

/* Narrow text into dst of cap elements (cap >= 1): at most cap - 1 characters,
   always terminated.  Returns the characters stored, or STR_CONV_ERR with dst
   set to "" when the converted part is not valid text.  *used, when asked for,
   gets the bytes consumed.  The lenient form never fails: a byte that is not
   part of a valid character becomes the wide value 0xDC00 + byte, so texts that
   differ stay different in comparisons. */
size_t strMbToWide(wchar_t* dst, size_t cap, const char* src, size_t* used = nullptr);
size_t strMbToWideLenient(wchar_t* dst, size_t cap, const char* src);

/* Wide text into dst of cap bytes (cap >= 1): whole characters only, at most
   cap - 1 bytes, always terminated.  Returns the bytes stored, or STR_CONV_ERR
   with dst set to "".  With dst NULL it only measures: the byte length of the
   whole text (cap is then ignored).  maxChars limits the characters taken. */
size_t strWideToMb(char* dst, size_t cap, const wchar_t* src,
                   size_t maxChars = static_cast<size_t>(-1));

/* Largest byte count of at most maxBytes that ends on a character boundary of
   s (an invalid byte counts as one character): where text that is only shown
   or logged is cut. */
size_t strFitBytes(const char* s, size_t maxBytes);

/* ---- Lengths ---------------------------------------------------------------- */

size_t StrLen(const char* s);                   /* bytes; NULL gives 0 */
size_t StrLen(const wchar_t* s);                /* characters; NULL gives 0 */
size_t StrLenInByte(const char* s);
size_t StrLenInByte(const wchar_t* s);          /* sizeof(wchar_t) x characters */
size_t StrLenInChar(const char* s);             /* an invalid byte counts as one */
size_t StrLenInChar(const wchar_t* s);

/* ---- Copy and append ------------------------------------------------------ */

char*    StrCpy(char* dst, const char* src);        /* NULL source: NULL, dst unchanged */
wchar_t* StrCpy(wchar_t* dst, const wchar_t* src);
/* At most STR_CONV_CHARS characters (dst holds STR_CONV_CHARS + 1); invalid
   source: "Conversion error - invalid source!" cut to the source's length. */
wchar_t* StrCpy(wchar_t* dst, const char* src);
/* At most STR_CONV_CHARS bytes of whole characters, terminated right after
   them (dst holds STR_CONV_CHARS + 1); "" when the source cannot be converted. */
char*    StrCpy(char* dst, const wchar_t* src);

char*    StrnCpy(char* dst, const char* src, size_t n);          /* as strncpy */
wchar_t* StrnCpy(wchar_t* dst, const wchar_t* src, size_t n);    /* as wcsncpy */
wchar_t* StrnCpy(wchar_t* dst, const char* src, size_t n);
/* At most n bytes of whole characters, then zeros up to n as strncpy does. */
char*    StrnCpy(char* dst, const wchar_t* src, size_t n);

char*    StrCat(char* dst, const char* src);
wchar_t* StrCat(wchar_t* dst, const wchar_t* src);
wchar_t* StrCat(wchar_t* dst, const char* src);      /* invalid source: nothing appended */
char*    StrCat(char* dst, const wchar_t* src);      /* unconvertible source: nothing appended */

char*    StrnCat(char* dst, const char* src, size_t n);
wchar_t* StrnCat(wchar_t* dst, const wchar_t* src, size_t n);
wchar_t* StrnCat(wchar_t* dst, const char* src, size_t n);
/* Appends at most n bytes of whole characters of the converted source. */
char*    StrnCat(char* dst, const wchar_t* src, size_t n);

/* ---- Comparison ----------------------------------------------------------- */

int StrCmp(const char* a, const char* b);
int StrCmp(const wchar_t* a, const wchar_t* b);
int StrCmp(const char* a, const wchar_t* b);
int StrCmp(const wchar_t* a, const char* b);
int StrnCmp(const char* a, const char* b, size_t n);
int StrnCmp(const wchar_t* a, const wchar_t* b, size_t n);
int StrnCmp(const wchar_t* a, const char* b, size_t n);

/* Case-insensitive, by wide upper case; NULL sorts first, two NULLs are equal.
   StrniCmp decides on the n-th pair at the latest; n 0 compares everything. */
int StriCmp(const char* a, const char* b);
int StriCmp(const wchar_t* a, const wchar_t* b);
int StriCmp(const char* a, const wchar_t* b);
int StriCmp(const wchar_t* a, const char* b);
int StrniCmp(const char* a, const char* b, size_t n);
int StrniCmp(const wchar_t* a, const wchar_t* b, size_t n);
int StrniCmp(const wchar_t* a, const char* b, size_t n);

int StrColl(const char* a, const char* b);           /* locale collation; NULL as StriCmp */
int StrColl(const wchar_t* a, const wchar_t* b);

/* ---- Search ----------------------------------------------------------------- */

/* First occurrence of the pattern; NULL when text or pattern is NULL or empty. */
char*    StrStr(const char* text, const char* pattern);
wchar_t* StrStr(const wchar_t* text, const wchar_t* pattern);

/* Narrow c: the int's bytes, lowest first, read as one multibyte character.
   The narrow forms return the first byte of a whole character, or NULL for an
   empty or invalid text. */
char*    StrChr(const char* text, int c);
wchar_t* StrChr(const wchar_t* text, wchar_t c);
char*    StriChr(const char* text, int c);           /* either case of c */
wchar_t* StriChr(const wchar_t* text, wchar_t c);
char*    StrrChr(const char* text, int c);
wchar_t* StrrChr(const wchar_t* text, wchar_t c);
char*    StrrChr(const char* text, int c, int* rc);  /* *rc 0, or 207 for invalid text */
wchar_t* StrrChr(const wchar_t* text, wchar_t c, int* rc);

/* Leading run in (Spn) or not in (cSpn) the set: narrow in bytes, wide in
   characters; 0 when text or set is NULL or empty (narrow: or invalid). */
size_t StrSpn(const char* text, const char* set);
size_t StrSpn(const wchar_t* text, const wchar_t* set);
size_t StrcSpn(const char* text, const char* set);
size_t StrcSpn(const wchar_t* text, const wchar_t* set);

char*    StrpBrk(const char* text, const char* set);
wchar_t* StrpBrk(const wchar_t* text, const wchar_t* set);

/* Tokenizer: a call with a text starts over, a call with NULL goes on.  The
   position is kept per thread.  The narrow form writes a terminator into the
   caller's text over the delimiter that ends a token; the text must stay in
   place between calls. */
char*    StrTok(char* text, const char* delims);
wchar_t* StrTok(wchar_t* text, const wchar_t* delims);

/* Every occurrence of one character replaced in place; a text of 1279
   elements or more is cut to 1279 and nothing is replaced; NULL ignored. */
constexpr size_t STR_REPLACE_MAX = 1279;
void ReplaceChar(char* text, char from, char to);
void ReplaceChar(wchar_t* text, wchar_t from, wchar_t to);

/* ---- Case ------------------------------------------------------------------- */

/* In place; NULL ignored.  A narrow character whose mapping has another byte
   length is left as it is, so the text never grows or shrinks. */
char*    StrUpper(char* s);
wchar_t* StrUpper(wchar_t* s);
char*    StrLower(char* s);
wchar_t* StrLower(wchar_t* s);
char*    StrnUpper(char* s, size_t n);               /* the first n characters */
wchar_t* StrnUpper(wchar_t* s, size_t n);
/* Only "a".."z" (respectively "A".."Z") change; in multibyte text only
   single-byte characters. */
char*    StrUpper7Bit(char* s);
wchar_t* StrUpper7Bit(wchar_t* s);
char*    StrLower7Bit(char* s);
wchar_t* StrLower7Bit(wchar_t* s);

int IsStrLower(const char* s);                       /* NULL or empty: 1 */
int IsStrLower(const wchar_t* s);
int IsStrUpper(const char* s);
int IsStrUpper(const wchar_t* s);

/* ---- Characters ------------------------------------------------------------- */

char*    CharAdv(const char* s);                     /* NULL or empty: NULL */
wchar_t* CharAdv(const wchar_t* s);
int      CharSize(const char* s);                    /* -1 when invalid */
int      CharSize(const wchar_t* s);                 /* always 1 */
int      CharConv(char* dst, wchar_t src);           /* dst holds MB_LEN_MAX; bytes or -1 */
int      CharConv(wchar_t* dst, char src);           /* 1, or -1 when invalid */
int      CharConv(char* dst, char src);              /* copied: 1 */

int IsSBCSStr(const char* s);                        /* NULL: 0, empty: 1 */
/* The same test on at most n bytes of s (up to its first zero byte). */
int strIsSingleByte(const char* s, size_t n);
int IsSBCSStr(const wchar_t* s);                     /* always 0 */

/* Classifiers: narrow through the locale's single-byte tables of the byte,
   wide through the isw... functions. */
#define VX_CLASSIFIERS(X) \
  X(IsSpace, isspace, iswspace) \
  X(IsAlpha, isalpha, iswalpha) \
  X(IsDigit, isdigit, iswdigit) \
  X(IsLower, islower, iswlower) \
  X(IsUpper, isupper, iswupper) \
  X(IsPrint, isprint, iswprint) \
  X(IsAlnum, isalnum, iswalnum) \
  X(IsCntrl, iscntrl, iswcntrl) \
  X(IsGraph, isgraph, iswgraph)
#define VX_CLASSIFIER(name, narrow, wide) \
  inline int name(char c) { return std::narrow(static_cast<unsigned char>(c)); } \
  inline int name(wchar_t c) { return std::wide(static_cast<wint_t>(c)); }
VX_CLASSIFIERS(VX_CLASSIFIER)
#undef VX_CLASSIFIER

inline char ToLower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
inline char ToUpper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
inline wchar_t ToLower(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }
inline wchar_t ToUpper(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); }

/* ---- Numbers ---------------------------------------------------------------- */

long               StrToL(const char* s, char** end, int base);
long               StrToL(const wchar_t* s, wchar_t** end, int base);
unsigned long      StrToUl(const char* s, char** end, int base);
unsigned long      StrToUl(const wchar_t* s, wchar_t** end, int base);
long long          StrToLL(const char* s, char** end, int base);
long long          StrToLL(const wchar_t* s, wchar_t** end, int base);
unsigned long long StrToUll(const char* s, char** end, int base);
unsigned long long StrToUll(const wchar_t* s, wchar_t** end, int base);
double             StrToD(const char* s, char** end);
double             StrToD(const wchar_t* s, wchar_t** end);

/* ---- Copies on the heap (free with free()) -------------------------------- */

char*    StrDup(const char* s);
wchar_t* StrDup(const wchar_t* s);
/* The first argument only selects the result's width. */
char*    StrDup(const char* selector, const char* s);
wchar_t* StrDup(const wchar_t* selector, const wchar_t* s);
wchar_t* StrDup(const wchar_t* selector, const char* s);   /* NULL for invalid text */
char*    StrDup(const char* selector, const wchar_t* s);   /* NULL when not convertible */

/* ---- Platform forms ----------------------------------------------------------- */

char*    psStrUpper(char* s);
char*    psStrLower(char* s);
/* The case mapping behind both: at most maxChars characters (and at most
   STR_CONV_CHARS - 1) of s mapped in place. */
char*    psStrMapCase(char* s, size_t maxChars, int upper);
unsigned long      psStrToUl(const char* s, char** end, int base);
unsigned long      psStrToUl(const wchar_t* s, wchar_t** end, int base);
long long          psStrToLL(const char* s, char** end, int base);
long long          psStrToLL(const wchar_t* s, wchar_t** end, int base);
unsigned long long psStrToUll(const char* s, char** end, int base);
unsigned long long psStrToUll(const wchar_t* s, wchar_t** end, int base);
/* Placeholders of the platform layer: always -1. */
int cvtFromWide(char* dst, const wchar_t* src, size_t size);
int cvtToWide(wchar_t* dst, const char* src, size_t size);

#endif
