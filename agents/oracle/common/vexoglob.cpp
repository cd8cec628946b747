/* Definitions of the agent core's process-wide objects. */
#include "vexoglob.h"

DDpaApi* gDpaApiObjP = nullptr;
