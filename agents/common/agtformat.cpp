/* Text helpers of the console: byte counts and numbers in the local number
   format, fixed-width display fields, the case round-trip of UpperCase and
   MixCase, the date at the start of a text, the wildcard test and a
   message's text as a help topic. */
#include "common/agtconsole.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <wctype.h>

#include "common/agtmem.h"
#include "common/agttrace.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "common/psunix.h"
#include "nls/vxlocale.h"
#include "string/vxstring.h"

static const char* const FILENAME = __FILE__;

namespace {

/* Copies text into out (size bytes), whole characters only; the length. */
size_t copyText(char* out, size_t size, const char* text) {
  size_t n = strFitBytes(text, size - 1);
  memcpy(out, text, n);
  out[n] = '\0';
  return n;
}

/* Unit words by the number of divisions by 1024; any other count takes the
   word of one division. */
const int kUnitMessages[] = {477, 482, 480, 481, 483, 484, 523};

}  // namespace

void agtAppendText(char* out, size_t size, const char* text) {
  if (out == nullptr || text == nullptr || size == 0)
    return;
  size_t len = strlen(out);
  if (len + 1 < size)
    copyText(out + len, size - len, text);
}

void agtScrubControlChars(char* text) {
  if (text == nullptr)
    return;
  char* out = text;
  for (const char* p = text; *p != '\0';) {
    wchar_t wc;
    mbstate_t st = mbstate_t();
    size_t n = strMbChar(&wc, p, strnlen(p, MB_LEN_MAX), &st);
    if (n == STR_CONV_ERR || n == 0) {
      *out++ = *p++;   /* a byte that is no character is left as it is */
      continue;
    }
    if (*p != '\t' && *p != '\n' && (n == 1 ? IsCntrl(*p) != 0 : iswcntrl((wint_t)wc) != 0)) {
      *out++ = '?';
    } else {
      memmove(out, p, n);
      out += n;
    }
    p += n;
  }
  *out = '\0';
}

void formatSizeInBytesToString(unsigned long bytes, char* out) {
  if (out == nullptr)
    return;
  out[0] = '\0';
  unsigned divisions = 0;
  double value;
  if (bytes < 9999) {
    value = (double)bytes;
  } else {
    /* Whole divisions while the quotient keeps five digits, the last one in
       floating point: at most four integer digits remain. */
    unsigned long dividend = bytes;
    for (;;) {
      unsigned long quotient = dividend / 1024;
      ++divisions;
      if (quotient < 9999)
        break;
      dividend = quotient;
    }
    value = (double)dividend / 1024.0;
  }

  char* text = nullptr;
  NLSPRINTF(text, 7, value);
  if (text == nullptr)
    return;
  size_t len = copyText(out, FORMAT_NUMBER_TEXT_SIZE, text);
  agtFree(&text, FILENAME, __LINE__);

  if (len >= 3) {
    /* The decimal point of the two decimals, and the thousands separator of
       a four-digit integer part: into the blank before it when the text
       has one, else by moving the digits up. */
    out[len - 3] = decimal_sep;
    size_t intEnd = len - 3;
    size_t blanks = strspn(out, " ");
    if (blanks <= intEnd && intEnd - blanks == 4) {
      if (blanks > 0) {
        out[blanks - 1] = out[blanks];
        out[blanks] = thousand_sep;
      } else if (len + 1 < FORMAT_NUMBER_TEXT_SIZE) {
        memmove(out + 2, out + 1, len);   /* the terminator moves too */
        out[1] = thousand_sep;
      }
    }
  }

  int unit = divisions < sizeof kUnitMessages / sizeof kUnitMessages[0] ? kUnitMessages[divisions]
                                                                         : 482;
  char* word = nullptr;
  nlsprintf(word, unit);
  if (word != nullptr) {
    agtAppendText(out, FORMAT_NUMBER_TEXT_SIZE, word);
    agtFree(&word, FILENAME, __LINE__);
  }
}

