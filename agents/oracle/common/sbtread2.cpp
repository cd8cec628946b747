/* The read of one block of a restore piece.

   TO BE REPLACED: a placeholder so that the library links and its table is
   complete. It fails cleanly and never touches a storage session. */
#include "sbtint.h"

SBT_EXPORT int sbtread2(void* ctx, unsigned long, void*) {
  return sbtUnavailable(ctx, "sbtread2()");
}
