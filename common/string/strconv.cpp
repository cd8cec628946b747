/* Conversion core of the string family: one character at a time between the
   locale's multibyte text and wide characters, with the single-byte rule (a
   byte the C library rejects in a single-byte locale is the character of the
   same value), and the bounded whole-text conversions built on it. */
#include "string/vxstring.h"

#include <climits>
#include <cstdlib>
#include <cstring>

size_t strMbChar(wchar_t* wc, const char* s, size_t n, mbstate_t* st)
{
   if (n == 0)
      return STR_CONV_ERR;
   size_t r = mbrtowc(wc, s, n, st);
   if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) {
      *st = mbstate_t();
      if (MB_CUR_MAX == 1) {
         *wc = static_cast<wchar_t>(static_cast<unsigned char>(*s));
         return 1;
      }
      return STR_CONV_ERR;
   }
   return r;
}

size_t strWcChar(char* out, wchar_t wc, mbstate_t* st)
{
   size_t r = wcrtomb(out, wc, st);
   if (r == static_cast<size_t>(-1)) {
      *st = mbstate_t();
      /* The way back of the single-byte rule: only a byte that the library
         itself cannot take as a character comes back as that byte. */
      if (MB_CUR_MAX == 1 && wc > 0 && wc <= 0xFF && btowc(static_cast<int>(wc)) == WEOF) {
         *out = static_cast<char>(static_cast<unsigned char>(wc));
         return 1;
      }
      return STR_CONV_ERR;
   }
   return r;
}

/* Shared loop of both narrow-to-wide forms. */
static size_t mbToWide(wchar_t* dst, size_t cap, const char* src, size_t* used, bool lenient)
{
   size_t count = 0, off = 0;
   if (src != nullptr) {
      size_t len = strlen(src);
      mbstate_t st = mbstate_t();
      while (count + 1 < cap && off < len) {
         wchar_t wc;
         size_t r = strMbChar(&wc, src + off, len - off, &st);
         if (r == STR_CONV_ERR) {
            if (!lenient) {
               dst[0] = L'\0';
               if (used != nullptr)
                  *used = 0;
               return STR_CONV_ERR;
            }
            wc = static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(src[off]));
            r = 1;
         }
         dst[count++] = wc;
         off += r;
      }
   }
   dst[count] = L'\0';
   if (used != nullptr)
      *used = off;
   return count;
}

size_t strMbToWide(wchar_t* dst, size_t cap, const char* src, size_t* used)
{
   return mbToWide(dst, cap, src, used, false);
}

size_t strMbToWideLenient(wchar_t* dst, size_t cap, const char* src)
{
   return mbToWide(dst, cap, src, nullptr, true);
}

size_t strWideToMb(char* dst, size_t cap, const wchar_t* src, size_t maxChars)
{
   size_t bytes = 0;
   if (src != nullptr) {
      mbstate_t st = mbstate_t();
      char piece[MB_LEN_MAX];
      for (size_t i = 0; i < maxChars && src[i] != L'\0'; i++) {
         size_t r = strWcChar(piece, src[i], &st);
         if (r == STR_CONV_ERR) {
            if (dst != nullptr)
               dst[0] = '\0';
            return STR_CONV_ERR;
         }
         if (dst != nullptr) {
            if (bytes + r > cap - 1)
               break;
            memcpy(dst + bytes, piece, r);
         }
         bytes += r;
      }
   }
   if (dst != nullptr)
      dst[bytes] = '\0';
   return bytes;
}

size_t strFitBytes(const char* s, size_t maxBytes)
{
   if (s == nullptr)
      return 0;
   size_t len = strnlen(s, maxBytes);
   if (s[len] == '\0')
      return len;                    /* the whole text fits */
   mbstate_t st = mbstate_t();
   size_t off = 0;
   while (off < len) {
      wchar_t wc;
      size_t r = strMbChar(&wc, s + off, strnlen(s + off, MB_LEN_MAX), &st);
      if (r == STR_CONV_ERR)
         r = 1;
      if (off + r > maxBytes)
         break;
      off += r;
   }
   return off;
}
