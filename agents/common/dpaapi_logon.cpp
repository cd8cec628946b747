/* DDpaApi::Logon: opening a session with the storage server through the
   extended initialisation, with the client's own password handling (a
   password callback asked when none is at hand, when a generated password is
   rejected, or when the server demands a new one), in its four forms.

   A log-on either succeeds whole (the caller owns the new handle and the
   object stores node, password, option file and callback) or leaves nothing
   behind: *handle 0, the object unchanged and every session it opened on the
   way ended. Passwords are never traced and are cleared on every exit. */
#include <stdio.h>
#include <string.h>

#include "common/agttrace.h"
#include "common/dpaapiobj.h"
#include "ut/vexoIdent.h"

static const char* const FILENAME = __FILE__;

namespace {

/* Size of the working texts of one log-on, terminator included. */
enum { LOGON_TEXT_SIZE = 65 };

/* " -ASNODE=" and a name of at most DPA_NODE_MAX characters. */
const char kAsNodeOption[] = " -ASNODE=";
enum { LOGON_OPTIONS_SIZE = sizeof kAsNodeOption + DPA_NODE_MAX };

/* The working texts of one log-on; the secrets are cleared when it ends. */
struct LogonTexts {
  char node[LOGON_TEXT_SIZE] = {};
  char password[LOGON_TEXT_SIZE] = {};
  char newPassword[LOGON_TEXT_SIZE] = {};
  char options[LOGON_OPTIONS_SIZE] = {};
  LogonTexts() = default;
  LogonTexts(const LogonTexts&) = delete;
  LogonTexts& operator=(const LogonTexts&) = delete;
  ~LogonTexts() {
    explicit_bzero(password, sizeof password);
    explicit_bzero(newPassword, sizeof newPassword);
  }
};

bool isEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

/* 1 when text (NULL: empty) fits a field of size bytes. */
bool fits(const char* text, size_t size) { return strnlen(text ? text : "", size) < size; }

/* An as-node name goes into the option text of the log-on: only a plain name
   (no blank, '=' or control character) of at most DPA_NODE_MAX characters,
   so that it cannot carry further options. */
bool isPlainName(const char* name) {
  if (!fits(name, DPA_NODE_MAX + 1)) return false;
  for (const unsigned char* p = (const unsigned char*)name; *p != '\0'; p++)
    if (*p <= ' ' || *p == '=' || *p == 0x7f) return false;
  return true;
}

}  // namespace

/* Asks the callback for a password (reason 137) or a new one (52) into the
   working new-password text; 0 when it gave one, else 101 when it answered
   101 (the user cancelled), else -1. A missing callback gives none. */
static int askCallback(dpaPWCallback_t callback, short reason, int passwordAccess,
                       LogonTexts* t, char* storedPassword) {
  explicit_bzero(t->newPassword, sizeof t->newPassword);
  int r = 0;
  VEXTRACE(TR_API, "Calling the password callback...\n");
  if (callback != nullptr)
    r = callback(reason, passwordAccess, t->password, t->node, t->newPassword,
                 LOGON_TEXT_SIZE, storedPassword);
  t->newPassword[LOGON_TEXT_SIZE - 1] = '\0';
  VEXTRACE(TR_API, "Returned from the password callback, intRc = %d\n", r);
  if (t->newPassword[0] != '\0') return 0;
  if (r == DPA_RC_CANCELLED) {
    VEXTRACE(TR_API, "The password callback cancelled by the user.\n");
    return DPA_RC_CANCELLED;
  }
  VEXTRACE(TR_API, "The password callback did not return a password.\n");
  return -1;
}

