/* Platform forms behind the string family: in-place case mapping of narrow
   text through wide characters, and the number conversions of the unsigned
   and long-long members. */
#include "string/vxstring.h"

#include <climits>
#include <cstdlib>
#include <cstring>

char* psStrMapCase(char* s, size_t maxChars, int upper)
{
   if (s == nullptr)
      return s;
   if (maxChars > STR_CONV_CHARS - 1)
      maxChars = STR_CONV_CHARS - 1;
   size_t len = strlen(s);
   mbstate_t in = mbstate_t(), out = mbstate_t();
   size_t off = 0;
   for (size_t count = 0; off < len && count < maxChars; count++) {
      wchar_t wc;
      size_t r = strMbChar(&wc, s + off, len - off, &in);
      if (r == STR_CONV_ERR) {
         off++;                  /* not a character: left as it is */
         continue;
      }
      wint_t mapped = upper ? towupper(static_cast<wint_t>(wc)) : towlower(static_cast<wint_t>(wc));
      if (mapped != static_cast<wint_t>(wc)) {
         /* Written back only when it takes the same bytes: the text in the
            caller's buffer never grows and never moves. */
         char piece[MB_LEN_MAX];
         if (strWcChar(piece, static_cast<wchar_t>(mapped), &out) == r)
            memcpy(s + off, piece, r);
      }
      off += r;
   }
   return s;
}

char* psStrUpper(char* s) { return psStrMapCase(s, STR_CONV_CHARS - 1, 1); }
char* psStrLower(char* s) { return psStrMapCase(s, STR_CONV_CHARS - 1, 0); }

unsigned long psStrToUl(const char* s, char** end, int base) { return strtoul(s, end, base); }
long long psStrToLL(const char* s, char** end, int base) { return strtoll(s, end, base); }
unsigned long long psStrToUll(const char* s, char** end, int base) { return strtoull(s, end, base); }
/* The wide forms read the digits in place, so the end pointer is exact. */
unsigned long psStrToUl(const wchar_t* s, wchar_t** end, int base) { return wcstoul(s, end, base); }
long long psStrToLL(const wchar_t* s, wchar_t** end, int base) { return wcstoll(s, end, base); }
unsigned long long psStrToUll(const wchar_t* s, wchar_t** end, int base) { return wcstoull(s, end, base); }

int cvtFromWide(char*, const wchar_t*, size_t) { return -1; }
int cvtToWide(wchar_t*, const char*, size_t) { return -1; }
