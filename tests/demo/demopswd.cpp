// Writes the node's password file for the demo, the way the configuration
// utility's password command leaves it: starts the agent from the option
// file named by VEXO_OPTFILE and stores the password given on standard
// input for the configured node.
#include <stdio.h>
#include <string.h>

#include <memory>

#include "vexoctx.h"
#include "vexoinit.h"
#include "vexopswd.h"
#include "vexosess.h"

int main() {
  char pw[VEXO_PSWD_MAX + 2] = "";
  if (fgets(pw, sizeof pw, stdin) == nullptr) {
    fprintf(stderr, "demopswd: no password on standard input\n");
    return 2;
  }
  pw[strcspn(pw, "\n")] = '\0';
  if (psvexoInit() != 0 || vexoInit() != 0) {
    explicit_bzero(pw, sizeof pw);
    fprintf(stderr, "demopswd: the agent did not start (see vexoerror.log)\n");
    return 1;
  }
  std::unique_ptr<orcObj_t> ctx{new orcObj_t()};
  short i = FindOrcBlock();
  int rc = 1;
  if (i >= 0) {
    memcpy(ctx.get(), pOrcBlock[i].ctx, sizeof *ctx);
    rc = psvexoUpdatePswd(pw, ctx.get()) == 0 ? 0 : 1;
  }
  explicit_bzero(pw, sizeof pw);
  vexoCleanUp(nullptr);
  if (rc == 0) printf("Password file written.\n");
  else fprintf(stderr, "demopswd: the password file was not written (see vexoerror.log)\n");
  return rc;
}
