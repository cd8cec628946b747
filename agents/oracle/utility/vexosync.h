/* The synchronisation run of catprune and its two server steps: the search
   for the agent's active backup objects that no recovery catalog knows
   (the orphans) and the deletion of the orphans the operator picked. */
#ifndef VX_VEXOSYNC_H
#define VX_VEXOSYNC_H

#include "oracle/utility/bptree.h"
#include "common/linkedlist.h"
#include "oracle/utility/picklist.h"
#include "oracle/common/vexoctx.h"
#include "cu/vxnumdate.h"

enum {
  SYNC_ANSWER_SIZE = 1025,       /* a logon answer: at most 1024 bytes */
  SYNC_DATE_ANSWER_SIZE = 31,    /* a date answer: at most 30 bytes */
  SYNC_EMPTY_ANSWERS_MAX = 3     /* empty user id or password answers before the run ends */
};

/* The node and owner of the session that found the orphans; the entries
   point to these texts, so they must outlive the list. */
struct utSyncIds {
  char node[65];
  char owner[65];
};

/* Appends to list every active object of exactly the context's filespace
   and owner (an empty owner: every owner's, each entry then keeping its
   object's own owner), whatever pattern characters the server reads in
   them, inserted from the from-date (day only) to the to-date (23:59:59) whose
   handle (its low-level name without the leading "/") the tree does not
   hold. A handle is looked up without trailing blanks, which the catalog's
   spool cannot show; one holding a line end, which the spool cannot show
   whole, is never offered. Nor is an object inserted at or after
   catalogsRead (when not NULL: the server's time when the run began to read
   the catalogs), which no catalog read could have known: a backup that runs
   meanwhile commits such pieces. Under TR_ORCLEVEL2 the handles considered are
   written to objListName (when not NULL; created new, mode 0600). 0 (the
   list may be empty; message 2599 when it is), 102 (no memory) or the
   storage API's code (its text on the error log, and on the console for
   the query and the fetch). */
short utGetPickList(nfDate* from, nfDate* to, orcObj_t* ctx, CLinkedList<utSyncObj_s>* list,
                    utSyncIds* ids, dsBPlusTree* tree, const dsDate_t* catalogsRead,
                    const char* objListName);

/* Asks whether to delete the picked entries; on yes deletes them on the
   server by object id, in transactions of at most the session's maximum
   number of objects (0 counts as 1), removing each deleted entry from the
   list. 0 (also when the operator declines) or the storage API's code. */
short utDeleteFiles(CLinkedList<utSyncObj_s>* list, orcObj_t* ctx);

#endif
