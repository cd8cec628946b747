/* Opening the session with the storage server: log-on with retries, then
   the session-options and session-information queries. */
#include "oracle/common/vexosession.h"

#include <string.h>

#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "ut/vexoIdent.h"
#include "oracle/common/vexoctxmsg.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexoopt.h"
#include "oracle/unx/vexopswd.h"

// Turns the names and password of a context record into an open storage session and stores the
// session handle in that record. vexoSession runs the steps in a fixed order: name checks,
// password read, log-on tries, then two queries under the new handle. Name and log-on failures
// leave through logonFailed, which sets the state back, while a password or session-information
// failure returns directly and leaves the state alone. API failures first pass through
// reportApiFailure, so errorText is filled before the caller sees the code.
static const char* const FILENAME = __FILE__;
static const char fn[] = "vexoSession()";

/* The API's text for rc into the context's errorText and onto the error
   log; handle names the session the text is asked under (0 for none). */
static void reportApiFailure(orcObj_t* ctx, unsigned handle, short rc) {
  // errorText is filled first because it is the fallback: without an API object, or when that
  // object gives no text, the log line is taken from it.
  vexoGetApiMsg(handle, 1, rc, ctx->errorText);
  char text[VEXO_ERRTEXT_SIZE];
  text[0] = '\0';
  if (gDpaApiObjP != nullptr)
    gDpaApiObjP->AgtDpaRCMsg(DpaApiStatusObjP, handle, rc, text, sizeof text, nullptr);
  vexoErrorMsg(text[0] != '\0' ? text : ctx->errorText);
  VEXTRACE(TR_ORCLEVEL0, " %s: %s\n", fn, ctx->errorText);
}

/* A failed log-on: no session, state "set up". */
static short logonFailed(orcObj_t* ctx, short rc) {
  ctx->state = ORC_STATE_SETUP;
  VEXTRACE(TR_ORCLEVEL0, " %s: Exit - handle <%u>, rc <%d>\n", fn, ctx->dpaHandle, rc);
  return rc;
}

/* A node or owner the API cannot take is refused, never cut. */
static short checkName(orcObj_t* ctx, int pos, int max) {
  // The length excludes the terminator and the limit is inclusive: with max 64, a name of 64
  // characters passes and one of 65 is refused.
  if (strlen(ctx->optValue[pos]) <= (size_t)max) return 0;
  VEXO_CTX_ERROR(ctx, 2624, optLookup[pos], max);
  return VEXO_RC_NAME_TOO_LONG;
}

static void traceOptions(const optStruct& o) {
  // Each text is printed with its array size as precision, so a field that fills its array without
  // a terminator is not read past its end.
  VEXTRACE(TR_ORCLEVEL2,
           " %s: session options: option file <%.*s>, server <%.*s>, address <%.*s>, node <%.*s>,"
           " compression <%d>, password access <%d>\n",
           fn, (int)sizeof o.dpaiConfig, o.dpaiConfig, (int)sizeof o.serverName, o.serverName,
           (int)sizeof o.serverAddress, o.serverAddress, (int)sizeof o.nodeName, o.nodeName,
           o.compression, o.passwordAccess);
}

static void traceSessInfo(const ApiSessInfo& i) {
  const char* del = i.backDel == 1 ? "YES" : "NO";
  VEXTRACE(TR_ORCLEVEL2,
           " %s: session information: server host <%.*s>, port <%u>, type <%.*s>, level"
           " <%u.%u.%u.%u>, delete permission <%s>, max objects per transaction <%u>, domain <%.*s>,"
           " policy set <%.*s>\n",
           fn, (int)sizeof i.serverHost, i.serverHost, (unsigned)i.serverPort,
           (int)sizeof i.serverType, i.serverType, (unsigned)i.serverVer, (unsigned)i.serverRel,
           (unsigned)i.serverLev, (unsigned)i.serverSubLev, del, (unsigned)i.maxObjPerTxn,
           (int)sizeof i.domainName, i.domainName, (int)sizeof i.policySetName, i.policySetName);
}

short vexoSession(orcObj_t* ctx) {
  VEXTRACE(TR_ORCLEVEL1, " %s: Entry\n", fn);
  if (gDpaApiObjP == nullptr) {
    reportApiFailure(ctx, 0, DDPA_RC_NOT_LOADED);
    return logonFailed(ctx, DDPA_RC_NOT_LOADED);
  }
  // The owner is checked only once the node has passed, so errorText names the first offender.
  // Nothing is open yet, so there is no session to end.
  short rc = checkName(ctx, OPT_VEXO_NODE, DPA_NODE_MAX);
  if (rc == 0) rc = checkName(ctx, OPT_VEXO_OWNER, DPA_OWNER_MAX);
  if (rc != 0) return logonFailed(ctx, rc);

  dpaApiVersionEx version;
  optStruct options;
  ApiSessInfo info;
  dpaInitExIn_t in;
  dpaInitExOut_t out;
  memset(&options, 0, sizeof options);
  memset(&info, 0, sizeof info);
  vexoPswdBuffer password;

  if (ctx->noNodeNoOwner == 0) {
    rc = psvexoReadPswd(password.text, ctx);
    if (rc != 0) {
      VEXTRACE(TR_ORCLEVEL0, " %s: Exit - handle <%u>, rc <%d>\n", fn, ctx->dpaHandle, rc);
      return rc;
    }
  }

  ddpaFillLogonRecords(&version, &in, &out, ctx->optValue[OPT_VEXO_NODE],
                       ctx->optValue[OPT_VEXO_OWNER], password.text,
                       ctx->optValue[OPT_DPAI_ORC_CONFIG], nullptr);

  /* Only -50 asks for another try; every other answer ends the tries. */
  dsUint32_t handle = 0;
  rc = 0;
  for (int tries = 0; tries < VEXO_LOGON_TRIES; tries++) {
    VEXTRACE(TR_ORCLEVEL2, " %s: log-on try <%d>, node <%s>, owner <%s>, previous rc <%d>\n", fn,
             tries, in.node, in.owner, rc);
    // Reset for each try. If try 0 returned -50 with handle 7 and try 1 failed without setting a
    // handle, a stale 7 would be terminated a second time.
    handle = 0;
    rc = gDpaApiObjP->ddpaInitEx(DpaApiStatusObjP, &handle, &in, &out);
    /* A failed attempt may still have left a session open. */
    if (rc != 0 && handle != 0) gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, handle);
    // Five answers of -50 end the loop with rc still -50, which is then handled like any other
    // failed log-on.
    if (rc != DPA_RC_RETRY) break;
  }
  password.clear();

  if (rc != 0) {
    reportApiFailure(ctx, 0, rc);
    return logonFailed(ctx, rc);
  }
  ctx->dpaHandle = handle;

  // The result has its own variable so that it cannot become the return code. After a failure here
  // the call can still return 0 with errorText filled.
  short orc = gDpaApiObjP->ddpaQuerySessOptions(DpaApiStatusObjP, handle, &options);
  if (orc != 0)
    reportApiFailure(ctx, handle, orc);
  else
    traceOptions(options);

  rc = gDpaApiObjP->ddpaQuerySessInfo(DpaApiStatusObjP, handle, &info);
  if (rc != 0) {
    reportApiFailure(ctx, handle, rc);
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - handle <%u>, rc <%d>\n", fn, ctx->dpaHandle, rc);
    return rc;
  }
  ctx->maxObjPerTxn = info.maxObjPerTxn;
  traceSessInfo(info);
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n\n", fn);
  return 0;
}
