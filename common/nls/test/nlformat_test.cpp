/* Formatting: ids, templates, compiled bodies with ordered inserts, limits,
   and the growable buffers. */
#include <locale.h>
#include <string.h>

#include <string>

#include "nls/test/nlstest.h"

// Compares the text made from a message number and its inserts with the exact text expected. Tests
// that read catalogs call start first and mostly go through format, which frees the text it gets;
// those for the growable buffers, nlCutText and ParseFmt need no started message system.
// nlsprintf, nlMessage and vmessage hand a heap text to the test, which must free it. Several
// tests set LC_CTYPE, which holds for the whole process.
static char* vmessage(unsigned char* severity, int msgNum, ...)
{
  va_list args;
  va_start(args, msgNum);
  char* text = nullptr;
  getNlsGlobalObjectHandle()->nlVmessage(msgNum, text, args, severity);
  va_end(args);
  return text;
}

TEST_F(NlsTest, MessagesAreFormatted)
{
  ASSERT_EQ(start("en_US"), 0);
  EXPECT_EQ(format(100, 3), "BKA0100I Count is 3");
  EXPECT_EQ(format(101), "plain");
  EXPECT_EQ(format(102, 7, "a.dat"), "BKA0102I File a.dat has 7 bytes") << "ordered inserts";
  EXPECT_EQ(format(103), "BKA0103I Only segment");
  EXPECT_EQ(format(104, "a", "b"), "<ab>") << "an empty segment adds nothing";
  EXPECT_EQ(format(122, 5, 42), "[   42]") << "a star width";
  EXPECT_EQ(format(111), "BKA2534E Five digits");
  EXPECT_EQ(format(106), "BKA0106I Hello");

  // A literal serves as the old value to show that a missing message sets the pointer to null; the
  // literal itself must not reach free.
  char* text = (char*)"unchanged";
  EXPECT_EQ(nlsprintf(text, 4242), 0);
  EXPECT_EQ(text, nullptr);
  // The returned pointer and text name the same block, so one free releases it.
  EXPECT_EQ(nlMessage(text, 100, 9), text);
  EXPECT_STREQ(text, "BKA0100I Count is 9");
  free(text);
  unsigned char severity = 99;
  EXPECT_EQ(vmessage(&severity, 4242), nullptr);
  EXPECT_EQ(severity, 0);
  char* t = vmessage(&severity, 124, "x");
  EXPECT_STREQ(t, "BKA0124E Error x");
  EXPECT_EQ(severity, 6);
  free(t);
}

TEST_F(NlsTest, UnconvertibleWideCharactersShowAsUnderscores)
{
  ASSERT_EQ(start("en_US"), 0);
  setlocale(LC_CTYPE, "C");
  EXPECT_EQ(format(105, L"a\u263Ab"), "[a_b]");
}

TEST_F(NlsTest, LongTextsAreCutAtTheLimits)
{
  ASSERT_EQ(start("en_US"), 0);
  std::string big(10000, 'x');
  /* A template's output: 4859 bytes after the id. */
  EXPECT_EQ(format(119, big.c_str()), "BKA0119E " + std::string(4859, 'x'));
  /* An insert of a compiled body: the room of the insert area. */
  EXPECT_EQ(format(120, big.c_str()), std::string(4859, 'x'));
}

TEST_F(NlsTest, MatchPatternsReplaceInserts)
{
  ASSERT_EQ(start("en_US"), 0);
  char out[NLS_TEXT_SIZE] = "";
  nlapimsg(102, out, 1);
  EXPECT_STREQ(out, "BKA0102I File * has * bytes");
  nlapimsg(100, out, 0);
  EXPECT_STREQ(out, "BKA0100I Count is *");
}

