// The pick list: answers that mark entries, the fitting of texts to the
// screen, the drawn page (line count, ruler, header, control characters in
// names), the dialogue's keys and results with answers from a pipe, and the
// screen-size checks on pseudo-terminals of chosen sizes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "nls/nls.h"
#include "oracle/utility/picklist.h"
#include "common/test/ptychild.h"
#include "common/test/stdredirect.h"
#include "common/test/tracefile.h"
#include "nls/vxlocale.h"

namespace {

// Filled by capture(), one element for each call, in order. A line of the screen may be spread
// over several elements, so read it through screenLines() or screens(), and clear it before
// drawing when a test looks at one screen alone.
std::vector<std::string> printed;
void capture(char* text) { printed.push_back(text); }

// Starts the message system on the build's catalog, its output delivered to
// out (NULL: standard output).
void startMessages(nlsOutput_t out) {
  // Static, so that the table handed to newNlsGlobalObject() still exists after this function
  // returns. Each severity gets the same output function.
  static nlsOutput_t outputs[NLS_SEVERITIES];
  for (auto& o : outputs) o = out;
  newNlsGlobalObject(out != nullptr ? outputs : nullptr, 1);
  snprintf(dpaLocale, sizeof dpaLocale, "%s", "en_US");
  nlinit("vexo.cat", 10, "vexoerror.log", VX_CATALOG_DIR, "vexoerror.log", 0, 'D', 100, 'S',
         ctCLUtlAppl, 1, 1, 1, nullptr, "vexo.cat");
}

std::string message(int num, const char* insert = nullptr) {
  char* t = nullptr;
  if (insert != nullptr) nlsprintf(t, num, insert);
  else nlsprintf(t, num);
  std::string s = t != nullptr ? t : "<none>";
  free(t);
  return s;
}

// A list of count entries named "/fs/hl/objN", node "NODE1", owner as given.
void fill(CLinkedList<utSyncObj_s>& list, int count, const char* owner = "") {
  for (int i = 1; i <= count; ++i) {
    utSyncObj_s e{};
    e.node = "NODE1";
    e.owner = owner;
    e.objId = {0, (uint32_t)i};
    e.insDate = {2024, 5, 17, 13, 4, 5};
    e.sizeEstimate = {0, 1024u * (uint32_t)i};
    std::string ll = "/obj" + std::to_string(i);
    ASSERT_EQ(pkAddEntry(&list, e, "/fs", "/hl", ll.c_str(), nullptr), 0);
  }
}

// Gives entry e another name (the list frees it with the entry).
void setName(utSyncObj_s* e, const std::string& name) {
  free(e->fullName);
  e->fullName = strdup(name.c_str());
}

// The numbers, counted from 1, of the entries whose picked flag is not zero.
std::set<int> pickedSet(CLinkedList<utSyncObj_s>& list) {
  std::set<int> s;
  int n = 1;
  for (utSyncObj_s* e = list.getFirst(); e != nullptr; e = list.getNext(e), ++n)
    if (e->picked) s.insert(n);
  return s;
}

// Sets the flag of each entry both ways, so numbers missing from picks are cleared and earlier
// marks don't remain.
void setPicked(CLinkedList<utSyncObj_s>& list, const std::set<int>& picks) {
  int n = 1;
  for (utSyncObj_s* e = list.getFirst(); e != nullptr; e = list.getNext(e), ++n)
    e->picked = picks.count(n) ? 1 : 0;
}

// The lines of everything printed (the prompt is the last, without a line
// end).
std::vector<std::string> screenLines(size_t from = 0, size_t to = (size_t)-1) {
  // The pieces from..to-1 are joined before they are split, because the ends of pieces and the
  // ends of lines need not agree. The default end, the largest size_t, stands for everything
  // printed.
  std::string all;
  for (size_t i = from; i < printed.size() && i < to; ++i) all += printed[i];
  std::vector<std::string> lines;
  size_t start = 0, nl;
  while ((nl = all.find('\n', start)) != std::string::npos) {
    lines.push_back(all.substr(start, nl - start));
    start = nl + 1;
  }
  // Keeps a last line without a line end, which is how the prompt arrives; it counts in the line
  // totals the tests expect.
  if (start < all.size()) lines.push_back(all.substr(start));
  return lines;
}

// The first entry number and the ruler's offset of a drawn screen.
struct View {
  // -1 means that no entry row or no ruler was found, so such a screen never equals an expected
  // view.
  int top = -1;
  int offset = -1;
  bool operator==(const View& o) const { return top == o.top && offset == o.offset; }
};
// Lets a failed comparison of views print both values in readable form.
std::ostream& operator<<(std::ostream& os, const View& v) {
  return os << "{top " << v.top << ", offset " << v.offset << "}";
}

View viewOf(const std::vector<std::string>& lines) {
  View v;
  for (const std::string& l : lines) {
    int number;
    char bar;
    // An entry row is the mark, a blank, the number in five columns, a blank and the bar at index
    // 8, as in "x     1 | ". Parsing starts behind the mark. Filler rows have eight blanks before
    // the bar and are passed over; the first entry row found gives the top.
    if (v.top < 0 && l.size() > 8 && l[8] == '|' && l.compare(0, 8, "        ") != 0 &&
        sscanf(l.c_str() + 1, "%d %c", &number, &bar) == 2)
      v.top = number;
    // The ruler: 8 blanks, then only digits and dashes, at least one digit.
    if (l.size() > 8 && l.compare(0, 8, "        ") == 0 &&
        l.find_first_not_of("0123456789-", 8) == std::string::npos) {
      // A number on the ruler starts at its own column, so the number less its distance from the
      // ruler's start is the offset. In "        -----100---" the digits start 5 columns in, and
      // 100 - 5 = 95. The dashed line under the header has no digit and changes nothing.
      size_t d = l.find_first_of("0123456789", 8);
      if (d != std::string::npos) v.offset = atoi(l.c_str() + d) - (int)(d - 8);
    }
  }
  return v;
}

// The screens drawn so far, each from its title line on.
std::vector<std::vector<std::string>> screens() {
  // The title starts a new screen. What is printed after a screen and before the next title, such
  // as messages, belongs to the earlier screen; what comes before the first title is left out.
  std::string title = message(2591);
  std::vector<size_t> starts;
  for (size_t i = 0; i < printed.size(); ++i)
    if (printed[i].rfind(title, 0) == 0) starts.push_back(i);
  std::vector<std::vector<std::string>> out;
  for (size_t k = 0; k < starts.size(); ++k)
    out.push_back(screenLines(starts[k], k + 1 < starts.size() ? starts[k + 1] : (size_t)-1));
  return out;
}

class PickList : public ::testing::Test {
 protected:
  // The message system must run before any test calls message(). Clearing comes last, so that
  // nothing printed during the start counts as screen output.
  void SetUp() override {
    startMessages(capture);
    printed.clear();
  }
  // Ends the message system before its global object is destroyed, and empties the locale name
  // that startMessages() set, so the next test starts afresh.
  void TearDown() override {
    nlterm();
    destroyNlsGlobalObject();
    dpaLocale[0] = '\0';
  }
};

}  // namespace

