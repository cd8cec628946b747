// The string family: byte-level forms, NULL rules, comparisons, copies and
// heap copies, in the process's default (C) locale unless a fixture says
// otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "string/test/locale_fixture.h"
#include "string/vxstring.h"

namespace {

TEST(StrFamily, NullAndEmptyRules)
{
   // The cast selects the overload; a bare nullptr fits the char and the wchar_t form equally well
   // and would not compile.
   EXPECT_EQ(StrLen(static_cast<const char*>(nullptr)), 0u);
   EXPECT_EQ(StrLen(static_cast<const wchar_t*>(nullptr)), 0u);
   EXPECT_EQ(StrLenInByte(L"abc"), 3 * sizeof(wchar_t));

   char dst[8] = "keep";
   EXPECT_EQ(StrCpy(dst, static_cast<const char*>(nullptr)), nullptr);
   EXPECT_STREQ(dst, "keep");

   // An empty pattern counts as no match here, unlike strstr, which returns the start of the text
   // for it.
   EXPECT_EQ(StrStr("abc", ""), nullptr);
   EXPECT_EQ(StrStr("", "a"), nullptr);
   EXPECT_EQ(StrStr(nullptr, "a"), nullptr);
   EXPECT_STREQ(StrStr("abcbc", "bc"), "bcbc");
   EXPECT_EQ(StrStr(L"abc", L""), nullptr);
   EXPECT_STREQ(StrStr(L"abcbc", L"cb"), L"cbc");

   EXPECT_EQ(StrColl(static_cast<const char*>(nullptr), nullptr), 0);
   // The NULL cases have the exact results 1 and -1, while two real strings are checked by sign
   // only, since collation does not fix the size of the difference.
   EXPECT_EQ(StrColl("a", nullptr), 1);
   EXPECT_EQ(StrColl(nullptr, "a"), -1);
   EXPECT_LT(StrColl("a", "b"), 0);
}

// One row for narrow, wide and mixed forms. With n 0 the whole strings are compared; any other n
// limits the comparison to that many pairs.
struct ICmpCase {
   const char* a;
   const char* b;
   size_t n;
   int sign;  // -1, 0, 1
};

// Reduces a difference to -1, 0 or 1: for -2 the two tests give 0 - 1 = -1. The table can then
// state an order without the distance between the characters.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(StrFamily, CaseInsensitiveComparisonTable)
{
   // The abX / ABy rows show the limit: with n 2 the third pair is not reached and the result is
   // 0, with n 3 X against Y decides and gives -1.
   const ICmpCase cases[] = {
      {"abc", "ABC", 0, 0},   {"ab", "abc", 0, -1},   {"abc", "ab", 0, 1},
      {nullptr, nullptr, 0, 0}, {"a", nullptr, 0, 1}, {nullptr, "a", 0, -1},
      {"abX", "ABy", 0, -1},  {"abX", "ABy", 2, 0},   {"abX", "ABy", 3, -1},
      {"xa", "yb", 1, -1},    {"aa", "ab", 1, 0},     {"", "", 0, 0},
      {"", "a", 0, -1},       {"abc", "ABD", 0, -1},
   };
   for (const ICmpCase& c : cases) {
      std::string ctx = std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)") +
                        " n=" + std::to_string(c.n);
      // Widening byte by byte is correct only for ASCII, so rows added to the table must stay
      // ASCII.
      std::wstring wa = c.a ? std::wstring(c.a, c.a + strlen(c.a)) : L"";
      std::wstring wb = c.b ? std::wstring(c.b, c.b + strlen(c.b)) : L"";
      // A NULL in the row stays NULL instead of becoming the empty wide string, so the wide forms
      // meet their NULL rule too. Otherwise the pointer refers to wa, which must outlive the calls
      // below.
      const wchar_t* pa = c.a ? wa.c_str() : nullptr;
      const wchar_t* pb = c.b ? wb.c_str() : nullptr;
      // StriCmp takes no limit, so it can only answer the rows with n 0; StrniCmp treats 0 as no
      // limit and runs on every row.
      if (c.n == 0) {
         EXPECT_EQ(Sign(StriCmp(c.a, c.b)), c.sign) << ctx;
         EXPECT_EQ(Sign(StriCmp(pa, pb)), c.sign) << ctx;
         EXPECT_EQ(Sign(StriCmp(c.a, pb)), c.sign) << ctx;
         EXPECT_EQ(Sign(StriCmp(pa, c.b)), c.sign) << ctx;
      }
      EXPECT_EQ(Sign(StrniCmp(c.a, c.b, c.n)), c.sign) << ctx;
      EXPECT_EQ(Sign(StrniCmp(pa, pb, c.n)), c.sign) << ctx;
      EXPECT_EQ(Sign(StrniCmp(pa, c.b, c.n)), c.sign) << ctx;
   }
   // The difference of the upper-case mappings is the result.
   EXPECT_EQ(StriCmp("a", "c"), 'A' - 'C');
}

