/* The pick list of the synchronisation run: the dialogue loop and its key
   table, the page drawing with its column ruler, the entry texts, and the
   answers that mark entries. Entry texts are the server's names: they are
   shown with every byte that is no printable character as "?", the entries
   themselves stay unchanged. */
#include "picklist.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "agtconsole.h"
#include "agtmem.h"
#include "agttrace.h"
#include "nlcheck.h"
#include "nls.h"
#include "psunix.h"
#include "vxnumdate.h"
#include "vxstring.h"

static const char* const FILENAME = __FILE__;

void pkScrubForScreen(char* text) {
  char* out = text;
  mbstate_t state;
  memset(&state, 0, sizeof state);
  for (const char* p = text; *p != '\0';) {
    wchar_t wc;
    size_t n = strMbChar(&wc, p, strnlen(p, MB_LEN_MAX), &state);
    if (n == STR_CONV_ERR || n == 0) {
      memset(&state, 0, sizeof state);
      *out++ = '?';
      ++p;
      continue;
    }
    if (n == 1 ? IsPrint(*p) == 0 : IsPrint(wc) == 0) {
      *out++ = '?';
    } else {
      memmove(out, p, n);
      out += n;
    }
    p += n;
  }
  *out = '\0';
}

namespace {

/* Numbers of an answer are read up to this value; anything larger counts as
   this, which lies above every entry count and offset. */
const unsigned long NUMBER_CAP = INT_MAX;

/* Separators of the numbers of an answer, and of the number after a key. */
const char ANSWER_SEPARATORS[] = " +-:,\t\n";
const char KEY_SEPARATORS[] = " :,\t\n";

/* Bytes of the character at text (at least 1 for a byte that starts none). */
size_t charBytes(const char* text, mbstate_t* state) {
  size_t n = mbrlen(text, MB_CUR_MAX, state);
  if (n == (size_t)-1 || n == (size_t)-2 || n == 0) {
    memset(state, 0, sizeof *state);
    return 1;
  }
  return n;
}

/* The next token of text after *pos: its start and length, 0 when there is
   none; *pos moves past it. */
size_t nextToken(const char* text, size_t* pos, const char* separators, const char** start) {
  size_t p = *pos;
  while (text[p] != '\0' && strchr(separators, text[p]) != nullptr) ++p;
  size_t len = 0;
  while (text[p + len] != '\0' && strchr(separators, text[p + len]) == nullptr) ++len;
  *start = text + p;
  *pos = p + len;
  return len;
}

/* The decimal number at the start of a token, capped at NUMBER_CAP; false
   when the token does not start with a digit. */
bool tokenNumber(const char* token, size_t len, unsigned long* value) {
  if (len == 0 || !IsDigit(token[0])) return false;
  unsigned long v = 0;
  for (size_t i = 0; i < len && IsDigit(token[i]); ++i) {
    v = v * 10 + (unsigned long)(token[i] - '0');
    if (v > NUMBER_CAP) v = NUMBER_CAP;
  }
  *value = v;
  return true;
}

/* The number after a command key, or dflt when there is none. */
unsigned long keyNumber(const char* line, unsigned long dflt, bool* present) {
  size_t pos = 1;
  const char* tok;
  size_t len = nextToken(line, &pos, KEY_SEPARATORS, &tok);
  unsigned long value = dflt;
  *present = tokenNumber(tok, len, &value);
  return *present ? value : dflt;
}

/* Shows a message's text fitted to the screen as one line (message 2).
   Nothing is shown for a message without a text. */
void showFitted(char* text, int offset, int width, char* line, size_t lineSize,
                const char* prefix = "") {
  if (text == nullptr) return;
  size_t pre = strlen(prefix);
  if (pre >= lineSize) return;
  memcpy(line, prefix, pre);
  FitStringToScreenSize(line + pre, text, offset, width, lineSize - pre);
  NLPRINTF(2, line);
}

/* A message's text with its control characters shown as "?"; NULL when it
   has none. The caller frees it. */
char* screenText(int msgNum, const char* insert = nullptr) {
  char* text = nullptr;
  if (insert != nullptr) nlsprintf(text, msgNum, insert);
  else nlsprintf(text, msgNum);
  if (text != nullptr) pkScrubForScreen(text);
  return text;
}

/* The ruler: 8 blanks, then one character per column from column offset on,
   the column number at every multiple of 10 and "-" at the others, cut to
   columns - 8 characters. line holds columns + 1 bytes. */
void buildRuler(char* line, unsigned columns, int offset) {
  size_t width = columns > 8 ? columns - 8 : 0;
  size_t n = 0;
  for (; n < 8 && n < columns; ++n) line[n] = ' ';
  size_t end = 8 + width;
  unsigned long col = offset > 0 ? (unsigned long)offset : 0;
  while (n < end) {
    if (col % 10 == 0) {
      char digits[24];
      int d = snprintf(digits, sizeof digits, "%lu", col);
      for (int i = 0; i < d && n < end; ++i) line[n++] = digits[i];
      col += (unsigned long)d;
    } else {
      line[n++] = '-';
      ++col;
    }
  }
  line[n] = '\0';
}

}  // namespace

