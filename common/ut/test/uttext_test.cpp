// The text utilities: abbreviations, whitespace and quoted tokens, yes/no
// words, the checksum name, byte dumps and significant lines of a file.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "ut/vxtext.h"

namespace {

// Pins the text helpers, mostly with tables of inputs and expected results run through one loop.
// The tokenizers move a cursor owned by the caller, so their cases check where it stops along with
// token and return code. RunQuoted and Dump wrap a call with buffers filled beforehand, which
// exposes a missing terminator or a wrong size, and BitwiseCrc recomputes the checksum another
// way. The line reader works on a temporary file that UtLines names before a test and removes
// after it.
TEST(UtText, Abbreviations)
{
   // The minimum is the fewest characters accepted: with 4, SHOW passes and SHO fails. The text
   // must also be a prefix in the same case, so SHOWX and show fail, and an empty text fails even
   // with a minimum of 0.
   struct Case {
      const char* text;
      const char* keyword;
      int minimum;
      int want;
   } cases[] = {
      {"SHOW", "SHOWENV", 4, 1},     {"SHO", "SHOWENV", 4, 0},     {"", "SHOWENV", 0, 0},
      {"SHOWENVX", "SHOWENV", 4, 0}, {"SHOWENV", "SHOWENV", 4, 1}, {"S", "SHOWENV", 0, 1},
      {"show", "SHOWENV", 4, 0},     {"SHOWX", "SHOWENV", 4, 0},
      // A minimum above the keyword's length accepts nothing, not even the keyword.
      {"HELP", "HELP", 5, 0},
   };
   for (const Case& c : cases)
      EXPECT_EQ(Abbrev(c.text, c.keyword, c.minimum), c.want) << c.text << " " << c.keyword;
   EXPECT_EQ(Abbrev(L"PASSW", L"PASSWORD", 5), 1);
   EXPECT_EQ(Abbrev(L"PASS", L"PASSWORD", 5), 0);
}

TEST(UtText, WhitespaceTokens)
{
   char text[] = "  ab\tcd  ";
   char* cur = text;
   // GetToken is given no size, so the buffer must hold the longest token the text could contain;
   // the text's own size is enough.
   char token[sizeof text];
   GetToken(&cur, token);
   EXPECT_STREQ(token, "ab");
   EXPECT_EQ(cur, text + 4);  // on the tab that ended it
   GetToken(&cur, token);
   EXPECT_STREQ(token, "cd");
   EXPECT_EQ(cur, text + 7);
   GetToken(&cur, token);
   EXPECT_STREQ(token, "");
   EXPECT_EQ(*cur, '\0');

   // The bounded form refuses a token that does not fit and leaves the cursor.
   char word[] = " abc d";
   char small[4];
   cur = word;
   // The size counts the terminator: "abc" needs 4. After the refusal the cursor still stands
   // before the leading blank, so the same call can be repeated with a larger buffer.
   EXPECT_EQ(GetTokenN(&cur, small, 3), UT_RC_TOKEN_TOO_LONG);
   EXPECT_STREQ(small, "");
   EXPECT_EQ(cur, word);
   EXPECT_EQ(GetTokenN(&cur, small, 4), 0);
   EXPECT_STREQ(small, "abc");

   wchar_t wtext[] = L" x yz";
   wchar_t* wcur = wtext;
   wchar_t wtoken[8];
   GetToken(&wcur, wtoken);
   EXPECT_STREQ(wtoken, L"x");
   EXPECT_EQ(GetTokenN(&wcur, wtoken, 2), UT_RC_TOKEN_TOO_LONG);
   EXPECT_EQ(GetTokenN(&wcur, wtoken, 3), 0);
   EXPECT_STREQ(wtoken, L"yz");
}

struct QuotedCase {
   std::string text;
   int rc;
   std::string token;
   long cursor;  // offset of *cursor afterwards
};

void RunQuoted(const QuotedCase& c)
{
   // The tokenizer takes a pointer to a writable cursor, so it works on a copy and the case keeps
   // its text for the messages.
   std::string buf = c.text;
   char* cur = buf.data();
   char token[UT_TOKEN_MAX];
   // The filling shows that the empty token expected after a failure is written by the call and
   // was not there before.
   memset(token, 'z', sizeof token);
   int rc = GetQuotedToken(&cur, token);
   std::string ctx = c.text.size() > 40 ? c.text.substr(0, 20) + "...(" + std::to_string(c.text.size()) + ")" : c.text;
   EXPECT_EQ(rc, c.rc) << ctx;
   EXPECT_EQ(std::string(token), c.token) << ctx;
   EXPECT_EQ(cur - buf.data(), c.cursor) << ctx;
}

TEST(UtText, QuotedTokens)
{
   // A plain word and name="x y" also step over one blank behind them, so the second case ends at
   // 11. A token that opens with a quote stops right after its closing quote, at 7 in the first
   // case. On bad quoting the cursor stays at the offending quote, or at the end of the text when
   // the closing one is missing.
   const QuotedCase cases[] = {
      {"  \"a b\" more", 0, "a b", 7},
      {"name=\"x y\" next", 0, "name=\"x y\"", 11},
      {"name='x y'", 0, "name='x y'", 10},
      {"'it s' x", 0, "it s", 6},
      {"\"a b\"\tx", 0, "a b", 5},
      {"plain rest", 0, "plain", 6},
      {"ab\" cd", 0, "ab\"", 4},    // a quote inside a word is ordinary
      {"a\"b", 0, "a\"b", 3},
      {"   ", 0, "", 3},
      {"\"\"", 0, "", 2},
      {"\"abc", UT_RC_BAD_QUOTING, "", 4},
      {"\"abc\"d", UT_RC_BAD_QUOTING, "", 4},
      {"abc\"", UT_RC_BAD_QUOTING, "", 3},
      {"name=\"x y\"z", UT_RC_BAD_QUOTING, "", 9},
      {"name=\"x y\"\tz", UT_RC_BAD_QUOTING, "", 9},  // only a blank may follow the stretch
      {"name=\"x y", UT_RC_BAD_QUOTING, "", 9},
   };
   for (const QuotedCase& c : cases)
      RunQuoted(c);
}

TEST(UtText, QuotedTokenLengthLimit)
{
   const std::string max(UT_TOKEN_MAX - 1, 'a');
   const std::string over(UT_TOKEN_MAX, 'a');
   const long limit = static_cast<long>(UT_TOKEN_MAX);
   // Quotes around a whole token do not count towards the length, so max still fits inside them
   // and the cursor ends two further on. In k="... the name and the quote belong to the token and
   // use up room, so the limit is reached at offset UT_TOKEN_MAX, with fewer of the a's read.
   const QuotedCase cases[] = {
      {max, 0, max, limit - 1},
      {max + " x", 0, max, limit},
      {over, UT_RC_TOKEN_TOO_LONG, "", limit},
      {"\"" + max + "\"", 0, max, limit + 1},
      {"\"" + over + "\"", UT_RC_TOKEN_TOO_LONG, "", limit + 1},
      // The length is judged before the quoting.
      {"\"" + over + "x", UT_RC_TOKEN_TOO_LONG, "", limit + 1},
      {over + "\"", UT_RC_TOKEN_TOO_LONG, "", limit},
      {"k=\"" + over, UT_RC_TOKEN_TOO_LONG, "", limit},
   };
   for (const QuotedCase& c : cases)
      RunQuoted(c);

   wchar_t wtext[] = L" k=\"v w\" rest";
   wchar_t* wcur = wtext;
   wchar_t wtoken[UT_TOKEN_MAX];
   EXPECT_EQ(GetQuotedToken(&wcur, wtoken), 0);
   EXPECT_STREQ(wtoken, L"k=\"v w\"");
   EXPECT_STREQ(wcur, L"rest");
   wchar_t wbad[] = L"\"open";
   wcur = wbad;
   EXPECT_EQ(GetQuotedToken(&wcur, wtoken), UT_RC_BAD_QUOTING);
}

TEST(UtText, YesNoWords)
{
   // Case does not matter, and some shortened words count, such as "ye" and "of". A letter too
   // many, two words, or E alone decide nothing and give UT_TOGGLE_NONE.
   struct Case {
      const char* text;
      int want;
   } cases[] = {
      {"yes", 1},   {"Off", 0},     {"E", UT_TOGGLE_NONE}, {"ye", 1},
      {"10-4", 1},  {"of", 0},      {"Sure", 1},           {"nein", 0},
      {"", UT_TOGGLE_NONE},         {"YES NO", UT_TOGGLE_NONE},
      {"yess", UT_TOGGLE_NONE},     {nullptr, UT_TOGGLE_NONE},
   };
   for (const Case& c : cases)
      EXPECT_EQ(utilParseToggle(c.text, 1, 0), c.want) << (c.text ? c.text : "(null)");
   // Texts longer than the buffer's 29 characters are refused, never cut.
   EXPECT_EQ(utilParseToggle(std::string(29, 'y').c_str(), 1, 0), UT_TOGGLE_NONE);
   // These 43 characters are refused for their length although only blanks follow a valid word.
   EXPECT_EQ(utilParseToggle(("yes" + std::string(40, ' ')).c_str(), 1, 0), UT_TOGGLE_NONE);
}

// Bitwise CRC-32/BZIP2, independent of the nibble tables.
uint32_t BitwiseCrc(const unsigned char* p, size_t n)
{
   uint32_t crc = 0xFFFFFFFFu;
   for (size_t i = 0; i < n; i++) {
      // The byte enters at the top because this checksum runs from the highest bit down; the loop
      // then shifts out one bit at a time.
      crc ^= static_cast<uint32_t>(p[i]) << 24;
      for (int b = 0; b < 8; b++)
         crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
   }
   return crc ^ 0xFFFFFFFFu;
}

TEST(UtText, ChecksumName)
{
   // utGenerateCRC only advances the register: the caller starts it with all ones and inverts it
   // at the end.
   uint32_t crc = 0xFFFFFFFFu;
   for (const char* p = "123456789"; *p != '\0'; p++)
      utGenerateCRC(&crc, static_cast<unsigned char>(*p));
   EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xFC891918u);  // the published check value

