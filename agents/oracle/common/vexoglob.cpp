/* Definitions of the agent core's process-wide objects (the storage-API
   object is the client layer's, in agents/common/dpaapiglob.cpp). */
#include "oracle/common/vexoglob.h"

#include "oracle/common/rmantrace.h"

pthread_mutex_t initMutex = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
int16_t oracleThrdCtr = 0;
int32_t bNlsSetUp = 0;
int32_t bDpaSetUp = 0;
VEXCTrace* trcClass = nullptr;
RMANTrace* rmanTrcClass = nullptr;

bool rmanTrcOn(int cls) {
  return rmanTrcClass != nullptr && rmanTrcGet(rmanTrcClass->active) && cls >= 0 &&
         cls < RMANTRC_COUNT && rmanTrcGet(rmanTrcClass->enable[cls]) != 0;
}
