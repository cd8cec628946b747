/* Character-level members of the string family: multibyte-aware search,
   spans, the tokenizer, replacement, case mapping, single characters, the
   single-byte test and number conversion.  Narrow forms walk the caller's
   bytes one whole character at a time, so every position they return or
   write at is the first byte of a character. */
#include "string/vxstring.h"

#include <climits>
#include <cstdlib>
#include <cstring>

/* ---- The character walk ------------------------------------------------------ */

/* Walks at most STR_CONV_CHARS - 1 characters of len bytes of text, calling
   fn(wc, offset, bytes) for each; fn returns true to stop early.  Returns false
   when the walked part holds an invalid character; *end (optional) gets the
   byte offset where the walk ended. */
template <typename F>
static bool walkChars(const char* text, size_t len, F fn, size_t* end = nullptr)
{
   mbstate_t st = mbstate_t();
   size_t off = 0;
   bool stopped = false;
   for (size_t count = 0; off < len && count + 1 < STR_CONV_CHARS && !stopped; count++) {
      wchar_t wc;
      size_t r = strMbChar(&wc, text + off, len - off, &st);
      if (r == STR_CONV_ERR)
         return false;
      stopped = fn(wc, off, r);
      if (!stopped)
         off += r;
   }
   if (end != nullptr)
      *end = off;
   return true;
}

/* The searched character of the narrow forms: the int's bytes, lowest first,
   read as one multibyte character. */
static bool searchedChar(int c, wchar_t* wc)
{
   char bytes[sizeof(int)];
   unsigned int v = static_cast<unsigned int>(c);
   for (size_t i = 0; i < sizeof(int); i++)
      bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
   size_t n = MB_CUR_MAX < sizeof(int) ? MB_CUR_MAX : sizeof(int);
   mbstate_t st = mbstate_t();
   return strMbChar(wc, bytes, n, &st) != STR_CONV_ERR;
}

/* Offset of the first (or last) character of text that is in the wide set,
   or -1; -2 for invalid text.  The terminator is found when the set is the
   zero character alone.  The whole text is walked whichever hit is wanted:
   text that is not valid multibyte text gives no hit, wherever it turns
   invalid, for every member of the search family alike. */
static long findInSet(const char* text, const wchar_t* set, size_t setLen, bool last)
{
   size_t len = strlen(text);
   if (len == 0)
      return -1;
   long hit = -1;
   bool ok = walkChars(text, len, [&](wchar_t wc, size_t off, size_t) {
      if ((last || hit < 0) && wmemchr(set, wc, setLen) != nullptr)
         hit = static_cast<long>(off);
      return false;
   });
   if (!ok)
      return -2;
   if (hit < 0 && wmemchr(set, L'\0', setLen) != nullptr)
      hit = static_cast<long>(len);
   return hit;
}

static char* atOffset(const char* text, long off)
{
   return off < 0 ? nullptr : const_cast<char*>(text) + off;
}

/* ---- Search ----------------------------------------------------------------- */

char* StrChr(const char* text, int c)
{
   wchar_t wc;
   if (text == nullptr || !searchedChar(c, &wc))
      return nullptr;
   return atOffset(text, findInSet(text, &wc, 1, false));
}

wchar_t* StrChr(const wchar_t* text, wchar_t c)
{
   return text == nullptr ? nullptr : const_cast<wchar_t*>(wcschr(text, c));
}

char* StrrChr(const char* text, int c, int* rc)
{
   wchar_t wc;
   long off = -1;
   if (text != nullptr && searchedChar(c, &wc))
      off = findInSet(text, &wc, 1, true);
   if (rc != nullptr)
      *rc = off == -2 ? STR_RC_INVALID_TEXT : 0;
   return atOffset(text, off);
}

char* StrrChr(const char* text, int c) { return StrrChr(text, c, nullptr); }

wchar_t* StrrChr(const wchar_t* text, wchar_t c)
{
   return text == nullptr ? nullptr : const_cast<wchar_t*>(wcsrchr(text, c));
}

wchar_t* StrrChr(const wchar_t* text, wchar_t c, int* rc)
{
   if (rc != nullptr)
      *rc = 0;
   return StrrChr(text, c);
}