// ---- Answers ------------------------------------------------------------------

TEST_F(PickList, AnswersMarkTheirEntries) {
  const std::set<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The answers of a row go to the same list in turn. A bare number toggles: {1, 4} with "2 4 7"
  // becomes {1, 2, 7}, and the same answer again brings back {1, 4}. Ranges are cut to the list,
  // so "9:12+" marks 9 and 10, and "0+" counts as 1 although a bare "0" marks nothing. 4294967297
  // is 2^32 + 1 and would mark entry 1 if it were cut to 32 bits.
  struct Case {
    std::vector<const char*> answers;
    std::set<int> before, after;
  } cases[] = {
      {{"3:5+"}, {}, {3, 4, 5}},
      {{"3:5-"}, all, {1, 2, 6, 7, 8, 9, 10}},
      {{"5:3+"}, {}, {}},
      {{"2 4 7"}, {}, {2, 4, 7}},
      {{"2 4 7", "2 4 7"}, {1, 4}, {1, 4}},
      {{"1:3+ 6+"}, {}, {1, 2, 3, 6}},
      {{"0+"}, {}, {1}},
      {{"0"}, {}, {}},
      {{"0:2+"}, {}, {1, 2}},
      {{"99"}, {}, {}},
      {{"11+"}, {}, {}},
      {{"1:99+"}, {}, all},
      {{"9:12+"}, {}, {9, 10}},
      {{"2,4\t7"}, {}, {2, 4, 7}},
      {{"8-"}, {8, 9}, {9}},
      // A range start holds until a range uses it, and only within its answer.
      {{"3:5 7+"}, {}, {3, 4, 5, 6, 7}},
      {{"9:", "10+"}, {}, {10}},
      // Words are no numbers; huge numbers neither loop nor wrap.
      {{"abc 4 x+"}, {}, {4}},
      {{"1:4000000000+"}, {}, all},
      {{"99999999999999999999999+"}, {}, {}},
      {{"4294967297"}, {}, {}},
      {{""}, {2}, {2}},
  };
  for (const Case& c : cases) {
    CLinkedList<utSyncObj_s> list;
    fill(list, 10);
    setPicked(list, c.before);
    for (const char* a : c.answers) {
      // ProcessAnswer() takes a writable buffer, so the literal is copied first. The 10 passed
      // with it is the number of entries.
      std::string answer = a;
      ProcessAnswer(&list, answer.data(), 10);
    }
    EXPECT_EQ(pickedSet(list), c.after) << c.answers[0];
  }
}

