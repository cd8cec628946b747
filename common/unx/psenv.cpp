/* The process locale state: psEnvInit, which learns the locale's names and
   separators, the date, time and number format tables with their setters,
   and the validators of locale date and time patterns. */
#include "nls/vxlocale.h"

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

char Locale[VX_LOCALE_NAME_SIZE] = "C";
char Language[VX_LOCALE_NAME_SIZE] = "en_US";
char CodePage[VX_LOCALE_NAME_SIZE] = "8859-1";
char dpaLocale[VX_LOCALE_NAME_SIZE] = "";
char thousand_sep = ',';
char decimal_sep = '.';
char subsecond_sep = '.';
int date_fmt = 0;
int time_fmt = 0;
int number_fmt = 0;
char date_fmt_str[VX_FMT_PATTERN_SIZE] = "%m/%d/%Y";
char time_fmt_str[VX_FMT_PATTERN_SIZE] = "%H:%M:%S";
char date_sep = '/';
char time_sep = ':';
char am_str[VX_AMPM_SIZE] = "";
char pm_str[VX_AMPM_SIZE] = "";

namespace {

const char kDefaultDateFmt[] = "%m/%d/%Y";
const char kDefaultTimeFmt[] = "%H:%M:%S";

/* Copies text into dst when it fits (terminator included); 0 when not. */
int copyIfFits(char *dst, size_t size, const char *text)
{
  size_t n = strlen(text);
  if (n >= size)
    return 0;
  memcpy(dst, text, n + 1);
  return 1;
}

/* The first character of a locale separator when it is a single byte,
   else the fallback (an empty text, or a multibyte character that would
   leave a stray lead byte in formatted numbers). */
char localeSeparator(nl_item item, char fallback)
{
  const char *s = nl_langinfo(item);
  if (s == NULL || s[0] == '\0')
    return fallback;
  mbstate_t st;
  memset(&st, 0, sizeof st);
  if ((unsigned char)s[0] >= 0x80 && mbrlen(s, strlen(s), &st) != 1)
    return fallback;
  return s[0];
}

void localeNumberSeparators()
{
  thousand_sep = localeSeparator(THOUSEP, ',');
  decimal_sep = localeSeparator(RADIXCHAR, '.');
}

/* Copies a locale AM/PM word into dst (VX_AMPM_SIZE bytes), cut to at most
   5 bytes at a character boundary. */
void copyAmPmWord(char *dst, const char *word)
{
  size_t out = 0;
  size_t len = word != NULL ? strlen(word) : 0;
  mbstate_t st;
  memset(&st, 0, sizeof st);
  while (out < len) {
    size_t n = mbrlen(word + out, len - out, &st);
    if (n == 0 || n > len - out) {
      /* Not a character of the locale: take the byte as one. */
      n = 1;
      memset(&st, 0, sizeof st);
    }
    if (out + n > VX_AMPM_SIZE - 1)
      break;
    out += n;
  }
  memcpy(dst, word, out);
  dst[out] = '\0';
}

void applySeparators()
{
  date_sep = date_fmt_str[0] != '\0' && date_fmt_str[1] != '\0' ? date_fmt_str[2] : '\0';
  time_sep = time_fmt_str[0] != '\0' && time_fmt_str[1] != '\0' ? time_fmt_str[2] : '\0';
  subsecond_sep = decimal_sep;
}

/* One normalisation step: an exact name and what it becomes. */
struct LangAlias {
  const char *from;
  const char *to;
};

const LangAlias kLangAliases[] = {
  {"C", "en_US"},     {"POSIX", "en_US"},   {"ja", "ja_JP"},
  {"japanese", "ja_JP"}, {"zh", "zh_CN"},   {"chinese", "zh_CN"},
  {"ko", "ko_KR"},    {"korean", "ko_KR"},  {"tchinese", "zh_TW"},
};

/* Languages with catalogs of their own and their national-language code. */
struct CatalogLang {
  const char *name;
  dsNLSCode_t code;
};

const CatalogLang kCatalogLangs[] = {
  {"en_US", 1}, {"ja_JP", 3}, {"zh_CN", 3}, {"zh_TW", 3}, {"ko_KR", 3},
  {"Ja_JP", 3}, {"Zh_TW", 3}, {"Zh_CN", 4},
};

void normaliseLanguage()
{
  if (strcmp(Language, "zh_TW.BIG5") == 0)
    strcpy(Language, "Zh_TW");
  char *dot = strchr(Language, '.');
  if (dot != NULL)
    *dot = '\0';
  for (const LangAlias &a : kLangAliases) {
    if (strcmp(Language, a.from) == 0) {
      strcpy(Language, a.to);
      break;
    }
  }
}

} // namespace

dsNLSCode_t psEnvInit(int mode)
{
  /* Inside the library (mode 0) the host owns the process locale: it is
     only queried, never set. */
  if (mode == 1)
    setlocale(LC_ALL, "");
  localeNumberSeparators();
  subsecond_sep = decimal_sep;

  /* A name that does not fit counts as missing, never as a cut name. */
  const char *name = getenv("LANG");
  if (name == NULL || name[0] == '\0' || strlen(name) >= VX_LOCALE_NAME_SIZE)
    name = setlocale(LC_MESSAGES, mode == 1 ? "" : NULL);
  if (name == NULL || name[0] == '\0' || strlen(name) >= VX_LOCALE_NAME_SIZE)
    name = "C";
  copyIfFits(Locale, sizeof Locale, name);
  copyIfFits(Language, sizeof Language, name);

  const char *codeset = nl_langinfo(CODESET);
  if (codeset == NULL || codeset[0] == '\0' ||
      !copyIfFits(CodePage, sizeof CodePage, codeset))
    strcpy(CodePage, "8859-1");

  normaliseLanguage();

  dsNLSCode_t code = 1;
  dpaLocale[0] = '\0';
  for (const CatalogLang &c : kCatalogLangs) {
    if (strcmp(Language, c.name) == 0) {
      strcpy(dpaLocale, Language);
      code = c.code;
      break;
    }
  }
  return code;
}