TEST(StrFamily, MixedComparisonAndCopies)
{
   EXPECT_EQ(StrCmp("abc", L"abc"), 0);
   EXPECT_LT(StrCmp(L"abc", "abd"), 0);
   EXPECT_EQ(StrnCmp(L"abcX", "abcY", 3), 0);
   EXPECT_NE(StrnCmp(L"abcX", "abcY", 4), 0);

   wchar_t w[16] = L"x";
   EXPECT_STREQ(StrCat(w, "yz"), L"xyz");
   // Works on the xyz left by the append above; n counts characters taken from the source, so 12
   // is added and 34 is not.
   EXPECT_STREQ(StrnCat(w, "1234", 2), L"xyz12");
   char n[16] = "x";
   EXPECT_STREQ(StrCat(n, L"yz"), "xyz");
   EXPECT_STREQ(StrnCat(n, L"1234", 2), "xyz12");

   wchar_t wd[8];
   wmemset(wd, L'#', 8);
   StrnCpy(wd, "ab", 4);
   // The explicit length 5 carries the comparison past the zeros. Elements 2 and 3 are padding,
   // and the # at index 4 shows that nothing was written beyond n.
   EXPECT_EQ(std::wstring(wd, 5), std::wstring(L"ab\0\0#", 5));  // padded to n
   char nd[8];
   memset(nd, '#', sizeof nd);
   StrnCpy(nd, L"abcdef", 3);
   EXPECT_EQ(std::string(nd, 4), "abc#");  // n reached: no terminator, as strncpy
   StrnCpy(nd, L"ab", 4);
   // The buffer still holds abc from the previous copy, so the zero at index 2 shows that padding
   // overwrites old content.
   EXPECT_EQ(std::string(nd, 5), std::string("ab\0\0#", 5));
}

TEST(StrFamily, WideToNarrowCopyTerminatesAfterTheBytes)
{
   // A destination much smaller than the conversion limit: the terminator goes
   // right after the converted bytes (a fixed index would write far outside).
   char* small = static_cast<char*>(malloc(4));
   EXPECT_STREQ(StrCpy(small, L"abc"), "abc");
   free(small);

   // Cut at the limit: 2302 bytes and the terminator.
   std::wstring longText(3000, L'x');
   std::string dst(STR_CONV_CHARS + 1, '#');
   StrCpy(dst.data(), longText.c_str());
   // The string's own size stays 2303 whatever is written through data(), so the length is taken
   // up to the terminator.
   EXPECT_EQ(strlen(dst.c_str()), STR_CONV_CHARS);
}

TEST(StrFamily, ConversionLimit)
{
   // Narrow to wide stops after the limit's characters and terminates them.
   std::string longText(3000, 'x');
   std::wstring w(STR_CONV_CHARS + 10, L'#');
   StrCpy(w.data(), longText.c_str());
   // If no terminator were written at index 2302, the count would run on into the # filler.
   EXPECT_EQ(wcslen(w.c_str()), STR_CONV_CHARS);

   // Case mapping takes part of a longer text only, and never cuts the rest.
   std::string up(3000, 'a');
   StrUpper(up.data());
   EXPECT_EQ(strlen(up.c_str()), 3000u);
   // Case mapping takes STR_CONV_CHARS - 1 characters, one fewer than the copies above: index 2300
   // is the last one mapped and 2301 the first left alone.
   EXPECT_EQ(up[STR_CONV_CHARS - 2], 'A');
   EXPECT_EQ(up[STR_CONV_CHARS - 1], 'a');
   char n[] = "abcd";
   EXPECT_STREQ(StrnUpper(n, 2), "ABcd");
   wchar_t wn[] = L"abcd";
   EXPECT_STREQ(StrnUpper(wn, 3), L"ABCd");
}