// Ranges over a long list mark exactly their entries, at both ends too.
TEST_F(PickList, RangesOverManyEntriesMarkExactlyTheirEntries) {
  const int count = 50000;
  CLinkedList<utSyncObj_s> list;
  fill(list, count);
  auto span = [](int from, int to) {
    std::set<int> s;
    for (int n = from; n <= to; ++n) s.insert(n);
    return s;
  };
  std::string answer = "2:49999+";
  ProcessAnswer(&list, answer.data(), count);
  EXPECT_EQ(pickedSet(list), span(2, 49999));
  answer = "10:20- 49999 1";
  ProcessAnswer(&list, answer.data(), count);
  std::set<int> expected = span(1, 9);
  expected.merge(span(21, 49998));
  EXPECT_EQ(pickedSet(list), expected);
  answer = "49990:60000+";  // the range stops at the last entry
  ProcessAnswer(&list, answer.data(), count);
  expected.merge(span(49999, count));
  EXPECT_EQ(pickedSet(list), expected);

  // "+" and "-" of the dialogue go over the whole list.
  struct Case {
    std::string input;
    std::set<int> picked;
  } cases[] = {
      {"+\n7\nO\n", [&] { std::set<int> s = span(1, count); s.erase(7); return s; }()},
      {"+\n-\n50000\nO\n", {count}},
  };
  for (const Case& c : cases) {
    int rc;
    {
      StdoutToFile out;
      StdinFrom in(c.input);
      rc = pkPickHandler(&list);
    }
    EXPECT_EQ(rc, PK_RC_OK) << c.input;
    EXPECT_EQ(pickedSet(list), c.picked) << c.input;
  }
}

TEST_F(PickList, EntriesAreReachedByNumberAndMarkedByMode) {
  CLinkedList<utSyncObj_s> list;
  fill(list, 3);
  utSyncObj_s* e = nullptr;
  gotoListElement(&list, &e, 0);
  EXPECT_EQ(e, list.getFirst());
  gotoListElement(&list, &e, 3);
  EXPECT_STREQ(e->fullName, "/fs/hl/obj3");
  gotoListElement(&list, &e, 4);
  EXPECT_EQ(e, nullptr);
  // Walked from the nearer end, each number still reaches its own entry.
  CLinkedList<utSyncObj_s> seven;
  fill(seven, 7);
  for (int n = 1; n <= 8; ++n) {
    gotoListElement(&seven, &e, n);
    if (n == 8) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr) << n;
      EXPECT_EQ(std::string(e->fullName), "/fs/hl/obj" + std::to_string(n));
    }
  }

  pkHighlightEntry(&list, 2, 3, 1);
  pkHighlightEntry(&list, 3, 3, 2);
  pkHighlightEntry(&list, 3, 3, 2);
  pkHighlightEntry(&list, 4, 3, 1);
  pkHighlightEntry(&list, 0xFFFFFFFFu, 3, 1);
  EXPECT_EQ(pickedSet(list), (std::set<int>{2}));
  pkHighlightEntry(&list, 2, 3, 0);
  EXPECT_EQ(pickedSet(list), (std::set<int>{}));

  setPicked(list, {1, 3});
  EXPECT_EQ(pkInitEntries(&list), 3u);
  EXPECT_EQ(pickedSet(list), (std::set<int>{}));
  CLinkedList<utSyncObj_s> empty;
  EXPECT_EQ(pkInitEntries(&empty), 0u);
}

// ---- Texts on the screen -----------------------------------------------------------

