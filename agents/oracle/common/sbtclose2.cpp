/* The close of a backup or restore piece.

   TO BE REPLACED: a placeholder so that the library links and its table is
   complete. It fails cleanly and never touches a storage session. */
#include "sbtint.h"

SBT_EXPORT int sbtclose2(void* ctx, unsigned long) {
  return sbtUnavailable(ctx, "sbtclose2()");
}