char* StriChr(const char* text, int c)
{
   wchar_t wc;
   if (text == nullptr || !searchedChar(c, &wc))
      return nullptr;
   wchar_t set[2] = {static_cast<wchar_t>(towlower(static_cast<wint_t>(wc))),
                     static_cast<wchar_t>(towupper(static_cast<wint_t>(wc)))};
   return atOffset(text, findInSet(text, set, 2, false));
}

wchar_t* StriChr(const wchar_t* text, wchar_t c)
{
   wchar_t set[3] = {ToLower(c), ToUpper(c), L'\0'};
   return StrpBrk(text, set);
}

/* The set of StrpBrk and the spans in wide form; 0 when it is empty or
   invalid. */
static size_t wideSet(wchar_t* dst, const char* set)
{
   size_t n = strMbToWide(dst, STR_CONV_CHARS, set);
   return n == STR_CONV_ERR ? 0 : n;
}

char* StrpBrk(const char* text, const char* set)
{
   if (text == nullptr || set == nullptr || *text == '\0' || *set == '\0')
      return nullptr;
   wchar_t wset[STR_CONV_CHARS];
   size_t n = wideSet(wset, set);
   return n == 0 ? nullptr : atOffset(text, findInSet(text, wset, n, false));
}

wchar_t* StrpBrk(const wchar_t* text, const wchar_t* set)
{
   if (text == nullptr || set == nullptr || *text == L'\0' || *set == L'\0')
      return nullptr;
   return const_cast<wchar_t*>(wcspbrk(text, set));
}

/* Byte length of the leading run of characters in (inSet) or not in the set. */
static size_t narrowSpan(const char* text, const char* set, bool inSet)
{
   if (text == nullptr || set == nullptr || *text == '\0' || *set == '\0')
      return 0;
   wchar_t wset[STR_CONV_CHARS];
   size_t n = wideSet(wset, set);
   if (n == 0)
      return 0;
   size_t run = 0, walked = 0;
   bool ended = false;
   bool ok = walkChars(text, strlen(text), [&](wchar_t wc, size_t off, size_t) {
      if (!ended && (wmemchr(wset, wc, n) != nullptr) != inSet) {
         ended = true;
         run = off;
      }
      return false;
   }, &walked);
   if (!ok)
      return 0;
   return ended ? run : walked;
}

size_t StrSpn(const char* text, const char* set) { return narrowSpan(text, set, true); }
size_t StrcSpn(const char* text, const char* set) { return narrowSpan(text, set, false); }

size_t StrSpn(const wchar_t* text, const wchar_t* set)
{
   if (text == nullptr || set == nullptr || *text == L'\0' || *set == L'\0')
      return 0;
   return wcsspn(text, set);
}

size_t StrcSpn(const wchar_t* text, const wchar_t* set)
{
   if (text == nullptr || set == nullptr || *text == L'\0' || *set == L'\0')
      return 0;
   return wcscspn(text, set);
}

/* ---- Tokenizer ------------------------------------------------------------ */

/* Position of the narrow tokenizer: the caller's text, the end of the part
   that takes part (at most the conversion limit) and the next byte to look
   at.  One per thread, so tokenizations on different threads stay apart. */
struct NarrowTokState {
   char* text;
   size_t end;
   size_t pos;
};
static thread_local NarrowTokState narrowTok = {nullptr, 0, 0};
static thread_local wchar_t* wideTokPos = nullptr;

char* StrTok(char* text, const char* delims)
{
   NarrowTokState& t = narrowTok;
   if (text != nullptr) {
      t.text = nullptr;
      if (*text == '\0')
         return nullptr;
   }
   if (delims == nullptr)
      return nullptr;
   wchar_t wdelims[STR_CONV_CHARS];
   size_t nd = strMbToWide(wdelims, STR_CONV_CHARS, delims);
   if (nd == STR_CONV_ERR)
      return nullptr;
   if (text != nullptr) {
      size_t end = 0;
      if (!walkChars(text, strlen(text), [](wchar_t, size_t, size_t) { return false; }, &end)
          || end == 0)
         return nullptr;
      t = {text, end, 0};
   }
   if (t.text == nullptr || t.pos >= t.end)
      return nullptr;

   /* Skip leading delimiters, then take the token up to the next one. */
   long start = -1;
   size_t delimAt = 0, delimLen = 0;
   walkChars(t.text + t.pos, t.end - t.pos, [&](wchar_t wc, size_t off, size_t n) {
      bool isDelim = wmemchr(wdelims, wc, nd) != nullptr;
      if (start < 0) {
         if (!isDelim)
            start = static_cast<long>(off);
         return false;
      }
      if (isDelim) {
         delimAt = off;
         delimLen = n;
         return true;
      }
      return false;
   });
   if (start < 0) {
      t.pos = t.end;
      return nullptr;
   }
   char* token = t.text + t.pos + start;
   if (delimLen > 0) {
      t.text[t.pos + delimAt] = '\0';
      t.pos += delimAt + delimLen;
   } else {
      t.pos = t.end;
   }
   return token;
}