TEST(StrFamily, HeapCopies)
{
   EXPECT_EQ(StrDup(static_cast<const char*>(nullptr)), nullptr);
   EXPECT_EQ(StrDup(static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
             nullptr);
   char* n = StrDup("abc");
   wchar_t* w = StrDup(L"abc");
   // The typed NULL only selects a wide result; the text comes from the second argument.
   wchar_t* wn = StrDup(static_cast<const wchar_t*>(nullptr), "abc");
   char* nw = StrDup(static_cast<const char*>(nullptr), L"abc");
   EXPECT_STREQ(n, "abc");
   EXPECT_STREQ(w, L"abc");
   EXPECT_STREQ(wn, L"abc");
   EXPECT_STREQ(nw, "abc");
   free(n);
   free(w);
   free(wn);
   free(nw);
}

TEST(StrFamily, SevenBitCaseAndReplace)
{
   char s[] = "aZ09-zA";
   EXPECT_STREQ(StrUpper7Bit(s), "AZ09-ZA");
   // Starts from the upper-case result of the line above, because the mapping is done in place.
   EXPECT_STREQ(StrLower7Bit(s), "az09-za");
   wchar_t ws[] = L"aZ\u00e9";
   EXPECT_STREQ(StrUpper7Bit(ws), L"AZ\u00e9");
   EXPECT_EQ(StrUpper7Bit(static_cast<char*>(nullptr)), nullptr);

   char r[] = "a/b/c";
   ReplaceChar(r, '/', '\\');
   EXPECT_STREQ(r, "a\\b\\c");
   wchar_t wr[] = L"a/b/c";
   ReplaceChar(wr, L'/', L'-');
   EXPECT_STREQ(wr, L"a-b-c");
   // Passes if the call returns; there is no result to compare.
   ReplaceChar(static_cast<char*>(nullptr), 'a', 'b');

   // 1279 elements or more: cut to 1279, nothing replaced.
   for (size_t len : {STR_REPLACE_MAX - 1, STR_REPLACE_MAX, STR_REPLACE_MAX + 100}) {
      // A text made only of the character to replace lets its first element tell whether any
      // replacement took place.
      std::string t(len, '/');
      ReplaceChar(t.data(), '/', '-');
      size_t kept = strlen(t.c_str());
      if (len < STR_REPLACE_MAX) {
         EXPECT_EQ(kept, len);
         EXPECT_EQ(t.c_str()[0], '-');
      } else {
         // At exactly 1279 the length looks untouched, so only the unchanged slash below shows
         // that this length already falls under the refusal.
         EXPECT_EQ(kept, STR_REPLACE_MAX) << len;
         EXPECT_EQ(t.c_str()[0], '/') << len;
      }
      std::wstring wt(len, L'/');
      ReplaceChar(wt.data(), L'/', L'-');
      EXPECT_EQ(wcslen(wt.c_str()), len < STR_REPLACE_MAX ? len : STR_REPLACE_MAX);
   }
}

TEST(StrFamily, NumbersAndClassifiers)
{
   char* end = nullptr;
   EXPECT_EQ(StrToL(" -42x", &end, 10), -42);
   EXPECT_STREQ(end, "x");
   EXPECT_EQ(StrToUll("0xffffffffffffffff", nullptr, 16), ~0ULL);
   EXPECT_EQ(StrToLL("-9000000000", nullptr, 10), -9000000000LL);
   wchar_t* wend = nullptr;
   const wchar_t* wtext = L"  123abc";
   EXPECT_EQ(StrToUl(wtext, &wend, 10), 123u);
   // Two blanks and three digits are consumed, hence offset 5. The pointer is compared with wtext
   // because a repeated literal need not have the same address.
   EXPECT_EQ(wend, wtext + 5);
   // Base 0 derives the base from the prefix; without one the digits are read as decimal.
   EXPECT_EQ(StrToLL(L"-77", &wend, 0), -77);
   EXPECT_DOUBLE_EQ(StrToD("2.5", nullptr), 2.5);

   EXPECT_TRUE(IsSpace(' '));
   EXPECT_TRUE(IsSpace(L'\t'));
   EXPECT_TRUE(IsDigit('7'));
   EXPECT_FALSE(IsDigit(L'x'));
   // A high byte in a signed char is classified as the byte 0..255.
   EXPECT_FALSE(IsSpace(static_cast<char>(0xE9)));
   EXPECT_EQ(ToUpper('q'), 'Q');
   EXPECT_EQ(ToLower(L'Q'), L'q');

   EXPECT_EQ(cvtFromWide(nullptr, nullptr, 0), -1);
   EXPECT_EQ(cvtToWide(nullptr, nullptr, 0), -1);
}

TEST(StrFamily, WideTokenizer)
{
   wchar_t t[] = L"a,b,,c";
   EXPECT_STREQ(StrTok(t, L","), L"a");
   EXPECT_STREQ(StrTok(static_cast<wchar_t*>(nullptr), L","), L"b");
   // The two adjacent commas produce no empty token, so c follows b directly.
   EXPECT_STREQ(StrTok(static_cast<wchar_t*>(nullptr), L","), L"c");
   EXPECT_EQ(StrTok(static_cast<wchar_t*>(nullptr), L","), nullptr);
   wchar_t u[] = L"x";
   // An empty delimiter set gives no token in the wide form, whereas the narrow form returns the
   // whole text as one token.
   EXPECT_EQ(StrTok(u, L""), nullptr);
   wchar_t e[] = L"";
   EXPECT_EQ(StrTok(e, L","), nullptr);
}

}  // namespace
