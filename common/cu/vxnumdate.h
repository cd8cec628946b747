/* Portable arithmetic and time services: big-endian packing of 16-, 32- and
   64-bit values, 64-bit helpers for byte counts and object ids, the date
   record nfDate with its conversions, day arithmetic, parsing and display,
   interval timers and the time-of-day clock. */
#ifndef VEXO_VXNUMDATE_H
#define VEXO_VXNUMDATE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>
#include <time.h>
#include <wchar.h>

#include "cu/dsTypes.h"

/* ---- Byte order: most significant byte first ---- */
void SetTwo(unsigned char *bytes, uint16_t value);
uint16_t GetTwo(const unsigned char *bytes);
void SetFour(unsigned char *bytes, uint32_t value);
uint32_t GetFour(const unsigned char *bytes);
void SetEight(unsigned char *bytes, uint64_t value);
uint64_t GetEight(const unsigned char *bytes);

/* ---- 64-bit unsigned values ---- */
uint64_t pkMake64(uint32_t lo);
uint64_t pkSet64(uint32_t hi, uint32_t lo);
uint32_t pkGet64Hi(uint64_t v);
uint32_t pkGet64Lo(uint64_t v);
uint64_t Incr64(uint64_t v, uint32_t n);
uint64_t Decr64(uint64_t v, uint32_t n);
uint64_t Add64(uint64_t a, uint64_t b);
uint64_t Sub64(uint64_t a, uint64_t b);
/* The low 64 bits of a * b; overflow is not reported (may be NULL). */
uint64_t Mul64(uint64_t a, uint64_t b, int *overflow);
/* a / b with the remainder stored (remainder may be NULL); 0 and 0 when a
   or b is 0. */
uint64_t Div64(uint64_t a, uint64_t b, uint64_t *remainder);
double Div64byU64(uint64_t a, uint64_t b);
double Div64byU32(uint64_t a, uint32_t b);
/* a * 100 / b; 100 when b is 0, 0 when a is 0. */
int32_t Percent64(uint64_t a, uint64_t b);

/* Text of a 64-bit value in base 10, 16 (upper case) or 8. The buffer holds
   I64_TEXT_SIZE bytes; another base returns NULL and writes nothing. */
enum { I64_TEXT_SIZE = 24 };
char *I64toCh(uint64_t v, char *buffer, int base);
/* Value of a text in base 10, 16 or 8; 0 for another base or a text that
   does not start with a number. */
uint64_t ChtoI64(const char *text, int base);