TEST_F(PickList, TextsAreFittedByCharacters) {
  const char* saved = setlocale(LC_CTYPE, nullptr);
  // Copied at once, because a later setlocale() call may overwrite the string it returned.
  std::string savedLocale = saved != nullptr ? saved : "C";
  // The rows with two-byte characters need a UTF-8 locale; in the plain "C" locale those bytes
  // would not be read as one character.
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // width counts characters, while size counts bytes with the terminating null. With size 4 there
  // is room for 3 bytes: "abcdef" gives "abc", but of three two-byte characters only one fits,
  // since the second would need a fourth byte. An offset beyond the text gives one blank, a null
  // text an empty string.
  struct Case {
    const char* text;
    int offset, width;
    size_t size;
    const char* expected;
  } cases[] = {
      {"abcdef", 0, 3, 64, "abc"},
      {"abcdef", 2, 10, 64, "cdef"},
      {"abcdef", 0, 0, 64, ""},
      {"abc", 4, 5, 64, " "},
      {nullptr, 0, 5, 64, ""},
      {"abcdef", 0, 10, 4, "abc"},
      // Two-byte characters: columns count characters, bytes never split one.
      {"\xC3\xA4\xC3\xB6\xC3\xBC", 1, 1, 64, "\xC3\xB6"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC", 0, 3, 4, "\xC3\xA4"},
  };
  for (const Case& c : cases) {
    char out[64];
    // Filled with a visible letter, so that an expected empty string shows that the function
    // really wrote a terminator.
    memset(out, 'Z', sizeof out);
    std::string text = c.text != nullptr ? c.text : "";
    FitStringToScreenSize(out, c.text != nullptr ? text.data() : nullptr, c.offset, c.width,
                          c.size);
    EXPECT_STREQ(out, c.expected) << text << " " << c.offset << " " << c.width;
  }
  setlocale(LC_CTYPE, savedLocale.c_str());
}

TEST_F(PickList, EntryTextShowsControlCharactersAsQuestionMarks) {
  CLinkedList<utSyncObj_s> list;
  fill(list, 2);
  const char evil[] = "/fs/hl/\x1b]0;title\x07\x1b[2J\x7f" "end\tx\ny";
  setName(list.getFirst(), evil);
  list.getFirst()->picked = 1;
  char text[PK_ENTRY_TEXT_SIZE];
  EXPECT_EQ(pkFormatEntry(&list, text, 2, 1), 1);
  std::string shown = text;
  EXPECT_NE(shown.find("/fs/hl/?]0;title??[2J?end?x?y"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_STREQ(list.getFirst()->fullName, evil);
  EXPECT_EQ(pkFormatEntry(&list, text, 2, 2), 0);
  EXPECT_NE(std::string(text).find("/fs/hl/obj2"), std::string::npos) << text;
  EXPECT_EQ(pkFormatEntry(&list, text, 2, 3), 0);
  EXPECT_STREQ(text, "");

  // The node and owner lines come from the server too; the page keeps its
  // line count.
  list.getFirst()->node = "NODE\n\x1b[2J";
  list.getFirst()->owner = "OWN\tER";
  {
    StdoutToFile out;
    DisplayList(&list, 1, 22, 79, 0, 2);
  }
  std::vector<std::string> lines = screenLines();
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[1], message(2553, "NODE??[2J"));
  EXPECT_EQ(lines[2], message(2552, "OWN?ER"));
  EXPECT_EQ(lines[6].substr(0, 10), "x     1 | ");
}

// A run over every owner's objects shows each entry's own owner after its
// name (scrubbed like the name); an entry without one shows none.
TEST_F(PickList, EntryOfARunOverEveryOwnerShowsItsOwnOwner) {
  CLinkedList<utSyncObj_s> list;
  utSyncObj_s e{};
  e.node = "NODE1";
  e.owner = "";
  ASSERT_EQ(pkAddEntry(&list, e, "/fs", "/hl", "/a", "bob\x1b"), 0);
  ASSERT_EQ(pkAddEntry(&list, e, "/fs", "/hl", "/b", ""), 0);
  ASSERT_EQ(pkAddEntry(&list, e, "/fs", "/hl", "/c", nullptr), 0);
  EXPECT_STREQ(pkEntryOwner(list.getFirst()), "bob\x1b");
  EXPECT_STREQ(list.getFirst()->fullName, "/fs/hl/a");
  char text[PK_ENTRY_TEXT_SIZE];
  pkFormatEntry(&list, text, 3, 1);
  std::string shown = text;
  EXPECT_EQ(shown.substr(shown.size() - std::min<size_t>(shown.size(), 21)),
            "/fs/hl/a (owner bob?)") << shown;
  for (unsigned n : {2u, 3u}) {
    pkFormatEntry(&list, text, 3, n);
    shown = text;
    EXPECT_EQ(shown.find("owner"), std::string::npos) << shown;
  }
}

// A byte that is no printable character of the locale would be dropped or
// merged by the terminal, so two different names could look the same: each
// is shown as "?" (a whole non-printable multibyte character as one).
TEST_F(PickList, EntryTextShowsBytesThatAreNoPrintableCharacterAsQuestionMarks) {
  const char* saved = setlocale(LC_CTYPE, nullptr);
  std::string savedLocale = saved != nullptr ? saved : "C";
  struct Case {
    const char* locale;
    const char* name;
    const char* shown;
  } cases[] = {
      {"C", "aaa\xff\xfe", "aaa??"},
      {"C", "\xc3\xa4x", "??x"},  // every byte from 0x80 on in the C locale
      {"C", "plain-name_1.dat", "plain-name_1.dat"},
      {"C.UTF-8", "aaa\xff\xfe", "aaa??"},
      {"C.UTF-8", "\xc3\xa4x", "\xc3\xa4x"},     // a printable character stays
      {"C.UTF-8", "a\xc3(b", "a?(b"},            // a lead byte without its follower
      {"C.UTF-8", "\xc0\xaf", "??"},             // an overlong form
      {"C.UTF-8", "\xed\xa0\x80z", "???z"},      // a surrogate
      {"C.UTF-8", "x\xc2\x85y", "x?y"},          // a control character of two bytes
      {"C.UTF-8", "tail\xe2\x82", "tail??"},     // a character cut at the end
      {"C.UTF-8", "\x1b[2J\t\n", "?[2J??"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(setlocale(LC_CTYPE, c.locale), nullptr) << c.locale;
    CLinkedList<utSyncObj_s> list;
    fill(list, 1);
    setName(list.getFirst(), std::string("/fs/hl/") + c.name);
    char text[PK_ENTRY_TEXT_SIZE];
    pkFormatEntry(&list, text, 1, 1);
    std::string shown = text;
    std::string expected = std::string("/fs/hl/") + c.shown;
    EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), expected.size())), expected)
        << c.locale << " " << c.shown;
  }
  setlocale(LC_CTYPE, savedLocale.c_str());
}

