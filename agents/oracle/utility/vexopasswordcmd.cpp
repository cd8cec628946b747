/* The password command of agentcfg. Not in this build yet: it says so and
   fails. */
#include "vexoutil.h"

short psvexoPassWord(orcObj_t*) { return vexoCommandNotBuilt("PASSWord"); }
