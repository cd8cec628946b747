// The console: answers read from a pipe on standard input, the yes/no
// question, the pager with standard output redirected and on a
// pseudo-terminal, and the text helpers (sizes, numbers, fields, case
// round-trips, dates, patterns, help topics). The test catalogs come in two
// languages: en_US with the usual shapes, de_DE with a size format of width 7
// and a yes/no question whose "yes" is the Enter key.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/agtconsole.h"
#include "nls/test/nlstest.h"
#include "common/psunix.h"
#include "common/test/ptychild.h"
#include "common/test/stdredirect.h"
#include "common/test/tracefile.h"
#include "nls/vxlocale.h"

namespace {

// The texts delivered to the output routines, in order.
std::vector<std::string> texts() {
  std::vector<std::string> t;
  for (auto& d : delivered) t.push_back(d.second);
  return t;
}

}  // namespace

// Fixture for the tests that need a message catalog. The separators are globals that some tests
// change, so they are set before and after each test to keep one test's values out of the next.
class Prompts : public NlsTest {
protected:
  void SetUp() override {
    NlsTest::SetUp();
    thousand_sep = ',';
    decimal_sep = '.';
  }
  void TearDown() override {
    thousand_sep = ',';
    decimal_sep = '.';
    NlsTest::TearDown();
  }
  void startEnglish() { ASSERT_EQ(start("en_US"), 0); }
  std::string size(unsigned long bytes) {
    char out[FORMAT_NUMBER_TEXT_SIZE];
    // The filler makes a missing terminator or an unwritten buffer show up in the returned string
    // instead of passing by chance.
    memset(out, 'X', sizeof out);
    formatSizeInBytesToString(bytes, out);
    return out;
  }
  std::string number(double value, int decimals) {
    char out[FORMAT_NUMBER_TEXT_SIZE];
    memset(out, 'X', sizeof out);
    formatDouble(value, out, decimals);
    return out;
  }
};

// ---- Answers ---------------------------------------------------------------

TEST_F(Prompts, ReadAnswerTrimsCutsAndDiscardsTheRestOfALongLine) {
  startEnglish();
  // Longer than ANSWER_LINE_MAX but shorter than buf, so the cut expected below comes from the
  // line limit and not from the caller's size.
  std::string longLine(1500, 'x');
  StdinFrom in("  hello world\nabcdef\n" + longLine + "\nnext\n");
  char buf[2048];
  ReadAnswer(buf, sizeof buf);
  EXPECT_STREQ(buf, "hello world");
  // Only "abc" fits in 4 bytes. The dropped "def" must not become the next answer, which the
  // following read of the x line proves.
  ReadAnswer(buf, 4);
  EXPECT_STREQ(buf, "abc") << "at most size - 1 characters";
  ReadAnswer(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), std::string(ANSWER_LINE_MAX, 'x'));
  ReadAnswer(buf, sizeof buf);
  EXPECT_STREQ(buf, "next") << "the rest of the long line answered nothing";
  // The old content shows that the end of input really empties the buffer.
  strcpy(buf, "old");
  ReadAnswer(buf, sizeof buf);
  EXPECT_STREQ(buf, "") << "end of input";
}

TEST_F(Prompts, CheckRespGivesThePositionOfTheAcceptedAnswer) {
  startEnglish();
  {
    // Response field "yn" and newline, compared in upper case.
    StdinFrom in("y\nN\n\nno thanks\n");
    // The field "yn" plus newline numbers its answers from 1: y is 1, n is 2 and the empty line is
    // 3. Input in either case matches.
    EXPECT_EQ(CheckResp(900), 1);
    EXPECT_EQ(CheckResp(900), 2);
    EXPECT_EQ(CheckResp(900), 3);
    EXPECT_EQ(CheckResp(900), 2) << "only the first character counts";
  }
  EXPECT_TRUE(delivered.empty());
  {
    // "q" is refused with a message listing the accepted answers, then the next line is read. The
    // blanks before "y" are trimmed before the comparison.
    StdinFrom in("q\n  y\n");
    EXPECT_EQ(CheckResp(900), 1);
  }
  EXPECT_EQ(texts(), std::vector<std::string>{"BKA0372W Not valid; answer one of: Y, N, Enter."});
  {
    StdinFrom in("hello\n");
    // An answer taken by "*" is its first character plus 256, here 104 + 256 = 360, which keeps it
    // apart from the small position numbers.
    EXPECT_EQ(CheckResp(902), 'h' + 256) << "\"*\" takes any answer";
  }
}

