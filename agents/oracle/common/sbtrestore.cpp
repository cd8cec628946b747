/* The opening of a piece for restore.

   TO BE REPLACED: a placeholder so that the library links and its table is
   complete. It fails cleanly and never touches a storage session. */
#include "sbtint.h"

SBT_EXPORT int sbtrestore(void* ctx, unsigned long, char*, size_t) {
  return sbtUnavailable(ctx, "sbtrestore()");
}
