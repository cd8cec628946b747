/* The Unix side of the agent's start-up: the reset of the start-up state
   and the storage API's environment set-up with its temporary file. */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "oracle/unx/psvexo.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexoinit.h"

static const char* const FILENAME = __FILE__;

short psvexoInit() {
  oracleThrdCtr = 0;
  bDpaSetUp = 0;
  bNlsSetUp = 0;
  return 0;
}

int psvexoMakeSetupFile(char* path) {
  memcpy(path, VEXO_SETUP_TMP_TEMPLATE, sizeof VEXO_SETUP_TMP_TEMPLATE);
  int fd = mkostemp(path, O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    VEXO_LOG_MSG(vexoErrorMsg, 2531);
    path[0] = '\0';
    return err;
  }
  /* The mode is set on the open file, so it can only ever reach this file. */
  if (fchmod(fd, VEXO_SETUP_TMP_MODE) != 0) {
    int err = errno;
    close(fd);
    unlink(path);
    path[0] = '\0';
    return err;
  }
  close(fd);
  return 0;
}

short psDoDpaSetUp(orcObj_t* ctx) {
  static const char name[] = "psDoDpaSetUp()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", name);
  S_envSetUp env;
  FillEnvSetUp(&env, ctx);

  char tmpPath[sizeof VEXO_SETUP_TMP_TEMPLATE] = "";
  char* argv[2] = {tmpPath, nullptr};
  if (ctx->noNodeNoOwner == 1) {
    int err = psvexoMakeSetupFile(tmpPath);
    if (err != 0) {
      VEXTRACE(TR_ORCLEVEL0, " %s: Error - temporary file not made, errno = %d\n", name, err);
      return (short)err;
    }
    env.argv = argv;
  }

  short rc = gDpaApiObjP != nullptr ? gDpaApiObjP->ddpaSetUp(DpaApiStatusObjP, 1, &env)
                                    : (short)DDPA_RC_NOT_LOADED;
  /* The API has read the file's name by now; it never stays behind. */
  if (tmpPath[0] != '\0') unlink(tmpPath);
  if (rc != 0) {
    vexoGetApiMsg(0, 0, rc, ctx->errorText);
    vexoErrorMsg(ctx->errorText);
    VEXTRACE(TR_ORCLEVEL0, " %s: Error - dpaSetUp() rc = %d\n", name, rc);
    return rc;
  }
  ctx->state = ORC_STATE_SETUP;
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", name);
  return 0;
}