// Each row of a page, wherever the page starts, shows its own number and
// entry (the rows step from the page's first entry), fillers past the end.
TEST_F(PickList, PageRowsShowTheirOwnEntriesAnywhereInTheList) {
  CLinkedList<utSyncObj_s> list;
  fill(list, 30);
  for (int top : {1, 10, 17, 25, 30}) {
    SCOPED_TRACE(top);
    printed.clear();
    int page;
    {
      StdoutToFile out;
      page = DisplayList(&list, top, 22, 79, 0, 30);
    }
    std::vector<std::string> lines = screenLines();
    ASSERT_EQ(lines.size(), 23u);
    for (int k = 0; k < page; ++k) {
      const std::string& row = lines[5 + k];
      int n = top + k;
      if (n > 30) {
        EXPECT_EQ(row, "        | ");
        continue;
      }
      char head[32];
      snprintf(head, sizeof head, "  %5d | ", n);
      EXPECT_EQ(row.substr(0, 10), head);
      std::string name = "/fs/hl/obj" + std::to_string(n);
      EXPECT_EQ(row.substr(row.size() - name.size()), name) << row;
    }
  }
}

// The screen of an 80 x 24 terminal (reported as 79 x 23) holds exactly 23
// lines, with and without the owner line.
TEST_F(PickList, PageFillsTheReportedRows) {
  for (const char* owner : {"", "ORAOWNER"}) {
    printed.clear();
    CLinkedList<utSyncObj_s> list;
    fill(list, 3, owner);
    list.getNext(list.getFirst())->picked = 1;
    int page;
    {
      StdoutToFile out;
      // Ten of the 23 lines are fixed without an owner: five above the entries, then the ruler,
      // three lines of help and the prompt. That leaves 13 for entries, or 12 once the owner line
      // takes one. The return value is this page size.
      page = DisplayList(&list, 1, 22, 79, 0, 3);
    }
    std::vector<std::string> lines = screenLines();
    bool withOwner = owner[0] != '\0';
    EXPECT_EQ(page, withOwner ? 12 : 13) << owner;
    ASSERT_EQ(lines.size(), 23u) << owner;

    size_t i = 0;
    EXPECT_EQ(lines[i++], message(2591));
    EXPECT_EQ(lines[i++], message(2553, "NODE1"));
    if (withOwner) {
      EXPECT_EQ(lines[i++], message(2552, owner));
    }
    EXPECT_EQ(lines[i++], "");
    EXPECT_EQ(lines[i++], "          " + message(2592));
    EXPECT_EQ(lines[i++], std::string(8, ' ') + std::string(71, '-'));
    char entry[PK_ENTRY_TEXT_SIZE];
    for (int n = 1; n <= 3; ++n) {
      pkFormatEntry(&list, entry, 3, (unsigned)n);
      char expected[200];
      // The mark, number and bar take 10 columns and the entry text is cut at 67. Entry 2 was
      // picked above and so carries the "x".
      snprintf(expected, sizeof expected, "%s %5d | %.67s", n == 2 ? "x" : " ", n, entry);
      EXPECT_EQ(lines[i++], expected);
    }
    // Rows after the last entry are still drawn, empty but for the bar, which keeps the ruler and
    // the prompt at the bottom.
    for (int n = 4; n <= page; ++n) EXPECT_EQ(lines[i++], "        | ");
    EXPECT_EQ(lines[i++].substr(0, 30), "        0---------10--------20");
    EXPECT_EQ(lines[i - 1].size(), 79u);
    EXPECT_EQ(lines[i++], message(2595).substr(0, 79));
    EXPECT_EQ(lines[i++], message(2596).substr(0, 79));
    EXPECT_EQ(lines[i++], message(2597).substr(0, 79));
    EXPECT_EQ(lines[i++], message(2598));
  }
}

