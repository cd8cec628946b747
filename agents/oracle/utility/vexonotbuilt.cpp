/* The answer of a command that this build of the program does not have. */
#include "nlcheck.h"
#include "nls.h"
#include "vexoutil.h"

short vexoCommandNotBuilt(const char* command) {
  NLPRINTF(131);
  NLPRINTF(2650, command);
  NLPRINTF(131);
  return VEXO_RC_NOT_BUILT;
}