namespace {

/* The caller's data of one log-on. */
struct LogonRequest {
  char* node;
  char* asNode;
  char* owner;   /* only traced, never sent */
  char* pw;
  char* newPw;
  char* optFile;
  dpaPWCallback_t callback;
};

/* The arguments of a log-on, to the trace: pointers, and the texts that are
   no secret. */
void traceLogonEntry(const char* fn, DBaseApiStatus* status, ApiSessInfo* sessInfo,
                     unsigned* handle, const LogonRequest& r) {
  VEXTRACE(TR_API,
           "Enter %s: status <%p> sessInfo <%p> handle <%p> node <%p> asNode <%p> owner <%p> "
           "password <%p> newPassword <%p> optFile <%p> callback <%p>\n",
           fn, (void*)status, (void*)sessInfo, (void*)handle, (void*)r.node, (void*)r.asNode,
           (void*)r.owner, (void*)r.pw, (void*)r.newPw, (void*)r.optFile, (void*)r.callback);
  if (r.node) VEXTRACE(TR_API, "   node    : %s\n", r.node);
  if (r.asNode) VEXTRACE(TR_API, "   asNode  : %s\n", r.asNode);
  if (r.owner) VEXTRACE(TR_API, "   owner   : %s\n", r.owner);
  if (r.optFile) VEXTRACE(TR_API, "   optFile : %s\n", r.optFile);
}

/* Texts that do not fit are refused, never cut into another name or
   password; an as-node name must be a plain name. */
bool logonDataFits(const LogonRequest& r) {
  return fits(r.node, DDPA_NODE_SIZE) && fits(r.pw, DDPA_PASSWORD_SIZE) &&
         fits(r.newPw, DDPA_PASSWORD_SIZE) && fits(r.optFile, DDPA_OPTFILE_SIZE) &&
         (r.asNode == nullptr || isPlainName(r.asNode));
}

/* A failed call of the log-on, with the API's text of its code, to the
   trace. */
void traceCallFailed(DDpaApi* api, DBaseApiStatus* status, dsUint32_t handle, short rc,
                     const char* call) {
  if (!TR_API) return;
  char msg[DPA_RCMSG_MAX + 1];
  api->AgtDpaRCMsg(status, handle, rc, msg, sizeof msg, nullptr);
  VEXTRACE(TR_API, "%s failed, rc = %d, msg = %s\n", call, rc, msg);
}

/* One initialisation with the working password; the new session's handle
   (also of a failed one, which the caller ends) into *newHandle. */
short initOnce(DDpaApi* api, DBaseApiStatus* status, const LogonRequest& r, LogonTexts* t,
               dsUint32_t* newHandle) {
  t->options[0] = '\0';
  if (r.asNode != nullptr && strlen(r.asNode) >= 2)
    snprintf(t->options, sizeof t->options, "%s%s", kAsNodeOption, r.asNode);
  dpaApiVersionEx version;
  dpaInitExIn_t in;
  dpaInitExOut_t out;
  ddpaFillLogonRecords(&version, &in, &out, r.node, nullptr, t->password, r.optFile, t->options);
  *newHandle = 0;
  short rc = api->ddpaInitEx(status, newHandle, &in, &out);
  if (rc == 0) {
    VEXTRACE(TR_API,
             "DPAINITEX() was successful: userNameAuthorities = %d, infoRC = %d, "
             "server = %s, server level = %u.%u.%u.%u\n",
             out.userNameAuthorities, out.infoRC, out.depoServerName, out.serverVer,
             out.serverRel, out.serverLev, out.serverSubLev);
  } else if (TR_API) {
    char msg[DPA_RCMSG_MAX + 1];
    api->AgtDpaRCMsg(status, *newHandle, rc, msg, sizeof msg, nullptr);
    VEXTRACE(TR_API, "DPAINITEX() failed, rc = %d, infoRC = %d, msg = %s\n", rc, out.infoRC, msg);
  }
  return rc;
}

/* The session: the password asked for when none is at hand in prompt mode,
   then the initialisation; a generated password that is rejected is asked
   for once more (unless the caller brings a new one). */
short openSession(DDpaApi* api, DBaseApiStatus* status, const LogonRequest& r,
                  int passwordAccess, LogonTexts* t, char* storedPassword,
                  dsUint32_t* newHandle) {
  bool retried = false;
  for (;;) {
    if (retried || (passwordAccess == DPA_PASSWD_PROMPT && t->password[0] == '\0')) {
      int asked = askCallback(r.callback, DPA_RC_AUTH_FAILURE, passwordAccess, t, storedPassword);
      if (asked != 0) return asked == DPA_RC_CANCELLED ? DPA_RC_CANCELLED : DPA_RC_AUTH_FAILURE;
      memcpy(t->password, t->newPassword, sizeof t->password);
      explicit_bzero(t->newPassword, sizeof t->newPassword);
    }
    short rc = initOnce(api, status, r, t, newHandle);
    if (rc == 0 || retried || !isAuthFailure(rc) || !isEmpty(r.newPw) ||
        passwordAccess != DPA_PASSWD_GENERATE)
      return rc;
    /* The session of the rejected attempt is ended before the next one. */
    (void)api->ddpaTerminate(status, *newHandle);
    *newHandle = 0;
    retried = true;
  }
}

/* The password change after the initialisation (its code rc): asked for by
   the caller, or demanded by the server, when the callback gives a new
   one. The working password becomes the new one. */
short changePassword(DDpaApi* api, DBaseApiStatus* status, dsUint32_t newHandle, short rc,
                     const LogonRequest& r, int passwordAccess, LogonTexts* t,
                     char* storedPassword) {
  bool callerNewPw = !isEmpty(r.newPw);
  if (!((rc == 0 && callerNewPw) || rc == DPA_RC_PW_EXPIRED)) return rc;
  const char* wanted = r.newPw;
  if (!callerNewPw) {
    int asked = askCallback(r.callback, rc, passwordAccess, t, storedPassword);
    if (asked == DPA_RC_CANCELLED) rc = DPA_RC_CANCELLED;
    wanted = asked == 0 ? t->newPassword : nullptr;
  }
  if (wanted == nullptr) return rc;
  rc = api->ddpaChangePW(status, newHandle, t->password, const_cast<char*>(wanted));
  if (rc == 0) {
    VEXTRACE(TR_API, "DPACHANGEPW() was successful.\n");
    memmove(t->password, wanted, strlen(wanted) + 1);
  } else {
    traceCallFailed(api, status, newHandle, rc, "DPACHANGEPW()");
  }
  return rc;
}

/* The end of a log-on and the session's data, to the trace. */
void traceLogonExit(const char* fn, short rc, dsUint32_t newHandle, const ApiSessInfo* sessInfo) {
  VEXTRACE(TR_API, "Exit %s, rc = %d, handle = %u\n", fn, rc, (unsigned)newHandle);
  if (rc == 0 && sessInfo != nullptr)
    VEXTRACE(TR_API,
             "   serverHost     : %s\n   serverPort     : %u\n   serverType     : %s\n"
             "   server level   : %u.%u.%u.%u\n   nodeType       : %s\n"
             "   maxObjPerTxn   : %u\n   id             : %s\n   owner          : %s\n"
             "   confFile       : %s\n   domainName     : %s\n   policySetName  : %s\n"
             "   dfltMCName     : %s\n   depoServerName : %s\n",
             sessInfo->serverHost, sessInfo->serverPort, sessInfo->serverType,
             sessInfo->serverVer, sessInfo->serverRel, sessInfo->serverLev,
             sessInfo->serverSubLev, sessInfo->nodeType, sessInfo->maxObjPerTxn, sessInfo->id,
             sessInfo->owner, sessInfo->confFile, sessInfo->domainName,
             sessInfo->policySetName, sessInfo->dfltMCName, sessInfo->depoServerName);
}

}  // namespace