/* 160-bit value: five 32-bit words in the order given to Set160. */
typedef struct dsUint160_t {
  uint32_t word[5];
} dsUint160_t;
dsUint160_t Set160(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
dsUint160_t Make160(uint32_t x);

/* ---- Dates ---- */
/* The system's date and time record: 7 bytes, the year most significant
   byte first, so that two dates compare by year and then byte by byte.
   Years 0 and 65535 stand for minus and plus infinity. */
typedef struct nfDate {
  unsigned char year[2];
  unsigned char month;   /* 1 to 12 */
  unsigned char day;     /* 1 to 31 */
  unsigned char hour;    /* 0 to 23 */
  unsigned char minute;  /* 0 to 59 */
  unsigned char second;  /* 0 to 59 */
} nfDate;
#ifdef __cplusplus
static_assert(sizeof(nfDate) == 7, "nfDate is 7 bytes");
#endif

enum {
  DATE_YEAR_MIN = 1,          /* years of real dates; 0 and 65535 are the infinities */
  DATE_YEAR_MAX = 65534,
  DATE_TEXT_SIZE = 15,        /* date or time text of psDateFormat */
  DATE_TIME_TEXT_SIZE = 32,   /* date, blank and time */
  TIME_TEXT_SIZE = 12         /* dateNfTimeToString */
};

/* Results of the parsers and of the day arithmetic. */
enum {
  DATE_OK = 0,
  DATE_BAD_FORMAT = 1,   /* the time format cannot be used */
  DATE_INVALID = 2       /* not a valid date or time, or a date out of range */
};

void dateLocal(nfDate *date);
void dateConvert(const struct tm *tm, nfDate *date);
struct tm dateNFDate2Tm(const nfDate *date);
int dateCmp(const nfDate *a, const nfDate *b);

/* Packed day number: year * 65536 + day of the year; 0 for a month outside
   1 to 12. */
uint32_t makeday(const nfDate *date);
/* Year, month and day from a packed day number (the time is untouched); a
   day part beyond the year's length runs into the following years. 2 when
   the result lies outside years DATE_YEAR_MIN to DATE_YEAR_MAX (date
   untouched). */
int makedate(uint32_t packedDay, nfDate *date);
/* result = date plus days days (any sign), time kept. 2 when the date has no
   valid month or the result lies outside the years of real dates (result
   untouched). */
int dateIncr(const nfDate *date, long days, nfDate *result);
/* Calendar days from b to a (times ignored), 0 when b is later, at most
   65535. A date without a valid month counts as the start of its year. */
unsigned dateSub(const nfDate *a, const nfDate *b);

int dateParse(const char *text, nfDate *date);
int timeParse(const char *text, nfDate *date);
int strpDate(const char *text, const char *format, nfDate *date);
int strpTime(const char *text, const char *format, nfDate *date);

/* Date and time texts in the current formats into DATE_TEXT_SIZE buffers
   (either may be NULL); a date text of 8 characters or fewer gets two
   blanks. */
void dateFmt(const nfDate *date, char *dateText, char *timeText);
void psDateFormat(const nfDate *date, char *dateText, char *timeText);
void psDateFormat(const nfDate *date, wchar_t *dateText, wchar_t *timeText);
/* Buffers of DATE_TIME_TEXT_SIZE: date text, blank, time text. */
char *dateNfDateToString(const nfDate *date, char *buffer);
char *dateDsdateToString(const dsDate_t *date, char *buffer);
/* Buffers of TIME_TEXT_SIZE: hour, minute and second joined by time_sep. */
char *dateNfTimeToString(const nfDate *date, char *buffer);
wchar_t *dateNfTimeToString(const nfDate *date, wchar_t *buffer);

void dateNfdateToDsdate(const nfDate *date, dsDate_t *dsDate);
void dateDsdateToNfdate(const dsDate_t *dsDate, nfDate *date);
void dateSetMinusInfinite(nfDate *date);
void dateSetPlusInfinite(nfDate *date);
/* 1 when the date can be written in the display format and read back and
   the time is valid, else 0. */
int dateValidateDsDate(const dsDate_t *dsDate);

/* Current local date and time, and the microseconds of the current second
   (microseconds may be NULL). */
void GetTimeOfDay(nfDate *date, long *microseconds);
/* Local date and time of t as dateNfDateToString text. */
char *psDateTimeToString(time_t t, char *buffer);

/* The two times of a file's attributes that psGetFileTimes shows. */
typedef struct Attrib {
  time_t modTime;
  time_t changeTime;
} Attrib;
void psGetFileTimes(const Attrib *attrib, char *text1, char *text2);

/* ---- Platform clock and local time ---- */
/* Seconds and microseconds since the epoch; either pointer may be NULL. */
void psGetTimeOfDay(time_t *seconds, long *microseconds);
/* Local broken-down time of t into the caller's record (reentrant). Returns
   tm, or NULL when t cannot be converted (tm is then zeroed). */
struct tm *psLocalTime(const time_t *t, struct tm *tm);

/* ---- Time of day ---- */
/* Current time of day: seconds and microseconds since the epoch. */
void GetTod(struct timeval *tv);
/* Microseconds from start to end; 0.0 when end is before start (a clock
   stepped back), so an interval is never reported as about a day. */
double SubTod(struct timeval *end, const struct timeval *start);

/* Reads the clock into now and writes the whole seconds from start to now
   as hours (8 bits), minutes and seconds into the time fields of date. */
void dsTimerCalcElapsedTime(nfDate *date, time_t *now, time_t start);

/* ---- Interval timers ---- */
/* A timer: interval in seconds, start time, running flag. */
typedef struct dsTimer_t {
  double interval;
  time_t start;
  int running;
} dsTimer_t;
#ifdef __cplusplus
static_assert(sizeof(dsTimer_t) == 24, "a timer is 24 bytes");
#endif

dsTimer_t *dsCreateTimer();              /* NULL when memory is short */
void dsDestroyTimer(dsTimer_t *timer);   /* NULL ignored */
void dsStartTimer(dsTimer_t *timer, unsigned seconds);
void dsStopTimer(dsTimer_t *timer);
double dsElapsedTime(dsTimer_t *timer);
/* 1 when running with an interval above 0 that has passed; the timer then
   restarts from now. */
int dsHasTimerPopped(dsTimer_t *timer);
double dsTimeRemaining(dsTimer_t *timer);
void dsAdjustTime(dsTimer_t *timer, double delta);
void dsFormatTime(double seconds, unsigned *hours, unsigned *minutes, unsigned *secs);

/* Events handed to the dpaSleep callback. */
enum {
  DPA_SLEEP_CREATED = 0,   /* timer created, not yet started */
  DPA_SLEEP_CHECK = 1,     /* timer not popped: answer DPA_SLEEP_STOP to stop */
  DPA_SLEEP_CHECKED = 2,   /* after each check and after the pop */
  DPA_SLEEP_STOPPED = 3,   /* the callback stopped the wait */
  DPA_SLEEP_EXPIRED = 4,   /* the timer popped */
  DPA_SLEEP_WAIT = 5,      /* wait a little before the next check */
  DPA_SLEEP_STOP = 101
};
typedef int (*dpaSleepCallback_t)(int event, dsTimer_t *timer, void *context);
/* Waits on a timer of the given seconds, driving the callback: 1 when the
   timer expired, 0 when the callback stopped the wait, -1 without a
   callback or a timer. */
int dpaSleep(unsigned seconds, dpaSleepCallback_t callback, void *context);

#endif
