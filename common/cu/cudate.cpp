/* The date record nfDate: conversions, comparison, day arithmetic on full
   day counts, parsing of operator dates and times in the current formats,
   and display texts. */
#include "cu/vxnumdate.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "nls/vxlocale.h"
#include "string/vxstring.h"

namespace {

/* Days before each month and the year's length, common and leap years. */
const uint16_t sofar[2][13] = {
  {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
  {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

int isLeap(long y)
{
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(long y, int m)
{
  int leap = isLeap(y);
  return sofar[leap][m] - sofar[leap][m - 1];
}

unsigned yearOf(const nfDate *d)
{
  return GetTwo(d->year);
}

void setYear(nfDate *d, unsigned y)
{
  SetTwo(d->year, (uint16_t)y);
}

/* Days since 1 March of year 0 of the proleptic Gregorian calendar for any
   year, month 1 to 12 and day (a day beyond the month runs on). */
long long daysFromCivil(long long y, int m, long long d)
{
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe + d - 1;
}

void civilFromDays(long long z, long long *y, int *m, int *d)
{
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  *d = (int)(doy - (153 * mp + 2) / 5 + 1);
  *m = (int)(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

/* Stores a full day count into year, month and day when its year is one of
   real dates. */
int setDayCount(long long z, nfDate *date)
{
  long long y;
  int m, d;
  civilFromDays(z, &y, &m, &d);
  if (y < DATE_YEAR_MIN || y > DATE_YEAR_MAX)
    return DATE_INVALID;
  setYear(date, (unsigned)y);
  date->month = (unsigned char)m;
  date->day = (unsigned char)d;
  return DATE_OK;
}

/* Reads a decimal number as the scan conversion "%d" does (white space, a
   sign, digits), refusing values outside int. Returns 1 when a number was
   read, 0 when none stands there, -1 when it is out of range. */
int readInt(const char **pp, int *value)
{
  const char *p = *pp;
  while (isspace((unsigned char)*p))
    p++;
  bool neg = false;
  if (*p == '+' || *p == '-')
    neg = *p++ == '-';
  if (!isdigit((unsigned char)*p))
    return 0;
  long long v = 0;
  bool over = false;
  for (; isdigit((unsigned char)*p); p++) {
    if (!over)
      v = v * 10 + (*p - '0');
    if (v > (long long)INT_MAX + 1)
      over = true;
  }
  if (!neg && v > INT_MAX)
    over = true;
  *pp = p;
  if (over)
    return -1;
  *value = (int)(neg ? -v : v);
  return 1;
}

/* Matches one separator of a scan pattern: a white-space separator matches
   any run of white space, another character itself. */
bool matchSep(const char **pp, char sep)
{
  const char *p = *pp;
  if (sep == '\0')
    return false;
  if (isspace((unsigned char)sep)) {
    while (isspace((unsigned char)*p))
      p++;
  } else if (*p == sep) {
    p++;
  } else {
    return false;
  }
  *pp = p;
  return true;
}

/* Reads up to three numbers separated by sep, like the scan pattern
   "%d<sep>%d<sep>%d". Returns how many were read (-1 for a number out of
   range); *end is just after the last number read. */
int readNumbers(const char *text, char sep, int n[3], const char **end)
{
  const char *p = text;
  *end = text;
  for (int i = 0; i < 3; i++) {
    if (i > 0 && !matchSep(&p, sep))
      return i;
    int r = readInt(&p, &n[i]);
    if (r < 0)
      return -1;
    if (r == 0)
      return i;
    *end = p;
  }
  return 3;
}

/* The letters of the first max conversions ("%" and a letter) of a date or
   time pattern, in order; returns how many there are. A letter that names
   no field still takes its position. */
int patternLetters(const char *format, char letters[], int max)
{
  int n = 0;
  for (const char *f = format; *f != '\0' && n < max; f++) {
    if (*f != '%')
      continue;
    letters[n++] = f[1];
    if (f[1] != '\0')
      f++;
  }
  return n;
}

const char *skipSpace(const char *p)
{
  while (isspace((unsigned char)*p))
    p++;
  return p;
}

/* Text that ends here, apart from white space. */
bool atEnd(const char *p)
{
  return *skipSpace(p) == '\0';
}

} // namespace

void dateConvert(const struct tm *tm, nfDate *date)
{
  setYear(date, (unsigned)(tm->tm_year + 1900));
  date->month = (unsigned char)(tm->tm_mon + 1);
  date->day = (unsigned char)tm->tm_mday;
  date->hour = (unsigned char)tm->tm_hour;
  date->minute = (unsigned char)tm->tm_min;
  date->second = (unsigned char)tm->tm_sec;
}

struct tm dateNFDate2Tm(const nfDate *date)
{
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_sec = date->second;
  tm.tm_min = date->minute;
  tm.tm_hour = date->hour;
  tm.tm_mday = date->day;
  tm.tm_mon = date->month - 1;
  tm.tm_year = (int)yearOf(date) - 1900;
  tm.tm_wday = 0;
  tm.tm_yday = 0;
  tm.tm_isdst = 1;
  return tm;
}

void GetTimeOfDay(nfDate *date, long *microseconds)
{
  time_t s;
  long us;
  struct tm tm;
  psGetTimeOfDay(&s, &us);
  psLocalTime(&s, &tm);
  dateConvert(&tm, date);
  if (microseconds != NULL)
    *microseconds = us;
}

void dateLocal(nfDate *date)
{
  GetTimeOfDay(date, NULL);
}

int dateCmp(const nfDate *a, const nfDate *b)
{
  unsigned ya = yearOf(a), yb = yearOf(b);
  if (ya != yb)
    return ya < yb ? -1 : 1;
  return memcmp(&a->month, &b->month, 5);
}

uint32_t makeday(const nfDate *date)
{
  if (date->month < 1 || date->month > 12)
    return 0;
  unsigned y = yearOf(date);
  unsigned d = (sofar[isLeap(y)][date->month - 1] + date->day) & 0xFFFFu;
  return (uint32_t)y * 65536u + d;
}

int makedate(uint32_t packedDay, nfDate *date)
{
  return setDayCount(daysFromCivil(packedDay >> 16, 1, packedDay & 0xFFFFu), date);
}

int dateIncr(const nfDate *date, long days, nfDate *result)
{
  if (date->month < 1 || date->month > 12)
    return DATE_INVALID;
  /* Beyond this no count lands on a real date; it also keeps the sum in
     range. */
  const long kMaxSpan = 366L * (DATE_YEAR_MAX + 1);
  if (days > kMaxSpan || days < -kMaxSpan)
    return DATE_INVALID;
  nfDate r = *date;
  if (setDayCount(daysFromCivil(yearOf(date), date->month, date->day) + days, &r) != DATE_OK)
    return DATE_INVALID;
  *result = r;
  return DATE_OK;
}

unsigned dateSub(const nfDate *a, const nfDate *b)
{
  auto count = [](const nfDate *d) {
    if (d->month < 1 || d->month > 12)
      return daysFromCivil(yearOf(d), 1, 1);
    return daysFromCivil(yearOf(d), d->month, d->day);
  };
  long long diff = count(a) - count(b);
  if (diff <= 0)
    return 0;
  return diff > 65535 ? 65535u : (unsigned)diff;
}

int dateParse(const char *text, nfDate *date)
{
  if (text == NULL || date == NULL)
    return DATE_INVALID;
  if (text[0] == '+') {
    /* No digits read as 0; a count out of range makes an out-of-range
       date, refused below. */
    char *end = NULL;
    long n = StrToL(text + 1, &end, 10);
    nfDate today;
    dateLocal(&today);
    return dateIncr(&today, n, date);
  }
  return strpDate(text, date_fmt_str, date);
}

int timeParse(const char *text, nfDate *date)
{
  return strpTime(text, time_fmt_str, date);
}

int strpDate(const char *text, const char *format, nfDate *date)
{
  if (text == NULL || format == NULL || date == NULL)
    return DATE_INVALID;
  int yPos = 0, mPos = 0, dPos = 0;
  char letters[3];
  int count = patternLetters(format, letters, 3);
  for (int pos = 0; pos < count; pos++) {
    switch (letters[pos]) {
    case 'Y':
    case 'y': yPos = pos; break;
    case 'm': mPos = pos; break;
    case 'd': dPos = pos; break;
    default: break;
    }
  }

  int n[3];
  const char *end;
  if (readNumbers(text, date_sep, n, &end) != 3)
    return DATE_INVALID;
  int year = n[yPos], month = n[mPos], day = n[dPos];
  if (year < 0 || year > 65535 || (year > 99 && year < 1990))
    return DATE_INVALID;
  if (month < 1 || month > 12)
    return DATE_INVALID;
  if (year <= 99)
    year += year < 90 ? 2000 : 1900;
  if (day < 1 || day > daysInMonth(year, month))
    return DATE_INVALID;
  setYear(date, (unsigned)year);
  date->month = (unsigned char)month;
  date->day = (unsigned char)day;
  return DATE_OK;
}

namespace {

/* Where a time pattern puts its fields: the positions of hour, minute and
   second among its conversions, and whether it reads a 12-hour clock (%I)
   and the am/pm word (%p). */
struct TimeLayout {
  int hPos = 0, mPos = 0, sPos = 0;
  bool twelve = false, ampm = false;
};

/* The layout of a time pattern; false for one that cannot be read: the
   numbers are read in front of the word, so a field placed after four
   conversions or after the word, or a word without a 12-hour clock (or the
   reverse), does not work. */
bool timeLayout(const char *format, TimeLayout *l)
{
  char letters[4];
  int conversions = patternLetters(format, letters, 4);
  for (int pos = 0; pos < conversions; pos++) {
    switch (letters[pos]) {
    case 'I': l->twelve = true; l->hPos = pos; break;
    case 'H': l->hPos = pos; break;
    case 'M': l->mPos = pos; break;
    case 'S': l->sPos = pos; break;
    case 'p': l->ampm = true; break;
    default: break;
    }
  }
  return l->ampm == l->twelve && l->hPos <= 2 && l->mPos <= 2 && l->sPos <= 2;
}

/* The word after a full time (three numbers), like "%5s": up to five
   characters after white space. A 12-hour time needs it, another allows
   none. */
int fullTimeWord(const char *end, const TimeLayout &l, const char **word, size_t *wordLen)
{
  const char *w = skipSpace(end);
  size_t len = 0;
  while (len < 5 && w[len] != '\0' && !isspace((unsigned char)w[len]))
    len++;
  *word = len > 0 ? w : NULL;
  *wordLen = len;
  if (l.twelve ? *word == NULL : *word != NULL)
    return DATE_INVALID;
  return DATE_OK;
}

/* A short time (one or two numbers): hour first (and minute second), then
   an optional separator; after it nothing, or in 12-hour form the word
   alone. */
int shortTimeWord(int count, const char *end, const TimeLayout &l, const char **word,
                  size_t *wordLen)
{
  if (l.hPos != 0 || (count == 2 && l.mPos != 1))
    return DATE_INVALID;
  const char *p = end;
  matchSep(&p, time_sep);
  if (!l.twelve)
    return atEnd(p) ? DATE_OK : DATE_INVALID;
  *word = skipSpace(p);
  const char *w = *word;
  while (*w != '\0' && !isspace((unsigned char)*w))
    w++;
  *wordLen = (size_t)(w - *word);
  if (*wordLen == 0 || !atEnd(w))
    return DATE_INVALID;
  return DATE_OK;
}

/* Whether the word of a 12-hour time is the am or the pm word of the
   locale (either case); DATE_INVALID for anything else. */
int readAmPm(const char *word, size_t wordLen, bool *pm)
{
  char w[8];
  if (wordLen >= sizeof w)
    return DATE_INVALID;
  memcpy(w, word, wordLen);
  w[wordLen] = '\0';
  if (StriCmp(w, am_str) == 0 && am_str[0] != '\0')
    *pm = false;
  else if (StriCmp(w, pm_str) == 0 && pm_str[0] != '\0')
    *pm = true;
  else
    return DATE_INVALID;
  return DATE_OK;
}

/* Checks the fields of a time and stores them, a 12-hour hour as its
   24-hour value. */
int setTime(int hour, int minute, int second, bool twelve, bool pm, nfDate *date)
{
  if (twelve ? (hour < 1 || hour > 12) : (hour < 0 || hour > 23))
    return DATE_INVALID;
  if (minute < 0 || minute > 59 || second < 0 || second > 59)
    return DATE_INVALID;
  if (twelve) {
    if (pm && hour < 12)
      hour += 12;
    else if (!pm && hour == 12)
      hour = 0;
  }
  date->hour = (unsigned char)hour;
  date->minute = (unsigned char)minute;
  date->second = (unsigned char)second;
  return DATE_OK;
}

} // namespace

int strpTime(const char *text, const char *format, nfDate *date)
{
  if (text == NULL || format == NULL || date == NULL)
    return DATE_INVALID;
  TimeLayout l;
  if (!timeLayout(format, &l))
    return DATE_BAD_FORMAT;

  int n[3] = {0, 0, 0};
  const char *end;
  int count = readNumbers(text, time_sep, n, &end);
  if (count <= 0)
    return DATE_INVALID;

  const char *word = NULL;
  size_t wordLen = 0;
  int rc = count == 3 ? fullTimeWord(end, l, &word, &wordLen)
                      : shortTimeWord(count, end, l, &word, &wordLen);
  if (rc != DATE_OK)
    return rc;
  bool pm = false;
  if (l.twelve && readAmPm(word, wordLen, &pm) != DATE_OK)
    return DATE_INVALID;
  return setTime(n[l.hPos], n[l.mPos], n[l.sPos], l.twelve, pm, date);
}

/* ---- Display ---- */

namespace {

/* strftime of a date or time pattern into a DATE_TEXT_SIZE buffer. The
   pattern is a setting checked by the validators, not outside text; a
   pattern whose text does not fit falls back to the default pattern, whose
   text always fits. */
size_t formatPart(char *out, const char *pattern, bool isDate, const struct tm *tm)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  size_t n = strftime(out, DATE_TEXT_SIZE, pattern, tm);
#pragma GCC diagnostic pop
  if (n == 0)
    n = isDate ? strftime(out, DATE_TEXT_SIZE, "%m/%d/%Y", tm)
               : strftime(out, DATE_TEXT_SIZE, "%H:%M:%S", tm);
  if (n == 0)
    out[0] = '\0';
  return n;
}

void widen(const char *in, wchar_t *out)
{
  size_t n = mbstowcs(out, in, DATE_TEXT_SIZE);
  if (n == (size_t)-1 || n >= DATE_TEXT_SIZE) {
    /* Byte by byte, as the C locale takes them. */
    for (n = 0; in[n] != '\0' && n < DATE_TEXT_SIZE - 1; n++)
      out[n] = (wchar_t)(unsigned char)in[n];
  }
  out[n] = L'\0';
}

} // namespace

void psDateFormat(const nfDate *date, char *dateText, char *timeText)
{
  struct tm tm = dateNFDate2Tm(date);
  if (dateText != NULL) {
    size_t n = formatPart(dateText, date_fmt_str, true, &tm);
    if (n <= 8)
      memcpy(dateText + n, "  ", 3);
  }
  if (timeText != NULL)
    formatPart(timeText, time_fmt_str, false, &tm);
}

void psDateFormat(const nfDate *date, wchar_t *dateText, wchar_t *timeText)
{
  char d[DATE_TEXT_SIZE], t[DATE_TEXT_SIZE];
  psDateFormat(date, dateText != NULL ? d : NULL, timeText != NULL ? t : NULL);
  if (dateText != NULL)
    widen(d, dateText);
  if (timeText != NULL)
    widen(t, timeText);
}

void dateFmt(const nfDate *date, char *dateText, char *timeText)
{
  psDateFormat(date, dateText, timeText);
}

char *dateNfDateToString(const nfDate *date, char *buffer)
{
  char d[DATE_TEXT_SIZE], t[DATE_TEXT_SIZE];
  dateFmt(date, d, t);
  snprintf(buffer, DATE_TIME_TEXT_SIZE, "%s %s", d, t);
  return buffer;
}

char *dateDsdateToString(const dsDate_t *dsDate, char *buffer)
{
  nfDate d;
  dateDsdateToNfdate(dsDate, &d);
  return dateNfDateToString(&d, buffer);
}

char *dateNfTimeToString(const nfDate *date, char *buffer)
{
  snprintf(buffer, TIME_TEXT_SIZE, "%2.2d%c%2.2d%c%2.2d", date->hour, time_sep,
           date->minute, time_sep, date->second);
  return buffer;
}

wchar_t *dateNfTimeToString(const nfDate *date, wchar_t *buffer)
{
  char t[TIME_TEXT_SIZE];
  dateNfTimeToString(date, t);
  size_t i = 0;
  for (; t[i] != '\0'; i++)
    buffer[i] = (wchar_t)(unsigned char)t[i];
  buffer[i] = L'\0';
  return buffer;
}

/* The one place where the two year byte orders meet. */
void dateNfdateToDsdate(const nfDate *date, dsDate_t *dsDate)
{
  dsDate->year = GetTwo(date->year);
  dsDate->month = date->month;
  dsDate->day = date->day;
  dsDate->hour = date->hour;
  dsDate->minute = date->minute;
  dsDate->second = date->second;
}

void dateDsdateToNfdate(const dsDate_t *dsDate, nfDate *date)
{
  SetTwo(date->year, dsDate->year);
  date->month = dsDate->month;
  date->day = dsDate->day;
  date->hour = dsDate->hour;
  date->minute = dsDate->minute;
  date->second = dsDate->second;
}

void dateSetMinusInfinite(nfDate *date)
{
  memset(date, 0, sizeof *date);
}

void dateSetPlusInfinite(nfDate *date)
{
  memset(date, 0, sizeof *date);
  setYear(date, 65535);
}

int dateValidateDsDate(const dsDate_t *dsDate)
{
  nfDate d, back;
  char text[DATE_TEXT_SIZE];
  dateDsdateToNfdate(dsDate, &d);
  psDateFormat(&d, text, NULL);
  back = d;
  if (strpDate(text, date_fmt_str, &back) != DATE_OK)
    return 0;
  return d.hour < 24 && d.minute < 60 && d.second < 60;
}

char *psDateTimeToString(time_t t, char *buffer)
{
  struct tm tm;
  nfDate d;
  psLocalTime(&t, &tm);
  dateConvert(&tm, &d);
  return dateNfDateToString(&d, buffer);
}

void psGetFileTimes(const Attrib *attrib, char *text1, char *text2)
{
  psDateTimeToString(attrib->modTime, text1);
  psDateTimeToString(attrib->changeTime, text2);
}

void dsTimerCalcElapsedTime(nfDate *date, time_t *now, time_t start)
{
  *now = time(NULL);
  double s = difftime(*now, start);
  unsigned h, m, sec;
  dsFormatTime(s, &h, &m, &sec);
  date->hour = (unsigned char)h;
  date->minute = (unsigned char)m;
  date->second = (unsigned char)sec;
}
