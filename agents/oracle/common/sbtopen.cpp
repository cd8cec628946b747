/* The SBT 1.x opening of a file for backup or restore.

   TO BE REPLACED: a placeholder so that the library links and its table is
   complete. It fails cleanly and never touches a storage session. */
#include "sbtint.h"

SBT_EXPORT int sbtopen(bserc* se, char*, unsigned long, size_t) {
  return sbtUnavailableV1(se, SBT_E_OPEN_FAILED, "sbtopen()");
}