TEST_F(PickList, RulerAndEntriesFollowTheOffset) {
  CLinkedList<utSyncObj_s> list;
  fill(list, 1);
  {
    StdoutToFile out;
    DisplayList(&list, 1, 22, 79, 95, 1);
  }
  std::vector<std::string> lines = screenLines();
  ASSERT_EQ(lines.size(), 23u);
  std::string ruler = lines[18];
  EXPECT_EQ(ruler.substr(0, 30), "        -----100-------110----") << ruler;
  EXPECT_EQ(ruler.size(), 79u);
  // An entry text shorter than the offset shows as one blank.
  EXPECT_EQ(lines[5], "      1 |  ");

  // Header and entry texts scroll together.
  printed.clear();
  {
    StdoutToFile out;
    DisplayList(&list, 1, 22, 79, 5, 1);
  }
  lines = screenLines();
  char entry[PK_ENTRY_TEXT_SIZE];
  pkFormatEntry(&list, entry, 1, 1);
  // The header loses its first 5 characters just as the entry text does, which keeps headings
  // above their columns. It may fill 69 columns, the entry text 67.
  EXPECT_EQ(lines[3], "          " + message(2592).substr(5, 69));
  EXPECT_EQ(lines[5], "      1 | " + std::string(entry).substr(5, 67));
}

// ---- The dialogue --------------------------------------------------------------

// 30 entries and a page of 12 (a redirected screen of 23 rows with the owner
// line): each key's page and offset, read from the screen drawn after it.
TEST_F(PickList, KeysMoveThePageAndTheOffset) {
  // The keys build on each other, so a row depends on those before it. D goes 1, 13, 25 and stays,
  // as no page follows; B gives 30 - 12 + 1 = 19; U goes 19, 7 and stops at 1. G to a number
  // outside 1 to 30 leaves the page alone. R and L move by 20 without a number, and the offset
  // stays between 0 and 1053.
  struct Step {
    const char* key;
    View after;
  } steps[] = {
      {"D", {13, 0}},     {"D", {25, 0}},     {"d", {25, 0}},    {"T", {1, 0}},
      {"B", {19, 0}},     {"B", {19, 0}},     {"U", {7, 0}},     {"U", {1, 0}},
      {"U", {1, 0}},      {"G0", {1, 0}},     {"G31", {1, 0}},   {"G 5", {5, 0}},
      {"g:30", {30, 0}},  {"G", {30, 0}},     {"R", {30, 20}},   {"L5", {30, 15}},
      {"R5000", {30, 1053}}, {"l", {30, 1033}}, {"L 5000", {30, 0}}, {"L", {30, 0}},
      {"R99999999999999999999", {30, 1053}},
  };
  std::string input;
  for (const Step& s : steps) input += std::string(s.key) + "\n";
  // Ends the dialogue by a key instead of by the end of input.
  input += "C\n";
  CLinkedList<utSyncObj_s> list;
  fill(list, 30, "ORAOWNER");
  int rc;
  {
    StdoutToFile out;
    StdinFrom in(input);
    rc = pkPickHandler(&list);
  }
  EXPECT_EQ(rc, PK_RC_CANCEL);
  auto drawn = screens();
  // One screen is drawn before the first key and one after each key, but none after C; so screen i
  // + 1 shows the effect of key i.
  ASSERT_EQ(drawn.size(), std::size(steps) + 1);
  EXPECT_EQ(viewOf(drawn[0]), (View{1, 0}));
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(viewOf(drawn[i + 1]), steps[i].after) << "after key " << i << " " << steps[i].key;
}