wchar_t* StrTok(wchar_t* text, const wchar_t* delims)
{
   if (text != nullptr) {
      wideTokPos = nullptr;
      if (*text == L'\0')
         return nullptr;
   }
   if (delims == nullptr || *delims == L'\0')
      return nullptr;
   if (text == nullptr && wideTokPos == nullptr)
      return nullptr;
   return wcstok(text, delims, &wideTokPos);
}

/* ---- Replacement ------------------------------------------------------------ */

void ReplaceChar(char* text, char from, char to)
{
   if (text == nullptr)
      return;
   size_t len = strlen(text);
   if (len >= STR_REPLACE_MAX) {
      text[STR_REPLACE_MAX] = '\0';
      return;
   }
   if (from == '\0')
      return;
   for (char* p = StrChr(text, static_cast<unsigned char>(from)); p != nullptr;
        p = StrChr(p + 1, static_cast<unsigned char>(from))) {
      *p = to;
      if (to == '\0')
         break;
   }
}

void ReplaceChar(wchar_t* text, wchar_t from, wchar_t to)
{
   if (text == nullptr)
      return;
   if (wcslen(text) >= STR_REPLACE_MAX) {
      text[STR_REPLACE_MAX] = L'\0';
      return;
   }
   if (from == L'\0')
      return;
   for (wchar_t* p = wcschr(text, from); p != nullptr; p = wcschr(p + 1, from)) {
      *p = to;
      if (to == L'\0')
         break;
   }
}

/* ---- Case ------------------------------------------------------------------- */

char* StrUpper(char* s) { return psStrUpper(s); }
char* StrLower(char* s) { return psStrLower(s); }
char* StrnUpper(char* s, size_t n) { return psStrMapCase(s, n, 1); }

static wchar_t* wideMapCase(wchar_t* s, size_t n, wint_t (*map)(wint_t))
{
   if (s != nullptr)
      for (size_t i = 0; i < n && s[i] != L'\0'; i++)
         s[i] = static_cast<wchar_t>(map(static_cast<wint_t>(s[i])));
   return s;
}

wchar_t* StrUpper(wchar_t* s) { return wideMapCase(s, static_cast<size_t>(-1), towupper); }
wchar_t* StrLower(wchar_t* s) { return wideMapCase(s, static_cast<size_t>(-1), towlower); }
wchar_t* StrnUpper(wchar_t* s, size_t n) { return wideMapCase(s, n, towupper); }

/* 7-bit mapping of one element: only the letters of the from-range change. */
template <typename C>
static void flip7Bit(C& c, bool upper)
{
   C lo = upper ? 'a' : 'A', hi = upper ? 'z' : 'Z';
   if (c >= lo && c <= hi)
      c = upper ? static_cast<C>(c & ~0x20) : static_cast<C>(c | 0x20);
}

static char* narrow7Bit(char* s, bool upper)
{
   if (s == nullptr)
      return s;
   /* Whole characters only: a trail byte of a multibyte character may fall in
      the letter range in some encodings. */
   size_t len = strlen(s);
   mbstate_t st = mbstate_t();
   for (size_t off = 0; off < len;) {
      wchar_t wc;
      size_t r = strMbChar(&wc, s + off, len - off, &st);
      if (r == STR_CONV_ERR || r == 1) {
         flip7Bit(s[off], upper);
         r = 1;
      }
      off += r;
   }
   return s;
}

static wchar_t* wide7Bit(wchar_t* s, bool upper)
{
   if (s != nullptr)
      for (wchar_t* p = s; *p != L'\0'; p++)
         flip7Bit(*p, upper);
   return s;
}

