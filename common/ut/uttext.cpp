/* Keyword abbreviation, whitespace and quoted tokens, yes/no words and the
   checksum name.  The token readers work on whole characters of the caller's
   text in either width; white space and quotes are single-byte characters. */
#include "ut/vxtext.h"

#include <cstring>

#include "string/vxstring.h"

/* ---- Character helpers of the token readers ------------------------------- */

static size_t tokCharLen(const char* p)
{
   int n = CharSize(p);
   return n > 0 ? static_cast<size_t>(n) : 1;  /* an invalid byte counts as one */
}
static size_t tokCharLen(const wchar_t*) { return 1; }

/* ---- Abbreviations ---------------------------------------------------------- */

template <typename C>
static int abbrev(const C* text, const C* keyword, int minimum)
{
   size_t t = StrLen(text), k = StrLen(keyword);
   if (t == 0 || t > k)
      return 0;
   if (minimum > 0 && t < static_cast<size_t>(minimum))
      return 0;
   return StrnCmp(text, keyword, t) == 0 ? 1 : 0;
}

int Abbrev(const char* text, const char* keyword, int minimum) { return abbrev(text, keyword, minimum); }
int Abbrev(const wchar_t* text, const wchar_t* keyword, int minimum) { return abbrev(text, keyword, minimum); }

/* ---- Whitespace tokens ------------------------------------------------------ */

template <typename C>
static int getToken(C** cursor, C* token, size_t capacity)
{
   C* p = *cursor;
   while (*p != 0 && IsSpace(*p))
      p++;
   C* e = p;
   while (*e != 0 && !IsSpace(*e))
      e += tokCharLen(e);
   size_t n = static_cast<size_t>(e - p);
   if (n >= capacity) {
      if (capacity > 0)
         token[0] = 0;
      return UT_RC_TOKEN_TOO_LONG;
   }
   memcpy(token, p, n * sizeof(C));
   token[n] = 0;
   *cursor = e;
   return 0;
}

int GetTokenN(char** cursor, char* token, size_t capacity) { return getToken(cursor, token, capacity); }
int GetTokenN(wchar_t** cursor, wchar_t* token, size_t capacity) { return getToken(cursor, token, capacity); }
void GetToken(char** cursor, char* token) { getToken(cursor, token, StrLen(*cursor) + 1); }
void GetToken(wchar_t** cursor, wchar_t* token) { getToken(cursor, token, StrLen(*cursor) + 1); }

/* ---- Quoted tokens ---------------------------------------------------------- */

template <typename C>
static bool isQuote(C c)
{
   return c == static_cast<C>('"') || c == static_cast<C>('\'');
}

template <typename C>
static size_t span(const C* from, const C* to)
{
   return static_cast<size_t>(to - from);
}

/* Ends a quoted-token scan that stopped at to: a token of UT_TOKEN_MAX bytes
   or more is refused whatever else is wrong with it; on an error *cursor is
   left at to, else the token from..to is copied and *cursor set to next. */
template <typename C>
static int endToken(C** cursor, C* token, const C* from, C* to, C* next, int rc)
{
   if (span(from, to) >= UT_TOKEN_MAX)
      rc = UT_RC_TOKEN_TOO_LONG;
   if (rc != 0) {
      *cursor = to;
      return rc;
   }
   memcpy(token, from, span(from, to) * sizeof(C));
   token[span(from, to)] = 0;
   *cursor = next;
   return 0;
}

/* A token quoted as a whole: the text between the quotes. */
template <typename C>
static int wholeQuoted(C** cursor, C* token, C* open)
{
   C quote = *open;
   C* s = open + 1;
   C* r = s;
   while (*r != 0 && *r != quote) {
      if (span(s, r) >= UT_TOKEN_MAX)
         break;
      r += tokCharLen(r);
   }
   /* Not closed, or closed in the middle of a word. */
   int rc = (*r == 0 || (r[1] != 0 && !IsSpace(r[1]))) ? UT_RC_BAD_QUOTING : 0;
   return endToken(cursor, token, s, r, r + 1, rc);
}

