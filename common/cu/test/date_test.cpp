// Date record: comparison, day arithmetic against the standard calendar,
// parsing of operator dates and times, display texts, conversions.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "nls/vxlocale.h"
#include "cu/vxnumdate.h"

namespace chr = std::chrono;

namespace {

// Local time is UTC in these tests, whoever runs them.
class UtcEnvironment : public ::testing::Environment {
 public:
  // The framework runs this once before the first test. tzset makes the C library take up the new
  // TZ value.
  void SetUp() override
  {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};
// The initializer registers the environment before main starts the tests. The framework takes
// ownership of the object, so nothing here may delete it.
const auto *const kUtc = ::testing::AddGlobalTestEnvironment(new UtcEnvironment);

// Builds a record without range checks, so tests can make bad ones such as month 13 or hour 255.
// The year goes through SetTwo because the record keeps it high byte first.
nfDate mk(unsigned y, unsigned m, unsigned d, unsigned hh = 0, unsigned mi = 0, unsigned ss = 0)
{
  nfDate r;
  SetTwo(r.year, (uint16_t)y);
  r.month = (unsigned char)m;
  r.day = (unsigned char)d;
  r.hour = (unsigned char)hh;
  r.minute = (unsigned char)mi;
  r.second = (unsigned char)ss;
  return r;
}

// Turns the record's date into the standard library's day count and drops the time. The month and
// day must be valid, and chr::year ends at 32767, so later years cannot pass through here.
chr::sys_days toSys(const nfDate &d)
{
  return chr::sys_days{chr::year{GetTwo(d.year)} / chr::month{d.month} / chr::day{d.day}};
}

// The reverse of toSys, with the time set to midnight; the same year limit holds.
nfDate fromSys(chr::sys_days s)
{
  chr::year_month_day ymd{s};
  return mk((unsigned)(int)ymd.year(), (unsigned)ymd.month(), (unsigned)ymd.day());
}

// Formats the record without the date and time patterns under test, so results and failure
// messages do not depend on the current format setting.
std::string show(const nfDate &d)
{
  char b[64];
  snprintf(b, sizeof b, "%u-%02u-%02u %02u:%02u:%02u", GetTwo(d.year), d.month, d.day,
           d.hour, d.minute, d.second);
  return b;
}

// The first four bytes are the two year bytes, the month and the day, so the time plays no part.
bool sameDay(const nfDate &a, const nfDate &b)
{
  return memcmp(&a, &b, 4) == 0;
}

// Each call reads the clock anew, so two calls around midnight can give different days; tests that
// use it must allow for that.
nfDate today()
{
  nfDate t;
  dateLocal(&t);
  return t;
}

}  // namespace

TEST(DateRecord, LayoutAndConversions)
{
  nfDate d = mk(2011, 12, 31, 23, 58, 59);
  const unsigned char bytes[] = {0x07, 0xDB, 12, 31, 23, 58, 59};
  EXPECT_EQ(memcmp(&d, bytes, 7), 0);

  dsDate_t ds;
  dateNfdateToDsdate(&d, &ds);
  EXPECT_EQ(ds.year, 2011);   // native order
  EXPECT_EQ(ds.month, 12);
  EXPECT_EQ(ds.second, 59);
  nfDate back;
  dateDsdateToNfdate(&ds, &back);
  EXPECT_EQ(memcmp(&back, &d, 7), 0);

  struct tm tm = dateNFDate2Tm(&d);
  // struct tm counts years from 1900 and months from 0, so 2011 becomes 111 and December 11.
  // dateConvert has to undo both shifts.
  EXPECT_EQ(tm.tm_year, 111);
  EXPECT_EQ(tm.tm_mon, 11);
  EXPECT_EQ(tm.tm_mday, 31);
  EXPECT_EQ(tm.tm_hour, 23);
  EXPECT_EQ(tm.tm_isdst, 1);
  nfDate conv;
  dateConvert(&tm, &conv);
  EXPECT_EQ(memcmp(&conv, &d, 7), 0);

  nfDate inf;
  dateSetPlusInfinite(&inf);
  // Plus infinity has year 65535 and minus infinity year 0. Both leave month and day at 0, so
  // neither is a calendar day.
  const unsigned char plus[] = {0xFF, 0xFF, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(&inf, plus, 7), 0);
  dateSetMinusInfinite(&inf);
  const unsigned char minus[7] = {};
  EXPECT_EQ(memcmp(&inf, minus, 7), 0);
}

TEST(DateRecord, Compare)
{
  nfDate a = mk(1999, 12, 31), b = mk(2000, 1, 1);
  EXPECT_EQ(dateCmp(&a, &b), -1);   // day and month bytes larger, year smaller
  EXPECT_EQ(dateCmp(&b, &a), 1);
  nfDate c = mk(2000, 1, 1, 0, 0, 1);
  EXPECT_LT(dateCmp(&b, &c), 0);
  EXPECT_GT(dateCmp(&c, &b), 0);
  EXPECT_EQ(dateCmp(&c, &c), 0);
  // 255 is stored as 00 FF and 256 as 01 00, so a comparison that looked at the low byte first
  // would reverse the order.
  nfDate lo = mk(255, 1, 1), hi = mk(256, 1, 1);
  EXPECT_EQ(dateCmp(&lo, &hi), -1);
}

TEST(DayArithmetic, PackedDayNumbers)
{
  nfDate d = mk(2000, 3, 1);
  // A packed day number is the year times 65536 plus the day of the year, counted from 1. March 1
  // is day 31 + 29 + 1 = 61 in a leap year and 60 otherwise. A month outside 1 to 12 gives 0.
  EXPECT_EQ(makeday(&d), 2000u * 65536 + 61);
  d = mk(1999, 3, 1);
  EXPECT_EQ(makeday(&d), 1999u * 65536 + 60);
  d = mk(2000, 13, 1);
  EXPECT_EQ(makeday(&d), 0u);
  d = mk(2000, 0, 1);
  EXPECT_EQ(makeday(&d), 0u);

  nfDate r = mk(1, 1, 1, 7, 8, 9);
  ASSERT_EQ(makedate(2000u * 65536 + 366, &r), 0);
  EXPECT_EQ(show(r), "2000-12-31 07:08:09");   // time untouched
  // Day 367 is one past the end of the leap year 2000, so the date carries into January 1, 2001.
  ASSERT_EQ(makedate(2000u * 65536 + 367, &r), 0);
  EXPECT_EQ(show(r), "2001-01-01 07:08:09");
  ASSERT_EQ(makedate(1999u * 65536 + 65535, &r), 0);   // runs over many years
  // Day numbers start at 1, so day 65535 lies 65534 days after January 1.
  EXPECT_TRUE(sameDay(r, fromSys(chr::sys_days{chr::year{1999} / 1 / 1} + chr::days{65534})));
  nfDate keep = r;
  // 65534 is no leap year, so its day 366 would fall in year 65535, which is kept for plus
  // infinity. The call refuses it and leaves the record as it was.
  EXPECT_EQ(makedate(65534u * 65536 + 366, &r), DATE_INVALID);
  EXPECT_EQ(memcmp(&r, &keep, 7), 0);
}

TEST(DayArithmetic, ListedCases)
{
  nfDate a = mk(2000, 3, 1), b = mk(2000, 2, 1);
  // February 2000 has 29 days, and the whole leap year below has 366. When the first date is the
  // earlier one, the result is 0 rather than negative.
  EXPECT_EQ(dateSub(&a, &b), 29u);
  a = mk(2001, 1, 1);
  b = mk(2000, 1, 1);
  EXPECT_EQ(dateSub(&a, &b), 366u);
  EXPECT_EQ(dateSub(&b, &a), 0u);
  nfDate t1 = mk(2000, 1, 1, 23, 0, 0), t2 = mk(2000, 1, 1, 1, 0, 0);
  EXPECT_EQ(dateSub(&t2, &t1), 0u);   // times ignored

  nfDate d = mk(1999, 12, 31, 13, 14, 15), r;
  ASSERT_EQ(dateIncr(&d, 1, &r), 0);
  EXPECT_EQ(show(r), "2000-01-01 13:14:15");
}

// Every day from 1990 to 2100 (stepping 3 days) against the standard
// calendar, forwards and backwards by counts short and long.
TEST(DayArithmetic, SweepAgainstStandardCalendar)
{
  // The counts lie around month and year lengths, then four years (1461 days), a century with 24
  // leap days (36524), the largest span dateSub reports (65535) and one beyond it (70000). The
  // negative ones go backwards.
  const long counts[] = {0, 1, 2, 27, 28, 29, 30, 31, 59, 60, 364, 365, 366, 367,
                         1000, 1461, 3000, 36524, 65535, 70000, -1, -30, -365, -366, -3000};
  const chr::sys_days first = chr::sys_days{chr::year{1990} / 1 / 1};
  const chr::sys_days last = chr::sys_days{chr::year{2100} / 12 / 31};
  int checked = 0;
  for (chr::sys_days s = first; s <= last; s += chr::days{3}) {
    nfDate d = fromSys(s);
    d.hour = 11;
    d.minute = 22;
    d.second = 33;
    for (long n : counts) {
      nfDate r;
      ASSERT_EQ(dateIncr(&d, n, &r), 0) << show(d) << " + " << n;
      nfDate want = fromSys(s + chr::days{n});
      ASSERT_TRUE(sameDay(r, want)) << show(d) << " + " << n << " gave " << show(r);
      ASSERT_EQ(r.hour, 11);
      ASSERT_EQ(r.second, 33);
      // dateSub is unsigned and limited to 0 through 65535: a step of 70000 reads back as 65535,
      // and a step of -30 as 0 here and as 30 with the arguments exchanged.
      unsigned expect = n > 0 ? (n > 65535 ? 65535u : (unsigned)n) : 0u;
      ASSERT_EQ(dateSub(&r, &d), expect) << show(r) << " - " << show(d);
      ASSERT_EQ(dateSub(&d, &r), n < 0 ? (unsigned)-n : 0u) << show(d) << " - " << show(r);
      checked++;
    }
    // The packed day number agrees with the calendar's day of the year.
    chr::year_month_day ymd{s};
    // The difference from January 1 starts at 0 while the packed number starts at 1, hence the
    // added day.
    auto doy = (s - chr::sys_days{ymd.year() / 1 / 1}).count() + 1;
    ASSERT_EQ(makeday(&d), (uint32_t)(int)ymd.year() * 65536u + (uint32_t)doy);
  }
  // Guards against a loop that ends early: 13514 dates times 25 counts make 337850 checks.
  EXPECT_GT(checked, 300000);
}

TEST(DayArithmetic, RangeAndInfinities)
{
  // keep holds the starting value of r, so the comparison below shows that a refused call writes
  // nothing.
  nfDate r = mk(1, 1, 1), keep = r;
  nfDate late = mk(65534, 12, 31);
  EXPECT_EQ(dateIncr(&late, 1, &r), DATE_INVALID);   // would be year 65535
  EXPECT_EQ(memcmp(&r, &keep, 7), 0);                // result untouched
  nfDate early = mk(1, 1, 1);
  EXPECT_EQ(dateIncr(&early, -1, &r), DATE_INVALID);
  nfDate d = mk(2020, 1, 15);
  // 30000000 days are about 82000 years, more than the whole range of years. LONG_MAX and LONG_MIN
  // check that the range test itself does not overflow; LONG_MIN has no positive counterpart.
  EXPECT_EQ(dateIncr(&d, 30000000, &r), DATE_INVALID);
  EXPECT_EQ(dateIncr(&d, -30000000, &r), DATE_INVALID);
  EXPECT_EQ(dateIncr(&d, LONG_MAX, &r), DATE_INVALID);
  EXPECT_EQ(dateIncr(&d, LONG_MIN, &r), DATE_INVALID);
  // The longest span that fits: 163 cycles of 400 years to 65201-01-01, then
  // as from 1201-01-01 (the calendar repeats every 400 years).
  long span = 163L * 146097 + (long)(chr::sys_days{chr::year{1534} / 12 / 31} -
                                     chr::sys_days{chr::year{1201} / 1 / 1}).count();
  // chr::year cannot hold 65534, hence the detour: 400 years have 146097 days, 163 such cycles
  // lead from year 1 to 65201, and the remaining 333 years equal those from 1201 to 1534. Going
  // back by the same span must return to the first day.
  ASSERT_EQ(dateIncr(&early, span, &r), 0);
  EXPECT_TRUE(sameDay(r, late));
  ASSERT_EQ(dateIncr(&late, -span, &r), 0);
  EXPECT_TRUE(sameDay(r, early));
  nfDate noMonth = mk(2020, 0, 0);
  EXPECT_EQ(dateIncr(&noMonth, 1, &r), DATE_INVALID);

  // Spans longer than 65535 days clamp, never wrap.
  nfDate a = mk(2100, 1, 1), b = mk(1900, 1, 1);
  // These two centuries have 73049 days, more than the limit.
  EXPECT_EQ(dateSub(&a, &b), 65535u);
  nfDate c = mk(2079, 6, 6);   // 65535 days after 1900-01-01 minus one
  EXPECT_EQ(dateSub(&c, &b), (unsigned)(toSys(c) - toSys(b)).count());

  // "Never" (the zero date) is longer ago than any span; plus infinity later.
  nfDate never, forever, now = mk(2026, 12, 21);
  dateSetMinusInfinite(&never);
  dateSetPlusInfinite(&forever);
  // The infinities have no valid month or day, so dateSub must answer for them without calendar
  // arithmetic: the full 65535 when the first argument is the later one, and 0 otherwise.
  EXPECT_EQ(dateSub(&now, &never), 65535u);
  EXPECT_EQ(dateSub(&never, &now), 0u);
  EXPECT_EQ(dateSub(&forever, &now), 65535u);
  EXPECT_EQ(dateSub(&now, &forever), 0u);
}

TEST(DateParse, Dates)
{
  // fmt is the setting under which the text is read, and rc the expected result, 0 for success.
  // Two-digit years from 90 belong to the 1900s and lower ones to the 2000s, so 89 means 2089.
  // 4294969286 is 2 to the 32nd plus 1990: cut to 32 bits it would pass as a valid year.
  struct { int fmt; const char *text; int rc; unsigned y, m, d; } cases[] = {
    {1, "2/29/2000", 0, 2000, 2, 29},
    {1, "2/29/1900", 2, 0, 0, 0},   // not a leap year, and before 1990
    {1, "2/29/04", 0, 2004, 2, 29},
    {1, "2/29/03", 2, 0, 0, 0},
    {1, "13/1/2000", 2, 0, 0, 0},
    {1, "0/1/2000", 2, 0, 0, 0},
    {1, "1/1/1985", 2, 0, 0, 0},
    {1, "1/1/89", 0, 2089, 1, 1},
    {1, "1/1/90", 0, 1990, 1, 1},
    {1, "1/1/99", 0, 1999, 1, 1},
    {1, "12/31/1990", 0, 1990, 12, 31},
    {1, "4/31/2001", 2, 0, 0, 0},
    {1, "4/0/2001", 2, 0, 0, 0},
    {1, " 4/30/2001 trailing", 0, 2001, 4, 30},
    {1, "4/30", 2, 0, 0, 0},
    {1, "4-30-2001", 2, 0, 0, 0},
    {1, "", 2, 0, 0, 0},
    {1, "1/1/-5", 2, 0, 0, 0},
    {1, "1/1/65535", 0, 65535, 1, 1},
    {1, "1/1/65536", 2, 0, 0, 0},       // does not fit the year field
    {1, "1/1/4294969286", 2, 0, 0, 0},  // beyond any integer: refused, not wrapped
    {1, "99999999999999999999/1/2000", 2, 0, 0, 0},
    {3, "2004-02-29", 0, 2004, 2, 29},
    {3, "29-02-2004", 2, 0, 0, 0},
    {4, "29.02.2004", 0, 2004, 2, 29},
    {4, "31.04.2004", 2, 0, 0, 0},
    {2, "01-12-1995", 0, 1995, 12, 1},
  };
  for (auto &c : cases) {
    setDateFmt(c.fmt);
    // The time is filled in beforehand because strpDate must set the date alone; the expected
    // record therefore carries 4, 5 and 6 as well.
    nfDate d = mk(1, 2, 3, 4, 5, 6), before = d;
    EXPECT_EQ(strpDate(c.text, date_fmt_str, &d), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(show(d), show(mk(c.y, c.m, c.d, 4, 5, 6))) << c.text;
    } else {
      EXPECT_EQ(memcmp(&d, &before, 7), 0) << c.text;   // written only on success
    }
  }
  // A format without a day conversion reads the day from the first number.
  setDateFmt(1);
  nfDate d;
  // The first number, 5, serves as both month and day, and the 6 under %X is not used. Only the
  // date part is compared, as the time in d was never set.
  EXPECT_EQ(strpDate("5/6/2001", "%m/%X/%Y", &d), 0);
  EXPECT_EQ(show(d).substr(0, 10), "2001-05-05");
}

TEST(DateParse, PlusDays)
{
  setDateFmt(1);
  for (long n : {0L, 30L, 70000L, -30L, -800L}) {
    std::string text = "+";
    text += std::to_string(n);
    nfDate before = today(), d, after;
    ASSERT_EQ(dateParse(text.c_str(), &d), 0) << text;
    after = today();
    nfDate want1 = fromSys(toSys(before) + chr::days{n});
    nfDate want2 = fromSys(toSys(after) + chr::days{n});   // midnight in between
    EXPECT_TRUE(sameDay(d, want1) || sameDay(d, want2)) << text << " gave " << show(d);
  }
  nfDate d, t = today();
  ASSERT_EQ(dateParse("+", &d), 0);   // no digits: today
  EXPECT_TRUE(sameDay(d, t) || dateSub(&d, &t) == 1);
  nfDate keep = mk(2001, 1, 1);
  d = keep;
  EXPECT_EQ(dateParse("+30000000", &d), DATE_INVALID);
  EXPECT_EQ(dateParse("+99999999999999999999999", &d), DATE_INVALID);
  EXPECT_EQ(dateParse("+-99999999", &d), DATE_INVALID);
  EXPECT_EQ(memcmp(&d, &keep, 7), 0);
  EXPECT_EQ(dateParse("2/29/2000", &d), 0);
  EXPECT_EQ(show(d), "2000-02-29 00:00:00");
}

TEST(TimeParse, TwentyFourHour)
{
  setTimeFmt(1);
  // Minutes and seconds may be missing and then count as 0, even after a closing colon. A trailing
  // blank is accepted, while other trailing text and values out of range are refused.
  struct { const char *text; int rc; unsigned h, m, s; } cases[] = {
    {"23:59:59", 0, 23, 59, 59}, {"00:00:00", 0, 0, 0, 0}, {"24:00:00", 2, 0, 0, 0},
    {"10", 0, 10, 0, 0}, {"10:", 0, 10, 0, 0}, {"10:30", 0, 10, 30, 0},
    {"10:30:", 0, 10, 30, 0}, {"10:30:00x", 2, 0, 0, 0}, {"10:30:00 PM", 2, 0, 0, 0},
    {"10x", 2, 0, 0, 0}, {"10:30x", 2, 0, 0, 0}, {"10:60:00", 2, 0, 0, 0},
    {"10:30:60", 2, 0, 0, 0}, {"-1:30:00", 2, 0, 0, 0}, {"", 2, 0, 0, 0},
    {"x", 2, 0, 0, 0}, {"99999999999:00:00", 2, 0, 0, 0}, {"10:30:00 ", 0, 10, 30, 0},
  };
  for (auto &c : cases) {
    nfDate d = mk(2001, 2, 3, 4, 5, 6), before = d;
    EXPECT_EQ(timeParse(c.text, &d), c.rc) << '"' << c.text << '"';
    if (c.rc == 0) {
      // The date 2001-02-03 must survive, since timeParse sets the time fields alone.
      EXPECT_EQ(show(d), show(mk(2001, 2, 3, c.h, c.m, c.s))) << c.text;
    } else {
      EXPECT_EQ(memcmp(&d, &before, 7), 0) << c.text;
    }
  }
  // A short time needs the hour first in the format.
  nfDate d = mk(2001, 1, 1);
  // With minutes first, a lone "10" cannot be taken as an hour and is refused. The full text below
  // reads in pattern order: minute 30, hour 10, second 15.
  EXPECT_EQ(strpTime("10", "%M:%H:%S", &d), 2);
  EXPECT_EQ(strpTime("30:10:15", "%M:%H:%S", &d), 0);
  EXPECT_EQ(show(d).substr(11), "10:30:15");
}

TEST(TimeParse, TwelveHour)
{
  setTimeFmt(4);   // "%I:%M:%S%p" with AM and PM
  // Hour 12 is the special case: 12 AM becomes 0 and 12 PM stays 12, while 1 pm becomes 13. The
  // hour must be 1 to 12 and the AM or PM mark is required, in either letter case, with or without
  // a blank before it. Short times take the mark too.
  struct { const char *text; int rc; unsigned h, m, s; } cases[] = {
    {"12:00:00 AM", 0, 0, 0, 0}, {"1:00:00 pm", 0, 13, 0, 0}, {"12:30:00 PM", 0, 12, 30, 0},
    {"11:59:59AM", 0, 11, 59, 59}, {"13:00:00 PM", 2, 0, 0, 0}, {"0:00:00 AM", 2, 0, 0, 0},
    {"1:00:00", 2, 0, 0, 0}, {"1:00:00 XM", 2, 0, 0, 0}, {"1:00:00 PMX", 2, 0, 0, 0},
    {"10 PM", 0, 22, 0, 0}, {"10:30 am", 0, 10, 30, 0}, {"10:30: pm", 0, 22, 30, 0},
    {"10:30", 2, 0, 0, 0}, {"10:30 pm x", 2, 0, 0, 0},
  };
  for (auto &c : cases) {
    nfDate d = mk(2001, 2, 3, 4, 5, 6);
    EXPECT_EQ(timeParse(c.text, &d), c.rc) << '"' << c.text << '"';
    if (c.rc == 0) {
      EXPECT_EQ(show(d), show(mk(2001, 2, 3, c.h, c.m, c.s))) << c.text;
    }
  }
  nfDate d;
  EXPECT_EQ(strpTime("10:00:00 PM", "%H:%M:%S %p", &d), DATE_BAD_FORMAT);
  EXPECT_EQ(strpTime("10:00:00", "%I:%M:%S", &d), DATE_BAD_FORMAT);
  EXPECT_EQ(strpTime("10:00:00", "%p%I:%M:%S", &d), DATE_BAD_FORMAT);  // a field past the numbers
  // The format setting is shared by the whole process, so the test puts the 24-hour form back for
  // those that follow.
  setTimeFmt(1);
}

TEST(DateDisplay, Formats)
{
  nfDate d = mk(2026, 3, 7, 9, 5, 1);
  char dt[DATE_TEXT_SIZE], tt[DATE_TEXT_SIZE];
  setDateFmt(0);   // the C locale: "%m/%d/%y", 8 characters, two blanks added
  setTimeFmt(0);
  psDateFormat(&d, dt, tt);
  // The eight characters are padded with blanks to ten, the width of a date with a four-digit
  // year.
  EXPECT_STREQ(dt, "03/07/26  ");
  EXPECT_STREQ(tt, "09:05:01");
  setDateFmt(1);
  // The time buffer may be NULL when the date text alone is wanted.
  dateFmt(&d, dt, NULL);
  EXPECT_STREQ(dt, "03/07/2026");
  setDateFmt(5);
  setTimeFmt(3);
  char both[DATE_TIME_TEXT_SIZE];
  // The result is the caller's own buffer, with the date and time joined by one blank.
  EXPECT_STREQ(dateNfDateToString(&d, both), "2026.03.07 09.05.01");
  dsDate_t ds;
  dateNfdateToDsdate(&d, &ds);
  EXPECT_STREQ(dateDsdateToString(&ds, both), "2026.03.07 09.05.01");

  setTimeFmt(2);
  char t[TIME_TEXT_SIZE];
  EXPECT_STREQ(dateNfTimeToString(&d, t), "09,05,01");
  wchar_t wt[TIME_TEXT_SIZE];
  EXPECT_STREQ(dateNfTimeToString(&d, wt), L"09,05,01");
  // The time bytes are printed as they are, without a range check. Three bytes of 255 give the
  // longest text, 11 characters, and TIME_TEXT_SIZE must hold that and the terminator.
  nfDate big = mk(2026, 1, 1, 255, 255, 255);
  EXPECT_STREQ(dateNfTimeToString(&big, t), "255,255,255");

  setTimeFmt(4);
  wchar_t wd[DATE_TEXT_SIZE], wtt[DATE_TEXT_SIZE];
  psDateFormat(&d, wd, wtt);
  EXPECT_STREQ(wd, L"2026.03.07");
  EXPECT_STREQ(wtt, L"09:05:01AM");

  // A pattern the validator accepts whose text does not fit falls back to
  // the default pattern instead of leaving an undefined buffer.
  ASSERT_EQ(validateDateFmtStr("%d.%m.%Y.%A%A"), 1);
  // Writing the pattern directly bypasses setDateFmt. March 7, 2026 is a Saturday, so %A%A alone
  // adds 16 characters to the 11 before it. The setDateFmt call at the end of the test replaces
  // this pattern again.
  strcpy(date_fmt_str, "%d.%m.%Y.%A%A");
  dateFmt(&d, dt, NULL);
  EXPECT_STREQ(dt, "03/07/2026");
  setDateFmt(1);
  setTimeFmt(1);
}

TEST(DateDisplay, ValidateForDisplay)
{
  setDateFmt(1);
  // The year, the day of the month and each time field are tested in turn; 1985 fails under this
  // four-digit format, while January 1, 1990 passes.
  struct { unsigned y, m, d, hh, mi, ss; int ok; } cases[] = {
    {2000, 2, 29, 23, 59, 59, 1}, {1985, 1, 1, 0, 0, 0, 0}, {1990, 1, 1, 0, 0, 0, 1},
    {2001, 2, 29, 0, 0, 0, 0}, {2000, 1, 1, 24, 0, 0, 0}, {2000, 1, 1, 0, 60, 0, 0},
    {2000, 1, 1, 0, 0, 60, 0}, {2000, 13, 1, 0, 0, 0, 0},
  };
  for (auto &c : cases) {
    dsDate_t ds = {(uint16_t)c.y, (uint8_t)c.m, (uint8_t)c.d, (uint8_t)c.hh, (uint8_t)c.mi, (uint8_t)c.ss};
    EXPECT_EQ(dateValidateDsDate(&ds), c.ok) << c.y << "-" << c.m << "-" << c.d << " " << c.hh;
  }
  setDateFmt(0);   // two-digit years: 1985 is written 85 and reads back
  dsDate_t ds = {1985, 1, 1, 0, 0, 0};
  // This function returns 1 for a valid record, the reverse of the parsers, which return 0 on
  // success.
  EXPECT_EQ(dateValidateDsDate(&ds), 1);
  setDateFmt(1);
}

TEST(DateClock, LocalTimeAndTexts)
{
  setDateFmt(1);
  setTimeFmt(1);
  char buf[DATE_TIME_TEXT_SIZE];
  EXPECT_STREQ(psDateTimeToString(0, buf), "01/01/1970 00:00:00");
  // The first time is one day (86400 s) plus 3661 s, which is 1 hour, 1 minute and 1 second. The
  // second is midnight on the leap day of 2000. Both texts rely on local time being UTC.
  Attrib a = {86400 + 3661, 951782400};
  char t1[DATE_TIME_TEXT_SIZE], t2[DATE_TIME_TEXT_SIZE];
  psGetFileTimes(&a, t1, t2);
  EXPECT_STREQ(t1, "01/02/1970 01:01:01");
  EXPECT_STREQ(t2, "02/29/2000 00:00:00");

  // The clock read must lie between two readings of the same clock:
  // time() may read a coarser clock that lags gettimeofday by a tick.
  struct timeval tvBefore, tvAfter;
  gettimeofday(&tvBefore, NULL);
  nfDate d;
  // Starting at -1 makes the range check below fail if the call never stores the microseconds.
  long us = -1;
  GetTimeOfDay(&d, &us);
  gettimeofday(&tvAfter, NULL);
  time_t before = tvBefore.tv_sec, after = tvAfter.tv_sec;
  EXPECT_GE(us, 0);
  EXPECT_LT(us, 1000000);
  struct tm tb, ta;
  psLocalTime(&before, &tb);
  psLocalTime(&after, &ta);
  nfDate db, da;
  // Both clock readings go through the same conversion to records, so dateCmp can order them.
  // Records hold whole seconds, so equality is allowed at both ends.
  dateConvert(&tb, &db);
  dateConvert(&ta, &da);
  EXPECT_LE(dateCmp(&db, &d), 0);
  EXPECT_LE(dateCmp(&d, &da), 0);

  // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The call fills in now and puts the elapsed
  // time into the time fields of e, leaving its year alone. The seconds may exceed 5 because the
  // clock runs on.
  time_t start = time(NULL) - 3725, now = 0;
  nfDate e = mk(2001, 1, 1);
  dsTimerCalcElapsedTime(&e, &now, start);
  EXPECT_GE(now, start + 3725);
  EXPECT_EQ(e.hour, 1);
  EXPECT_EQ(e.minute, 2);
  EXPECT_GE(e.second, 5);
  EXPECT_EQ(GetTwo(e.year), 2001);
}
