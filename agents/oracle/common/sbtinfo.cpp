/* The SBT 1.x query of a file.

   TO BE REPLACED: a placeholder so that the library links and its table is
   complete. It fails cleanly and never touches a storage session. */
#include "sbtint.h"

SBT_EXPORT char** sbtinfo(bserc* se, char*) {
  sbtUnavailableV1(se, SBT_E_INFO_FAILED, "sbtinfo()");
  return nullptr;
}
