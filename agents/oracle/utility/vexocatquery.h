/* The recovery-catalog query of the synchronisation run: the run's private
   temporary directory, the SQL client's script for one catalog and its run,
   the reading of the spool file into the handle tree, the tree callbacks for
   handle texts and the default dates of the run. */
#ifndef VX_VEXOCATQUERY_H
#define VX_VEXOCATQUERY_H

#include <signal.h>
#include <stddef.h>
#include <time.h>

#include "bptree.h"
#include "vxnumdate.h"

/* One recovery catalog's logon, in the order the operator entered them. */
struct objCatInfo_s {
  char catUser[1025];      /* never empty */
  char catPassword[1025];  /* never empty; cleared once the catalog's script is built */
  char catConnect[1025];   /* may be empty */
};

/* False when an operator answer holds a control character (below 0x20, or
   0x7F): such answers are refused, since they could change the script. */
bool utValidAnswer(const char* text);

/* Makes the run's private directory "<TMPDIR or /tmp>/catprune.XXXXXX"
   (mode 0700) into dir (size bytes). 0, or 2531 when it cannot be made;
   the message that says why is printed (then 131): 2579 for a TMPDIR
   holding a blank or a control character, 2578 for one owned by another
   user than the effective user or root, 2577 for one that others may write
   without the sticky bit, 2582 for one that does not exist or is no
   directory (with the reason), else 2531 (also for a name that does not
   fit). */
short utMakeRunDir(char* dir, size_t size);

/* Removes the run's private directory and the files in it, unless
   TR_ORCLEVEL2 is set (the spool files are then kept for a look). Once it
   is removed, dir is emptied, so that a later call cannot remove what
   another process made at the same name. */
void utRemoveRunDir(char* dir);

/* Holds, for its lifetime, the signals by which a terminal or a kill ends
   catprune (SIGINT, SIGTERM, SIGHUP, SIGQUIT), so that one arriving while
   the run's files exist ends the process only once they are removed. No handler: a held signal stays pending and takes its own
   action when the mask before the hold (unheld) is restored. Holds nest. */
struct utSignalHold {
  sigset_t unheld;
  utSignalHold();
  ~utSignalHold();
  utSignalHold(const utSignalHold&) = delete;
  utSignalHold& operator=(const utSignalHold&) = delete;
};

/* True when one of the held signals arrived and is not ignored: the process
   ends (or runs its handler) as soon as the hold ends. */
bool utHeldSignalPending();

/* Runs "sqlplus -L" (found through PATH, no shell) with the catalog's
   script on its standard input through a pipe, so that the password is
   never in a file; the client's standard output and error go to the new
   file spoolName + ".client" (mode 0600), removed once read unless
   TR_ORCLEVEL2 is set. The script spools every handle of rc_backup_piece
   to spoolName; from and to only appear in the trace. The catalog's password is cleared on every
   path. The client runs with clientMask, or without one with the mask of
   the caller, so that an interrupt from the terminal reaches it. A held
   signal (utSignalHold) sent to catprune while the client runs is passed on
   to the client at once (a second one kills it) and stays pending, held,
   for the caller to clean up before it takes its action. 0, 2575 (a spool
   name the script cannot hold, or the client's output file not made), or
   2533: answers refused or the client failed (message 2533, then the
   client's own error lines from its output), or a held signal came (no
   message). */
short utQueryCatalog(objCatInfo_s* catalog, char* spoolName, nfDate* from, nfDate* to,
                     const sigset_t* clientMask = nullptr);

/* Adds the handles of a spool file to the tree, then removes the file
   unless TR_ORCLEVEL2 is set. Each line is one handle, whole (blanks,
   commas and tabs included; the line end and trailing blanks removed);
   only empty lines and the client's own lines, recognised by their whole
   form, are skipped. The file is opened without blocking and read only
   when it is a regular file. 0, 2576 (file not opened), 2533 (the spool
   holds the client's error block: the query failed) or the tree's code
   other than 11. */
short utLoadBTree(char* spoolName, dsBPlusTree** tree);

/* Tree callbacks for handle texts. */
short utInsertFilename(void* item, void* storage);
compare_t utFindFilename(void* a, void* b);
void utFreeTree(void* item);

/* The default from- and to-dates (1 January 1990 and today) as texts in the
   current date pattern; each buffer holds at least 11 bytes. */
void getDefaultDates(char* fromDefault, char* toDefault);
/* The same for a given pattern and day. */
void getDefaultDatesFor(const char* pattern, const struct tm* today, char* fromDefault,
                        char* toDefault);

#endif
