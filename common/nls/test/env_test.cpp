// psEnvInit and the format setters under real locales. The locale is
// process-wide, so every case runs in a child process with its own
// environment; the test locales come from the build tree through LOCPATH.
#include <gtest/gtest.h>

#include <functional>
#include <locale.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "nls/vxlocale.h"
#include "cu/vxnumdate.h"

namespace {

// Runs body in a child process and returns what it reports ("" when all
// its checks held), or a note on how the child ended otherwise.
std::string inChild(const std::function<std::string()> &body)
{
  int fd[2];
  if (pipe(fd) != 0)
    return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    std::string r = body();
    ssize_t w = write(fd[1], r.data(), r.size());
    (void)w;
    close(fd[1]);
    _exit(0);
  }
  close(fd[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fd[0], buf, sizeof buf)) > 0)
    out.append(buf, (size_t)n);
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    out += " [child did not exit normally]";
  return out;
}

// A clean locale environment: only LANG, as given (NULL: unset).
void localeEnv(const char *lang)
{
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LC_CTYPE");
  unsetenv("LC_NUMERIC");
  unsetenv("LC_TIME");
  unsetenv("LANGUAGE");
  setenv("LOCPATH", VX_TEST_LOCPATH, 1);
  if (lang != NULL)
    setenv("LANG", lang, 1);
  else
    unsetenv("LANG");
}