/* ---- Display formats ---- */

namespace {

const char *const kDateFmts[] = {
  NULL, "%m/%d/%Y", "%d-%m-%Y", "%Y-%m-%d", "%d.%m.%Y", "%Y.%m.%d",
};

struct TimeFmt {
  const char *pattern;
  const char *am;
  const char *pm;
};

const TimeFmt kTimeFmts[] = {
  {NULL, NULL, NULL},
  {"%H:%M:%S", "", ""},
  {"%H,%M,%S", "", ""},
  {"%H.%M.%S", "", ""},
  {"%I:%M:%S%p", "AM", "PM"},
};

struct NumberFmt {
  char thousands;
  char decimal;
};

const NumberFmt kNumberFmts[] = {
  {0, 0}, {',', '.'}, {',', ','}, {' ', ','}, {' ', '.'}, {'.', ','}, {'\'', ','},
};

template <typename T, size_t N>
constexpr int tableSize(const T (&)[N]) { return (int)N; }

} // namespace

void setDateFmt()
{
  if (date_fmt == 0) {
    const char *p = nl_langinfo(D_FMT);
    if (p == NULL || !validateDateFmtStr(p) ||
        !copyIfFits(date_fmt_str, sizeof date_fmt_str, p))
      strcpy(date_fmt_str, kDefaultDateFmt);
  } else if (date_fmt > 0 && date_fmt < tableSize(kDateFmts)) {
    strcpy(date_fmt_str, kDateFmts[date_fmt]);
  }
  applySeparators();
}

void setTimeFmt()
{
  if (time_fmt == 0) {
    const char *p = nl_langinfo(T_FMT);
    if (p != NULL && validateTimeFmtStr(p) &&
        copyIfFits(time_fmt_str, sizeof time_fmt_str, p)) {
      copyAmPmWord(am_str, nl_langinfo(AM_STR));
      copyAmPmWord(pm_str, nl_langinfo(PM_STR));
    } else {
      strcpy(time_fmt_str, kDefaultTimeFmt);
      am_str[0] = pm_str[0] = '\0';
    }
  } else if (time_fmt > 0 && time_fmt < tableSize(kTimeFmts)) {
    const TimeFmt &f = kTimeFmts[time_fmt];
    strcpy(time_fmt_str, f.pattern);
    strcpy(am_str, f.am);
    strcpy(pm_str, f.pm);
  }
  /* Another number keeps the pattern and its AM/PM words together. */
  applySeparators();
}

void setNumberFmt()
{
  if (number_fmt > 0 && number_fmt < tableSize(kNumberFmts)) {
    thousand_sep = kNumberFmts[number_fmt].thousands;
    decimal_sep = kNumberFmts[number_fmt].decimal;
  } else {
    localeNumberSeparators();
  }
  applySeparators();
}

void setDateFmt(int n)
{
  date_fmt = n;
  setDateFmt();
}

void setTimeFmt(int n)
{
  time_fmt = n;
  setTimeFmt();
}

void setNumberFmt(int n)
{
  number_fmt = n;
  setNumberFmt();
}

/* ---- Validators ---- */

namespace {

/* A separator between conversions: one character that does not start a
   conversion. */
bool isSeparator(char c)
{
  return c != '\0' && c != '%';
}

} // namespace

int validateDateFmtStr(const char *pattern)
{
  if (pattern == NULL || strlen(pattern) >= VX_FMT_PATTERN_MAX)
    return 0;
  int months = 0, days = 0, years = 0;
  const char *p = pattern;
  for (int i = 0; i < 3; i++) {
    if (p[0] != '%')
      return 0;
    switch (p[1]) {
    case 'm': months++; break;
    case 'd': days++; break;
    case 'y':
    case 'Y': years++; break;
    default: return 0;
    }
    if (i < 2) {
      if (!isSeparator(p[2]))
        return 0;
      p += 3;
    }
  }
  return months == 1 && days == 1 && years == 1;
}

int validateTimeFmtStr(const char *pattern)
{
  if (pattern == NULL || strlen(pattern) >= VX_FMT_PATTERN_MAX)
    return 0;
  char conv[4];
  int n = 0;
  const char *p = pattern;
  while (p[0] == '%') {
    char c = p[1];
    if (c != 'H' && c != 'I' && c != 'M' && c != 'S' && c != 'p')
      return 0;
    if (n == 4)
      return 0;
    conv[n++] = c;
    p += 2;
    if (isSeparator(p[0]))
      p++;
  }
  if (n < 3)
    return 0;
  int hours = 0, minutes = 0, seconds = 0;
  bool twelve = false;
  for (int i = 0; i < 3; i++) {
    switch (conv[i]) {
    case 'H': hours++; break;
    case 'I': hours++; twelve = true; break;
    case 'M': minutes++; break;
    case 'S': seconds++; break;
    default: return 0;
    }
  }
  if (hours != 1 || minutes != 1 || seconds != 1)
    return 0;
  if (n == 4 && !(conv[3] == 'p' && twelve))
    return 0;
  return 1;
}