TEST_F(Prompts, NumberAnswersAreWholeAndInRange) {
  startEnglish();
  // Numbers come back negated so that they cannot be mistaken for positions, which are positive:
  // "12" gives -12. The largest accepted value is 2147483647, and a sign, a trailing letter or a
  // larger number costs one refusal.
  struct Case {
    const char* input;
    int code;
    size_t refusals;
  } cases[] = {
      {"12\n", -12, 0},
      {"0\n", 0, 0},
      {"2147483647\n", -2147483647, 0},
      {"12x\n5\n", -5, 1},
      {"2147483648\n7\n", -7, 1},                 // beyond the negated code
      {"99999999999999999999999\n7\n", -7, 1},    // beyond the conversion
      {"-3\n+\n3\n", -3, 2},
  };
  for (const Case& c : cases) {
    // Emptied for each row so that refusals counts only the messages of that row.
    delivered.clear();
    StdinFrom in(c.input);
    EXPECT_EQ(CheckResp(901), c.code) << c.input;
    EXPECT_EQ(delivered.size(), c.refusals) << c.input;
  }
  {
    // Letters before the number: "Q" is position 1, a number goes on to "#".
    StdinFrom in("q\n42\n");
    EXPECT_EQ(CheckResp(904), 1);
    EXPECT_EQ(CheckResp(904), -42);
  }
  {
    // An answer that starts as a number and is none is not valid: neither
    // the key "1" nor "*" after the "#" takes it.
    StdinFrom in("1x\n12345678901234567890\n5\n");
    delivered.clear();
    // The first two lines are refused, one message each, and the third gives -5. Without the rule,
    // "1x" would match the key "1" by its first character.
    EXPECT_EQ(CheckResp(907), -5);
    EXPECT_EQ(delivered.size(), 2u);
  }
  {
    // A number longer than the line buffer is refused, not read cut short.
    StdinFrom in("1" + std::string(1100, '0') + "\n8\n");
    // The line has 1101 digits. Only the following "8" may give a result, so neither the start nor
    // the rest of the long line is taken as a number.
    EXPECT_EQ(CheckResp(901), -8);
  }
}