namespace {

/* The list's callback: frees an entry's text as its node goes. */
void freeEntryText(utSyncObj_s e) { free(e.fullName); }

}  // namespace

int pkAddEntry(CLinkedList<utSyncObj_s>* list, const utSyncObj_s& e, const char* fs,
               const char* hl, const char* ll, const char* objOwner) {
  size_t fsLen = strlen(fs), hlLen = strlen(hl), llLen = strlen(ll);
  size_t ownerLen = objOwner != nullptr ? strlen(objOwner) + 1 : 0;
  char* text = static_cast<char*>(malloc(fsLen + hlLen + llLen + 1 + ownerLen));
  if (text == nullptr) return LL_RC_NO_MEMORY;
  memcpy(text, fs, fsLen);
  memcpy(text + fsLen, hl, hlLen);
  memcpy(text + fsLen + hlLen, ll, llLen);
  text[fsLen + hlLen + llLen] = '\0';
  if (objOwner != nullptr) memcpy(text + fsLen + hlLen + llLen + 1, objOwner, ownerLen);
  utSyncObj_s entry = e;
  entry.fullName = text;
  entry.ownOwner = objOwner != nullptr ? 1 : 0;
  list->setCallback(freeEntryText);
  if (list->addTail(entry) != 0) {
    free(text);
    return LL_RC_NO_MEMORY;
  }
  return 0;
}

const char* pkEntryOwner(const utSyncObj_s* e) {
  if (e == nullptr || !e->ownOwner || e->fullName == nullptr) return nullptr;
  return e->fullName + strlen(e->fullName) + 1;
}

void gotoListElement(CLinkedList<utSyncObj_s>* list, utSyncObj_s** entry, int n) {
  VEXTRACE(TR_LINKEDLIST, "Enter %s\n  n: %d\n", "gotoListElement()", n);
  utSyncObj_s* e = nullptr;
  int count = list != nullptr ? list->getCount() : 0;
  if (n < 1) n = 1;
  if (n <= count) {
    /* From the nearer end: the last page of a long list costs no more than
       the first. */
    if (n <= count - n) {
      e = list->getFirst();
      for (int i = 1; i < n; ++i) e = list->getNext(e);
    } else {
      e = list->getLast();
      for (int i = count; i > n; --i) e = list->getPrevious(e);
    }
  }
  if (entry != nullptr) *entry = e;
  VEXTRACE(TR_LINKEDLIST, "Exit %s, entry = %p\n", "gotoListElement()", (void*)e);
}

unsigned pkInitEntries(CLinkedList<utSyncObj_s>* list) {
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", "pkInitEntries()");
  unsigned count = 0;
  if (list != nullptr) {
    for (utSyncObj_s* e = list->getFirst(); e != nullptr; e = list->getNext(e)) e->picked = 0;
    count = (unsigned)list->getCount();
  }
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, count = %u\n", "pkInitEntries()", count);
  return count;
}

