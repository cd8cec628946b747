/* The report commands of agentcfg: SHOWENVironment (also copied to the
   -OUTfile file), SHOWCLIOPtions, SHOWSESSOPtions, SHOWSESSINFO and
   SHOWVERsions, with the platform functions that reach the agent's
   version. A report never shows a password: only the password directory. */
#include "oracle/utility/vexoshow.h"

#include <errno.h>
#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/agtconsole.h"
#include "common/agtmem.h"
#include "common/agttrace.h"
#include "common/baseapi.h"
#include "common/dpaapiobj.h"
#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/vexoctxmsg.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoglob.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoopt.h"
#include "oracle/common/vexosession.h"
#include "oracle/utility/vexoutil.h"
#include "cu/vxfile.h"

static const char* const FILENAME = __FILE__;

/* Code of an -OUTfile file that cannot be opened or written. */
enum { VEXO_RC_OUTFILE = 6 };

/* ---- platform ---- */

short psOpenLibHandle(int* handle) {
  if (handle != nullptr) *handle = 0;
  return 0;
}

short pscallVEXOQueryVersion(int, vexoVersion_t* version) {
  vexoQueryVersion(version);
  return 0;
}

/* ---- report pieces ---- */

const char* vexoCommMethodText(int commMethod) {
  switch (commMethod) {
    case DPA_COMM_TCPIP: return "TCP/IP";
    case DPA_COMM_NAMEDPIPE: return "NAMEDPIPE";
    case DPA_COMM_SHM: return "SHARED MEMORY";
    default: return "";
  }
}

void vexoShownOptFile(char* path, size_t size) {
  if (size == 0) return;
  path[0] = '\0';
  /* The option reader's own rule for the path, and its test that the file
     opens; a path that does not fit is not shown at all. */
  char used[VEXO_PATH_SIZE];
  FILE* fp = nullptr;
  int rc = -1;
  if (vexoOpenOptionFile(&fp, used, &rc, nullptr) != 0 || fp == nullptr) return;
  fclose(fp);
  size_t len = strlen(used);
  if (len < size) memcpy(path, used, len + 1);
}

/* One text field of a record, scrubbed within its bounds. */
template <size_t N>
static void scrubField(char (&field)[N]) {
  field[N - 1] = '\0';
  agtScrubControlChars(field);
}

static void scrubChar(char* c) {
  if ((unsigned char)*c < 0x20 || *c == 0x7F) *c = '?';
}

void vexoScrubOptions(optStruct* o) {
  scrubField(o->dpaiDir);
  scrubField(o->dpaiConfig);
  scrubField(o->serverName);
  scrubField(o->serverAddress);
  scrubField(o->nodeName);
}

void vexoScrubSessInfo(ApiSessInfo* i) {
  scrubField(i->serverHost);
  scrubField(i->serverType);
  scrubField(i->nodeType);
  scrubChar(&i->fsdelim);
  scrubChar(&i->hldelim);
  scrubField(i->id);
  scrubField(i->owner);
  scrubField(i->confFile);
  scrubField(i->domainName);
  scrubField(i->policySetName);
  scrubField(i->dfltMCName);
  scrubField(i->depoServerName);
}

