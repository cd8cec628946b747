/* The full-screen pick list of catprune's synchronisation run: the orphan
   record it shows, one page of entries at a time, and the operator's
   commands that page, scroll and mark entries for deletion. Everything on
   the screen comes from catalog messages. Meant for the single-threaded
   utility: it reads standard input and waits on the terminal. */
#ifndef VX_PICKLIST_H
#define VX_PICKLIST_H

#include <stddef.h>

#include "dsTypes.h"
#include "linkedlist.h"

enum {
  PK_RC_OK = 0,                    /* confirmed: delete the picked entries */
  PK_RC_CANCEL = 300,              /* cancelled, empty list, small screen, end of input */

  PK_SCREEN_COLUMNS_MIN = 20,
  PK_SCREEN_ROWS_MIN = 10,
  PK_ANSWER_SIZE = 255,            /* a command line: at most 254 characters */
  PK_OFFSET_MAX = 1053,            /* horizontal offset: 0 to this */
  PK_SCROLL_DEFAULT = 20,          /* columns of L or R without a number */
  PK_ENTRY_TEXT_SIZE = 4096        /* the text of one entry, as pkFormatEntry writes it */
};

/* One orphan: a backup object on the storage server that no recovery catalog
   knows. The pick list marks it through picked. A run may list a million of
   them, so an entry holds its name as the text it is (allocated by
   pkAddEntry, freed with the entry) and only points to the run's node and
   owner. */
struct utSyncObj_s {
  char* fullName;        /* filespace, high- and low-level name; with ownOwner set,
                            the object's owner follows the name's NUL */
  const char* node;      /* node of the session: the run's text */
  const char* owner;     /* owner of the session, the run's text; may be empty */
  dsStruct64_t objId;    /* the key of the deletion */
  dsDate_t insDate;      /* insert date on the server */
  dsStruct64_t sizeEstimate;   /* bytes */
  int picked;            /* 1 picked for deletion, 0 not */
  int ownOwner;          /* 1: the run lists every owner's objects and the
                            entry keeps the object's own owner (pkEntryOwner) */
};

/* Appends an entry to list: a copy of e (node and owner stay the caller's
   texts and must outlive the list) whose fullName is the filespace, high-
   and low-level name joined into one allocated text, followed by objOwner
   when it is not NULL (then ownOwner is 1). The list frees the text with
   the entry. 0, or LL_RC_NO_MEMORY with nothing appended. */
int pkAddEntry(CLinkedList<utSyncObj_s>* list, const utSyncObj_s& e, const char* fs,
               const char* hl, const char* ll, const char* objOwner);

/* The object's own owner an entry keeps (pkAddEntry), or NULL. */
const char* pkEntryOwner(const utSyncObj_s* e);

/* The dialogue: shows the list and reads one command line per screen until
   the operator confirms (PK_RC_OK) or cancels (PK_RC_CANCEL). Every pick is
   cleared first; the marks survive the return. An empty list, a screen of
   fewer than 20 columns or 10 rows (message 2530, also when the screen
   shrinks during the dialogue) and the end of input all give PK_RC_CANCEL. */
int pkPickHandler(CLinkedList<utSyncObj_s>* list);

/* Clears every entry's picked; returns the number of entries. */
unsigned pkInitEntries(CLinkedList<utSyncObj_s>* list);

/* Clears the screen and draws one page from entry top (numbered from 1) on,
   for a screen of rows + 1 lines and columns columns, every entry text
   scrolled offset columns to the left. Returns the page size: the number of
   entry lines, rows - 9 (one less with an owner line), at least 1. */
int DisplayList(CLinkedList<utSyncObj_s>* list, int top, unsigned rows, unsigned columns,
                int offset, int count);

/* Shows a text for the screen with every byte that is not part of a
   printable character of the locale as "?": control characters (the tab and
   the line end too, which would break the page's layout; a multibyte one as
   a single "?") and bytes that form no character, which a terminal drops or
   merges, so that two different names could look the same. In the C locale
   every byte from 0x80 on is such a byte. In place. */
void pkScrubForScreen(char* text);

/* Writes the display text of entry n into text (PK_ENTRY_TEXT_SIZE bytes):
   insert date and time, size and name (with the object's own owner when
   the entry keeps one), control characters shown as "?"; returns its
   picked flag. An n above count gives an empty text and 0. */
int pkFormatEntry(CLinkedList<utSyncObj_s>* list, char* text, unsigned count, unsigned n);

/* mode 0 unpicks, 1 picks, 2 toggles entry n; an n above count is ignored. */
void pkHighlightEntry(CLinkedList<utSyncObj_s>* list, unsigned n, unsigned count, int mode);

/* Applies a line of entry numbers: "n" toggles entry n, "n+" picks and "n-"
   unpicks it, "a:b+" picks and "a:b-" unpicks entries a to b (0 stands for
   entry 1 in a range). Numbers are separated by blanks, tabs, ",", ":", "+"
   or "-"; numbers above count are ignored. */
void ProcessAnswer(CLinkedList<utSyncObj_s>* list, char* answer, int count);

/* target (size bytes) receives the characters of text from column offset on,
   at most width of them and as many whole ones as fit; a text shorter than
   offset gives " ", a NULL text "". */
void FitStringToScreenSize(char* target, char* text, int offset, int width, size_t size);

/* *entry: entry n of the list (0 and 1 both give the head), NULL past its
   end. */
void gotoListElement(CLinkedList<utSyncObj_s>* list, utSyncObj_s** entry, int n);

#endif