void FitStringToScreenSize(char* target, char* text, int offset, int width, size_t size) {
  if (target == nullptr || size == 0) return;
  target[0] = '\0';
  if (text == nullptr) return;
  mbstate_t state;
  memset(&state, 0, sizeof state);
  const char* p = text;
  for (int col = 0; col < offset; ++col) {
    if (*p == '\0') {
      if (size > 1) {
        target[0] = ' ';
        target[1] = '\0';
      }
      return;
    }
    p += charBytes(p, &state);
  }
  size_t n = 0;
  for (int col = 0; col < width && *p != '\0'; ++col) {
    size_t b = charBytes(p, &state);
    if (n + b >= size) break;
    memcpy(target + n, p, b);
    n += b;
    p += b;
  }
  target[n] = '\0';
}

namespace {

/* pkFormatEntry for entry e, number n. */
int formatEntry(const utSyncObj_s* e, char* text, unsigned n) {
  text[0] = '\0';
  nfDate date;
  dateDsdateToNfdate(&e->insDate, &date);
  char dateText[DATE_TEXT_SIZE] = "", timeText[DATE_TEXT_SIZE] = "";
  dateFmt(&date, dateText, timeText);
  char sizeText[FORMAT_NUMBER_TEXT_SIZE] = "";
  formatSizeInBytesToString((unsigned long)pkSet64(e->sizeEstimate.hi, e->sizeEstimate.lo),
                            sizeText);
  char* named = nullptr;
  const char* objOwner = pkEntryOwner(e);
  if (objOwner != nullptr && objOwner[0] != '\0') NLSPRINTF(named, 2593, e->fullName, objOwner);
  char* entry = nullptr;
  NLSPRINTF(entry, 2590, dateText, timeText, sizeText, named != nullptr ? named : e->fullName);
  if (named != nullptr) agtFree(&named, FILENAME, __LINE__);
  if (entry != nullptr) {
    agtAppendText(text, PK_ENTRY_TEXT_SIZE, entry);
    agtFree(&entry, FILENAME, __LINE__);
  }
  pkScrubForScreen(text);
  VEXTRACE(TR_ORCLEVEL2, "Entry %u: picked %d, objId %u.%u, %s\n", n, e->picked, e->objId.hi,
           e->objId.lo, text);
  return e->picked ? 1 : 0;
}

}  // namespace

int pkFormatEntry(CLinkedList<utSyncObj_s>* list, char* text, unsigned count, unsigned n) {
  if (text == nullptr) return 0;
  text[0] = '\0';
  if (n > count) return 0;
  utSyncObj_s* e = nullptr;
  gotoListElement(list, &e, (int)n);
  return e != nullptr ? formatEntry(e, text, n) : 0;
}

namespace {

/* Marks entry e (number n): mode 0 unpick, 1 pick, 2 toggle. */
void markEntry(utSyncObj_s* e, unsigned n, int mode) {
  if (mode == 0) e->picked = 0;
  else if (mode == 1) e->picked = 1;
  else if (mode == 2) e->picked = e->picked ? 0 : 1;
  VEXTRACE(TR_ORCLEVEL2, "Entry %u: mode %d, picked %d\n", n, mode, e->picked);
}

/* Marks the entries from to to (from at least 1) with mode, walking the
   list once: a range over the whole list costs one pass, not one walk from
   the head per entry. */
void markRange(CLinkedList<utSyncObj_s>* list, unsigned from, unsigned to, int mode) {
  utSyncObj_s* e = nullptr;
  gotoListElement(list, &e, (int)from);
  for (unsigned n = from; n <= to && e != nullptr; ++n, e = list->getNext(e)) markEntry(e, n, mode);
}

}  // namespace

