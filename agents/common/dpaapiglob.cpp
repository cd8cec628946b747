/* The process's storage-API object, which the ready-made exchanges of this
   layer and the agent core call through. The agent's start-up creates it. */
#include "common/depoutil.h"

DDpaApi* gDpaApiObjP = nullptr;
