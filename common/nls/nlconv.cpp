/* Text helpers of the message system that the catalog build shares: the
   conversions of a printf template, and cutting text at a character boundary. */
#include "nls/nlconv.h"

#include <string.h>
#include <wchar.h>

namespace {

/* The type letters of a template as they are found, into a buffer of size
   bytes with its terminator; error is the caller's, set on a refusal. */
struct TypeList {
  char* out;
  size_t size;
  size_t n;
  const char** error;
};

bool put(TypeList& list, char type)
{
  if (list.n + 1 >= list.size) {
    *list.error = "too many conversions";
    return false;
  }
  list.out[list.n++] = type;
  return true;
}

/* A width or a precision at *p: digits, or a star that takes an int. */
bool readField(const char*& p, TypeList& list)
{
  if (*p == '*') {
    ++p;
    return put(list, 'd');
  }
  unsigned long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (unsigned long)(*p - '0');
    if (value > NL_FIELD_MAX) {
      *list.error = "a width or precision over 4096";
      return false;
    }
  }
  return true;
}

/* The length modifier at *p: how many l (none, l or ll); -1 for any other
   modifier or more than two. */
int readLongs(const char*& p)
{
  int longs = 0;
  while (*p == 'l') {
    ++longs;
    ++p;
  }
  if (longs > 2 || *p == 'h' || *p == 'j' || *p == 'z' || *p == 't' || *p == 'L' || *p == 'q')
    return -1;
  return longs;
}

/* The type letter of the conversion c with longs l's; 0 for one the
   message system does not take. */
char conversionType(char c, int longs)
{
  switch (c) {
    case 'd': case 'i': return longs == 0 ? 'd' : longs == 1 ? 'L' : 'q';
    case 'u': case 'x': case 'X': case 'o': return longs == 0 ? 'u' : longs == 1 ? 'l' : 'q';
    case 'c': return longs == 0 ? 'd' : 0;
    case 'f': case 'e': case 'E': case 'g': case 'G': return longs == 0 ? 'f' : 0;
    case 's': return longs == 0 ? 's' : longs == 1 ? 'w' : 0;
    case 'p': return longs == 0 ? 'p' : 0;
    default: return 0;
  }
}

/* One conversion after its "%": flags, width, precision, length and the
   conversion letter, where p is left. */
bool readConversion(const char*& p, TypeList& list)
{
  while (*p && strchr("-+ #0'", *p))
    ++p;
  if (!readField(p, list))
    return false;
  if (*p == '$') {
    *list.error = "positional arguments are not allowed";
    return false;
  }
  if (*p == '.') {
    ++p;
    if (!readField(p, list))
      return false;
  }
  int longs = readLongs(p);
  if (longs < 0) {
    *list.error = "only the length modifiers l and ll are allowed";
    return false;
  }
  char type = conversionType(*p, longs);
  if (!type) {
    *list.error = "unknown or unsupported conversion";
    return false;
  }
  return put(list, type);
}

}  // namespace

int nlTemplateTypes(const char* text, char* out, size_t outSize, const char** error)
{
  TypeList list = {out, outSize, 0, error};
  *error = nullptr;
  for (const char* p = text; *p; ++p) {
    if (*p != '%')
      continue;
    ++p;
    if (*p == '%')
      continue;
    if (!readConversion(p, list))
      return -1;
  }
  out[list.n] = 0;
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
