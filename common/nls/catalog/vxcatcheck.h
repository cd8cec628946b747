/* Checks of one entry of the agent's message list (vexo_messages.def): the
   rules the message system's decoder and the callers depend on. Used by the
   catalog generator, which refuses to build a bad catalog, and by the tests. */
#ifndef VX_CATCHECK_H
#define VX_CATCHECK_H

#include <stddef.h>

/* One entry as the list gives it. */
struct vxMsgDef {
  int         number;
  char        letter;
  const char* inserts;   /* one type letter per argument, callers' order */
  const char* text;
};

extern const vxMsgDef vxMessageList[];
extern const size_t   vxMessageCount;

/* Most bytes an entry's catalog text may have (id and form byte included). */
#define VX_CAT_ENTRY_MAX 2303

/* Checks one entry: number 1-9999, a severity letter of "ZTRKIWESL", a text
   without the pseudo-null byte, conversions that match the inserts, a response
   field only at the end, the size limit, and the rules of the log markers.
   Returns NULL when the entry is well formed, else a description of the fault
   (in a static buffer). */
const char* vxCheckEntry(const vxMsgDef& def);

/* vxCheckEntry for every entry, plus unique numbers. Returns the number of
   faults and prints each to stderr. */
int vxCheckAll();

#endif
