// The string family's character-level members on multibyte text: UTF-8,
// the single-byte C locale with high bytes, and a double-byte locale whose
// trail bytes can look like ASCII (built with localedef, run in a child).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "string/test/locale_fixture.h"
#include "string/vxstring.h"

namespace {

// "é" in UTF-8 and as the int that the narrow search functions take (its
// bytes lowest first).
constexpr char kE[] = "\xc3\xa9";
constexpr int kEChar = 0xA9C3;

long Off(const char* base, const char* p) { return p == nullptr ? -1 : p - base; }

TEST_F(Utf8Test, SearchReturnsFirstByteOfWholeCharacters)
{
   const std::string text = std::string("a") + kE + ",b" + kE;  // a é , b é
   const char* t = text.c_str();
   struct Case {
      const char* what;
      long got;
      long want;
   } cases[] = {
      {"StrChr ,", Off(t, StrChr(t, ',')), 3},
      {"StrChr e", Off(t, StrChr(t, kEChar)), 1},
      {"StrChr trail byte", Off(t, StrChr(t, 0xA9)), -1},
      {"StrChr missing", Off(t, StrChr(t, 'z')), -1},
      {"StrChr zero", Off(t, StrChr(t, 0)), 7},
      {"StrrChr e", Off(t, StrrChr(t, kEChar)), 5},
      {"StriChr E", Off(t, StriChr(t, 0x89C3)), 1},  // "É"
      {"StrpBrk", Off(t, StrpBrk(t, ",\xc3\xa9")), 1},
      {"StrpBrk none", Off(t, StrpBrk(t, "xyz")), -1},
      {"StrSpn", static_cast<long>(StrSpn(t, "a\xc3\xa9")), 3},
      {"StrcSpn", static_cast<long>(StrcSpn(t, ",")), 3},
      {"StrcSpn none", static_cast<long>(StrcSpn(t, "z")), 7},
      {"StrSpn empty set", static_cast<long>(StrSpn(t, "")), 0},
      {"StrChr empty text", Off("", StrChr("", 0)), -1},
   };
   for (const Case& c : cases)
      EXPECT_EQ(c.got, c.want) << c.what;

   int rc = -1;
   EXPECT_EQ(Off(t, StrrChr(t, 'b', &rc)), 4);
   EXPECT_EQ(rc, 0);
}

TEST_F(Utf8Test, InvalidTextIsRefused)
{
   const char* bad = "a\xff,b";
   EXPECT_EQ(StrChr(bad, ','), nullptr);
   int rc = 0;
   EXPECT_EQ(StrrChr(bad, ',', &rc), nullptr);
   EXPECT_EQ(rc, STR_RC_INVALID_TEXT);
   EXPECT_EQ(StrpBrk(bad, ","), nullptr);
   EXPECT_EQ(StrSpn(bad, "a"), 0u);
   // Text that turns invalid after the hit, or before it: no member of the
   // search family returns a hit in it.
   for (const char* text : {"a\xff,b", "a,b\xff", "a,\xff", ",a\xc3"}) {
      SCOPED_TRACE(text);
      EXPECT_EQ(StrChr(text, ','), nullptr);
      EXPECT_EQ(StriChr(text, 'A'), nullptr);
      EXPECT_EQ(StrpBrk(text, ","), nullptr);
      EXPECT_EQ(StrrChr(text, ','), nullptr);
   }
   char tok[] = "a\xff,b";
   EXPECT_EQ(StrTok(tok, ","), nullptr);
   EXPECT_STREQ(tok, "a\xff,b");

   // Narrow to wide: the error text, cut to the source's byte length.
   wchar_t w[STR_CONV_CHARS + 1];
   EXPECT_STREQ(StrCpy(w, "\xff\xfe"), L"Co");
   std::string longBad(60, '\xff');
   EXPECT_STREQ(StrCpy(w, longBad.c_str()), L"Conversion error - invalid source!");
   // Wide text without a multibyte form: "" and nothing appended.
   const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'\0'};
   char n[STR_CONV_CHARS + 1] = "old";
   EXPECT_STREQ(StrCpy(n, lone), "");
   char cat[16] = "x";
   EXPECT_STREQ(StrCat(cat, lone), "x");
   // Comparisons of invalid texts still tell different bytes apart.
   EXPECT_NE(StriCmp("\xff", "\xfe"), 0);
   EXPECT_EQ(StriCmp("a\xff", "A\xff"), 0);
}

