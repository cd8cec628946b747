/* Process-wide objects of the agent core, shared by the library's entry
   points and the utilities. */
#ifndef VX_VEXOGLOB_H
#define VX_VEXOGLOB_H

class DDpaApi;

/* The process's storage-API object (created as a DDpaApiDL by the start-up
   of the library or of a utility); null when there is none. */
extern DDpaApi* gDpaApiObjP;

#endif
