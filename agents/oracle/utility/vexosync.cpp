/* The synchronisation run of catprune. Not in this build yet: it says so
   and fails. */
#include "vexoutil.h"

short vexoSyncDptToRman(orcObj_t*, vexoOptionsInfo_t&) { return vexoCommandNotBuilt("SYNCdb"); }
