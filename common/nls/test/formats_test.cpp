// Validators of locale date and time patterns and the format setters under
// the C locale (the process locale of a test program that never sets one).
#include <gtest/gtest.h>

#include <string.h>

#include "nls/vxlocale.h"

TEST(Validators, DatePatterns)
{
  struct { const char *pattern; int ok; } cases[] = {
    {"%d.%m.%y", 1}, {"%m/%d/%Y", 1}, {"%Y-%m-%d", 1}, {"%m/%d/%y", 1},
    {"%d.%m.%Y.", 1}, {"%d.%m.%Y xxxx", 1},   // after the third separator: not looked at
    {"%e %B %Y", 0}, {"", 0}, {"%m/%m/%Y", 0}, {"%m/%d/%d", 0}, {"%y/%d/%Y", 0},
    {"%m/%d", 0}, {"%m/%d/", 0}, {"%m%d%Y", 0}, {"%m/%d/%Y.xxxxxx", 0},  // 15 characters
    {"%m/%d/%Yxxxxxx", 1}, {"m/%d/%Y", 0},
  };
  for (auto &c : cases)
    EXPECT_EQ(validateDateFmtStr(c.pattern), c.ok) << '"' << c.pattern << '"';
  EXPECT_EQ(validateDateFmtStr(NULL), 0);
}

TEST(Validators, TimePatterns)
{
  struct { const char *pattern; int ok; } cases[] = {
    {"%H:%M:%S", 1}, {"%I:%M:%S %p", 1}, {"%I:%M:%S%p", 1}, {"%H.%M.%S", 1},
    {"%M:%S:%H", 1}, {"%H%M%S", 1}, {"%I:%M:%S", 1},
    {"%H:%M", 0}, {"%H:%M:%S %p", 0}, {"%T", 0}, {"%r", 0}, {"", 0},
    {"%H:%I:%S", 0}, {"%H:%M:%M", 0}, {"%p %I:%M:%S", 0}, {"%I:%M:%S %p %p", 0},
    {"%H:%M:%S:%M", 0}, {"%H:%M:%S %Z", 0}, {"%H:%M:%S xxxxx", 1}, {"%I:%M:%S  %p", 1},
    {"%I:%M:%S%pxxxxx", 0},   // 15 characters
  };
  for (auto &c : cases)
    EXPECT_EQ(validateTimeFmtStr(c.pattern), c.ok) << '"' << c.pattern << '"';
  EXPECT_EQ(validateTimeFmtStr(NULL), 0);
}

TEST(Setters, DateFormats)
{
  struct { int n; const char *pattern; char sep; } cases[] = {
    {1, "%m/%d/%Y", '/'}, {2, "%d-%m-%Y", '-'}, {3, "%Y-%m-%d", '-'},
    {4, "%d.%m.%Y", '.'}, {5, "%Y.%m.%d", '.'},
    {0, "%m/%d/%y", '/'},      // the C locale's own pattern
    {9, "%m/%d/%y", '/'},      // another number keeps the pattern
  };
  for (auto &c : cases) {
    setDateFmt(c.n);
    EXPECT_EQ(date_fmt, c.n);
    EXPECT_STREQ(date_fmt_str, c.pattern) << c.n;
    EXPECT_EQ(date_sep, c.sep) << c.n;
  }
}

TEST(Setters, TimeFormats)
{
  struct { int n; const char *pattern; char sep; const char *am, *pm; } cases[] = {
    {4, "%I:%M:%S%p", ':', "AM", "PM"}, {1, "%H:%M:%S", ':', "", ""},
    {2, "%H,%M,%S", ',', "", ""}, {4, "%I:%M:%S%p", ':', "AM", "PM"},
    {9, "%I:%M:%S%p", ':', "AM", "PM"},   // kept together with its words
    {3, "%H.%M.%S", '.', "", ""},
    {0, "%H:%M:%S", ':', "AM", "PM"},     // C locale: T_FMT with its words
  };
  for (auto &c : cases) {
    setTimeFmt(c.n);
    EXPECT_STREQ(time_fmt_str, c.pattern) << c.n;
    EXPECT_EQ(time_sep, c.sep) << c.n;
    EXPECT_STREQ(am_str, c.am) << c.n;
    EXPECT_STREQ(pm_str, c.pm) << c.n;
  }
}

TEST(Setters, NumberFormats)
{
  struct { int n; char th, dec; } cases[] = {
    {1, ',', '.'}, {2, ',', ','}, {3, ' ', ','}, {4, ' ', '.'}, {5, '.', ','},
    {6, '\'', ','}, {0, ',', '.'}, {9, ',', '.'}, {-1, ',', '.'},
  };
  for (auto &c : cases) {
    setNumberFmt(c.n);
    EXPECT_EQ(thousand_sep, c.th) << c.n;
    EXPECT_EQ(decimal_sep, c.dec) << c.n;
    EXPECT_EQ(subsecond_sep, c.dec) << c.n;
  }
}