void formatDouble(double value, char* out, int decimals) {
  if (out == nullptr)
    return;
  out[0] = '\0';
  size_t places = decimals == 3 ? 3 : 2;
  char* text = nullptr;
  if (places == 3)
    NLSPRINTF(text, 9, value);
  else
    NLSPRINTF(text, 8, value);
  if (text == nullptr)
    return;

  /* Sign, integer digits, one point, the decimals. */
  const char* p = text + strspn(text, " ");
  char result[FORMAT_NUMBER_TEXT_SIZE];
  size_t n = 0;
  if (*p == '-' || *p == '+')
    result[n++] = *p++;
  size_t len = strlen(p);
  size_t digits = strspn(p, "0123456789");
  bool plain = len == digits + 1 + places && digits > 0 &&
               strspn(p + digits + 1, "0123456789") == places;
  if (plain) {
    for (size_t i = 0; i < digits && n + 1 < sizeof result; ++i) {
      if (i > 0 && (digits - i) % 3 == 0)
        result[n++] = thousand_sep;
      if (n + 1 < sizeof result)
        result[n++] = p[i];
    }
    /* A number that does not fit is left out rather than shown cut. */
    if (n + 1 + places < sizeof result) {
      result[n++] = decimal_sep;
      memcpy(result + n, p + digits + 1, places);
      n += places;
      result[n] = '\0';
      memcpy(out, result, n + 1);
    }
  } else if (strlen(text) < FORMAT_NUMBER_TEXT_SIZE) {
    /* Not a plain number (infinity, not a number): as formatted. */
    strcpy(out, text);
  }
  agtFree(&text, FILENAME, __LINE__);
}

void formatDisplayField(char* src, char* dst, int width) {
  if (dst == nullptr)
    return;
  size_t w = width > 0 ? (size_t)width : 0;
  size_t n = src != nullptr ? strFitBytes(src, w) : 0;
  if (n > 0)
    memcpy(dst, src, n);
  memset(dst + n, ' ', w - n);
  dst[w] = '\0';
}

namespace {

/* Bytes of the character at p (an invalid byte counts as one). */
size_t charBytes(const char* p) {
  int n = CharSize(p);
  return n > 0 ? (size_t)n : 1;
}

/* A letter UpperCase records: a single-byte alphabetic character. */
bool isCaseLetter(const char* p, size_t bytes) {
  return bytes == 1 && IsAlpha(*p);
}

}  // namespace

void UpperCase(char* text, unsigned char* mask, unsigned short* maskLen, size_t maskSize) {
  if (maskLen != nullptr)
    *maskLen = 0;
  if (text == nullptr || mask == nullptr || maskLen == nullptr)
    return;
  /* First the counts, so that a mask that is too small changes nothing. */
  size_t letters = 0, lower = 0, upper = 0;
  for (char* p = text; *p != '\0';) {
    size_t n = charBytes(p);
    if (isCaseLetter(p, n)) {
      ++letters;
      lower += IsLower(*p) ? 1 : 0;
      upper += IsUpper(*p) ? 1 : 0;
    }
    p += n;
  }
  bool oneCase = (lower > 0) != (upper > 0);
  size_t need = oneCase || letters == 0 ? 1 : (2 + letters + 7) / 8;
  if (maskSize < need || need > 0xFFFF)
    return;

  mask[0] = 0;
  size_t byte = 0;
  unsigned bit = 2;
  for (char* p = text; *p != '\0';) {
    size_t n = charBytes(p);
    if (isCaseLetter(p, n)) {
      bool wasLower = IsLower(*p);
      *p = ToUpper(*p);
      if (!oneCase) {
        if (bit == 8) {
          mask[++byte] = 0;
          bit = 0;
        }
        if (wasLower)
          mask[byte] |= (unsigned char)(1u << bit);
        ++bit;
      }
    }
    p += n;
  }
  if (oneCase) {
    mask[0] = lower > 0 ? 2 : 0;
    *maskLen = 1;
  } else {
    mask[0] |= 1;
    *maskLen = (unsigned short)(byte + 1);
  }
}

void MixCase(char* text, unsigned char* mask, unsigned short maskLen) {
  if (text == nullptr || mask == nullptr || maskLen == 0)
    return;
  unsigned how = mask[0] & 3u;
  if (how != 1 && how != 2)
    return;
  size_t letter = 2;   /* bit index of the next letter, from bit 4 of mask[0] */
  for (char* p = text; *p != '\0';) {
    size_t n = charBytes(p);
    if (isCaseLetter(p, n)) {
      size_t byte = letter / 8;
      if (how == 2 || (byte < maskLen && (mask[byte] >> (letter % 8)) & 1u))
        *p = ToLower(*p);
      ++letter;
    }
    p += n;
  }
}