TEST_F(PickList, DialogueEndsWithItsResultAndKeepsThePicks) {
  const std::set<int> all = {1, 2, 3, 4, 5, 6};
  // Picks remain in the list after a cancel too, so a caller must go by the result and not by the
  // marks. In the second row "+" marks all six and "2" toggles entry 2 off again.
  struct Case {
    std::string input;
    int rc;
    std::set<int> picked;
  } cases[] = {
      {"3:5+\nO\n", PK_RC_OK, {3, 4, 5}},
      {"+\n2\nok\n", PK_RC_OK, {1, 3, 4, 5, 6}},
      {"+\n-\nO\n", PK_RC_OK, {}},
      {"1 6\nc\n", PK_RC_CANCEL, {1, 6}},
      {"4\nQ\n", PK_RC_CANCEL, {4}},
      {"\n\nxyz\nO\n", PK_RC_OK, {}},
      // The end of input cancels, also after a last line without a line end.
      {"3\n", PK_RC_CANCEL, {3}},
      {"+", PK_RC_CANCEL, all},
      {"", PK_RC_CANCEL, {}},
      // The rest of an over-long command line is dropped.
      {"3" + std::string(300, ' ') + "4\nO\n", PK_RC_OK, {3}},
  };
  for (const Case& c : cases) {
    const std::string& input = c.input;
    CLinkedList<utSyncObj_s> list;
    fill(list, 6);
    setPicked(list, {2, 5});  // cleared when the list is shown
    int rc;
    {
      StdoutToFile out;
      StdinFrom in(input);
      rc = pkPickHandler(&list);
    }
    EXPECT_EQ(rc, c.rc) << input.substr(0, 20);
    EXPECT_EQ(pickedSet(list), c.picked) << input.substr(0, 20);
  }
}

TEST_F(PickList, EmptyListIsNotShown) {
  CLinkedList<utSyncObj_s> list;
  int rc;
  {
    StdoutToFile out;
    StdinFrom in("O\n");
    // The O waiting in the input would give PK_RC_OK if the list were shown; an empty list cancels
    // before anything is printed or obeyed.
    rc = pkPickHandler(&list);
  }
  EXPECT_EQ(rc, PK_RC_CANCEL);
  EXPECT_TRUE(printed.empty());
}

// ---- Trace points ------------------------------------------------------------------

using PickListTrace = AgentTraceFile;

TEST_F(PickListTrace, LinesUnderTheirClasses) {
  CLinkedList<utSyncObj_s> list;
  fill(list, 3);
  // The answer uses "+" and not a bare number, so the repeated calls below all leave entry 2
  // picked and trace the same state.
  char answer[] = "2+";
  ProcessAnswer(&list, answer, 3);
  EXPECT_EQ(newText(), "") << "nothing while the classes are off";

  // The classes are switched on one at a time, and newText() gives what was added since its last
  // call, so each check sees the lines of a single class.
  TR_ORCLEVEL1 = true;
  ProcessAnswer(&list, answer, 3);
  std::string t = newText();
  EXPECT_NE(t.find("Enter ProcessAnswer()"), std::string::npos) << t;
  EXPECT_NE(t.find("  answer: 2+"), std::string::npos) << t;
  EXPECT_NE(t.find("Exit ProcessAnswer()"), std::string::npos) << t;
  EXPECT_EQ(t.find("Entry 2"), std::string::npos) << t;
  EXPECT_EQ(t.find("gotoListElement"), std::string::npos) << t;

  TR_ORCLEVEL1 = false;
  TR_ORCLEVEL2 = true;
  ProcessAnswer(&list, answer, 3);
  t = newText();
  EXPECT_NE(t.find("Entry 2: mode 1, picked 1"), std::string::npos) << t;
  EXPECT_EQ(t.find("Enter "), std::string::npos) << t;

  TR_ORCLEVEL2 = false;
  TR_LINKEDLIST = true;
  ProcessAnswer(&list, answer, 3);
  t = newText();
  EXPECT_NE(t.find("Enter gotoListElement()"), std::string::npos) << t;
  EXPECT_NE(t.find("  n: 2"), std::string::npos) << t;
}