   for (const std::string& name : {std::string("ORCL"), std::string(100, 'n')}) {
      unsigned char block[64] = {};
      // At most 63 bytes are taken, so the block ends in a zero byte. The checksum covers the
      // whole block, padding included, and a name of 100 characters counts only with its first 63.
      memcpy(block, name.data(), name.size() < 63 ? name.size() : 63);
      uint32_t want = BitwiseCrc(block, sizeof block);
      std::string digits;
      // The name is the eight lowest decimal digits, lowest first: 1234567890 would give
      // "09876543", dropping the leading 1 and 2.
      for (int i = 0; i < 8; i++, want /= 10)
         digits += static_cast<char>('0' + want % 10);
      char out[16];
      memset(out, '#', sizeof out);
      utGenerateHashedName(name.c_str(), out);
      EXPECT_EQ(std::string(out), digits) << name.size();
   }
}

std::string Dump(const std::string& bytes, CharForm form)
{
   // The buffer has exactly the size the helper reports, so the checks below compare the helper
   // with what was really written.
   std::string buf(PrintStrBufSize(static_cast<int>(bytes.size()), form), '#');
   PrintStrToBuf(buf.data(), bytes.data(), static_cast<int>(bytes.size()), form);
   // Form 4 writes either the text or its hexadecimal form, depending on the bytes, so its size is
   // an upper bound; for the other forms it must be exact.
   if (form == 4)
      EXPECT_LE(strlen(buf.c_str()) + 1, buf.size()) << "size helper, form 4";
   else
      EXPECT_EQ(strlen(buf.c_str()) + 1, buf.size()) << "size helper, form " << form;
   return buf.c_str();
}