TEST_F(Prompts, EndOfInputNeverAsksForEver) {
  startEnglish();
  {
    StdinFrom in("");
    // The end of input counts as an empty line here, so the result is 3, the position of the
    // newline in the field.
    EXPECT_EQ(CheckResp(900), 3) << "the empty answer where the field takes it";
  }
  {
    StdinFrom in("");
    // An empty answer has no first character, so only the 256 of "*" remains.
    EXPECT_EQ(CheckResp(902), 256);
  }
  {
    StdinFrom in("x\n");
    // The refused "x" would normally lead to another read. At the end of input the loop has to
    // stop, and 0 reports that no valid answer came.
    EXPECT_EQ(CheckResp(901), 0) << "one refusal, then no valid answer";
  }
  // delivered is not cleared between the blocks, so a count of 1 also shows that the two blocks
  // before the refusal sent no message.
  EXPECT_EQ(delivered.size(), 1u);
  {
    // A question without accepted answers takes one line and gives 0.
    StdinFrom in("anything\nnext\n");
    // Exactly one line is consumed, so the ReadAnswer that follows must find "next".
    EXPECT_EQ(CheckResp(903), 0);
    char buf[16];
    ReadAnswer(buf, sizeof buf);
    EXPECT_STREQ(buf, "next");
  }
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(Prompts, CallerTellsTheNumberZeroFromTheEndOfInput) {
  startEnglish();
  // The code 0 alone is ambiguous: it is both the number zero and "no valid answer". The second
  // argument separates them, being 1 only when the input ran out before an accepted answer.
  struct Case {
    const char* input;
    int code;
    int ended;
  } cases[] = {
      {"0\n", 0, 0},        // the answer 0
      {"0", 0, 0},           // the answer 0 on a last line without its end
      {"", 0, 1},            // nothing more to read
      {"x\n", 0, 1},        // a refusal, then the end
      {"12\n", -12, 0},
  };
  for (const Case& c : cases) {
    StdinFrom in(c.input);
    // Preset to a value that is never expected, so the test fails if CheckResp does not set it.
    int ended = -1;
    EXPECT_EQ(CheckResp(901, &ended), c.code) << c.input;
    EXPECT_EQ(ended, c.ended) << c.input;
  }
  {
    // Covers an empty line, a last line without a newline and the true end. Only the last returns
    // 0, although the empty line also leaves nothing in the buffer.
    StdinFrom in("\nlast");
    char buf[16];
    EXPECT_EQ(ReadAnswer(buf, sizeof buf), 1) << "an empty line is an answer";
    EXPECT_EQ(ReadAnswer(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(ReadAnswer(buf, sizeof buf), 0) << "end of input";
    EXPECT_STREQ(buf, "");
  }
}

TEST_F(Prompts, PromptYNIsYesOnlyForTheFirstAnswer) {
  startEnglish();
  // In "maybe", the empty line and "Y", the first two are refused and the third gives yes. A
  // refusal followed by the end of input gives no, as does input that is empty from the start.
  struct Case {
    const char* input;
    int yes;
  } cases[] = {{"y\n", 1}, {"Yes\n", 1}, {"n\n", 0}, {"maybe\n\nY\n", 1}, {"", 0}, {"maybe\n", 0}};
  for (const Case& c : cases) {
    delivered.clear();
    StdinFrom in(c.input);
    EXPECT_EQ(PromptYN(), c.yes) << c.input;
    ASSERT_FALSE(delivered.empty());
    // The question has to be the first text delivered, before any refusal.
    EXPECT_EQ(delivered[0].second, "Go on? (y/n) ");
  }
}

TEST_F(Prompts, EndOfInputAnswersNoEvenWhenEnterMeansYes) {
  ASSERT_EQ(start("de_DE"), 0);
  {
    StdinFrom in("\n");
    // In this catalog Enter is the first accepted answer, so an empty line means yes.
    EXPECT_EQ(PromptYN(), 1);
  }
  {
    StdinFrom in("");
    // CheckResp treats the end of input like an empty line when the field accepts one. PromptYN
    // has to tell the two apart, or a closed input would confirm the question.
    EXPECT_EQ(PromptYN(), 0);
  }
}

// ---- Pager -----------------------------------------------------------------

TEST_F(Prompts, RedirectedPagerNeverWaitsAndStartsNewPages) {
  startEnglish();
  // With standard output sent to a file, psGetScreenSize reports its fixed 23 rows, whatever
  // terminal runs the test. A page then holds 22 lines.
  StdoutToFile out;
  unsigned rows = 0, cols = 0;
  psGetScreenSize(&rows, &cols);
  ASSERT_EQ(rows, 23u);
  unsigned count = 0;
  for (int i = 1; i <= 22; i++) printMsgToScreen(&count, 906, i);
  EXPECT_EQ(count, 22u);
  // The page is full at 22, so this line opens a new one and is itself counted: the counter
  // becomes 1, not 0.
  printMsgToScreen(&count, 906, 23);
  EXPECT_EQ(count, 1u) << "a new page";
  // The text is already a line end, so no second one may be added. It still takes up a row and
  // raises the count to 2.
  printMsgToScreen(&count, 1, "\n");
  EXPECT_EQ(count, 2u);
  printMsgToScreen(&count, 9999);
  EXPECT_EQ(count, 2u) << "a message without text shows nothing";
  // The escape and carriage return characters come out as "?", so a name in a message cannot move
  // the cursor or clear the screen. The missing line end is added.
  printMsgToScreen(&count, 1, "node\x1b[2J\rname");
  EXPECT_EQ(count, 3u);
  std::vector<std::string> want;
  // The list repeats the order of the calls above: 23 numbered lines, the empty line and the
  // scrubbed name. Any prompt in between would break the comparison.
  for (int i = 1; i <= 23; i++) want.push_back("line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n");
  want.push_back("\n");
  want.push_back("node?[2J?name\n");
  std::vector<std::string> got;
  for (auto& d : delivered)
    if (d.first == 0) got.push_back(d.second);
  EXPECT_EQ(got, want) << "no prompt, and the line end alone is the empty line";
}

// Runs the pager in a child process on a pseudo-terminal, because with redirected output it would
// never wait for Enter.
TEST(Pager, WaitsForEnterWhenTheScreenIsFull) {
  // A terminal of 25 rows: the screen size says 24, a page holds 23 lines.
  PtyChild child(25, 80, [] {
    // The child builds its own message environment. Exit code 3 marks a failed set-up, and
    // finish() at the end expects 0.
    newNlsGlobalObject(nullptr, 0);
    snprintf(dpaLocale, sizeof dpaLocale, "%s", "en_US");
    if (nlinit("vexo.cat", 10, "vexoerror.log", NLS_TEST_DIR, "vexoerror.log", 0, 'D', 100, 'S',
               ctCLUtlAppl, 1, 1, 1, nullptr, "vexo.cat") != 0)
      _exit(3);
    unsigned count = 0;
    for (int i = 1; i <= 30; i++) printMsgToScreen(&count, 906, i);
    printf("DONE %u\n", count);
    fflush(stdout);
    nlterm();
    destroyNlsGlobalObject();
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitFor("-- more --"));
  // The prompt appears before the pager has switched echo off. A newline sent too early could be
  // echoed and would then stand in front of the erase sequence checked below.
  ASSERT_TRUE(child.waitEchoOff());
  // Taken before Enter is sent. Its length later separates the first page from what the child
  // writes afterwards.
  std::string page = child.output();
  EXPECT_NE(page.find("line 23"), std::string::npos);
  EXPECT_EQ(page.find("line 24"), std::string::npos) << "the 24th line waits for Enter";
  EXPECT_LT(page.find("line 23"), page.find("-- more --"));
  child.send("\n");
  ASSERT_TRUE(child.waitFor("DONE"));
  std::string rest = child.output().substr(page.size());
  // "-- more --" is ten characters long. A carriage return, ten blanks and another carriage return
  // overwrite it and leave the cursor at the start of the row.
  EXPECT_EQ(rest.find("\r          \r"), 0u) << "the prompt is erased: " << rest;
  EXPECT_NE(rest.find("line 24"), std::string::npos);
  EXPECT_NE(rest.find("line 30"), std::string::npos);
  EXPECT_NE(rest.find("DONE 7"), std::string::npos) << "line 24 opened the new page";
  EXPECT_EQ(child.finish(), 0);
}

// ---- Numbers and fields ----------------------------------------------------

TEST_F(Prompts, SizesHaveFourDigitsTwoDecimalsAndAUnit) {
  startEnglish();
  // The unit changes when the value reaches 9999, not 1024: 9998 stays in bytes, while 9999 / 1024
  // gives 9.76 KB. This is why 1073741824 appears as 1,024.00 MB and not as 1 GB. The number fills
  // eight columns, so the units line up.
  struct Case {
    unsigned long bytes;
    const char* text;
  } cases[] = {
      {0, "    0.00 B"},
      {512, "  512.00 B"},
      {9998, "9,998.00 B"},
      {9999, "    9.76 KB"},
      {10238975, "9,999.00 KB"},      // just below 9999 KiB: still KiB
      {10238976, "    9.76 MB"},
      {1073741824, "1,024.00 MB"},
      {1099511627776, "1,024.00 GB"},
      {1125899906842624, "1,024.00 TB"},
      {1152921504606846976, "1,024.00 PB"},
      {18446744073709551615ul, "   16.00 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(size(c.bytes), c.text) << c.bytes;
  // The separators are read when a number is formatted, so a change takes effect at once without
  // loading the catalog again.
  thousand_sep = '.';
  decimal_sep = ',';
  EXPECT_EQ(size(9998), "9.998,00 B");
  EXPECT_EQ(size(9999), "    9,76 KB");
}

TEST_F(Prompts, SizeFormatWithoutALeadingBlankKeepsEveryDigit) {
  ASSERT_EQ(start("de_DE"), 0);
  // "9998.00" fills the width of 7 exactly, and the separator makes it eight characters. The text
  // must grow instead of losing its first digit.
  EXPECT_EQ(size(9998), "9,998.00 B");
  EXPECT_EQ(size(512), " 512.00 B");
  EXPECT_EQ(size(1073741824), "1,024.00 MB");
}

TEST_F(Prompts, NumbersAreGroupedByThousands) {
  startEnglish();
  // A minus sign must not count as a digit, or -123 would get a separator after the sign. The
  // 18-digit value ends in 680 because a double cannot hold 678 at that size.
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.5, 2, "0.50"},
      {999, 2, "999.00"},
      {1000, 2, "1,000.00"},
      {1234567.891, 3, "1,234,567.891"},
      {1234.5, 0, "1,234.50"},     // any count but 3 gives two decimals
      {-123, 2, "-123.00"},
      {-1234.5, 2, "-1,234.50"},
      {123456789012345678.0, 2, "123,456,789,012,345,680.00"},
      {1e40, 2, ""},               // would not fit: nothing rather than a cut number
      {INFINITY, 2, "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(number(c.value, c.decimals), c.text) << c.value;
  // An apostrophe as separator shows that grouping takes the character from the global and does
  // not assume a comma or a point.
  thousand_sep = '\'';
  decimal_sep = ',';
  EXPECT_EQ(number(1234567.891, 3), "1'234'567,891");
}

TEST(DisplayField, WholeCharactersPaddedToTheWidth) {
  // The width counts bytes here. The accented letter takes two, so after "a" it fits in a width of
  // 3, while in a width of 2 it is left out whole and a blank fills the place.
  struct Case {
    const char* src;
    int width;
    const char* dst;
  } cases[] = {
      {"abc", 5, "abc  "}, {"abcdef", 3, "abc"}, {"", 2, "  "}, {"abc", 0, ""},
      {"a\xc3\xa9z", 2, "a "},          // the two-byte character does not fit
      {"a\xc3\xa9z", 3, "a\xc3\xa9"},
  };
  // The two-byte letters are recognised only under a UTF-8 character type. The locale belongs to
  // the whole process, so "C" is set again at the end.
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const Case& c : cases) {
    char dst[16];
    memset(dst, 'X', sizeof dst);
    formatDisplayField(const_cast<char*>(c.src), dst, c.width);
    EXPECT_STREQ(dst, c.dst) << c.src << " " << c.width;
  }
  setlocale(LC_CTYPE, "C");
}

TEST(ControlChars, ShownAsQuestionMarks) {
  // Tab and newline stay, while other control characters become "?". The two-byte control U+009B
  // gives a single "?", and a byte that is not valid UTF-8 is left alone. Some literals are split
  // because a following "b" would be read as part of the hex escape.
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"plain name", "plain name"},
      {"a\x1b]0;x\x07" "b", "a?]0;x?b"},
      {"tab\tand line\n", "tab\tand line\n"},
      {"cr\rbs\bdel\x7f", "cr?bs?del?"},
      {"\xc3\xa9t\xc3\xa9\xc2\x9b[1m", "\xc3\xa9t\xc3\xa9?[1m"},   // a two-byte control
      {"bad\xff" "byte", "bad\xff" "byte"},
  };
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const Case& c : cases) {
    char text[64];
    strcpy(text, c.text);
    agtScrubControlChars(text);
    EXPECT_STREQ(text, c.shown);
  }
  setlocale(LC_CTYPE, "C");
}

// ---- Case round-trip -------------------------------------------------------

TEST(CaseMask, UpperCaseRecordsAndMixCaseRestores) {
  // A first byte of 2 means all lower case and 0 all upper case. Otherwise bit 0 is set and each
  // letter takes one bit from the value 4 upwards, set when it was lower case: "aBc" gives 1 + 4 +
  // 16 = 21. Six letters fit in the first byte. Digits and slashes take no bit, so in
  // "Path/to/File.txt" the "t" after the slash is letter 5, value 64.
  struct Case {
    const char* text;
    const char* upper;
    unsigned char mask0;
    unsigned short len;
  } cases[] = {
      {"abc", "ABC", 2, 1},
      {"ABC", "ABC", 0, 1},
      {"aBc", "ABC", 1 | 4 | 16, 1},    // restore flag, letters 1 and 3 lower
      {"", "", 1, 1},
      {"1-2", "1-2", 1, 1},
      {"abcdefG", "ABCDEFG", 1 | 0xFC, 2},   // the 7th letter opens a second byte
      {"Path/to/File.txt", "PATH/TO/FILE.TXT", 1 | 8 | 16 | 32 | 64 | 128, 2},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9T\xc3\xa9", 2, 1},  // multibyte skipped whole
  };
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const Case& c : cases) {
    char text[64];
    strcpy(text, c.text);
    unsigned char mask[16];
    // The junk bits show that UpperCase clears the mask itself and does not rely on the caller to
    // do so.
    memset(mask, 0xEE, sizeof mask);
    unsigned short len = 99;
    UpperCase(text, mask, &len, sizeof mask);
    EXPECT_STREQ(text, c.upper);
    EXPECT_EQ(mask[0], c.mask0) << c.text;
    EXPECT_EQ(len, c.len) << c.text;
    // Only the mask and its length carry the original case, so getting the text back proves that
    // they record enough.
    MixCase(text, mask, len);
    EXPECT_STREQ(text, c.text);
  }
  setlocale(LC_CTYPE, "C");
}

TEST(CaseMask, TooSmallAMaskChangesNothing) {
  char text[] = "aBcdefgh";   // eight letters of both cases: two bytes
  unsigned char mask[2] = {0x55, 0x55};
  unsigned short len = 7;
  // Eight letters of mixed case need two bytes and only one is offered. The text must then stay as
  // it was with a length of 0, since upper-casing it without a full mask would lose the case for
  // good.
  UpperCase(text, mask, &len, 1);
  EXPECT_EQ(len, 0u);
  EXPECT_STREQ(text, "aBcdefgh");
  // The byte past the stated size must not be written.
  EXPECT_EQ(mask[1], 0x55);
  char lower[] = "abcdefghijklmnop";   // one case: one byte is enough
  UpperCase(lower, mask, &len, 1);
  EXPECT_EQ(len, 1u);
  MixCase(lower, mask, len);
  EXPECT_STREQ(lower, "abcdefghijklmnop");
}

// ---- Dates, patterns, help -------------------------------------------------

TEST(DateText, ReadsTheFiveLayoutsAndRefusesTheRest) {
  // Layouts are told apart by where the separators stand, and at least 10 characters are needed.
  // "1/02/20111" is long enough thanks to its five-digit year, while "1/2/2011" has only 8. The
  // day is checked against the month and leap year, so 02/29 passes for 2012 and fails for 2011.
  struct Case {
    const char* text;
    int rc;
    unsigned year, month, day;
  } cases[] = {
      {"12/31/2011 08:00:00", 0, 2011, 12, 31},
      {"2011-12-31", 0, 2011, 12, 31},
      {"2011.12.31", 0, 2011, 12, 31},
      {"31-12-2011", 0, 2011, 12, 31},
      {"31.12.2011", 0, 2011, 12, 31},
      {"1/02/20111", 0, 20111, 1, 2},
      {"02/29/2012", 0, 2012, 2, 29},
      {"1/2/2011", 1202, 0, 0, 0},        // shorter than 10 characters
      {"2011/12/31", 1202, 0, 0, 0},      // no layout has "/" at position 4
      {"13/01/2011", 1202, 0, 0, 0},
      {"02/29/2011", 1202, 0, 0, 0},      // no such day
      {"00/10/2011", 1202, 0, 0, 0},
      {"12/00/2011", 1202, 0, 0, 0},
      {"32.01.2011", 1202, 0, 0, 0},
      {"12/31/20x1", 1202, 0, 0, 0},
      {"12//312011", 1202, 0, 0, 0},
      {"12/312011xx", 1202, 0, 0, 0},     // a missing part
      {"NotADate!!", 1202, 0, 0, 0},
      {"", 1202, 0, 0, 0},
  };
  for (const Case& c : cases) {
    nfDate d;
    // The filler proves that a refused text still sets the date fields to zero and that an
    // accepted one clears the time.
    memset(&d, 0xAB, sizeof d);
    EXPECT_EQ(convertDateStringToNfDate(const_cast<char*>(c.text), &d), c.rc) << c.text;
    // The year is stored in two bytes, the high one first: 2011 is 7 * 256 + 219.
    EXPECT_EQ((unsigned)(d.year[0] << 8 | d.year[1]), c.year) << c.text;
    EXPECT_EQ(d.month, c.month) << c.text;
    EXPECT_EQ(d.day, c.day) << c.text;
    EXPECT_EQ(d.hour | d.minute | d.second, 0) << c.text;
  }
  nfDate d;
  EXPECT_EQ(convertDateStringToNfDate(nullptr, &d), 1202);
}

TEST(Pattern, StarMatchesAnyRunAnywhere) {
  // The pattern has to cover the whole text. "a*b" must pass the first "b" of "axxbyb" and try the
  // last one, and "*ORA" fails on "/ORACLE" because "CLE" is left over. A star may also match
  // nothing, as in "ab".
  struct Case {
    const char* pattern;
    const char* text;
    int caseSensitive;
    int match;
  } cases[] = {
      {"/ORA*", "/ORA_DB1", 1, 1},
      {"/ora*", "/ORA_DB1", 0, 1},
      {"/ora*", "/ORA_DB1", 1, 0},
      {"/ORA", "/ORA_DB1", 1, 0},
      {"a*b", "ab", 1, 1},
      {"a*b", "ac", 1, 0},
      {"a*b", "axxbyb", 1, 1},
      {"*ORA", "/MYORA", 1, 1},
      {"*ORA", "/ORACLE", 1, 0},
      {"a*bc*d", "abcbcxd", 1, 1},
      {"**", "", 1, 1},
      {"", "", 1, 1},
      {"", "a", 1, 0},
      {"abc", "ab", 1, 0},
      {"ab", "abc", 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(patternMatch(const_cast<char*>(c.pattern), const_cast<char*>(c.text), c.caseSensitive),
              c.match)
        << c.pattern << " " << c.text;
  EXPECT_EQ(patternMatch(nullptr, const_cast<char*>("a"), 1), 0);
}

TEST(Number, Num2IntTakesOnlyWholeNonNegativeNumbers) {
  // The value is written even when the text is refused: "12x" returns 1 with 12, and a number that
  // is too large leaves the highest long. Callers have to look at the return code first.
  struct Case {
    const char* text;
    int rc;
    unsigned long value;
  } cases[] = {
      {"12", 0, 12}, {"0", 0, 0}, {"", 1, 0}, {"12x", 1, 12}, {"-5", 1, (unsigned long)-5L},
      {"99999999999999999999", 1, (unsigned long)__LONG_MAX__},
  };
  for (const Case& c : cases) {
    // Preset to a value that no row expects, so a result that is not written is noticed.
    unsigned long v = 77;
    EXPECT_EQ(Num2Int(const_cast<char*>(c.text), &v), c.rc) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST_F(Prompts, HelpTopicIsTheMessageTextCutToTheBuffer) {
  startEnglish();
  char out[64] = "unchanged";
  // A message that does not exist leaves the buffer as it was, and the same pointer still comes
  // back. The caller therefore cannot detect the missing topic from the return value.
  EXPECT_EQ(nlsGetHelpTopic(out, 9999, sizeof out), out);
  EXPECT_STREQ(out, "unchanged");
  nlsGetHelpTopic(out, 905, sizeof out);
  EXPECT_STREQ(out, "BKA0905E Help topic text.");
  nlsGetHelpTopic(out, 905, 10);
  // A size of 10 leaves nine characters and the terminator, so the text ends after the blank that
  // follows the message number.
  EXPECT_STREQ(out, "BKA0905E ");
}

// ---- The installed catalog ---------------------------------------------------

TEST_F(Prompts, InstalledCatalogGivesTheSameShapes) {
  // Repeats a few checks from above on the catalog in VX_CATALOG_DIR, so that its size format and
  // yes/no field cannot drift away from those of the test catalog.
  ASSERT_EQ(start("en_US", ctCLUtlAppl, "vexo.cat", "vexo.cat", VX_CATALOG_DIR), 0);
  EXPECT_EQ(size(9998), "9,998.00 B");
  EXPECT_EQ(size(9999), "    9.76 KB");
  EXPECT_EQ(size(1073741824), "1,024.00 MB");
  EXPECT_EQ(number(1234567.891, 3), "1,234,567.891");
  StdinFrom in("q\ny\n");
  EXPECT_EQ(PromptYN(), 1);
  // One question and one refusal for "q"; the accepted "y" adds no text.
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_NE(delivered[1].second.find("Y, N"), std::string::npos) << delivered[1].second;
}

// ---- Trace points ------------------------------------------------------------

using ConsoleTrace = AgentTraceFile;

TEST_F(ConsoleTrace, EntryAndExitLinesUnderTheirClasses) {
  char pattern[] = "/ORA*", name[] = "/ORA_DB", date[] = "2011-12-31";
  nfDate d;
  // Called once with the trace classes off, so that the lines found later can come only from the
  // calls made after the classes are switched on.
  patternMatch(pattern, name, 1);
  convertDateStringToNfDate(date, &d);
  EXPECT_EQ(newText(), "") << "nothing while the classes are off";

  TR_GENERAL = true;
  TR_ERI = true;
  patternMatch(pattern, name, 1);
  // Skipping the first character leaves "ORA_DB", which does not match "/ORA*". This one call
  // supplies both the caseSensitive: False line and the rc = False line.
  patternMatch(pattern, name + 1, 0);
  convertDateStringToNfDate(date, &d);
  std::string t = newText();
  EXPECT_NE(t.find("Enter patternMatch()"), std::string::npos) << t;
  EXPECT_NE(t.find("  patternStr   : /ORA*"), std::string::npos);
  EXPECT_NE(t.find("  testStr      : /ORA_DB"), std::string::npos);
  EXPECT_NE(t.find("  caseSensitive: True"), std::string::npos);
  EXPECT_NE(t.find("  caseSensitive: False"), std::string::npos);
  EXPECT_NE(t.find("Exit patternMatch(), rc = True"), std::string::npos);
  EXPECT_NE(t.find("Exit patternMatch(), rc = False"), std::string::npos);
  EXPECT_NE(t.find("Enter convertDateStringToNfDate()"), std::string::npos);
  EXPECT_NE(t.find("Exit convertDateStringToNfDate(), rc = 0"), std::string::npos);

  // The earlier calls are traced without this class; the pager's lines are checked only once it is
  // on.
  TR_CMD = true;
  // Redirected output keeps the pager from waiting for a key during the test.
  StdoutToFile out;
  unsigned count = 0;
  printMsgToScreen(&count, 131);
  t = newText();
  EXPECT_NE(t.find("Enter printMsgToScreen()"), std::string::npos) << t;
  EXPECT_NE(t.find("  msgNum: 131"), std::string::npos);
  EXPECT_NE(t.find("Exit printMsgToScreen()"), std::string::npos);
}