template <typename C>
static int getQuotedToken(C** cursor, C* token)
{
   token[0] = 0;
   C* start = *cursor;
   while (*start != 0 && IsSpace(*start))
      start++;
   if (isQuote(*start))
      return wholeQuoted(cursor, token, start);

   /* A word, possibly holding a quoted stretch that follows "=". */
   C* r = start;
   C inQuote = 0;
   int rc = 0;
   for (;;) {
      if (span(start, r) >= UT_TOKEN_MAX)
         break;
      C c = *r;
      if (c == 0) {
         if (inQuote != 0)
            rc = UT_RC_BAD_QUOTING;
         break;
      }
      if (inQuote == 0) {
         if (IsSpace(c))
            break;
         if (isQuote(c)) {
            if (r[1] == 0) {
               rc = UT_RC_BAD_QUOTING;
               break;
            }
            if (r > start && r[-1] == static_cast<C>('='))
               inQuote = c;
         }
      } else if (c == inQuote) {
         if (r[1] != 0 && r[1] != static_cast<C>(' '))
            rc = UT_RC_BAD_QUOTING;
         else
            r++;                        /* the token ends after the closing quote */
         break;
      }
      r += tokCharLen(r);
   }
   return endToken(cursor, token, start, r, *r != 0 ? r + 1 : r, rc);
}

int GetQuotedToken(char** cursor, char* token) { return getQuotedToken(cursor, token); }
int GetQuotedToken(wchar_t** cursor, wchar_t* token) { return getQuotedToken(cursor, token); }

/* ---- Yes and no words ------------------------------------------------------- */

const char yesToggles[] =
   " YES YE Y YUP TRUE T ON YOUBETCHA OUI SI JA 1 COOL AFFIRMATIVE 10-4 WAY EXCELLENT BODACIOUS SURE ";
const char noToggles[] = " NO N NOPE FALSE F OFF OF NOWAYMAN NON NEIN 0 UNCOOL NEGATIVE BOGUS ";

int utilParseToggle(const char* text, int yesValue, int noValue)
{
   /* A blank, the text and a blank, so that only whole words match. */
   constexpr size_t maxText = 29;
   char word[32];
   size_t n = StrLen(text);
   if (text == nullptr || n > maxText)
      return UT_TOGGLE_NONE;
   word[0] = ' ';
   memcpy(word + 1, text, n);
   word[n + 1] = ' ';
   word[n + 2] = '\0';
   StrUpper(word);
   if (StrStr(yesToggles, word) != nullptr)
      return yesValue;
   if (StrStr(noToggles, word) != nullptr)
      return noValue;
   return UT_TOGGLE_NONE;
}

/* ---- Checksum name ---------------------------------------------------------- */

/* Remainder of the byte b in the top position, shifted through the register. */
static constexpr uint32_t crcOfTopByte(uint32_t b)
{
   uint32_t r = b << 24;
   for (int i = 0; i < 8; i++)
      r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
   return r;
}

#define UT_NIBBLES(X) \
   X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15)
#define UT_CRC_LOW(i) crcOfTopByte(i),
#define UT_CRC_HIGH(i) crcOfTopByte((i) << 4),
const uint32_t utCrcLowNibble[16] = {UT_NIBBLES(UT_CRC_LOW)};
const uint32_t utCrcHighNibble[16] = {UT_NIBBLES(UT_CRC_HIGH)};
#undef UT_CRC_LOW
#undef UT_CRC_HIGH
#undef UT_NIBBLES

void utGenerateCRC(uint32_t* crc, unsigned char c)
{
   uint32_t index = (c ^ (*crc >> 24)) & 0xFFu;
   *crc = (*crc << 8) ^ utCrcLowNibble[index & 15u] ^ utCrcHighNibble[index >> 4];
}

void utGenerateHashedName(const char* name, char* out)
{
   unsigned char block[64] = {};
   if (name != nullptr)
      memcpy(block, name, strnlen(name, sizeof block - 1));
   uint32_t crc = 0xFFFFFFFFu;
   for (unsigned char b : block)
      utGenerateCRC(&crc, b);
   crc ^= 0xFFFFFFFFu;
   for (int i = 0; i < 8; i++, crc /= 10)
      out[i] = static_cast<char>('0' + crc % 10);
   out[8] = '\0';
}
