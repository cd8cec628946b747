/* The query of backup pieces.

   TO BE REPLACED: a placeholder so that the library links and its table is
   complete. It fails cleanly and never touches a storage session. */
#include "sbtint.h"

SBT_EXPORT int sbtinfo2(void* ctx, unsigned long, char**, sbtbfinfo**) {
  return sbtUnavailable(ctx, "sbtinfo2()");
}
