/* The media-management library libmmlink.so: its code is the SBT entry
   points of vxsbt and the agent beneath them; this file only gives the
   shared library a source of its own. */
#include "oracle/common/sbtapi.h"

static_assert(SBT_TABLE_SLOTS == SBT_V2_SLOTS + SBT_PC_SLOTS, "table slots");
