/* The SBT 1.x read of one block.

   TO BE REPLACED: a placeholder so that the library links and its table is
   complete. It fails cleanly and never touches a storage session. */
#include "sbtint.h"

SBT_EXPORT int sbtread(bserc* se, int, char*) {
  return sbtUnavailableV1(se, SBT_E_READ_FAILED, "sbtread()");
}
