/* The utilities' console dialogue: answer lines read from standard input, the
   check of an answer against the accepted answers of a catalog message, the
   yes/no question and the pager that shows message lines one screen at a
   time. */
#include "common/agtconsole.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/agtmem.h"
#include "common/agttrace.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "common/psunix.h"
#include "string/vxstring.h"

static const char* const FILENAME = __FILE__;

namespace {

/* One answer line as read: the start of the answer (after leading blanks),
   whether input had ended, and whether the line was longer than the line
   buffer (its rest was discarded). */
struct AnswerLine {
  char line[ANSWER_LINE_MAX + 1];
  const char* answer;
  bool ended;
  bool cut;
};

void readAnswerLine(AnswerLine& a) {
  memset(a.line, 0, sizeof a.line);
  a.answer = a.line;
  a.ended = true;   /* until a character comes: end of input or a read error */
  a.cut = false;
  size_t n = 0;
  int c;
  while ((c = getc(stdin)) != EOF) {
    a.ended = false;
    if (c == '\n')
      break;
    /* The rest of a long line is read and dropped, so that it cannot answer
       the next question. */
    if (n < ANSWER_LINE_MAX)
      a.line[n++] = (char)c;
    else
      a.cut = true;
  }
  while (*a.answer == ' ' || *a.answer == '\t')
    ++a.answer;
}

/* The list of valid answers that message 372 names: each accepted answer,
   the newline by the name of the Enter key, separated by ", ". */
void validAnswers(const char* response, char* list, size_t size) {
  list[0] = '\0';
  char* enterName = nullptr;
  for (size_t i = 0; response[i] != '\0'; ++i) {
    if (i > 0)
      agtAppendText(list, size, ", ");
    if (response[i] == '\n') {
      if (enterName == nullptr)
        NLSPRINTF(enterName, 373);
      agtAppendText(list, size, enterName);
    } else {
      char one[2] = {response[i], '\0'};
      agtAppendText(list, size, one);
    }
  }
  if (enterName != nullptr)
    agtFree(&enterName, FILENAME, __LINE__);
}

/* Whether one of the accepted answers response accepts the answer, and
   *code, the code it gives. */
bool acceptedAnswer(const char* response, const AnswerLine& a, int* code) {
  const char* answer = a.answer;
  char first = ToUpper(answer[0]);
  for (size_t i = 0; response[i] != '\0'; ++i) {
    char r = response[i];
    *code = (int)i + 1;
    if (r == '\n') {
      if (answer[0] == '\0')
        return true;
    } else if (r == '*') {
      *code = (unsigned char)answer[0] + 256;
      return true;
    } else if (r == '#') {
      /* A whole number that the negated code can hold; a number cut by the
         line buffer is none. An answer that starts as a number and is none
         is not valid: the later answers do not get to read it. */
      unsigned long value = 0;
      if (IsDigit(answer[0])) {
        if (a.cut || Num2Int(const_cast<char*>(answer), &value) != 0 ||
            value > (unsigned long)INT_MAX)
          break;
        *code = -(int)value;
        return true;
      }
    } else if (answer[0] != '\0' && r == first) {
      return true;
    }
  }
  *code = 0;
  return false;
}

/* The check of CheckResp; *ended tells whether it stopped at the end of
   input. */
int checkAnswer(unsigned msgNum, bool* ended) {
  *ended = false;
  fflush(stdout);
  char response[NLS_RESPONSE_SIZE] = "";
  if (nlresponse((int)msgNum, response) != 0)
    response[0] = '\0';
  response[NLS_RESPONSE_SIZE - 1] = '\0';
  for (char* p = response; *p != '\0'; ++p)
    *p = ToUpper(*p);
  char list[256];
  validAnswers(response, list, sizeof list);

  AnswerLine a;
  for (;;) {
    readAnswerLine(a);
    *ended = a.ended;
    /* Without accepted answers no answer can be valid: asking again would
       never end. */
    if (response[0] == '\0')
      return 0;
    int code = 0;
    if (acceptedAnswer(response, a, &code))
      return code;
    /* At the end of input nothing more can come: no valid answer. */
    if (a.ended)
      return 0;
    NLPRINTF(372, list);
    fflush(stdout);
  }
}

}  // namespace

int ReadAnswer(char* buf, int size) {
  AnswerLine a;
  readAnswerLine(a);
  if (buf != nullptr && size >= 1) {
    buf[0] = '\0';
    agtAppendText(buf, (size_t)size, a.answer);
  }
  return a.ended ? 0 : 1;
}

int CheckResp(unsigned msgNum, int* endOfInput) {
  bool ended;
  int code = checkAnswer(msgNum, &ended);
  if (endOfInput != nullptr)
    *endOfInput = ended ? 1 : 0;
  return code;
}

int PromptYN() {
  NLPRINTF(371);
  fflush(stdout);
  bool ended;
  int code = checkAnswer(371, &ended);
  return code == 1 && !ended ? 1 : 0;
}

int Num2Int(char* text, unsigned long* value) {
  unsigned long dummy;
  if (value == nullptr)
    value = &dummy;
  *value = 0;
  if (text == nullptr || text[0] == '\0')
    return 1;
  char* end = nullptr;
  errno = 0;
  long n = strtol(text, &end, 10);
  *value = (unsigned long)n;
  if (errno == ERANGE || end == text || *end != '\0' || n < 0)
    return 1;
  return 0;
}

namespace {

/* One pager line: the empty line for a text that is just a line end. */
void showPagerLine(const char* text) {
  if (strcmp(text, "\n") == 0)
    NLPRINTF(131);
  else
    NLPRINTF(2, text);
}

}  // namespace

void printMsgToScreen(unsigned* lineCount, int msgNum, ...) {
  static const char fn[] = "printMsgToScreen()";
  VEXTRACE(TR_CMD, "Enter %s\n  msgNum: %d\n", fn, msgNum);
  unsigned none = 0;
  if (lineCount == nullptr)
    lineCount = &none;
  unsigned rows = 0, cols = 0;
  psGetScreenSize(&rows, &cols);

  char* prompt = nullptr;
  char* text = nullptr;
  NLSPRINTF(prompt, 485);
  if (prompt != nullptr) {
    va_list args;
    va_start(args, msgNum);
    nlvsprintf(text, msgNum, args);
    va_end(args);
  }
  if (prompt != nullptr && text != nullptr) {
    agtScrubControlChars(text);
    if ((unsigned long)*lineCount + 1 < (unsigned long)rows) {
      showPagerLine(text);
      ++*lineCount;
    } else {
      /* The page is full: on a terminal wait for Enter, then erase the
         prompt and begin the next page with this line. */
      if (!psIsStdoutRedirected()) {
        NLPRINTF(1, prompt);
        psWaitForEnterKey();
        NLPRINTF(486, (int)StrLenInChar(prompt), "  ");
      }
      *lineCount = 0;
      showPagerLine(text);
      *lineCount = 1;
    }
  }
  if (prompt != nullptr)
    agtFree(&prompt, FILENAME, __LINE__);
  if (text != nullptr)
    agtFree(&text, FILENAME, __LINE__);
  VEXTRACE(TR_CMD, "Exit %s\n", fn);
}