char* StrUpper7Bit(char* s) { return narrow7Bit(s, true); }
char* StrLower7Bit(char* s) { return narrow7Bit(s, false); }
wchar_t* StrUpper7Bit(wchar_t* s) { return wide7Bit(s, true); }
wchar_t* StrLower7Bit(wchar_t* s) { return wide7Bit(s, false); }

static int wideIsCase(const wchar_t* s, wint_t (*map)(wint_t))
{
   for (; s != nullptr && *s != L'\0'; s++)
      if (map(static_cast<wint_t>(*s)) != static_cast<wint_t>(*s))
         return 0;
   return 1;
}

static int narrowIsCase(const char* s, wint_t (*map)(wint_t))
{
   if (s == nullptr)
      return 1;
   wchar_t tmp[STR_CONV_CHARS];
   strMbToWideLenient(tmp, STR_CONV_CHARS, s);
   return wideIsCase(tmp, map);
}

int IsStrLower(const char* s) { return narrowIsCase(s, towlower); }
int IsStrUpper(const char* s) { return narrowIsCase(s, towupper); }
int IsStrLower(const wchar_t* s) { return wideIsCase(s, towlower); }
int IsStrUpper(const wchar_t* s) { return wideIsCase(s, towupper); }

/* ---- Single characters ------------------------------------------------------ */

int CharSize(const char* s)
{
   if (s == nullptr || *s == '\0')
      return 0;
   wchar_t wc;
   mbstate_t st = mbstate_t();
   size_t r = strMbChar(&wc, s, strnlen(s, MB_LEN_MAX), &st);
   return r == STR_CONV_ERR ? -1 : static_cast<int>(r);
}

int CharSize(const wchar_t*) { return 1; }

char* CharAdv(const char* s)
{
   if (s == nullptr || *s == '\0')
      return nullptr;
   int n = CharSize(s);
   return const_cast<char*>(s) + (n > 0 ? n : 1);
}

wchar_t* CharAdv(const wchar_t* s)
{
   return (s == nullptr || *s == L'\0') ? nullptr : const_cast<wchar_t*>(s) + 1;
}

int CharConv(char* dst, wchar_t src)
{
   mbstate_t st = mbstate_t();
   size_t r = strWcChar(dst, src, &st);
   return r == STR_CONV_ERR ? -1 : static_cast<int>(r);
}

int CharConv(wchar_t* dst, char src)
{
   mbstate_t st = mbstate_t();
   size_t r = strMbChar(dst, &src, 1, &st);
   if (r == STR_CONV_ERR)
      return -1;
   return 1;
}

int CharConv(char* dst, char src)
{
   *dst = src;
   return 1;
}

int strIsSingleByte(const char* s, size_t n)
{
   if (s == nullptr)
      return 0;
   size_t len = strnlen(s, n);
   mbstate_t st = mbstate_t();
   for (size_t off = 0; off < len; off++) {
      wchar_t wc;
      if (strMbChar(&wc, s + off, len - off, &st) != 1)
         return 0;
   }
   return 1;
}

int IsSBCSStr(const char* s) { return strIsSingleByte(s, static_cast<size_t>(-1)); }

int IsSBCSStr(const wchar_t*) { return 0; }

/* ---- Numbers ---------------------------------------------------------------- */

long StrToL(const char* s, char** end, int base) { return strtol(s, end, base); }
long StrToL(const wchar_t* s, wchar_t** end, int base) { return wcstol(s, end, base); }
unsigned long StrToUl(const char* s, char** end, int base) { return psStrToUl(s, end, base); }
unsigned long StrToUl(const wchar_t* s, wchar_t** end, int base) { return psStrToUl(s, end, base); }
long long StrToLL(const char* s, char** end, int base) { return psStrToLL(s, end, base); }
long long StrToLL(const wchar_t* s, wchar_t** end, int base) { return psStrToLL(s, end, base); }
unsigned long long StrToUll(const char* s, char** end, int base) { return psStrToUll(s, end, base); }
unsigned long long StrToUll(const wchar_t* s, wchar_t** end, int base) { return psStrToUll(s, end, base); }
double StrToD(const char* s, char** end) { return strtod(s, end); }
double StrToD(const wchar_t* s, wchar_t** end) { return wcstod(s, end); }