namespace {

/* A date part: 1 to 5 decimal digits, the whole part. */
bool datePart(const char* p, size_t len, unsigned* value) {
  if (len == 0 || len > 5 || strspn(p, "0123456789") < len)
    return false;
  unsigned v = 0;
  for (size_t i = 0; i < len; ++i)
    v = v * 10 + (unsigned)(p[i] - '0');
  *value = v;
  return true;
}

enum DateLayout { MONTH_DAY_YEAR, DAY_MONTH_YEAR, YEAR_MONTH_DAY };

int readDate(const char* text, nfDate* date) {
  if (text == nullptr || date == nullptr)
    return DATE_TEXT_UNREADABLE;
  size_t tokenLen = strcspn(text, " ");
  if (tokenLen < 10)
    return DATE_TEXT_UNREADABLE;

  char sep = 0;
  DateLayout layout = MONTH_DAY_YEAR;
  for (size_t at : {1, 2}) {
    if (text[at] == '/' || text[at] == '-' || text[at] == '.') {
      sep = text[at];
      layout = sep == '/' ? MONTH_DAY_YEAR : DAY_MONTH_YEAR;
      break;
    }
  }
  if (sep == 0 && (text[4] == '-' || text[4] == '.')) {
    sep = text[4];
    layout = YEAR_MONTH_DAY;
  }
  if (sep == 0)
    return DATE_TEXT_UNREADABLE;

  /* Three parts between the separators, each all digits. */
  const char* end = text + tokenLen;
  const char* first = text;
  const char* second = (const char*)memchr(first, sep, (size_t)(end - first));
  const char* third = second ? (const char*)memchr(second + 1, sep, (size_t)(end - second - 1)) : nullptr;
  if (second == nullptr || third == nullptr)
    return DATE_TEXT_UNREADABLE;
  unsigned parts[3];
  if (!datePart(first, (size_t)(second - first), &parts[0]) ||
      !datePart(second + 1, (size_t)(third - second - 1), &parts[1]) ||
      !datePart(third + 1, (size_t)(end - third - 1), &parts[2]))
    return DATE_TEXT_UNREADABLE;

  unsigned year, month, day;
  switch (layout) {
    case MONTH_DAY_YEAR: month = parts[0]; day = parts[1]; year = parts[2]; break;
    case DAY_MONTH_YEAR: day = parts[0]; month = parts[1]; year = parts[2]; break;
    default: year = parts[0]; month = parts[1]; day = parts[2]; break;
  }
  /* Only a real calendar date: the day must exist in its month. */
  if (year < DATE_YEAR_MIN || year > DATE_YEAR_MAX || month < 1 || month > 12 || day < 1 ||
      day > 31)
    return DATE_TEXT_UNREADABLE;
  nfDate d;
  memset(&d, 0, sizeof d);
  psSetTwo(d.year, (unsigned short)year);
  d.month = (unsigned char)month;
  d.day = (unsigned char)day;
  nfDate check = d;
  if (makedate(makeday(&d), &check) != DATE_OK || check.month != d.month || check.day != d.day)
    return DATE_TEXT_UNREADABLE;
  *date = d;
  return 0;
}

}  // namespace

int convertDateStringToNfDate(char* text, nfDate* date) {
  static const char fn[] = "convertDateStringToNfDate()";
  VEXTRACE(TR_ERI, "Enter %s\n", fn);
  if (date != nullptr)
    memset(date, 0, sizeof *date);
  int rc = readDate(text, date);
  VEXTRACE(TR_ERI, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

int patternMatch(char* pattern, char* text, int caseSensitive) {
  static const char fn[] = "patternMatch()";
  bool exact = caseSensitive == 1;
  VEXTRACE(TR_GENERAL,
           "Enter %s\n  patternStr   : %s\n  testStr      : %s\n  caseSensitive: %s\n", fn,
           pattern ? pattern : getNullString(pattern), text ? text : getNullString(text),
           exact ? "True" : "False");
  int result = 0;
  if (pattern != nullptr && text != nullptr) {
    /* Walk both; at a mismatch after a "*", let that "*" take one more
       character of the text and try again from there. */
    const char* p = pattern;
    const char* t = text;
    const char* afterStar = nullptr;
    const char* starText = nullptr;
    bool done = false;
    while (!done && *t != '\0') {
      if (*p == '*') {
        while (*p == '*')
          ++p;
        if (*p == '\0') {
          t += strlen(t);   /* a final "*" takes the rest of the text */
          break;
        }
        afterStar = p;
        starText = t;
      } else if (*p != '\0' && (exact ? *p == *t : ToUpper(*p) == ToUpper(*t))) {
        ++p;
        ++t;
      } else if (afterStar != nullptr) {
        p = afterStar;
        t = ++starText;
      } else {
        done = true;
      }
    }
    while (*p == '*')
      ++p;
    result = !done && *t == '\0' && *p == '\0' ? 1 : 0;
  }
  VEXTRACE(TR_GENERAL, "Exit %s, rc = %s\n", fn, result ? "True" : "False");
  return result;
}

char* nlsGetHelpTopic(char* out, int msgNum, size_t size) {
  if (out == nullptr || size == 0)
    return out;
  /* Only a message that exists replaces out. */
  char response[NLS_RESPONSE_SIZE];
  if (nlresponse(msgNum, response) != 0)
    return out;
  char text[NLS_TEXT_SIZE];
  text[0] = '\0';
  nlapimsg(msgNum, text, 0);
  copyText(out, size, text);
  return out;
}