TEST_F(Utf8Test, ConversionsSizedByTheRealLength)
{
   // Wide values that take six bytes each in glibc's UTF-8: the heap copy is
   // sized from the multibyte length, not from four bytes a character.
   const wchar_t six[] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, L'\0'};
   char* p = StrDup(static_cast<const char*>(nullptr), six);
   ASSERT_NE(p, nullptr);
   EXPECT_EQ(strlen(p), 24u);
   free(p);

   wchar_t* w = StrDup(static_cast<const wchar_t*>(nullptr), "a\xc3\xa9");
   ASSERT_NE(w, nullptr);
   EXPECT_STREQ(w, L"a\u00e9");
   free(w);
   EXPECT_EQ(StrDup(static_cast<const wchar_t*>(nullptr), "\xff"), nullptr);

   // Appends and bounded copies keep characters whole.
   char dst[16] = "";
   EXPECT_STREQ(StrnCat(dst, L"\u00e9\u00e9", 3), "\xc3\xa9");
   char nd[4];
   memset(nd, '#', sizeof nd);
   StrnCpy(nd, L"a\u00e9\u00e9", 4);
   EXPECT_EQ(std::string(nd, 4), std::string("a\xc3\xa9\0", 4));
   wchar_t wd[8] = L"";
   EXPECT_STREQ(StrCat(wd, "\xc3\xa9!"), L"\u00e9!");
   EXPECT_EQ(StrCmp("\xc3\xa9", L"\u00e9"), 0);
   EXPECT_EQ(StrCmp(L"\u00e9", "\xc3\xa9"), 0);
   EXPECT_NE(StrCmp("a", L"\xD800"), 0);
}

TEST_F(Utf8Test, CharactersAndLengths)
{
   EXPECT_EQ(CharSize(kE), 2);
   EXPECT_EQ(CharSize("\xff"), -1);
   EXPECT_EQ(CharSize(L"x"), 1);
   EXPECT_EQ(Off(kE, CharAdv(kE)), 2);
   EXPECT_EQ(Off("\xff" "a", CharAdv("\xff" "a")), 1);
   EXPECT_EQ(CharAdv(""), nullptr);
   EXPECT_EQ(StrLenInChar("a\xc3\xa9\xff"), 3u);
   EXPECT_EQ(StrLenInChar(""), 0u);
   EXPECT_EQ(IsSBCSStr("abc"), 1);
   EXPECT_EQ(IsSBCSStr(""), 1);
   EXPECT_EQ(IsSBCSStr(static_cast<const char*>(nullptr)), 0);
   EXPECT_EQ(IsSBCSStr(kE), 0);
   EXPECT_EQ(IsSBCSStr("\xff"), 0);
   EXPECT_EQ(IsSBCSStr(L"abc"), 0);

   char mb[MB_LEN_MAX];
   EXPECT_EQ(CharConv(mb, L'\u00e9'), 2);
   wchar_t wc = 0;
   EXPECT_EQ(CharConv(&wc, 'q'), 1);
   EXPECT_EQ(wc, L'q');
   EXPECT_EQ(CharConv(&wc, '\xc3'), -1);
}

TEST_F(Utf8Test, CutsAtCharacterBoundaries)
{
   struct Case {
      const char* text;
      size_t max;
      size_t want;
   } cases[] = {
      {"a\xc3\xa9", 2, 1},   {"a\xc3\xa9", 3, 3},         {"abc", 10, 3},
      {"abc", 2, 2},         {"ab\xe2\x82\xac", 4, 2},     {"ab\xe2\x82\xac", 5, 5},
      {"a\xff" "b", 2, 2},   {"", 0, 0},                   {"\xc3\xa9", 1, 0},
   };
   for (const Case& c : cases)
      EXPECT_EQ(strFitBytes(c.text, c.max), c.want) << c.text << " " << c.max;
   EXPECT_EQ(strFitBytes(nullptr, 5), 0u);
}