void vexoPrintSessInfo(FILE* out, const ApiSessInfo& i) {
  const dsDate_t& sd = i.serverDate;
  const dsDate_t& pd = i.polActDate;
  fprintf(out, "   Network Server Host Name:        %s\n", i.serverHost);
  fprintf(out, "   Server Port:                     %d\n", (int)i.serverPort);
  fprintf(out, "   Server Date:                     %d/%d/%d %d:%d:%d\n", (int)sd.month,
          (int)sd.day, (int)sd.year, (int)sd.hour, (int)sd.minute, (int)sd.second);
  fprintf(out, "   Server OS Type:                  %s\n", i.serverType);
  fprintf(out, "   Server Version:                  %d.%d.%d.%d\n", (int)i.serverVer,
          (int)i.serverRel, (int)i.serverLev, (int)i.serverSubLev);
  fprintf(out, "   Client Node Type:                %s\n", i.nodeType);
  fprintf(out, "   File Space Delimeter:            %c\n", i.fsdelim);
  fprintf(out, "   High Level Delimeter:            %c\n", i.hldelim);
  fprintf(out, "   Compression:                     %d\n", (int)i.compression);
  fprintf(out, "   Archive Delete Permissions:      %d\n", (int)i.archDel);
  fprintf(out, "   Backup Delete Permissions:       %d\n", (int)i.backDel);
  /* Unsigned: a limit of 2^31 or more is no negative number. */
  fprintf(out, "   Max Bytes Per Txn:               %u\n", (unsigned)i.maxBytesPerTxn);
  fprintf(out, "   Max Objects Per Txn:             %d\n", (int)i.maxObjPerTxn);
  fprintf(out, "   Sign-in Node Name:               %s\n", i.id);
  fprintf(out, "   Sign-in Owner Name:              %s\n", i.owner);
  fprintf(out, "   Config File Name:                %s\n", i.confFile);
  fprintf(out, "   Option: No Trace:                %d\n", (int)i.opNoTrace);
  fprintf(out, "   Domain Name:                     %s\n", i.domainName);
  fprintf(out, "   Policy Set Name:                 %s\n", i.policySetName);
  fprintf(out, "   Policy Set Activation Date:      %d/%d/%d %d:%d:%d\n", (int)pd.month,
          (int)pd.day, (int)pd.year, (int)pd.hour, (int)pd.minute, (int)pd.second);
  fprintf(out, "   Default Managment Class:         %s\n", i.dfltMCName);
  fprintf(out, "   Grace Period Backup Retention:   %d\n", (int)i.gpBackRetn);
  fprintf(out, "   Grace Period Archive Retention:  %d\n", (int)i.gpArchRetn);
  fprintf(out, "   DPT Server Name:                 %s\n", i.depoServerName);
  fprintf(out, "   Archive Retention Protection:    %u\n", (unsigned)i.archiveRetentionProtection);
}

/* ---- shared steps ---- */

/* The API's text for rc (asked under handle) into the context's errorText,
   onto the error log and into the trace. */
static void apiFailure(orcObj_t* ctx, const char* fn, const char* call, unsigned handle, short rc) {
  vexoGetApiMsg(handle, 1, rc, ctx->errorText);
  vexoErrorMsg(ctx->errorText);
  VEXTRACE(TR_ORCLEVEL0, " %s: Error - %s rc = %d: %s\n", fn, call, rc, ctx->errorText);
}

/* Log-on; a failure is already in the error log (vexoSession writes it)
   and its text in ctx->errorText. */
static short logon(orcObj_t* ctx, const char* fn) {
  short rc = vexoSession(ctx);
  VEXTRACE(TR_ORCLEVEL2, " %s: vexoSession() rc = %d, handle <%u>\n", fn, rc, ctx->dpaHandle);
  if (rc != 0) VEXTRACE(TR_ORCLEVEL0, " %s: Error - log-on rc = %d: %s\n", fn, rc, ctx->errorText);
  return rc;
}

/* Ends the API session when one is open (a log-on that failed after the
   log-on itself may leave one). */
static void endSession(orcObj_t* ctx, const char* fn) {
  if (ctx->dpaHandle == 0 || gDpaApiObjP == nullptr) return;
  short rc = gDpaApiObjP->ddpaTerminate(DpaApiStatusObjP, ctx->dpaHandle);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaTerminate() rc = %d\n", fn, rc);
  ctx->dpaHandle = 0;
}

static short leave(const char* fn, short rc) {
  if (rc == 0)
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n", fn);
  else
    VEXTRACE(TR_ORCLEVEL1, " %s: Exit - rc = %d\n", fn, rc);
  return rc;
}

/* Log-on for a report that cannot go on without a session: a failure
   shows a blank line and the API's text. */
static short logonOrSay(orcObj_t* ctx, const char* fn) {
  short rc = logon(ctx, fn);
  if (rc != 0) {
    NLPRINTF(131);
    NLPRINTF(2, ctx->errorText);
    endSession(ctx, fn);
  }
  return rc;
}

/* The session information of the open session into info; a failure
   leaves the record zeroed, writes the API's text to the error log and,
   when say is set, shows a blank line and that text. */
static short querySessInfo(orcObj_t* ctx, const char* fn, ApiSessInfo* info, bool say) {
  memset(info, 0, sizeof *info);
  info->stVersion = 3;
  short rc = gDpaApiObjP->ddpaQuerySessInfo(DpaApiStatusObjP, ctx->dpaHandle, info);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaQuerySessInfo() rc = %d\n", fn, rc);
  if (rc != 0) {
    memset(info, 0, sizeof *info);
    apiFailure(ctx, fn, "dpaQuerySessInfo()", ctx->dpaHandle, rc);
    if (say) {
      NLPRINTF(131);
      NLPRINTF(2, ctx->errorText);
    }
  }
  return rc;
}

/* The agent's version, or the code after its messages (the failures that
   this platform never reports). openFailed tells the open failed. */