short DDpaApi::Logon(DBaseApiStatus* status, ApiSessInfo* sessInfo, unsigned* handle, char* node,
                     char* asNode, char* owner, char* pw, char* newPw, char* optFileArg,
                     dpaPWCallback_t callback) {
  static const char fn[] = "DDpaApi::Logon()";
  const LogonRequest r = {node, asNode, owner, pw, newPw, optFileArg, callback};
  traceLogonEntry(fn, status, sessInfo, handle, r);
  if (sessInfo != nullptr) {
    memset(sessInfo, 0, sizeof *sessInfo);
    sessInfo->stVersion = 3;
  }
  if (handle != nullptr) *handle = 0;
  if (!logonDataFits(r)) {
    VEXTRACE(TR_API, "Exit %s, log-on data refused, rc = %d\n", fn, DDPA_RC_BAD_LOGON_DATA);
    return DDPA_RC_BAD_LOGON_DATA;
  }

  optStruct cliOptions;
  memset(&cliOptions, 0, sizeof cliOptions);
  (void)ddpaQueryCliOptions(status, &cliOptions);
  int passwordAccess = cliOptions.passwordAccess;

  LogonTexts t;
  if (!isEmpty(node)) memcpy(t.node, node, strlen(node) + 1);
  if (!isEmpty(pw)) memcpy(t.password, pw, strlen(pw) + 1);
  dsUint32_t newHandle = 0;
  short rc = openSession(this, status, r, passwordAccess, &t, password, &newHandle);
  rc = changePassword(this, status, newHandle, rc, r, passwordAccess, &t, password);
  if (rc == 0 && sessInfo != nullptr) {
    rc = ddpaQuerySessInfo(status, newHandle, sessInfo);
    if (rc != 0) traceCallFailed(this, status, newHandle, rc, "DPAQUERYSESSINFO()");
  }

  if (rc == 0) {
    /* Every text was checked to fit: the stored data is replaced whole. */
    (void)setLogonData(node, t.password, optFileArg, callback);
    if (handle != nullptr) *handle = newHandle;
  } else {
    /* A failed log-on leaves no session open behind it. */
    (void)ddpaTerminate(status, newHandle);
    newHandle = 0;
  }
  traceLogonExit(fn, rc, newHandle, sessInfo);
  return rc;
}

