/* Text helpers of the message system that the catalog build shares: the
   conversions of a printf template, and cutting text at a character boundary. */
#include "nlconv.h"

#include <string.h>
#include <wchar.h>

int nlTemplateTypes(const char* text, char* out, size_t outSize, const char** error)
{
  size_t n = 0;
  auto put = [&](char type) {
    if (n + 1 >= outSize) {
      *error = "too many conversions";
      return false;
    }
    out[n++] = type;
    return true;
  };
  *error = nullptr;
  for (const char* p = text; *p; ++p) {
    if (*p != '%')
      continue;
    ++p;
    if (*p == '%')
      continue;
    while (*p && strchr("-+ #0'", *p))
      ++p;
    /* Width, then precision: digits, or a star that takes an int. */
    auto field = [&]() {
      if (*p == '*') {
        ++p;
        return put('d');
      }
      unsigned long value = 0;
      for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (unsigned long)(*p - '0');
        if (value > NL_FIELD_MAX) {
          *error = "a width or precision over 4096";
          return false;
        }
      }
      return true;
    };
    if (!field())
      return -1;
    if (*p == '$') {
      *error = "positional arguments are not allowed";
      return -1;
    }
    if (*p == '.') {
      ++p;
      if (!field())
        return -1;
    }
    int longs = 0;
    while (*p == 'l') {
      ++longs;
      ++p;
    }
    if (longs > 2 || *p == 'h' || *p == 'j' || *p == 'z' || *p == 't' || *p == 'L' ||
        *p == 'q') {
      *error = "only the length modifiers l and ll are allowed";
      return -1;
    }
    char type = 0;
    switch (*p) {
      case 'd': case 'i': type = longs == 0 ? 'd' : longs == 1 ? 'L' : 'q'; break;
      case 'u': case 'x': case 'X': case 'o':
        type = longs == 0 ? 'u' : longs == 1 ? 'l' : 'q'; break;
      case 'c': type = longs == 0 ? 'd' : 0; break;
      case 'f': case 'e': case 'E': case 'g': case 'G': type = longs == 0 ? 'f' : 0; break;
      case 's': type = longs == 0 ? 's' : longs == 1 ? 'w' : 0; break;
      case 'p': type = longs == 0 ? 'p' : 0; break;
      default: break;
    }
    if (!type) {
      *error = "unknown or unsupported conversion";
      return -1;
    }
    if (!put(type))
      return -1;
  }
  out[n] = 0;
  return 0;
}

size_t nlCutText(char* text, size_t len, size_t size)
{
  if (size == 0)
    return 0;
  if (len < size) {
    text[len] = 0;
    return len;
  }
  /* The first size - 1 bytes are kept but for a character they cut in two;
     a byte that is no valid character counts as one. */
  size_t limit = size - 1, keep = 0;
  mbstate_t state{};
  while (keep < limit) {
    size_t n = mbrlen(text + keep, limit - keep, &state);
    if (n == (size_t)-2)
      break;
    if (n == (size_t)-1 || n == 0) {
      n = 1;
      state = mbstate_t{};
    }
    keep += n;
  }
  text[keep] = 0;
  return keep;
}