TEST(UtText, ByteDumps)
{
   std::string bytes36;
   for (int i = 0; i < 36; i++)
      bytes36 += static_cast<char>(i);
   // Eight groups of eight digits, each followed by a blank, make 72 characters; the line feed and
   // the last group bring the total to 81.
   std::string want3 =
      "00010203 04050607 08090A0B 0C0D0E0F 10111213 14151617 18191A1B 1C1D1E1F \n"
      "20212223";
   EXPECT_EQ(Dump(bytes36, 3), want3);
   EXPECT_EQ(want3.size(), 81u);

   EXPECT_EQ(Dump(std::string("\x0a\xff", 2), 2), "0AFF");
   EXPECT_EQ(Dump("A\x01z", 1), "A.z");
   // Form 9 gives the same result as form 1.
   EXPECT_EQ(Dump("A\x01z", 9), "A.z");
   EXPECT_EQ(Dump(std::string("\xc1\xc2\x81\x00", 4), 0), "ABa.");  // EBCDIC
   EXPECT_EQ(Dump("ok!", 4), "ok!");

   // Length below 1: nothing but the terminator.
   char buf[4] = "xyz";
   PrintStrToBuf(buf, "abc", 0, 2);
   EXPECT_STREQ(buf, "");

   // To a stream.
   FILE* f = tmpfile();
   ASSERT_NE(f, nullptr);
   PrintStr(f, "\x01\x02\x03\x04\x05", 5, 3);
   // A negative length writes nothing, so the line read back holds only the first dump.
   PrintStr(f, "x", -1, 1);
   // A stream open for update needs repositioning between writing and reading.
   rewind(f);
   char line[32] = {};
   ASSERT_NE(fgets(line, sizeof line, f), nullptr);
   EXPECT_STREQ(line, "01020304 05");
   fclose(f);
}

