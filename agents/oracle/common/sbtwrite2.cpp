/* The write of one block of a backup piece.

   TO BE REPLACED: a placeholder so that the library links and its table is
   complete. It fails cleanly and never touches a storage session. */
#include "sbtint.h"

SBT_EXPORT int sbtwrite2(void* ctx, unsigned long, void*) {
  return sbtUnavailable(ctx, "sbtwrite2()");
}
