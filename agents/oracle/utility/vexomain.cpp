/* The run both utilities share: start-up around one context record, the
   parse of the command line, the dispatch of its one command, the end of
   the run (closeSess) and the exit code. */
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "common/psunix.h"
#include "oracle/unx/psvexo.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoopt.h"
#include "oracle/utility/vexoutil.h"
#include "thrd/vxthread.h"

static const char* const FILENAME = __FILE__;

int vexoExitCode(short rc) {
  if (rc != 0 && (rc & 0xFF) == 0) return 1;
  return rc;
}

void closeSess(orcObj_t* ctx) {
  static const char name[] = "closeSess()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", name);
  nlterm();
  destroyNlsGlobalObject();
  if (ctx != nullptr && ctx->state == ORC_STATE_SETUP && gDpaApiObjP != nullptr) {
    short rc = gDpaApiObjP->ddpaCleanUp(DpaApiStatusObjP, 1);
    VEXTRACE(TR_ORCLEVEL2, " %s: dpaCleanUp() rc = %d\n", name, rc);
  }
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", name);
}

short vexoDispatch(const vexoDispatch_t& dispatch, void (*help)(), orcObj_t* ctx,
                   const vexoCommandsInfo_t* cmds, vexoOptionsInfo_t* opts) {
  for (size_t i = 0; i < dispatch.count; ++i) {
    const vexoDispatchRow_t& row = dispatch.rows[i];
    if (row.code < 0 || row.code >= VEXO_CMD_COUNT || cmds->*vexoCommandFlag[row.code] == 0)
      continue;
    short rc = row.run(ctx, *opts);
    if (rc != 0) VEXTRACE(TR_ORCLEVEL0, " main(): Error - %s rc = %d\n", row.name, rc);
    return rc;
  }
  if (cmds->help == 0) {
    /* A command of the other program. */
    NLPRINTF(131);
    NLPRINTF(102);
    NLPRINTF(131);
  }
  help();
  return 0;
}

/* Ends the run: closeSess, then the trace object when it exists. */
/* The start-up's messages about the option file, and the refusal of the
   error log, on the terminal, after a blank line, each on a line of its
   own. */
static bool optionFileMsgShown = false;
static void showOptionFileMsg(char* text) {
  if (!optionFileMsgShown) NLPRINTF(131);
  optionFileMsgShown = true;
  NLPRINTF(2, text);
}

static int endRun(orcObj_t* ctx, short rc) {
  closeSess(ctx);
  if (rc == 0) VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", "main()");
  delete trcClass;
  trcClass = nullptr;
  return vexoExitCode(rc);
}

int utilityMain(int argc, char** argv, const vexoDispatch_t& dispatch, void (*help)()) {
  orcObj_t ctx;
  vexoCommandsInfo_t cmds;
  vexoOptionsInfo_t opts;
  memset(&ctx, 0, sizeof ctx);
  memset(&cmds, 0, sizeof cmds);
  memset(&opts, 0, sizeof opts);

  /* The two process mutexes are made statically, once per process. */
  psSetThreadMode(1);

  if (newNlsGlobalObject(nullptr, 1) == nullptr) {
    char text[] = "newNlsGlobalObject() failed.  No memory left.\n";
    psNonNlsErrorMsg(text);
    return vexoExitCode(VEXO_RC_OPTFILE);
  }
  setNlsGlobalObjectMsgPrefix(VEXO_MSG_PREFIX);

  short rc = vexoParseCmdLine(argc, argv, &cmds, &opts);
  if (rc != 0) {
    if (rc == VEXO_PARSE_NO_COMMAND || rc == VEXO_PARSE_BAD_OPTION) help();
    return endRun(&ctx, rc);
  }

  if (isatty(STDOUT_FILENO)) psClearScrn();
  vexoPrintBanner();

  /* setenv copies the path: the environment must not point into this
     frame, which ends before the exit handlers run. */
  if (opts.optFile[0] != '\0' && setenv(VEXO_OPTFILE_ENV, opts.optFile, 1) != 0) {
    NLPRINTF(2522);
    NLPRINTF(131);
    return endRun(&ctx, -1);
  }

  trcClass = new (std::nothrow) VEXCTrace;
  if (trcClass == nullptr) {
    char text[VEXO_ERRLINE_SIZE];
    snprintf(text, sizeof text, " %s: Error - Could not initialize Trace Object.", "main()");
    vexoErrorMsg(text);
    return endRun(&ctx, -1);
  }

  /* What is wrong with the option file is shown on the terminal too: the
     error log it went to may lie where the file failed to point. An error
     log that cannot be written is said there too, for the whole run. */
  vexoSetErrorLogEcho(showOptionFileMsg);
  vexoSetOptionFileEcho(showOptionFileMsg);
  rc = vexoSetOptions(&ctx);
  vexoSetOptionFileEcho(nullptr);
  if (rc != 0) {
    if (!optionFileMsgShown) NLPRINTF(131);
    NLPRINTF(2534);
    NLPRINTF(131);
    return endRun(&ctx, rc);
  }

  ctx.nlsClientType = VEXO_NLS_CLIENT_UTILITY;
  rc = callNlinit(&ctx);
  if (rc != 0) return endRun(&ctx, rc);

  vexoInitTrace(&ctx);

  DDpaApiDL* api = new (std::nothrow) DDpaApiDL;
  if (api == nullptr) {
    NLPRINTF(2522);
    NLPRINTF(131);
    return endRun(&ctx, VEXO_RC_NO_MEMORY);
  }
  /* The object stays, with the library bound, until the process ends. */
  gDpaApiObjP = api;
  int brc = gDpaApiObjP->Setup();
  if (brc != 0) {
    NLPRINTF(156);
    NLPRINTF(131);
    return endRun(&ctx, (short)brc);
  }

  rc = psDoDpaSetUp(&ctx);
  if (rc != 0) {
    NLPRINTF(131);
    NLPRINTF(2, ctx.errorText);
    return endRun(&ctx, rc);
  }

  vexoTraceHeaderInfo(&ctx);

  rc = vexoDispatch(dispatch, help, &ctx, &cmds, &opts);
  return endRun(&ctx, rc);
}
