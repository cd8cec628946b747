/* The SBT 1.x write of one block.

   TO BE REPLACED: a placeholder so that the library links and its table is
   complete. It fails cleanly and never touches a storage session. */
#include "sbtint.h"

SBT_EXPORT int sbtwrite(bserc* se, int, char*) {
  return sbtUnavailableV1(se, SBT_E_WRITE_FAILED, "sbtwrite()");
}
