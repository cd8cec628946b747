/* The string family's lengths, copies, appends, comparisons, pattern search
   and heap copies, in narrow, wide and mixed forms.  Narrow forms that need no
   character knowledge work on bytes; mixed forms convert the second argument
   through a bounded temporary on the stack. */
#include "string/vxstring.h"

#include <cstdlib>
#include <cstring>

/* ---- Lengths ---------------------------------------------------------------- */

size_t StrLen(const char* s) { return s == nullptr ? 0 : strlen(s); }
size_t StrLen(const wchar_t* s) { return s == nullptr ? 0 : wcslen(s); }
size_t StrLenInByte(const char* s) { return StrLen(s); }
size_t StrLenInByte(const wchar_t* s) { return StrLen(s) * sizeof(wchar_t); }
size_t StrLenInChar(const wchar_t* s) { return StrLen(s); }

size_t StrLenInChar(const char* s)
{
   size_t count = 0, len = StrLen(s);
   mbstate_t st = mbstate_t();
   for (size_t off = 0; off < len; count++) {
      wchar_t wc;
      size_t r = strMbChar(&wc, s + off, len - off, &st);
      off += (r == STR_CONV_ERR) ? 1 : r;
   }
   return count;
}

/* ---- Copy and append ------------------------------------------------------ */

static const wchar_t convErrorText[] = L"Conversion error - invalid source!";

char* StrCpy(char* dst, const char* src)
{
   return src == nullptr ? nullptr : strcpy(dst, src);
}

wchar_t* StrCpy(wchar_t* dst, const wchar_t* src)
{
   return src == nullptr ? nullptr : wcscpy(dst, src);
}

wchar_t* StrCpy(wchar_t* dst, const char* src)
{
   if (src == nullptr)
      return nullptr;
   if (strMbToWide(dst, STR_CONV_CHARS + 1, src) == STR_CONV_ERR) {
      size_t n = strlen(src);
      if (n > wcslen(convErrorText))
         n = wcslen(convErrorText);
      wmemcpy(dst, convErrorText, n);
      dst[n] = L'\0';
   }
   return dst;
}

char* StrCpy(char* dst, const wchar_t* src)
{
   if (src == nullptr)
      return nullptr;
   strWideToMb(dst, STR_CONV_CHARS + 1, src);
   return dst;
}

char* StrnCpy(char* dst, const char* src, size_t n) { return strncpy(dst, src, n); }
wchar_t* StrnCpy(wchar_t* dst, const wchar_t* src, size_t n) { return wcsncpy(dst, src, n); }

wchar_t* StrnCpy(wchar_t* dst, const char* src, size_t n)
{
   wchar_t tmp[STR_CONV_CHARS];
   strMbToWide(tmp, STR_CONV_CHARS, src);
   return wcsncpy(dst, tmp, n);
}

/* Whole characters of at most n bytes (and of the temporary's room) of a
   wide text into a terminated multibyte temporary; the bytes stored, or
   STR_CONV_ERR when the text cannot be converted. */
static size_t wideToTemp(char (&tmp)[STR_CONV_BYTES], const wchar_t* src, size_t n)
{
   return strWideToMb(tmp, n < STR_CONV_BYTES ? n + 1 : STR_CONV_BYTES, src);
}

char* StrnCpy(char* dst, const wchar_t* src, size_t n)
{
   if (n == 0)
      return dst;
   /* Whole characters of at most n bytes; a terminator when they leave room. */
   char tmp[STR_CONV_BYTES];
   size_t got = wideToTemp(tmp, src, n);
   if (got == STR_CONV_ERR)
      got = 0;
   memcpy(dst, tmp, got);
   memset(dst + got, 0, n - got);
   return dst;
}

char* StrCat(char* dst, const char* src) { return strcat(dst, src); }
wchar_t* StrCat(wchar_t* dst, const wchar_t* src) { return wcscat(dst, src); }
char* StrnCat(char* dst, const char* src, size_t n) { return strncat(dst, src, n); }
wchar_t* StrnCat(wchar_t* dst, const wchar_t* src, size_t n) { return wcsncat(dst, src, n); }

wchar_t* StrnCat(wchar_t* dst, const char* src, size_t n)
{
   wchar_t tmp[STR_CONV_CHARS];
   if (strMbToWide(tmp, STR_CONV_CHARS, src) != STR_CONV_ERR)
      wcsncat(dst, tmp, n);
   return dst;
}

wchar_t* StrCat(wchar_t* dst, const char* src)
{
   return StrnCat(dst, src, STR_CONV_CHARS);
}

char* StrnCat(char* dst, const wchar_t* src, size_t n)
{
   char tmp[STR_CONV_BYTES];
   if (wideToTemp(tmp, src, n) != STR_CONV_ERR)
      strcat(dst, tmp);
   return dst;
}

char* StrCat(char* dst, const wchar_t* src)
{
   return StrnCat(dst, src, STR_CONV_BYTES);
}

/* ---- Comparison ----------------------------------------------------------- */

int StrCmp(const char* a, const char* b) { return strcmp(a, b); }
int StrCmp(const wchar_t* a, const wchar_t* b) { return wcscmp(a, b); }
int StrnCmp(const char* a, const char* b, size_t n) { return strncmp(a, b, n); }
int StrnCmp(const wchar_t* a, const wchar_t* b, size_t n) { return wcsncmp(a, b, n); }

int StrCmp(const char* a, const wchar_t* b)
{
   char tmp[STR_CONV_CHARS];
   if (strWideToMb(tmp, STR_CONV_CHARS, b) != STR_CONV_ERR)
      return strcmp(a, tmp);
   /* A wide text with no multibyte form still compares unequal: compare wide. */
   wchar_t wa[STR_CONV_CHARS];
   strMbToWideLenient(wa, STR_CONV_CHARS, a);
   return wcscmp(wa, b);
}

