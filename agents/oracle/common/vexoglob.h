/* Process-wide objects of the agent core, shared by the library's entry
   points and the utilities. */
#ifndef VX_VEXOGLOB_H
#define VX_VEXOGLOB_H

#include <pthread.h>
#include <stdint.h>

class DDpaApi;
class VEXCTrace;
class RMANTrace;

/* The process's storage-API object (created as a DDpaApiDL by the start-up
   of the library or of a utility); null when there is none. */
extern DDpaApi* gDpaApiObjP;

/* Held for the whole of every start-up and shutdown of the agent. Made once
   for the life of the process; never initialised again. */
extern pthread_mutex_t initMutex;
/* Completed start-ups of the process not yet undone. */
extern int16_t oracleThrdCtr;
/* 1 while the message system started by the agent's start-up runs. */
extern int32_t bNlsSetUp;
/* 1 once the storage API's environment set-up succeeded in this process. */
extern int32_t bDpaSetUp;
/* The agent trace object and the SBT trace file object; null when none. */
extern VEXCTrace* trcClass;
extern RMANTrace* rmanTrcClass;

/* true when the SBT trace file object exists, is active and its class cls
   (an rmantrclass) is on: the test before every SBT trace line. */
bool rmanTrcOn(int cls);

#endif
