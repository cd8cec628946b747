/* agentcfg: sets the agent's password and shows its configuration. One
   command per run, through the utilities' shared run. */
#include "oracle/utility/vexoutil.h"

/* agentcfg's password command in the form of the dispatch rows. */
static short runPassword(orcObj_t* ctx, vexoOptionsInfo_t&) { return psvexoPassWord(ctx); }

/* The commands agentcfg serves, in the order their flags are tested. */
static const vexoDispatchRow_t confCommands[] = {
    {VEXO_CMD_SHOWENV, vexoShowEnv, "vexoShowEnv()"},
    {VEXO_CMD_SHOWCLIOPTS, vexoShowCliOpts, "vexoShowCliOpts()"},
    {VEXO_CMD_SHOWSESSOPTS, vexoShowSessOpts, "vexoShowSessOpts()"},
    {VEXO_CMD_SHOWSESSINFO, vexoShowSessInfo, "vexoShowSessInfo()"},
    {VEXO_CMD_SHOWVERSIONS, vexoShowVersions, "vexoShowVersions()"},
    {VEXO_CMD_PASSWORD, runPassword, "psvexoPassWord()"},
};

int main(int argc, char** argv) {
  return utilityMain(argc, argv, {confCommands, sizeof confCommands / sizeof confCommands[0]},
                     utConfHelp);
}
