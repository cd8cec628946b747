/* The help texts of agentcfg and catprune and the banner line that both
   begin with (printed once per run). */
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "ut/vexoIdent.h"
#include "oracle/utility/vexoutil.h"

void vexoPrintBanner() {
  /* The start-up's banner is also the help text's title: a help that
     follows the start-up does not repeat it. */
  static bool shown = false;
  if (shown) return;
  shown = true;
  NLPRINTF(475, VEXO_VERSION, VEXO_RELEASE, VEXO_LEVEL, VEXO_SUBLEVEL);
}

void utConfHelp() {
  NLPRINTF(131);
  vexoPrintBanner();
  NLPRINTF(2583);
  NLPRINTF(131);
  NLPRINTF(2584);
  NLPRINTF(131);
  NLPRINTF(2585);
  NLPRINTF(131);
  NLPRINTF(131);
}

void utSyncHelp() {
  NLPRINTF(131);
  vexoPrintBanner();
  NLPRINTF(2586);
  NLPRINTF(131);
  NLPRINTF(2587);
  NLPRINTF(131);
  NLPRINTF(131);
}