TEST_F(Utf8Test, CaseMappingKeepsTheByteLength)
{
   char s[] = "\xc3\xa4" "b\xc3\xa7";  // ä b ç
   EXPECT_STREQ(StrUpper(s), "\xc3\x84" "B\xc3\x87");
   EXPECT_STREQ(StrLower(s), "\xc3\xa4" "b\xc3\xa7");
   EXPECT_STREQ(StrnUpper(s, 2), "\xc3\x84" "B\xc3\xa7");

   // Mappings that would shrink (dotless i to I) or grow (U+0250 to U+2C6F,
   // two bytes to three) are left alone: the caller's buffer never changes size.
   char shrink[] = "\xc4\xb1x";
   EXPECT_STREQ(StrUpper(shrink), "\xc4\xb1X");
   char grow[] = "\xc9\x90";
   EXPECT_STREQ(StrUpper(grow), "\xc9\x90");
   // Invalid bytes stay as they are, the characters around them are mapped.
   char mixed[] = "a\xff" "b";
   EXPECT_STREQ(StrUpper(mixed), "A\xff" "B");
   EXPECT_EQ(StrUpper(static_cast<char*>(nullptr)), nullptr);

   wchar_t w[] = L"\u00e4b";
   EXPECT_STREQ(StrUpper(w), L"\u00c4B");
   EXPECT_STREQ(StrLower(w), L"\u00e4b");

   EXPECT_EQ(IsStrUpper("\xc3\x84" "B"), 1);
   EXPECT_EQ(IsStrUpper("\xc3\x84" "b"), 0);
   EXPECT_EQ(IsStrLower("\xc3\xa4" "b1"), 1);
   EXPECT_EQ(IsStrLower(static_cast<const char*>(nullptr)), 1);
   EXPECT_EQ(IsStrUpper(""), 1);
   EXPECT_EQ(IsStrUpper(L"\u00c4"), 1);
   EXPECT_EQ(StriCmp("\xc3\xa4", "\xc3\x84"), 0);
   EXPECT_EQ(StriCmp("\xc3\xa4", L"\u00c4"), 0);
}

// Calls StrTok over the text and returns the tokens' byte offsets.
std::vector<long> TokenOffsets(char* text, const char* delims)
{
   std::vector<long> offs;
   for (char* p = StrTok(text, delims); p != nullptr; p = StrTok(nullptr, delims))
      offs.push_back(p - text);
   return offs;
}

TEST(StrTokNarrow, TokensAndTerminators)
{
   char t[] = "a,b,,c";
   EXPECT_EQ(TokenOffsets(t, ","), (std::vector<long>{0, 2, 5}));
   EXPECT_EQ(std::string(t, sizeof t - 1), std::string("a\0b\0,c", 6));

   char lead[] = ",,x;y,";
   EXPECT_EQ(TokenOffsets(lead, ",;"), (std::vector<long>{2, 4}));
   EXPECT_EQ(std::string(lead, 6), std::string(",,x\0y\0", 6));

   char whole[] = "a,b";
   EXPECT_EQ(TokenOffsets(whole, ""), (std::vector<long>{0}));
   EXPECT_STREQ(whole, "a,b");

   char empty[] = "";
   EXPECT_EQ(StrTok(empty, ","), nullptr);
   char only[] = ",,,";
   EXPECT_EQ(StrTok(only, ","), nullptr);

   // A new first call starts over.
   char one[] = "p q r";
   char two[] = "s t";
   EXPECT_STREQ(StrTok(one, " "), "p");
   EXPECT_STREQ(StrTok(two, " "), "s");
   EXPECT_STREQ(StrTok(nullptr, " "), "t");
   EXPECT_EQ(StrTok(nullptr, " "), nullptr);
}

TEST(StrTokNarrow, StateIsPerThread)
{
   char mine[] = "1 2 3";
   EXPECT_STREQ(StrTok(mine, " "), "1");
   std::string other;
   std::thread th([&] {
      char theirs[] = "x y";
      EXPECT_EQ(StrTok(nullptr, " "), nullptr);  // nothing started on this thread
      for (char* p = StrTok(theirs, " "); p != nullptr; p = StrTok(nullptr, " "))
         other += p;
   });
   th.join();
   EXPECT_EQ(other, "xy");
   EXPECT_STREQ(StrTok(nullptr, " "), "2");
   EXPECT_STREQ(StrTok(nullptr, " "), "3");
}