short DDpaApi::Logon(DBaseApiStatus* status, ApiSessInfo* sessInfo, unsigned* handle,
                     DpaApiLogonInfo_t* info) {
  static const char fn[] = "DDpaApi::Logon(info)";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  DpaApiLogonInfo_t none = {nullptr, nullptr, nullptr, nullptr, nullptr};
  if (info == nullptr) info = &none;
  short rc = Logon(status, sessInfo, handle, info->node, nullptr, nullptr, info->password,
                   info->newPassword, info->optFile, info->pwCallback);
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

short DDpaApi::Logon(DBaseApiStatus* status, ApiSessInfo* sessInfo, unsigned* handle) {
  static const char fn[] = "DDpaApi::Logon(stored)";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  /* Working copies: a successful log-on replaces the stored fields. */
  char node[DDPA_NODE_SIZE];
  char pw[DDPA_PASSWORD_SIZE];
  char opt[DDPA_OPTFILE_SIZE];
  memcpy(node, nodeName, sizeof node);
  memcpy(pw, password, sizeof pw);
  memcpy(opt, optFile, sizeof opt);
  short rc = Logon(status, sessInfo, handle, node, nullptr, nullptr, pw, nullptr, opt, pwCallback);
  explicit_bzero(pw, sizeof pw);
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

short DDpaApi::Logon(DBaseApiStatus* status, ApiSessInfo* sessInfo, unsigned* handle,
                     DpaApiLogonInfo_t* info, char* asNode) {
  static const char fn[] = "DDpaApi::Logon(info, asNode)";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  DpaApiLogonInfo_t none = {nullptr, nullptr, nullptr, nullptr, nullptr};
  if (info == nullptr) info = &none;
  char pw[DDPA_PASSWORD_SIZE];
  memcpy(pw, password, sizeof pw);
  short rc = Logon(status, sessInfo, handle, info->node, asNode, nullptr, pw, info->newPassword,
                   info->optFile, info->pwCallback);
  explicit_bzero(pw, sizeof pw);
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}