void pkHighlightEntry(CLinkedList<utSyncObj_s>* list, unsigned n, unsigned count, int mode) {
  if (n > count) return;
  utSyncObj_s* e = nullptr;
  gotoListElement(list, &e, (int)n);
  if (e != nullptr) markEntry(e, n, mode);
}

void ProcessAnswer(CLinkedList<utSyncObj_s>* list, char* answer, int count) {
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n  answer: %s\n", "ProcessAnswer()",
           answer != nullptr ? answer : getNullString(answer));
  if (answer != nullptr && count > 0) {
    bool haveStart = false;
    unsigned long start = 0;
    size_t pos = 0;
    const char* tok;
    size_t len;
    while ((len = nextToken(answer, &pos, ANSWER_SEPARATORS, &tok)) > 0) {
      unsigned long number;
      if (!tokenNumber(tok, len, &number)) continue;
      char after = answer[pos];
      if (after == ':') {
        start = number;
        haveStart = true;
      } else if (after == '+' || after == '-') {
        unsigned long from = haveStart ? start : number;
        haveStart = false;
        if (from > number) continue;
        /* 0 stands for entry 1; numbers above count are ignored, so the
           walk never goes past the last entry. */
        if (from == 0) from = 1;
        unsigned long to = number == 0 ? 1 : number;
        if (to > (unsigned long)count) to = (unsigned long)count;
        markRange(list, (unsigned)from, (unsigned)to, after == '+' ? 1 : 0);
      } else if (number > 0) {
        pkHighlightEntry(list, (unsigned)number, (unsigned)count, 2);
      }
    }
  }
  VEXTRACE(TR_ORCLEVEL1, "Exit %s\n", "ProcessAnswer()");
}

int DisplayList(CLinkedList<utSyncObj_s>* list, int top, unsigned rows, unsigned columns,
                int offset, int count) {
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n  top: %d, rows: %u, columns: %u, offset: %d, count: %d\n",
           "DisplayList()", top, rows, columns, offset, count);
  utSyncObj_s* first = nullptr;
  gotoListElement(list, &first, 1);
  bool ownerLine = first != nullptr && first->owner != nullptr && first->owner[0] != '\0';
  long lines = (long)rows - 9 - (ownerLine ? 1 : 0);
  int page = lines < 1 ? 1 : (int)lines;

  /* One line of the screen: columns characters of up to 4 bytes each. */
  size_t lineSize = (size_t)columns * 4 + 16;
  char* line = (char*)agtMalloc(FILENAME, __LINE__, lineSize);
  char* entry = (char*)agtMalloc(FILENAME, __LINE__, PK_ENTRY_TEXT_SIZE);
  int width = (int)columns;
  if (line != nullptr && entry != nullptr) {
    psClearScrn();
    char* text = screenText(2591);
    showFitted(text, 0, width, line, lineSize);
    agtFree(&text, FILENAME, __LINE__);
    text = screenText(2553, first != nullptr && first->node != nullptr ? first->node : "");
    showFitted(text, 0, width, line, lineSize);
    agtFree(&text, FILENAME, __LINE__);
    if (ownerLine) {
      text = screenText(2552, first->owner);
      showFitted(text, 0, width, line, lineSize);
      agtFree(&text, FILENAME, __LINE__);
    }
    NLPRINTF(131);
    /* The header lines up with the entry texts, after the 10 columns of
       mark, number and bar. */
    text = screenText(2592);
    showFitted(text, offset, width - 10, line, lineSize, "          ");
    agtFree(&text, FILENAME, __LINE__);

    size_t n = 0;
    for (; n < 8 && n < columns; ++n) line[n] = ' ';
    for (unsigned c = 8; c < columns; ++c) line[n++] = '-';
    line[n] = '\0';
    NLPRINTF(1, line);
    NLPRINTF(131);

    /* The page's first entry is found once; each row steps from there. */
    utSyncObj_s* e = nullptr;
    if (top >= 1 && top <= count) gotoListElement(list, &e, top);
    for (int i = 0; i < page; ++i) {
      long number = (long)top + i;
      if (number >= 1 && number <= count && e != nullptr) {
        int picked = formatEntry(e, entry, (unsigned)number);
        e = list->getNext(e);
        FitStringToScreenSize(line, entry, offset, width - 12, lineSize);
        char* text = nullptr;
        NLSPRINTF(text, 2594, picked ? "x" : " ", (int)number, line);
        if (text != nullptr) {
          NLPRINTF(2, text);
          agtFree(&text, FILENAME, __LINE__);
        }
      } else {
        NLPRINTF(2, "        | ");
      }
    }
    buildRuler(line, columns, offset);
    NLPRINTF(2, line);
    for (int msgNum : {2595, 2596, 2597}) {
      text = screenText(msgNum);
      showFitted(text, 0, width, line, lineSize);
      agtFree(&text, FILENAME, __LINE__);
    }
    NLPRINTF(2598);
  } else {
    VEXTRACE(TR_ORCLEVEL1, "No memory for a screen line of %u columns.\n", columns);
  }
  fflush(stdout);
  if (line != nullptr) agtFree(&line, FILENAME, __LINE__);
  if (entry != nullptr) agtFree(&entry, FILENAME, __LINE__);
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, page = %d\n", "DisplayList()", page);
  return page;
}

