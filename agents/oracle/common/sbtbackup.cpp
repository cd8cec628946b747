/* The opening of a backup piece.

   TO BE REPLACED: a placeholder so that the library links and its table is
   complete. It fails cleanly and never touches a storage session. */
#include "sbtint.h"

SBT_EXPORT int sbtbackup(void* ctx, unsigned long, char*, sbtobject*, unsigned long, unsigned long, unsigned int, unsigned int) {
  return sbtUnavailable(ctx, "sbtbackup()");
}
