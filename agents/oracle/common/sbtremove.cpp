/* The SBT 1.x deletion of a file.

   TO BE REPLACED: a placeholder so that the library links and its table is
   complete. It fails cleanly and never touches a storage session. */
#include "sbtint.h"

SBT_EXPORT int sbtremove(bserc* se, char*) {
  return sbtUnavailableV1(se, SBT_E_REMOVE_FAILED, "sbtremove()");
}