namespace {

/* Whether the screen is large enough for the list; when it is not, message
   2530 says so. */
bool screenFits(unsigned* rows, unsigned* columns) {
  psGetScreenSize(rows, columns);
  if (*columns >= PK_SCREEN_COLUMNS_MIN && *rows >= PK_SCREEN_ROWS_MIN) return true;
  VEXTRACE(TR_ORCLEVEL1, "Screen of %u rows and %u columns is too small.\n", *rows, *columns);
  NLPRINTF(2530);
  fflush(stdout);
  return false;
}

}  // namespace

int pkPickHandler(CLinkedList<utSyncObj_s>* list) {
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", "pkPickHandler()");
  int rc = PK_RC_CANCEL;
  unsigned rows = 0, columns = 0;
  int count = (int)pkInitEntries(list);
  if (count > 0 && screenFits(&rows, &columns)) {
    int top = 1;
    long offset = 0;
    for (bool done = false; !done;) {
      int page = DisplayList(list, top, rows - 1, columns, (int)offset, count);
      char line[PK_ANSWER_SIZE] = "";
      /* At the end of input no answer can come any more: cancel. */
      if (ReadAnswer(line, sizeof line) == 0) {
        VEXTRACE(TR_ORCLEVEL1, "End of input.\n");
        break;
      }
      bool present;
      unsigned long n;
      switch (ToUpper(line[0])) {
        case '+':
          markRange(list, 1, (unsigned)count, 1);
          break;
        case '-':
          markRange(list, 1, (unsigned)count, 0);
          break;
        case 'T':
          top = 1;
          break;
        case 'B':
          if (top - 1 + page < count) top = count - page + 1;
          break;
        case 'D':
          if (top + page - 1 < count) top += page;
          break;
        case 'U':
          top = top - page < 1 ? 1 : top - page;
          break;
        case 'G':
          n = keyNumber(line, 0, &present);
          if (present && n >= 1 && n <= (unsigned long)count) top = (int)n;
          break;
        case 'L':
          offset -= (long)keyNumber(line, PK_SCROLL_DEFAULT, &present);
          if (offset < 0) offset = 0;
          break;
        case 'R':
          offset += (long)keyNumber(line, PK_SCROLL_DEFAULT, &present);
          if (offset > PK_OFFSET_MAX) offset = PK_OFFSET_MAX;
          break;
        case 'O':
          rc = PK_RC_OK;
          done = true;
          break;
        case 'C':
        case 'Q':
          done = true;
          break;
        default:
          ProcessAnswer(list, line, count);
          break;
      }
      if (!done && !screenFits(&rows, &columns)) done = true;
    }
  }
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", "pkPickHandler()", rc);
  return rc;
}