int StrCmp(const wchar_t* a, const char* b)
{
   wchar_t tmp[STR_CONV_CHARS];
   strMbToWideLenient(tmp, STR_CONV_CHARS, b);
   return wcscmp(a, tmp);
}

int StrnCmp(const wchar_t* a, const char* b, size_t n)
{
   wchar_t tmp[STR_CONV_CHARS];
   strMbToWideLenient(tmp, STR_CONV_CHARS, b);
   return wcsncmp(a, tmp, n);
}

/* The NULL rule of the case-insensitive and collating comparisons: 2 when
   both are present and the comparison proper must decide. */
template <typename A, typename B>
static int nullOrder(const A* a, const B* b)
{
   if (b == nullptr)
      return a != nullptr ? 1 : 0;
   if (a == nullptr)
      return -1;
   return 2;
}

static int wideiCmp(const wchar_t* a, const wchar_t* b, size_t n)
{
   for (size_t i = 0; n == 0 || i < n; i++) {
      if (a[i] == L'\0')
         return b[i] == L'\0' ? 0 : -1;
      if (b[i] == L'\0')
         return 1;
      wint_t ua = towupper(static_cast<wint_t>(a[i]));
      wint_t ub = towupper(static_cast<wint_t>(b[i]));
      if (ua != ub)
         return static_cast<int>(ua) - static_cast<int>(ub);
   }
   return 0;
}

/* An argument of the wide comparisons: wide text as it is, narrow text
   through a wide temporary of its own. */
template <typename C> struct WideArg;
template <> struct WideArg<wchar_t> {
   const wchar_t* p;
   explicit WideArg(const wchar_t* s) : p(s) {}
};
template <> struct WideArg<char> {
   wchar_t buf[STR_CONV_CHARS];
   const wchar_t* p;
   explicit WideArg(const char* s) : p(buf) { strMbToWideLenient(buf, STR_CONV_CHARS, s); }
};

template <typename A, typename B>
static int iCmp(const A* a, const B* b, size_t n)
{
   int r = nullOrder(a, b);
   if (r != 2)
      return r;
   WideArg<A> wa(a);
   WideArg<B> wb(b);
   return wideiCmp(wa.p, wb.p, n);
}

int StrniCmp(const wchar_t* a, const wchar_t* b, size_t n) { return iCmp(a, b, n); }
int StrniCmp(const wchar_t* a, const char* b, size_t n) { return iCmp(a, b, n); }
int StrniCmp(const char* a, const char* b, size_t n) { return iCmp(a, b, n); }
int StriCmp(const char* a, const char* b) { return iCmp(a, b, 0); }
int StriCmp(const wchar_t* a, const wchar_t* b) { return iCmp(a, b, 0); }
int StriCmp(const wchar_t* a, const char* b) { return iCmp(a, b, 0); }
int StriCmp(const char* a, const wchar_t* b) { return iCmp(a, b, 0); }

int StrColl(const char* a, const char* b)
{
   int r = nullOrder(a, b);
   return r != 2 ? r : strcoll(a, b);
}

int StrColl(const wchar_t* a, const wchar_t* b)
{
   int r = nullOrder(a, b);
   return r != 2 ? r : wcscoll(a, b);
}

/* ---- Pattern search --------------------------------------------------------- */

char* StrStr(const char* text, const char* pattern)
{
   if (text == nullptr || pattern == nullptr || *text == '\0' || *pattern == '\0')
      return nullptr;
   return const_cast<char*>(strstr(text, pattern));
}

wchar_t* StrStr(const wchar_t* text, const wchar_t* pattern)
{
   if (text == nullptr || pattern == nullptr || *text == L'\0' || *pattern == L'\0')
      return nullptr;
   return const_cast<wchar_t*>(wcsstr(text, pattern));
}

/* ---- Heap copies ---------------------------------------------------------- */

char* StrDup(const char* s)
{
   if (s == nullptr)
      return nullptr;
   size_t n = strlen(s) + 1;
   char* p = static_cast<char*>(malloc(n));
   return p == nullptr ? nullptr : static_cast<char*>(memcpy(p, s, n));
}

wchar_t* StrDup(const wchar_t* s)
{
   if (s == nullptr)
      return nullptr;
   size_t n = wcslen(s) + 1;
   wchar_t* p = static_cast<wchar_t*>(malloc(n * sizeof(wchar_t)));
   return p == nullptr ? nullptr : wmemcpy(p, s, n);
}

char* StrDup(const char*, const char* s) { return StrDup(s); }
wchar_t* StrDup(const wchar_t*, const wchar_t* s) { return StrDup(s); }

wchar_t* StrDup(const wchar_t*, const char* s)
{
   if (s == nullptr)
      return nullptr;
   /* Never more characters than bytes. */
   size_t cap = strlen(s) + 1;
   wchar_t* p = static_cast<wchar_t*>(calloc(cap, sizeof(wchar_t)));
   if (p != nullptr && strMbToWide(p, cap, s) == STR_CONV_ERR) {
      free(p);
      p = nullptr;
   }
   return p;
}

char* StrDup(const char*, const wchar_t* s)
{
   if (s == nullptr)
      return nullptr;
   /* Sized from the real multibyte length, which may exceed 4 bytes a character. */
   size_t need = strWideToMb(nullptr, 0, s);
   if (need == STR_CONV_ERR)
      return nullptr;
   char* p = static_cast<char*>(malloc(need + 1));
   if (p != nullptr)
      strWideToMb(p, need + 1, s);
   return p;
}