// ---- Screen sizes on a terminal -------------------------------------------------

namespace {

// Runs the dialogue over five entries on a terminal of rows x cols; the
// child first names its terminal ("TTY=...") and last prints "RC=<code>".
void runOnTerminal() {
  setenv("TERM", "dumb", 1);
  // In the child, messages must go to standard output, which is the terminal; with capture() they
  // would stay in the child's own memory.
  startMessages(nullptr);
  // The test that shrinks the terminal reads this name to open the same device from outside.
  printf("TTY=%s\n", ttyname(STDIN_FILENO));
  fflush(stdout);
  CLinkedList<utSyncObj_s> list;
  fill(list, 5);
  int rc = pkPickHandler(&list);
  printf("RC=%d\n", rc);
  fflush(stdout);
  nlterm();
  destroyNlsGlobalObject();
}

}  // namespace

TEST_F(PickList, TerminalOfTheLeastSizeShowsTheList) {
  std::string title = message(2591), prompt = message(2598);
  // 11 rows by 21 columns is the smallest size accepted; one less in either direction is refused
  // in the next test.
  PtyChild child(11, 21, runOnTerminal);
  ASSERT_TRUE(child.started());
  // Only the start of the prompt is awaited, since a screen this narrow cannot show the whole text
  // on one line.
  ASSERT_TRUE(child.waitFor(prompt.substr(0, 6))) << child.output();
  child.send("C\n");
  // 300 is the cancel result. A refused terminal gives it as well, so the title and the missing
  // refusal show that the list was really drawn.
  ASSERT_TRUE(child.waitFor("RC=300")) << child.output();
  EXPECT_NE(child.output().find(title.substr(0, 20)), std::string::npos) << child.output();
  EXPECT_EQ(child.output().find("too small"), std::string::npos) << child.output();
}

TEST_F(PickList, SmallTerminalIsRefused) {
  std::string refusal = message(2530);
  refusal = refusal.substr(0, refusal.find('\n'));
  std::string title = message(2591);
  // One column too few, then one row too few, each with the other dimension just large enough, so
  // both limits are tested separately.
  for (auto size : {std::pair<int, int>{11, 20}, {10, 21}}) {
    PtyChild child((unsigned short)size.first, (unsigned short)size.second, runOnTerminal);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitFor("RC=300")) << child.output();
    // The terminal wraps the message at its width: compare without line ends.
    std::string flat;
    for (char ch : child.output())
      if (ch != '\r' && ch != '\n') flat += ch;
    EXPECT_NE(flat.find(refusal), std::string::npos) << child.output();
    EXPECT_EQ(flat.find(title.substr(0, 20)), std::string::npos) << child.output();
  }
}

TEST_F(PickList, TerminalShrunkDuringTheDialogueEndsIt) {
  std::string prompt = message(2598);
  PtyChild child(24, 80, runOnTerminal);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitFor(prompt.substr(0, 6))) << child.output();
  const std::string& out = child.output();
  size_t at = out.find("TTY=");
  ASSERT_NE(at, std::string::npos);
  // The name starts after the four characters of "TTY=" and ends before the first CR or LF, as the
  // terminal turns a line end into CR LF.
  std::string tty = out.substr(at + 4, out.find_first_of("\r\n", at) - at - 4);
  // O_NOCTTY keeps the device from becoming the controlling terminal of the test process.
  int fd = open(tty.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0) << tty;
  struct winsize ws;
  memset(&ws, 0, sizeof ws);
  // 9 rows are under the least 11 while 80 columns are plenty, so the height alone causes the
  // refusal.
  ws.ws_row = 9;
  ws.ws_col = 80;
  ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &ws), 0);
  close(fd);
  // The new size must be set before this key is sent: it is noticed when the dialogue goes to draw
  // the next page, which then ends with the cancel result though no C was typed.
  child.send("D\n");
  ASSERT_TRUE(child.waitFor("RC=300")) << child.output();
  EXPECT_NE(child.output().find("too small"), std::string::npos) << child.output();
}