static short agentVersion(orcObj_t* ctx, const char* fn, vexoVersion_t* version, bool* openFailed) {
  memset(version, 0, sizeof *version);
  *openFailed = false;
  int handle = 0;
  short rc = psOpenLibHandle(&handle);
  if (rc != 0) {
    VEXO_CTX_ERROR(ctx, 2571, "orasbt.dll");
    VEXTRACE(TR_ORCLEVEL0, " %s: Error - psOpenLibHandle() rc = %d\n", fn, rc);
    NLPRINTF(131);
    NLPRINTF(2, ctx->errorText);
    *openFailed = true;
    return rc;
  }
  rc = pscallVEXOQueryVersion(handle, version);
  if (rc != 0) {
    VEXO_CTX_ERROR(ctx, 2617);
    VEXTRACE(TR_ORCLEVEL0, " %s: Error - pscallVEXOQueryVersion() rc = %d\n", fn, rc);
    NLPRINTF(131);
    NLPRINTF(2, ctx->errorText);
    NLPRINTF(131);
  }
  return rc;
}

/* A version block onto out: a blank line, the title (a message without
   inserts), a blank line, then version, release, level and sub-level each
   followed by a blank line. */
static void printVersionBlock(FILE* out, int title, int version, int release, int level,
                              int sublevel) {
  /* Each of these messages takes one int. */
  nlCHECK(2566, version);
  nlCHECK(2567, release);
  nlCHECK(2568, level);
  nlCHECK(2569, sublevel);
  const int rows[][2] = {{2566, version}, {2567, release}, {2568, level}, {2569, sublevel}};
  nlfprintf(out, 131);
  nlfprintf(out, title);
  nlfprintf(out, 131);
  for (const auto& row : rows) {
    nlfprintf(out, row[0], row[1]);
    nlfprintf(out, 131);
  }
}

/* ---- SHOWENVironment ---- */

/* What the environment report shows. */
struct vexoEnvReport_t {
  vexoVersion_t version;
  optStruct options;
  ApiSessInfo info;
  bool session;
  char optFile[VEXO_PATH_SIZE];
};

/* The report onto out, through the catalog. */
#define ENV_OUT(num, ...) \
  (nlCHECK(num __VA_OPT__(, ) __VA_ARGS__), nlfprintf(out, num __VA_OPT__(, ) __VA_ARGS__))

static void printEnvReport(FILE* out, const orcObj_t* ctx, const vexoEnvReport_t& r) {
  const optStruct& o = r.options;
  printVersionBlock(out, 2565, r.version.version, r.version.release, r.version.level,
                    r.version.sublevel);
  ENV_OUT(2570, r.version.text);
  ENV_OUT(131);
  ENV_OUT(131);

  ENV_OUT(2545);
  ENV_OUT(131);
  ENV_OUT(2546, o.serverName);
  ENV_OUT(131);
  ENV_OUT(2548, o.serverAddress);
  ENV_OUT(131);
  if (r.session) {
    ENV_OUT(2547, r.info.serverType);
    ENV_OUT(131);
    ENV_OUT(2549, (int)r.info.serverPort);
    ENV_OUT(131);
  }
  ENV_OUT(2550, vexoCommMethodText(o.commMethod));
  ENV_OUT(131);
  ENV_OUT(131);

  const char* node = ctx->optValue[OPT_VEXO_NODE];
  ENV_OUT(2551);
  ENV_OUT(131);
  ENV_OUT(2552, ctx->optValue[OPT_VEXO_OWNER]);
  ENV_OUT(131);
  ENV_OUT(2553, node[0] != '\0' ? node : o.nodeName);
  ENV_OUT(131);
  if (r.session) {
    ENV_OUT(2554, r.info.nodeType);
    ENV_OUT(131);
  }
  ENV_OUT(2555, o.dpaiDir);
  ENV_OUT(131);
  ENV_OUT(2556, o.dpaiConfig);
  ENV_OUT(131);
  ENV_OUT(2557, r.optFile);
  ENV_OUT(131);
  if (ctx->noNodeNoOwner == 0) {
    ENV_OUT(2558, ctx->optValue[OPT_VEXO_PSWDPATH]);
    ENV_OUT(131);
  }
  ENV_OUT(2559, o.compression != 0 ? "TRUE" : "FALSE");
  ENV_OUT(131);
  ENV_OUT(131);
  ENV_OUT(131);
}

#undef ENV_OUT

/* The -OUTfile file for appending: created with mode 0600, never through a
   link, only a regular file, and not one another user planted in a
   directory anyone may write; null when it cannot be opened. */
static FILE* openOutFile(const char* path) {
  return pkFopenRegular(path, O_WRONLY | O_APPEND | O_CREAT, "a");
}