TEST(NlsBuffer, GrowsInPagesOfFourKilobytes)
{
  nlsCharBuffer b(0);
  EXPECT_EQ(b.getCapacityKB(), 4u);
  EXPECT_EQ(b.getMsgLen(), 0u);
  EXPECT_STREQ((char*)b.getBuffer(), "");
  std::string s(5000, 'y');
  // The second argument limits the characters taken, 0 meaning all, and the result is the total
  // length: 5000, then 2 of "abc" for 5002, then 4 for 5006. 5000 bytes exceed 4096, hence 8 KB.
  EXPECT_EQ(b.addToBuffer(s.c_str(), 0), 5000u);
  EXPECT_EQ(b.getCapacityKB(), 8u);
  EXPECT_EQ(b.addToBuffer("abc", 2), 5002u);
  EXPECT_EQ(std::string((char*)b.getBuffer()).substr(5000), "ab");
  EXPECT_EQ(b.addToBuffer(L"wide", 0), 5006u);

  nlsWcharBuffer w(4);
  EXPECT_EQ(w.isChar(), 0);
  EXPECT_EQ(w.addToBuffer("ab", 0), 2 * sizeof(wchar_t));
  EXPECT_EQ(w.addToBuffer(L"cd", 1), 3 * sizeof(wchar_t));
  EXPECT_STREQ((wchar_t*)w.getBuffer(), L"abc");
}

TEST(NlsText, CutsAtCharacterBoundaries)
{
  char text[8] = "abcdefg";
  EXPECT_EQ(nlCutText(text, 7, 8), 7u);
  // Room for 5 bytes leaves 4 characters and the zero. The length passed may exceed the real one,
  // here 12 for 7 characters.
  EXPECT_EQ(nlCutText(text, 12, 5), 4u);
  EXPECT_STREQ(text, "abcd");
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  char utf[] = "ab\xc3\xa9z";   /* "abéz": the cut at 3 bytes would split é */
  EXPECT_EQ(nlCutText(utf, 5, 4), 2u);
  EXPECT_STREQ(utf, "ab");
  setlocale(LC_CTYPE, "C");
}

TEST_F(NlsTest, WideTextsAreFormatted)
{
  ASSERT_EQ(start("en_US"), 0);
  setlocale(LC_CTYPE, "C");
  EXPECT_EQ(format<wchar_t>(102, 7, "a.dat"), L"BKA0102I File a.dat has 7 bytes");
  EXPECT_EQ(format<wchar_t>(100, 3), L"BKA0100I Count is 3");
  EXPECT_EQ(format<wchar_t>(105, L"a\u263Ab"), L"[a\u263Ab]") << "wide inserts stay wide";
  EXPECT_EQ(format<wchar_t>(127, L"abc"), L"[   abc]");
  EXPECT_EQ(format<wchar_t>(4242), L"");

  /* Into a caller's buffer, cut to its size. */
  char out[12];
  auto intoBuffer = [&](const char* body, uint32_t len, ...) {
    va_list args;
    va_start(args, len);
    int n = o->nlOrderInsert(out, sizeof out, body, len, args);
    va_end(args);
    return n;
  };
  // The length 12 counts the leading byte 1 and 11 characters of template. The full result would
  // have 18 characters; 12 bytes hold 11 and the zero.
  EXPECT_EQ(intoBuffer("\001%s and more", 12, "long text"), 11);
  EXPECT_STREQ(out, "long text a");
}

TEST(ParseFmt, PadsAndCutsWideFields)
{
  wchar_t out[16];
  ParseFmt("%5ls", out, 16, 5, 0, L"ab");
  EXPECT_STREQ(out, L"   ab");
  ParseFmt("%-5ls", out, 16, 5, 0, L"ab");
  EXPECT_STREQ(out, L"ab   ");
  ParseFmt("%.2ls", out, 16, 0, 2, L"abcdef");
  EXPECT_STREQ(out, L"ab");
  // The width 3 comes from the argument, since the format has none, and %lc takes the first
  // character of the string.
  ParseFmt("%lc", out, 16, 3, 0, L"xyz");
  EXPECT_STREQ(out, L"  x");
  ParseFmt("%ls", out, 4, 0, 0, L"abcdef");
  EXPECT_STREQ(out, L"abc") << "cut to the buffer";
}