TEST(UtText, ByteDumpOfMultibyteText)
{
   // The result is copied because the next setlocale may overwrite the string it points to.
   std::string saved = setlocale(LC_ALL, nullptr);
   ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
   // One multibyte character turns the whole text to hexadecimal, the plain a (61) included.
   EXPECT_EQ(Dump("a\xc3\xa9", 4), "61C3A9");  // not single-byte text: hexadecimal
   EXPECT_EQ(Dump(std::string("ab\0\xc3", 4), 4), "ab..");  // judged up to the zero byte
   // The locale belongs to the process, so it is put back for the tests that follow.
   setlocale(LC_ALL, saved.c_str());
}

class UtLines : public ::testing::Test {
protected:
   void SetUp() override { path_ = ::testing::TempDir() + "utlines.txt"; }
   void TearDown() override { remove(path_.c_str()); }
   void Write(const std::string& content)
   {
      FILE* f = fopen(path_.c_str(), "wb");
      // A fatal check in a helper leaves only the helper; the test itself goes on.
      ASSERT_NE(f, nullptr);
      fwrite(content.data(), 1, content.size(), f);
      fclose(f);
   }
   std::string path_;
};

TEST_F(UtLines, SignificantLinesAndCounter)
{
   const std::string longLine(600, 'L');
   Write(std::string("\n   \t\n* comment\n  *also\nK v\r\n") + std::string("\0hidden\n", 8) + "  key value\n" +
         longLine + "\nlast");
   int rc = -5;
   FILE* f = utFileOpen(path_.c_str(), "r", &rc, 0);
   ASSERT_NE(f, nullptr);
   EXPECT_EQ(rc, 0);
   // One byte is for the terminator, so a piece holds up to 512 characters: the 600 L's arrive as
   // 512 and 88.
   char buf[513];
   // The counter advances per piece read, not per line of the file: the long line counts as 8 and
   // 9, so "last", the ninth line, is reported as 10.
   int lineNo = 0;
   struct Want {
      std::string text;
      int line;
   } wants[] = {
      {"K v\r", 5},                 // one byte dropped: the carriage return stays
      {"  key value", 7},           // after the line that starts with a zero byte
      {std::string(512, 'L'), 8},   // a long line comes in pieces
      {std::string(88, 'L'), 9},
      {"last", 10},
   };
   for (const Want& w : wants) {
      ASSERT_EQ(utGetNextLine(buf, sizeof buf, f, &lineNo, 0, 0), buf);
      EXPECT_EQ(std::string(buf), w.text);
      EXPECT_EQ(lineNo, w.line);
   }
   EXPECT_EQ(utGetNextLine(buf, sizeof buf, f, &lineNo, 0, 0), nullptr);
   fclose(f);

   // A buffer too small to hold a byte of text ends the read at once.
   f = utFileOpen(path_.c_str(), "r", &rc, 0);
   ASSERT_NE(f, nullptr);
   // A size of 1 has room for the terminator only.
   EXPECT_EQ(utGetNextLine(buf, 1, f, &lineNo, 0, 0), nullptr);
   EXPECT_EQ(utGetNextLine(nullptr, 10, f, &lineNo, 0, 0), nullptr);
   fclose(f);

   rc = -5;
   EXPECT_EQ(utFileOpen((path_ + ".missing/x").c_str(), "r", &rc, 0), nullptr);
   // A failed open leaves rc as it was, so the caller must test the returned pointer and not rc.
   EXPECT_EQ(rc, -5);
}

}  // namespace