/* Why the -OUTfile file could not be written, from the errno of the
   failure, into why (size bytes): the catalog's words for a link and for
   anything but a regular file, else the system's text. */
static void outFileReason(int err, char* why, size_t size) {
  char* text = nullptr;
  if (err == ELOOP)
    NLSPRINTF(text, 2642);
  else if (err == EINVAL || err == ENXIO)
    NLSPRINTF(text, 2643);
  snprintf(why, size, "%s", text != nullptr ? text : strerror(err));
  agtFree(&text, FILENAME, __LINE__);
}

short vexoShowEnv(orcObj_t* ctx, vexoOptionsInfo_t& opts) {
  static const char fn[] = "vexoShowEnv()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  vexoEnvReport_t* r = new (std::nothrow) vexoEnvReport_t;
  if (r == nullptr) {
    NLPRINTF(2522);
    NLPRINTF(131);
    return leave(fn, VEXO_RC_NO_MEMORY);
  }
  memset(r, 0, sizeof *r);
  bool openFailed = false;
  short rc = agentVersion(ctx, fn, &r->version, &openFailed);
  if (rc != 0) {
    if (openFailed) {
      NLPRINTF(131);
      NLPRINTF(2532);
    }
    delete r;
    return leave(fn, rc);
  }

  char logonText[VEXO_ERRTEXT_SIZE];
  logonText[0] = '\0';
  short logonRc = logon(ctx, fn);
  if (logonRc != 0) {
    memcpy(logonText, ctx->errorText, sizeof logonText);
    endSession(ctx, fn);
    rc = gDpaApiObjP->ddpaQueryCliOptions(DpaApiStatusObjP, &r->options);
    VEXTRACE(TR_ORCLEVEL2, " %s: dpaQueryCliOptions() rc = %d\n", fn, rc);
    if (rc != 0) apiFailure(ctx, fn, "dpaQueryCliOptions()", 0, rc);
  } else {
    r->session = true;
    rc = gDpaApiObjP->ddpaQuerySessOptions(DpaApiStatusObjP, ctx->dpaHandle, &r->options);
    VEXTRACE(TR_ORCLEVEL2, " %s: dpaQuerySessOptions() rc = %d\n", fn, rc);
    if (rc != 0) {
      apiFailure(ctx, fn, "dpaQuerySessOptions()", ctx->dpaHandle, rc);
    } else {
      rc = querySessInfo(ctx, fn, &r->info, false);
    }
  }
  if (rc != 0) {
    endSession(ctx, fn);
    delete r;
    return leave(fn, rc);
  }
  vexoScrubOptions(&r->options);
  vexoScrubSessInfo(&r->info);
  vexoShownOptFile(r->optFile, sizeof r->optFile);

  if (opts.outFile[0] != '\0') {
    FILE* f = openOutFile(opts.outFile);
    bool written = false;
    int err = errno;
    if (f != nullptr) {
      errno = 0;
      printEnvReport(f, ctx, *r);
      written = ferror(f) == 0;
      err = errno != 0 ? errno : EIO;
      written = fclose(f) == 0 && written;
      if (!written && errno != 0) err = errno;
    }
    if (!written) {
      /* On the terminal as well as in the error log: a script sees more
         than the exit code. */
      char why[VEXO_ERRTEXT_SIZE];
      outFileReason(err, why, sizeof why);
      VEXO_LOG_MSG(vexoErrorMsg, 2641, opts.outFile, why);
      NLPRINTF(131);
      NLPRINTF(2641, opts.outFile, why);
      NLPRINTF(131);
      VEXTRACE(TR_ORCLEVEL0, " %s: Error - the output file %s could not be written: %s\n", fn,
               opts.outFile, why);
      endSession(ctx, fn);
      delete r;
      return leave(fn, VEXO_RC_OUTFILE);
    }
  }

  printEnvReport(stdout, ctx, *r);
  if (logonRc != 0) {
    NLPRINTF(2, logonText);
    NLPRINTF(131);
  }
  endSession(ctx, fn);
  delete r;
  return leave(fn, 0);
}

/* ---- SHOWCLIOPtions and SHOWSESSOPtions ---- */

