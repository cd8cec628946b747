/* The report commands of agentcfg. Not in this build yet: each says so and
   fails. */
#include "vexoutil.h"

short vexoShowEnv(orcObj_t*, vexoOptionsInfo_t&) { return vexoCommandNotBuilt("SHOWENVironment"); }
short vexoShowCliOpts(orcObj_t*, vexoOptionsInfo_t&) { return vexoCommandNotBuilt("SHOWCLIOPtions"); }
short vexoShowSessOpts(orcObj_t*, vexoOptionsInfo_t&) { return vexoCommandNotBuilt("SHOWSESSOPtions"); }
short vexoShowSessInfo(orcObj_t*, vexoOptionsInfo_t&) { return vexoCommandNotBuilt("SHOWSESSINFO"); }
short vexoShowVersions(orcObj_t*, vexoOptionsInfo_t&) { return vexoCommandNotBuilt("SHOWVERsions"); }