#define CHECK_STR(got, want) \
  do { if (strcmp((got), (want)) != 0) r += std::string(#got " = \"") + (got) + "\", wanted \"" + (want) + "\"; "; } while (0)
#define CHECK_EQ(got, want) \
  do { if ((got) != (want)) r += std::string(#got " = ") + std::to_string(got) + ", wanted " + std::to_string(want) + "; "; } while (0)

bool haveLocale(const char *name)
{
  std::string p = std::string(VX_TEST_LOCPATH) + "/" + name + "/LC_CTYPE";
  return access(p.c_str(), R_OK) == 0;
}

}  // namespace

TEST(EnvInit, LanguageNames)
{
  const std::string tooLong(2000, 'x');
  struct { const char *lang; const char *locale, *language, *dpa; int code; } cases[] = {
    {"ja_JP.eucJP", "ja_JP.eucJP", "ja_JP", "ja_JP", 3},
    {"de_DE.ISO8859-1", "de_DE.ISO8859-1", "de_DE", "", 1},
    {NULL, "C", "en_US", "en_US", 1},
    {"", "C", "en_US", "en_US", 1},
    {"zh_TW.BIG5", "zh_TW.BIG5", "Zh_TW", "Zh_TW", 3},
    {"zh_TW.UTF-8", "zh_TW.UTF-8", "zh_TW", "zh_TW", 3},
    {"Zh_CN", "Zh_CN", "Zh_CN", "Zh_CN", 4},
    {"zh_CN.GB18030", "zh_CN.GB18030", "zh_CN", "zh_CN", 3},
    {"Ja_JP", "Ja_JP", "Ja_JP", "Ja_JP", 3},
    {"C.UTF-8", "C.UTF-8", "en_US", "en_US", 1},
    {"POSIX", "POSIX", "en_US", "en_US", 1},
    {"japanese", "japanese", "ja_JP", "ja_JP", 3},
    {"ja", "ja", "ja_JP", "ja_JP", 3},
    {"chinese", "chinese", "zh_CN", "zh_CN", 3},
    {"zh", "zh", "zh_CN", "zh_CN", 3},
    {"korean", "korean", "ko_KR", "ko_KR", 3},
    {"ko_KR.eucKR", "ko_KR.eucKR", "ko_KR", "ko_KR", 3},
    {"tchinese", "tchinese", "zh_TW", "zh_TW", 3},
    {"fr_FR.UTF-8@euro", "fr_FR.UTF-8@euro", "fr_FR", "", 1},
    {"de", "de", "de", "", 1},
    {tooLong.c_str(), "C", "en_US", "en_US", 1},   // never cut into another name
  };
  for (auto &c : cases) {
    for (int mode : {0, 1}) {
      std::string r = inChild([&] {
        std::string r;
        localeEnv(c.lang);
        strcpy(dpaLocale, "stale");
        CHECK_EQ(psEnvInit(mode), c.code);
        CHECK_STR(Locale, c.locale);
        CHECK_STR(Language, c.language);
        CHECK_STR(dpaLocale, c.dpa);
        return r;
      });
      EXPECT_EQ(r, "") << (c.lang ? c.lang : "(unset)") << " mode " << mode;
    }
  }
}

TEST(EnvInit, AdoptsTheEnvironmentsLocale)
{
  if (!haveLocale("de_DE.ISO8859-1") || !haveLocale("ja_JP.eucJP"))
    GTEST_SKIP() << "test locales could not be built with localedef";
  std::string r = inChild([] {
    std::string r;
    localeEnv("de_DE.ISO8859-1");
    psEnvInit(1);
    CHECK_STR(setlocale(LC_ALL, NULL), "de_DE.ISO8859-1");
    CHECK_STR(CodePage, "ISO-8859-1");
    CHECK_EQ(thousand_sep, '.');
    CHECK_EQ(decimal_sep, ',');
    CHECK_EQ(subsecond_sep, ',');

    setDateFmt(0);   // "%d.%m.%Y" is taken
    CHECK_STR(date_fmt_str, "%d.%m.%Y");
    CHECK_EQ(date_sep, '.');
    setTimeFmt(0);   // "%T" is not: the default, without words
    CHECK_STR(time_fmt_str, "%H:%M:%S");
    CHECK_STR(am_str, "");
    setNumberFmt(1);
    CHECK_EQ(thousand_sep, ',');
    CHECK_EQ(decimal_sep, '.');
    setNumberFmt(9);   // another number: the locale's
    CHECK_EQ(thousand_sep, '.');
    CHECK_EQ(decimal_sep, ',');
    setNumberFmt(3);
    CHECK_EQ(thousand_sep, ' ');
    CHECK_EQ(decimal_sep, ',');
    setDateFmt(3);
    CHECK_STR(date_fmt_str, "%Y-%m-%d");
    CHECK_EQ(date_sep, '-');

    // Dates in the locale's format read back.
    setDateFmt(0);
    nfDate d;
    CHECK_EQ(dateParse("29.02.2004", &d), 0);
    CHECK_EQ(GetTwo(d.year), 2004);
    return r;
  });
  EXPECT_EQ(r, "");

  r = inChild([] {
    std::string r;
    localeEnv("ja_JP.eucJP");
    CHECK_EQ(psEnvInit(1), 3);
    CHECK_STR(CodePage, "EUC-JP");
    CHECK_STR(dpaLocale, "ja_JP");
    return r;
  });
  EXPECT_EQ(r, "");

  // Without LANG the message locale names the language.
  r = inChild([] {
    std::string r;
    localeEnv(NULL);
    setenv("LC_MESSAGES", "de_DE.ISO8859-1", 1);
    CHECK_EQ(psEnvInit(1), 1);
    CHECK_STR(Locale, "de_DE.ISO8859-1");
    CHECK_STR(Language, "de_DE");
    return r;
  });
  EXPECT_EQ(r, "");
}

TEST(EnvInit, QueryModeNeverChangesTheLocale)
{
  if (!haveLocale("de_DE.ISO8859-1"))
    GTEST_SKIP() << "test locales could not be built with localedef";
  // A host that never set a locale stays in C, whatever LANG says.
  std::string r = inChild([] {
    std::string r;
    localeEnv("de_DE.ISO8859-1");
    std::string before = setlocale(LC_ALL, NULL);
    psEnvInit(0);
    CHECK_STR(setlocale(LC_ALL, NULL), before.c_str());
    CHECK_STR(Language, "de_DE");
    CHECK_STR(CodePage, "ANSI_X3.4-1968");
    CHECK_EQ(thousand_sep, ',');
    CHECK_EQ(decimal_sep, '.');
    setDateFmt(0);   // the C locale's "%m/%d/%y"
    CHECK_STR(date_fmt_str, "%m/%d/%y");
    return r;
  });
  EXPECT_EQ(r, "");

  // A host that set its own locale: it is read, and left as it is.
  r = inChild([] {
    std::string r;
    localeEnv("ja_JP.eucJP");
    setlocale(LC_ALL, "de_DE.ISO8859-1");
    setlocale(LC_TIME, "C");
    std::string before = setlocale(LC_ALL, NULL);
    psEnvInit(0);
    CHECK_STR(setlocale(LC_ALL, NULL), before.c_str());
    CHECK_STR(Language, "ja_JP");
    CHECK_STR(CodePage, "ISO-8859-1");
    CHECK_EQ(decimal_sep, ',');
    return r;
  });
  EXPECT_EQ(r, "");
}

TEST(EnvInit, MultibyteLocaleTexts)
{
  if (!haveLocale("xx_TEST.UTF-8"))
    GTEST_SKIP() << "test locales could not be built with localedef";
  std::string r = inChild([] {
    std::string r;
    localeEnv("xx_TEST.UTF-8");
    psEnvInit(1);
    CHECK_STR(CodePage, "UTF-8");
    // A thousands separator of more than one byte would leave a stray lead
    // byte in formatted numbers: the fixed one is used.
    CHECK_EQ(thousand_sep, ',');
    CHECK_EQ(decimal_sep, ',');
    setNumberFmt(0);
    CHECK_EQ(thousand_sep, ',');

    // A 14-character pattern fits the pattern array whole.
    setDateFmt(0);
    CHECK_STR(date_fmt_str, "%d/%m/%Y  (%a)");
    CHECK_EQ(date_sep, '/');
    // Its text does not fit a date text: the default pattern's text instead.
    nfDate d;
    SetTwo(d.year, 2026);
    d.month = 3;
    d.day = 7;
    d.hour = 21;
    d.minute = 5;
    d.second = 0;
    char dt[DATE_TEXT_SIZE], tt[DATE_TEXT_SIZE];
    psDateFormat(&d, dt, NULL);
    CHECK_STR(dt, "03/07/2026");

    // The 12-hour pattern with the locale's words, each cut to at most
    // five bytes at a character boundary (one three-byte character).
    setTimeFmt(0);
    CHECK_STR(time_fmt_str, "%I:%M:%S %p");
    CHECK_STR(am_str, "\xe5\x8d\x88");
    CHECK_STR(pm_str, "\xe5\x8d\x88");
    CHECK_EQ(strlen(am_str), 3u);
    psDateFormat(&d, NULL, tt);
    // "09:05:00 " and a six-byte word do not fit a time text either.
    CHECK_STR(tt, "21:05:00");
    return r;
  });
  EXPECT_EQ(r, "");
}
