/* The utilities' console: answers read from standard input and checked
   against the accepted answers of a catalog message, the yes/no question,
   the pager that shows message lines one screen at a time, and the text
   helpers the console shows with: byte counts and numbers in the local
   number format, fixed-width fields, case round-trips, the date at the start
   of a text, the wildcard test and a message's text as a help topic.

   The console functions read standard input, write through the message
   system and wait on the terminal; they are meant for the single-threaded
   utilities, never for the library inside the database. */
#ifndef VX_AGTCONSOLE_H
#define VX_AGTCONSOLE_H

#include <stddef.h>

#include "cu/vxnumdate.h"

enum {
  ANSWER_LINE_MAX = 1023,         /* longest answer line kept; the rest is discarded */
  FORMAT_NUMBER_TEXT_SIZE = 32,   /* output of formatSizeInBytesToString and formatDouble */
  DATE_TEXT_UNREADABLE = 1202     /* convertDateStringToNfDate: no date at the text's start */
};

/* ---- Answers -------------------------------------------------------------- */

/* Reads one answer line from standard input: the line end removed, leading
   blanks skipped, at most size - 1 characters kept in buf (terminated when
   size is at least 1). Whatever of the line does not fit the 1023-character
   line buffer is read and discarded, so it never answers the next question.
   At the end of input buf is empty and the result is 0; else 1 (also for
   an empty line), so that a caller can stop asking when no answer can come
   any more. */
int ReadAnswer(char* buf, int size);

/* Reads answers until one is valid for the response field of message msgNum
   (its accepted answers, upper-cased): for the response character at
   position i, a letter or digit equal to the answer's first character in
   upper case, or a newline for an empty answer, gives i + 1; "*" gives the
   answer's first character + 256; "#" gives the negated number of an answer
   that is a whole decimal number from 0 to INT_MAX. An invalid answer shows
   message 372 naming the valid ones and the question is read again.
   At the end of input the empty answer counts when the field accepts it;
   otherwise, and for a message without accepted answers, the result is 0
   (which a "#" field also gives for the number 0). *endOfInput (when not
   NULL) tells the two apart: 1 when the result came from the end of input
   rather than from an answer, else 0. */
int CheckResp(unsigned msgNum, int* endOfInput = nullptr);

/* Shows the yes/no question (message 371): 1 for its first accepted answer,
   else 0; the end of input answers no. */
int PromptYN();

/* Decimal conversion: 0 when text is a complete non-negative decimal number
   within the range of long, else 1; *value receives the converted value in
   both cases (0 for NULL text). */
int Num2Int(char* text, unsigned long* value);

/* ---- Pager ---------------------------------------------------------------- */

/* Shows message msgNum, formatted with the arguments, as one line through
   the pager. *lineCount counts the lines on the current page; when the page
   of screen rows - 1 lines is full, the pager prompt (message 485) waits for
   Enter on the terminal (unless standard output is redirected) and a new
   page begins. Nothing is shown when either message has no text; control
   characters of the line are shown as "?". */
void printMsgToScreen(unsigned* lineCount, int msgNum, ...);

/* ---- Numbers and fields --------------------------------------------------- */

/* A byte count as a number of at most four integer digits with two decimals
   in the local number format and a unit word ("9,998.00 B", "1,024.00 MB").
   out holds FORMAT_NUMBER_TEXT_SIZE bytes; a longer text is cut at a
   character boundary. */
void formatSizeInBytesToString(unsigned long bytes, char* out);

/* value with 3 decimals when decimals is 3, else with 2, its integer digits
   grouped by thousands and the local decimal separator. out holds
   FORMAT_NUMBER_TEXT_SIZE bytes; a number whose text would not fit (or that
   has no text) gives an empty out, never a cut number. */
void formatDouble(double value, char* out, int decimals);

/* dst (width + 1 bytes) receives the whole characters of src that fit in
   width bytes, padded with blanks to exactly width bytes. */
void formatDisplayField(char* src, char* dst, int width);

/* ---- Case round-trip ------------------------------------------------------ */

/* Upper-cases text in place and records its case in mask (maskSize bytes;
   strlen(text) / 8 + 2 always suffice). mask[0] bit 1: restore letter by
   letter, bit 2: every letter was lower case; from bit 4 of mask[0] on one
   bit per letter (set = it was lower case). *maskLen receives the bytes in
   use; 0 when the mask is too small, the text then left unchanged.
   Multibyte characters are skipped whole. */
void UpperCase(char* text, unsigned char* mask, unsigned short* maskLen, size_t maskSize);

/* Restores the case that UpperCase recorded (maskLen as it reported; bits
   beyond it count as clear). */
void MixCase(char* text, unsigned char* mask, unsigned short maskLen);

/* ---- Dates, patterns, help ------------------------------------------------- */

/* Reads the date at the start of text (up to its first blank, at least 10
   characters): month/day/year, day-month-year, day.month.year,
   year-month-day or year.month.day. 0, or 1202 with date zeroed when there
   is no valid date there. The time fields stay 0. */
int convertDateStringToNfDate(char* text, nfDate* date);

/* 1 when text matches pattern, in which "*" matches any run of characters;
   letters compare without regard to case unless caseSensitive is 1. */
int patternMatch(char* pattern, char* text, int caseSensitive);

/* Copies the text of message msgNum into out (size bytes, cut at a character
   boundary); out stays unchanged when there is no such message. Returns out. */
char* nlsGetHelpTopic(char* out, int msgNum, size_t size);

/* Replaces every control character of text but the tab and the line end by
   "?" (a multibyte one by a single "?"), so that names from outside cannot
   move the cursor or send commands to the terminal they are shown on. */
void agtScrubControlChars(char* text);

/* Appends text to out (size bytes, terminated) as far as whole characters
   fit. */
void agtAppendText(char* out, size_t size, const char* text);

#endif
