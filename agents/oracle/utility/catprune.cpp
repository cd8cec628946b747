/* catprune: deletes backup objects that no recovery catalog knows any more.
   One command per run, through the utilities' shared run. */
#include "oracle/utility/vexoutil.h"

/* The command catprune serves. */
static const vexoDispatchRow_t syncCommands[] = {
    {VEXO_CMD_SYNCDB, vexoSyncDptToRman, "vexoSyncDptToRman()"},
};

int main(int argc, char** argv) {
  return utilityMain(argc, argv, {syncCommands, sizeof syncCommands / sizeof syncCommands[0]},
                     utSyncHelp);
}
