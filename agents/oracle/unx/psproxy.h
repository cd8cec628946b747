/* Binding of the separate proxy-copy library: its ten entry points go into
   slots 11 to 20 of the SBT entry-point table, and its description text is
   handed back for the library's own description. */
#ifndef VX_PSPROXY_H
#define VX_PSPROXY_H

#include "oracle/common/sbtapi.h"

/* Binds the proxy-copy library at the build-time path VEXO_PROXYCOPY_LIB
   (never a path from the environment). Returns 0 with *pcLoaded 1, slots 11
   to 20 of table set and the library's description in pcDesc (SBT_DESC_SIZE
   characters, cut at a character boundary); or -1 with *pcLoaded 0 and slots
   11 to 20 null, pcDesc unchanged. Slots 0 to 10 are never touched. The
   library stays loaded for the life of the process. */
short psLoadPCFunctions(sbt_mms_fptr* table, int* pcLoaded, char* pcDesc);

/* The same for the library at path; psLoadPCFunctions calls it with the
   build-time path, tests with their own. A file that is not owned by root or
   the effective user, or that is group- or world-writable, is refused. */
short psLoadPCFunctionsFrom(const char* path, sbt_mms_fptr* table, int* pcLoaded, char* pcDesc);

#endif
