/* The report commands of agentcfg beyond their entry points (vexoutil.h):
   the platform functions that reach the agent's version, and the pieces of
   the reports that the commands share and that are checked on their own. */
#ifndef VX_VEXOSHOW_H
#define VX_VEXOSHOW_H

#include <stddef.h>
#include <stdio.h>

#include "common/dpaapi.h"
#include "oracle/common/sbtapi.h"

/* The agent library's handle: on this platform the version function is
   linked in, so the handle is 0 and the call always works. */
short psOpenLibHandle(int* handle);
/* The agent's version from mmlink's vexoQueryVersion; 0. */
short pscallVEXOQueryVersion(int handle, vexoVersion_t* version);

/* "TCP/IP", "NAMEDPIPE", "SHARED MEMORY" for the communication methods 1
   to 3, else "". */
const char* vexoCommMethodText(int commMethod);

/* The agent option file the run reads into path (size bytes): the value of
   VEXO_OPTFILE (one pair of matching quotes removed), else the default
   file; empty when that file cannot be opened for reading. */
void vexoShownOptFile(char* path, size_t size);

/* Replaces control characters in the texts of a record from the storage
   API by "?", so that a report cannot drive the terminal. */
void vexoScrubOptions(optStruct* o);
void vexoScrubSessInfo(ApiSessInfo* i);

/* The 25 lines of the session-information report, each ended by a line
   end, onto out. */
void vexoPrintSessInfo(FILE* out, const ApiSessInfo& info);

#endif