/* The option lines under title through the pager. */
static void printOptions(const char* title, const optStruct& o) {
  /* Each line: its label and a text, or its label and a number. */
  struct Row {
    const char* label;
    const char* text;
    int number;
  } const rows[] = {
      {"dpaiDir        = ", o.dpaiDir, 0},
      {"dpaiConfig     = ", o.dpaiConfig, 0},
      {"serverName     = ", o.serverName, 0},
      {"commMethod     = ", nullptr, o.commMethod},
      {"serverAddress  = ", o.serverAddress, 0},
      {"nodeName       = ", o.nodeName, 0},
      {"compression    = ", nullptr, o.compression},
      {"compressalways = ", nullptr, o.compressAlways},
      {"passwordAccess = ", nullptr, o.passwordAccess},
  };
  unsigned lines = 4;
  char line[DPA_PATH_MAX + 64];
  printMsgToScreen(&lines, 1, title);
  for (const Row& r : rows) {
    if (r.text != nullptr)
      snprintf(line, sizeof line, "   %s%s", r.label, r.text);
    else
      snprintf(line, sizeof line, "   %s%d", r.label, r.number);
    /* The line is message 1's insert, never a format. */
    printMsgToScreen(&lines, 1, line);
  }
}

short vexoShowCliOpts(orcObj_t*, vexoOptionsInfo_t&) {
  static const char fn[] = "vexoShowCliOpts()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  optStruct o;
  memset(&o, 0, sizeof o);
  /* A failed query shows the zeroed record. */
  short rc = gDpaApiObjP->ddpaQueryCliOptions(DpaApiStatusObjP, &o);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaQueryCliOptions() rc = %d\n", fn, rc);
  if (rc != 0) memset(&o, 0, sizeof o);
  vexoScrubOptions(&o);
  printOptions("DPT CLIENT OPTIONS:", o);
  return leave(fn, 0);
}

short vexoShowSessOpts(orcObj_t* ctx, vexoOptionsInfo_t&) {
  static const char fn[] = "vexoShowSessOpts()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  short rc = logon(ctx, fn);
  if (rc != 0) {
    NLPRINTF(2, ctx->errorText);
    NLPRINTF(131);
    endSession(ctx, fn);
    return leave(fn, rc);
  }
  optStruct o;
  memset(&o, 0, sizeof o);
  rc = gDpaApiObjP->ddpaQuerySessOptions(DpaApiStatusObjP, ctx->dpaHandle, &o);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaQuerySessOptions() rc = %d\n", fn, rc);
  if (rc != 0) memset(&o, 0, sizeof o);
  vexoScrubOptions(&o);
  printOptions("DPT SESSION OPTIONS:", o);
  endSession(ctx, fn);
  return leave(fn, 0);
}

/* ---- SHOWSESSINFO ---- */

short vexoShowSessInfo(orcObj_t* ctx, vexoOptionsInfo_t&) {
  static const char fn[] = "vexoShowSessInfo()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  short rc = logonOrSay(ctx, fn);
  if (rc != 0) return leave(fn, rc);
  ApiSessInfo info;
  rc = querySessInfo(ctx, fn, &info, true);
  endSession(ctx, fn);
  if (rc == 0) {
    vexoScrubSessInfo(&info);
    fflush(stdout);
    fputs("\n", stdout);
    vexoPrintSessInfo(stdout, info);
    fflush(stdout);
  }
  return leave(fn, rc);
}

/* ---- SHOWVERsions ---- */

short vexoShowVersions(orcObj_t* ctx, vexoOptionsInfo_t&) {
  static const char fn[] = "vexoShowVersions()";
  VEXTRACE(TR_ORCLEVEL1, " %s: Enter\n", fn);
  vexoVersion_t version;
  bool openFailed = false;
  short rc = agentVersion(ctx, fn, &version, &openFailed);
  if (rc != 0 && !openFailed) return leave(fn, rc);
  if (rc == 0) {
    printVersionBlock(stdout, 2565, version.version, version.release, version.level,
                      version.sublevel);
  }

  rc = logonOrSay(ctx, fn);
  if (rc != 0) return leave(fn, rc);

  dpaApiVersionEx api;
  memset(&api, 0, sizeof api);
  api.stVersion = 2;
  gDpaApiObjP->ddpaQueryApiVersionEx(DpaApiStatusObjP, &api);
  VEXTRACE(TR_ORCLEVEL2, " %s: dpaQueryApiVersionEx() %d.%d.%d.%d\n", fn, (int)api.version,
           (int)api.release, (int)api.level, (int)api.subLevel);
  printVersionBlock(stdout, 2574, api.version, api.release, api.level, api.subLevel);

  /* A failed query still shows the block, from the zeroed record. */
  ApiSessInfo info;
  rc = querySessInfo(ctx, fn, &info, true);
  printVersionBlock(stdout, 2545, info.serverVer, info.serverRel, info.serverLev,
                    info.serverSubLev);
  endSession(ctx, fn);
  return leave(fn, rc);
}