TEST_F(Utf8Test, TokenizerMapsMultibyteTokensToBytes)
{
   char t[] = "\xc3\xa4,\xc3\xb6";  // ä , ö
   EXPECT_EQ(TokenOffsets(t, ","), (std::vector<long>{0, 3}));
   EXPECT_STREQ(t, "\xc3\xa4");
   EXPECT_STREQ(t + 3, "\xc3\xb6");

   // A multibyte delimiter (U+3001) ends tokens just as a single-byte one.
   char m[] = "ab\xe3\x80\x81" "cd";
   EXPECT_EQ(TokenOffsets(m, "\xe3\x80\x81"), (std::vector<long>{0, 5}));
   EXPECT_STREQ(m, "ab");
   EXPECT_STREQ(m + 5, "cd");
}

// In the C locale every byte is one character: high bytes (Latin-1 or UTF-8
// paths seen byte by byte) are searched, converted and tokenized as such.
TEST_F(CLocaleTest, HighBytesAreCharacters)
{
   const char* path = "/tmp/\xe9/x";
   EXPECT_EQ(Off(path, StrrChr(path, '/')), 6);
   EXPECT_EQ(Off(path, StrChr(path, 0xE9)), 5);
   EXPECT_EQ(Off(path, StrChr(path, static_cast<char>(0xE9))), 5);
   EXPECT_EQ(StrLenInChar(path), 8u);
   EXPECT_EQ(IsSBCSStr(path), 1);
   EXPECT_EQ(CharSize("\xe9"), 1);

   wchar_t w[STR_CONV_CHARS + 1];
   StrCpy(w, path);
   EXPECT_EQ(wcslen(w), 8u);
   EXPECT_EQ(w[5], static_cast<wchar_t>(0xE9));
   char back[STR_CONV_CHARS + 1];
   EXPECT_STREQ(StrCpy(back, w), path);
   EXPECT_STREQ(StrCpy(back, L"\u0100"), "");  // no byte for it

   char up[] = "a\xe9z";
   EXPECT_STREQ(StrUpper(up), "A\xe9Z");
   char tok[] = "\xe9,\xe8";
   EXPECT_EQ(TokenOffsets(tok, ","), (std::vector<long>{0, 2}));
   EXPECT_EQ(StrSpn("\xe9\xe9x", "\xe9"), 2u);
}

// Big5: the second byte of a character may be "\\" or a letter.  Only whole
// characters are found, replaced or case-mapped.  Runs in a child process with
// a locale built for the test.
int Big5Checks()
{
   int failures = 0;
   auto check = [&](bool ok, const char* what) {
      if (!ok) {
         fprintf(stderr, "failed: %s\n", what);
         failures++;
      }
   };
   if (setlocale(LC_ALL, "zh_TW.BIG5") == nullptr)
      return 99;
   const char* text = "\xb3\x5c\\x";  // a character ending in 0x5C, then "\", "x"
   check(Off(text, StrChr(text, '\\')) == 2, "StrChr skips the trail byte");
   check(Off(text, StrrChr(text, '\\')) == 2, "StrrChr");
   check(StrcSpn(text, "\\") == 2, "StrcSpn");
   char rep[] = "\xb3\x5c\\";
   ReplaceChar(rep, '\\', '/');
   check(strcmp(rep, "\xb3\x5c/") == 0, "ReplaceChar leaves the trail byte");
   char seven[] = "\xa4\x61" "a";
   StrUpper7Bit(seven);
   check(strcmp(seven, "\xa4\x61" "A") == 0, "StrUpper7Bit leaves the trail byte");
   char tok[] = "\xb3\x5c\\b";
   char* first = StrTok(tok, "\\");
   check(first == tok && strcmp(first, "\xb3\x5c") == 0, "StrTok first token");
   char* second = StrTok(nullptr, "\\");
   check(second == tok + 3, "StrTok second token");
   return failures;
}

TEST(StrMultibyteLocale, DoubleByteTrailBytes)
{
   std::string dir = BuildTestLocale("zh_TW", "BIG5", "zh_TW.BIG5");
   if (dir.empty())
      GTEST_SKIP() << "localedef cannot build zh_TW.BIG5 here";
   setenv("LOCPATH", dir.c_str(), 1);
   EXPECT_EXIT(_exit(Big5Checks()), ::testing::ExitedWithCode(0), "");
   unsetenv("LOCPATH");
}

}  // namespace
