/* DDpaApi: the traced, timed wrappers of the storage API's entry points (all
   generated from the one list of entry points, but for the four whose rules
   differ), the log-on data, the API's environment set-up and clean-up, the
   return-code texts and the small services around them. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "common/agtmem.h"
#include "common/agttrace.h"
#include "common/clog.h"
#include "common/dpaapiobj.h"
#include "common/psunix.h"
#include "ut/vexoIdent.h"

// Calls the storage API through function pointers, wrapping each call in a timing pair and tracing
// its return code, and builds the object's services on those wrappers. Set-up state is static and
// so shared by all objects: Init fills the environment record once and Term undoes it, while node,
// password, option file and log directory belong to the single object. Error reporting runs as a
// chain: LogApiError adds a prefix, GetApiError supplies a fallback text and a newline, and
// AgtDpaRCMsg fetches and shortens the API's own text. Log-on and group code elsewhere in the
// class rely on these wrappers and on ddpaFillLogonRecords.
static const char* const FILENAME = __FILE__;

// Becomes 1 only after ddpaSetUp has succeeded and goes back to 0 in Term, whatever the clean-up
// returned.
int DDpaApi::m_bdpaSetUpDone = 0;
// Only the pointer is kept, so the caller's record must still exist when Init reads argv from it.
DpaApiSetupInfo_t* DDpaApi::m_DpaApiSetupInfoP = nullptr;

namespace {

const char kApiName[] = "DPT";

/* Copies src into dst of size bytes when it fits: 0; else dst is left alone
   and the result is -1. A NULL src is an empty text. */
int fitCopy(char* dst, size_t size, const char* src) {
  if (src == nullptr) src = "";
  // The scan stops after size bytes, so a longer or unterminated src is never read further. With
  // size 65, a text of 64 characters fits and one of 65 is refused.
  size_t len = strnlen(src, size);
  if (len >= size) return -1;
  memcpy(dst, src, len + 1);
  return 0;
}

/* The longest prefix of text (len bytes) of at most room bytes that ends at
   a character boundary in the process locale; a byte that does not start a
   character counts as one. */
size_t fitAtCharBoundary(const char* text, size_t len, size_t room) {
  // The walk below is needed only when something must be cut. Example in a UTF-8 locale: "aé" has
  // 3 bytes; with room 2 the "a" takes at to 1, the next character needs 2 bytes, 1 + 2 exceeds 2,
  // and the result is 1 instead of half a character.
  if (len <= room) return len;
  mbstate_t st;
  memset(&st, 0, sizeof st);
  size_t at = 0;
  while (at < len) {
    size_t n = mbrlen(text + at, len - at, &st);
    // Covers an invalid sequence, one cut off at the end of the text, and a null byte. Stepping
    // one byte guarantees that the loop ends, and the conversion state is cleared because it is
    // unusable after an error.
    if (n == (size_t)-1 || n == (size_t)-2 || n == 0) {
      n = 1;
      memset(&st, 0, sizeof st);
    }
    if (at + n > room) break;
    at += n;
  }
  return at;
}

/* Removes one trailing '/' of a path other than the root itself. */
void dropTrailingSlash(char* path) {
  size_t len = strlen(path);
  // The length test keeps "/" itself. "/opt/" becomes "/opt", while "/opt//" loses just one slash
  // and becomes "/opt/".
  if (len > 1 && path[len - 1] == '/') path[len - 1] = '\0';
}

}  // namespace

/* ---- construction and log-on data ---- */

DDpaApi::DDpaApi(const char* node, const char* pw, const char* opt, dpaPWCallback_t callback)
    : DBaseApi(kApiName), optFile{}, nodeName{}, password{}, logDir{}, pwCallback(nullptr) {
  static const char fn[] = "DDpaApi::DDpaApi()";
  // The initialiser list has already emptied the fields, so refused data leaves a usable object
  // with no node, password, option file or callback. A constructor has no return code, hence the
  // trace.
  if (setLogonData(node, pw, opt, callback) != 0)
    VEXTRACE(TR_API, "%s: log-on data does not fit, not taken\n", fn);
  VEXTRACE(TR_API, "Enter & Exit %s\n", fn);
}

DDpaApi::DDpaApi(const char* logDirectory, const char* node, const char* pw, const char* opt,
                 dpaPWCallback_t callback)
    : DBaseApi(kApiName), optFile{}, nodeName{}, password{}, logDir{}, pwCallback(nullptr) {
  static const char fn[] = "DDpaApi::DDpaApi()";
  if (setLogonData(node, pw, opt, callback) != 0)
    VEXTRACE(TR_API, "%s: log-on data does not fit, not taken\n", fn);
  // Judged apart from the log-on data: either can be refused while the other is taken. An empty
  // logDir makes Init ask psGetDEPOAPILog for the directory.
  if (fitCopy(logDir, sizeof logDir, logDirectory) != 0)
    VEXTRACE(TR_API, "%s: log directory does not fit, not taken\n", fn);
  VEXTRACE(TR_API, "Enter & Exit %s\n", fn);
}

DDpaApi::~DDpaApi() {
  // explicit_bzero is used because a plain memset on memory about to die may be optimised away.
  explicit_bzero(password, sizeof password);
  VEXTRACE(TR_API, "Enter & Exit %s\n", "DDpaApi::~DDpaApi()");
}

int DDpaApi::setPassword(const char* newPassword) {
  // The whole field is wiped first, since fitCopy writes only the new text and its terminator and
  // would leave the tail of a longer old password. It also means that a password that does not fit
  // leaves the field empty, and that newPassword must not point into the field itself.
  explicit_bzero(password, sizeof password);
  return fitCopy(password, sizeof password, newPassword);
}

int DDpaApi::setLogonData(const char* node, const char* pw, const char* opt,
                          dpaPWCallback_t callback) {
  // All three texts are measured before any field is written, so -1 leaves the old data complete,
  // callback included. The copies below can therefore ignore their results. NULL counts as an
  // empty text and does replace the stored one.
  if (strnlen(node ? node : "", sizeof nodeName) >= sizeof nodeName ||
      strnlen(pw ? pw : "", sizeof password) >= sizeof password ||
      strnlen(opt ? opt : "", sizeof optFile) >= sizeof optFile)
    return -1;
  fitCopy(nodeName, sizeof nodeName, node);
  fitCopy(optFile, sizeof optFile, opt);
  setPassword(pw);
  pwCallback = callback;
  return 0;
}

const char* DDpaApi::GetApiName() {
  VEXTRACE(TR_API, "Enter %s\n", "DDpaApi::GetApiName()");
  VEXTRACE(TR_API, "Exit %s, returning api name %s\n", "DDpaApi::GetApiName()", apiName);
  return apiName;
}

void DDpaApi::SetSetupData(DpaApiSetupInfo_t* data) {
  VEXTRACE(TR_API, "Enter %s\n", "DDpaApi::SetSetupData()");
  m_DpaApiSetupInfoP = data;
  VEXTRACE(TR_API, "Exit %s\n", "DDpaApi::SetSetupData()");
}

const char* DDpaApi::getDptNode() {
  VEXTRACE(TR_API, "Enter %s\n", "DDpaApi::getDptNode()");
  VEXTRACE(TR_API, "Exit %s, returning node %s\n", "DDpaApi::getDptNode()", nodeName);
  // Points into the object: it is valid only as long as the object and shows a new name after the
  // next successful setLogonData.
  return nodeName;
}

const char* DDpaApi::getDptOptFile() {
  VEXTRACE(TR_API, "Enter %s\n", "DDpaApi::getDptOptFile()");
  VEXTRACE(TR_API, "Exit %s, returning opt file %s\n", "DDpaApi::getDptOptFile()", optFile);
  return optFile;
}

/* ---- the wrappers ---- */

/* One timed call of an entry point on the caller's status object, with the
   arguments handed on unchanged. */
template <typename Fn, typename... A>
static short timedCall(DBaseApi* api, DBaseApiStatus* status, Fn entry, A... a) {
  // The start and end calls must enclose the entry point alone and use the same status object; the
  // wrappers do their tracing outside this pair.
  DBaseApi::StartApiCall(status);
  short rc = entry(a...);
  api->EndApiCall(status);
  return rc;
}

// Parameters and arguments come as parenthesised lists so that their commas survive as one macro
// argument. The name is pasted into both the method and the pointer: dpaBeginTxn yields
// ddpaBeginTxn, which calls m_fndpaBeginTxnP.
#define DDPA_DEFINE_G(name, params, args)                                  \
  short DDpaApi::d##name(DBaseApiStatus* status, DDPA_UNPAREN params) {    \
    static const char fn[] = "DDpaApi::d" #name "()";                      \
    VEXTRACE(TR_API, "Enter %s\n", fn);                                    \
    short result = timedCall(this, status, m_fn##name##P, DDPA_UNPAREN args); \
    VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, result);                    \
    return result;                                                         \
  }
// For entry points whose code is not handed to the caller. The function behind the pointer must
// still return a value, because timedCall stores it in a short.
#define DDPA_DEFINE_V(name, params, args)                                  \
  void DDpaApi::d##name(DBaseApiStatus* status, DDPA_UNPAREN params) {     \
    static const char fn[] = "DDpaApi::d" #name "()";                      \
    VEXTRACE(TR_API, "Enter %s\n", fn);                                    \
    (void)timedCall(this, status, m_fn##name##P, DDPA_UNPAREN args);       \
    VEXTRACE(TR_API, "Exit %s\n", fn);                                     \
  }
// Expands to nothing: entry points of this kind have their wrappers written out by hand below.
#define DDPA_DEFINE_O(name, params, args)
#define DDPA_DEFINE(name, params, args) DDPA_BY_KIND(DDPA_DEFINE_, name)(name, params, args)
// Generates the wrapper bodies. A new entry in the list gets its wrapper here without further
// code, unless its kind is O, which needs a hand-written one.
DPA_ENTRY_POINTS(DDPA_DEFINE)
#undef DDPA_DEFINE
#undef DDPA_DEFINE_G
#undef DDPA_DEFINE_V
#undef DDPA_DEFINE_O

short DDpaApi::ddpaTerminate(DBaseApiStatus* status, dsUint32_t dpaHandle) {
  // Accepting handle 0 lets callers clean up without a test: the failure path of Logon calls this
  // even when no session was opened.
  static const char fn[] = "DDpaApi::ddpaTerminate()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  /* Handle 0 is no session: nothing to end, nothing to time. */
  short rc = dpaHandle == 0 ? 0 : timedCall(this, status, m_fndpaTerminateP, dpaHandle);
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

short DDpaApi::ddpaInit(DBaseApiStatus* status, dsUint32_t* dpaHandleP, dpaApiVersion* apiVersionP,
                        char* node, char* owner, char* pw, char* applicationType,
                        char* configFile, char* options) {
  static const char fn[] = "DDpaApi::ddpaInit()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  // An empty password is passed as NULL, so the API sees that none was given instead of one of
  // length zero.
  char* given = (pw != nullptr && pw[0] != '\0') ? pw : nullptr;
  short rc = timedCall(this, status, m_fndpaInitP, dpaHandleP, apiVersionP, node, owner, given,
                       applicationType, configFile, options);
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

short DDpaApi::ddpaEndSendObjEx(DBaseApiStatus* status, dsUint32_t dpaHandle,
                                dsStruct64_t* totalBytes, dsStruct64_t* compressedSize,
                                dsStruct64_t* lanFreeBytes, int* compressed,
                                dsUint8_t* encryptionType) {
  static const char fn[] = "DDpaApi::ddpaEndSendObjEx()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  dpaEndSendObjExIn_t in;
  dpaEndSendObjExOut_t out;
  // Clearing comes before the version fields are set; the other way round it would wipe them. It
  // also gives the outputs below a defined value when the call fails early.
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.handle = dpaHandle;
  out.stVersion = 2;
  short rc = timedCall(this, status, m_fndpaEndSendObjExP, &in, &out);
  // The results are copied whatever rc is, so after a failure they are meaningful only as far as
  // the API filled them in. A caller passes NULL for those it does not want.
  if (totalBytes) *totalBytes = out.totalBytesSent;
  if (compressedSize) *compressedSize = out.totalCompressSize;
  if (lanFreeBytes) *lanFreeBytes = out.totalLFBytesSent;
  if (compressed) *compressed = out.objCompressed;
  if (encryptionType) *encryptionType = out.encryptionType;
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

short DDpaApi::ddpaEndTxnEx(DBaseApiStatus* status, dsUint32_t dpaHandle, dsUint8_t vote,
                            dsUint16_t* reason, dsStruct64_t* leaderId) {
  static const char fn[] = "DDpaApi::ddpaEndTxnEx()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  dpaEndTxnExIn_t in;
  dpaEndTxnExOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.handle = dpaHandle;
  in.vote = vote;
  out.stVersion = 1;
  short rc = timedCall(this, status, m_fndpaEndTxnExP, &in, &out);
  if (reason) *reason = out.reason;
  // This is how groupOpen learns the id of the leader it has just created; the plain ddpaEndTxn
  // wrapper is not used there for that reason.
  if (leaderId) *leaderId = out.groupLeaderObjId;
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

/* ---- environment set-up ---- */

int DDpaApi::Init(DBaseApiStatus* status, RC_TYPE* rcType) {
  static const char fn[] = "DDpaApi::Init()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  RC_TYPE localType = 0;
  if (rcType == nullptr) rcType = &localType;
  // The set-up holds for the whole process, so once it is done the logDir and optFile of a further
  // object have no effect on it.
  if (m_bdpaSetUpDone == 1) {
    VEXTRACE(TR_API, "dpaSetUp already done\n");
    return 0;
  }
  S_envSetUp env;
  memset(&env, 0, sizeof env);
  env.stVersion = 4;
  int rc = psGetDEPOAPIDir(env.dpaiDir, (int)sizeof env.dpaiDir);
  // Returning here leaves the done flag at 0, so a later Init starts again from the beginning.
  if (rc != 0) {
    VEXTRACE(TR_API, "leaving %s with psGetDEPOAPIDir() rc=%ld\n", fn, (long)rc);
    *rcType = RC_TYPE_PATH;
    return rc;
  }
  if (logDir[0] != '\0') {
    // Equal sizes let the whole field be copied, terminator included; if either size changes, the
    // build stops here instead of the copy overrunning.
    static_assert(sizeof env.dpaiLog == sizeof logDir, "the log directory fits the record");
    memcpy(env.dpaiLog, logDir, sizeof logDir);
  } else {
    rc = psGetDEPOAPILog(env.dpaiLog, (int)sizeof env.dpaiLog);
    if (rc != 0) {
      VEXTRACE(TR_API, "leaving %s with psGetDEPOAPILog() rc=%ld\n", fn, (long)rc);
      *rcType = RC_TYPE_PATH;
      return rc;
    }
  }
  // Unlike the two directories, a failed lookup of the option file does not stop the set-up: its
  // result is dropped.
  if (optFile[0] != '\0') {
    static_assert(sizeof env.dpaiConfig == sizeof optFile, "the option file fits the record");
    memcpy(env.dpaiConfig, optFile, sizeof optFile);
  } else {
    (void)psGetDEPOAPIConfig(env.dpaiConfig, (int)sizeof env.dpaiConfig);
  }
  dropTrailingSlash(env.dpaiDir);
  dropTrailingSlash(env.dpaiLog);
  // Read at this moment, so SetSetupData has to be called before the first successful Init to have
  // an effect. argv0 below serves the trace only.
  env.argv = m_DpaApiSetupInfoP ? m_DpaApiSetupInfoP->argv : nullptr;
  const char* argv0 = env.argv && env.argv[0] ? env.argv[0] : getNullString((const char*)nullptr);
  VEXTRACE(TR_API,
           "DpaEnvSetUp values:\n   dpaiDir    : %s\n   dpaiLog    : %s\n   dpaiConfig : %s\n"
           "   argv[0]    : %s\n",
           env.dpaiDir, env.dpaiLog, env.dpaiConfig, argv0);
  // Term passes the same 1 to ddpaCleanUp; keep the two calls in step.
  rc = ddpaSetUp(status, 1, &env);
  if (rc != 0)
    *rcType = RC_TYPE_SETUP;
  else
    m_bdpaSetUpDone = 1;
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

int DDpaApi::Term(DBaseApiStatus* status) {
  static const char fn[] = "DDpaApi::Term()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  if (m_bdpaSetUpDone == 0) {
    VEXTRACE(TR_API, "dpaSetup not done, dpaCleanUp will not be done\n");
    return 0;
  }
  int rc = ddpaCleanUp(status, 1);
  // Cleared even when the clean-up failed, so a second Term does nothing and the next Init sets up
  // anew. The flag being static, this applies to all objects.
  m_bdpaSetUpDone = 0;
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

/* ---- return-code texts and the server's log ---- */

short DDpaApi::AgtDpaRCMsg(DBaseApiStatus* status, unsigned handle, short rc, char* buffer,
                           unsigned bufferSize, unsigned* textLength) {
  static const char fn[] = "DDpaApi::AgtDpaRCMsg()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  // ddpaRCMsg is given no buffer size, so the text is fetched into a buffer of full size first and
  // shortened for the caller afterwards.
  char local[DDPA_RCMSG_BUFFER];
  local[0] = '\0';
  short r = ddpaRCMsg(status, handle, rc, local);
  local[sizeof local - 1] = '\0';
  size_t len = r == 0 ? strlen(local) : 0;
  if (buffer != nullptr && bufferSize > 0) {
    // One byte is kept for the terminator; bufferSize is at least 1 here, so the subtraction
    // cannot wrap. When the API gave no text, len is 0 and the caller gets an empty string.
    size_t keep = fitAtCharBoundary(local, len, bufferSize - 1);
    memcpy(buffer, local, keep);
    buffer[keep] = '\0';
  }
  // The full length, not the kept one: a value larger than strlen(buffer) tells the caller that
  // the text was cut.
  if (textLength != nullptr) *textLength = (unsigned)len;
  VEXTRACE(TR_API, "Exit %s rc = %d\n", fn, r);
  return r;
}

void DDpaApi::GetApiError(DBaseApiStatus* status, unsigned handle, short rc, char* buffer,
                          unsigned bufferSize, unsigned* textLength, char* /*notRead*/) {
  static const char fn[] = "DDpaApi::GetApiError()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  unsigned localLength = 0;
  if (textLength == nullptr) textLength = &localLength;
  *textLength = 0;
  if (buffer == nullptr || bufferSize == 0) {
    VEXTRACE(TR_API, "Exit %s, no buffer\n", fn);
    return;
  }
  // Needed for a buffer of one byte: room is then 0, AgtDpaRCMsg writes nothing, and strlen below
  // still finds a terminated text.
  buffer[0] = '\0';
  if (rc == 0) {
    VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
    return;
  }
  /* One byte of the buffer stays free for the "\n" after the text. */
  unsigned room = bufferSize - 1;
  short r = AgtDpaRCMsg(status, handle, rc, buffer, room, textLength);
  if (r != 0 || *textLength == 0) {
    char text[64];
    int n = snprintf(text, sizeof text, "no text returned for DEPO Api error %d", rc);
    size_t len = n > 0 ? (size_t)n : 0;
    // With room 0, room - 1 would wrap to a huge value, hence the test.
    size_t keep = room > 0 ? fitAtCharBoundary(text, len, room - 1) : 0;
    if (room > 0) {
      memcpy(buffer, text, keep);
      buffer[keep] = '\0';
    }
    *textLength = (unsigned)len;
  }
  size_t used = strlen(buffer);
  // With bufferSize 10 room is 9, so at most 8 text bytes are kept and 8 + 2 just fits. Only a
  // one-byte buffer goes without the newline, yet the length counts it in either case.
  if (used + 2 <= bufferSize) {
    buffer[used] = '\n';
    buffer[used + 1] = '\0';
  }
  *textLength += 1;
  // The server's log receives the text as it stands in buffer, newline included. A failure to log
  // is only traced and does not reach the caller.
  writeDepoServerLog(status, handle, logSevInfo, buffer, "MSG");
  VEXTRACE(TR_API, "Exit %s AgtDpaRCMsg rc = %d\n", fn, r);
}

void DDpaApi::LogApiError(DBaseApiStatus* status, unsigned handle, short rc, const char* apiName) {
  static const char fn[] = "DDpaApi::LogApiError()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  if (rc == 0) {
    VEXTRACE(TR_API, "Exit %s\n", fn);
    return;
  }
  char local[DDPA_RCMSG_BUFFER];
  /* The prefix leaves room for a text of the API's longest length. */
  const size_t prefixRoom = sizeof local - (DPA_RCMSG_MAX + 1) - 3;
  int p = snprintf(local, prefixRoom, "error %d returned from %s: ", rc,
                   apiName ? apiName : getNullString(apiName));
  // snprintf returns the length it would have needed, so after a cut the real length must be
  // measured.
  size_t n = p < 0 ? 0 : ((size_t)p >= prefixRoom ? strlen(local) : (size_t)p);
  unsigned len = 0;
  // n is at most prefixRoom - 1, which leaves at least DPA_RCMSG_MAX + 2 bytes: the longest text,
  // the newline and the terminator.
  GetApiError(status, handle, rc, local + n, (unsigned)(sizeof local - 3 - n), &len, nullptr);
  char* text = local;
  char* bigger = nullptr;
  // len is the uncut length with its newline. A 20-byte text gives 21; if only 15 bytes and the
  // newline were kept, 16 is less than 21 and the text is fetched again.
  if (len != 0 && strlen(local + n) < len) {
    VEXTRACE(TR_API, "message was truncated, trying again\n");
    bigger = (char*)agtMalloc(FILENAME, __LINE__, (size_t)len + n + 2);
    if (bigger != nullptr) {
      memcpy(bigger, local, n);
      // The size len + 2 is passed by value before the call resets len. For that 20-byte text it
      // is 23, enough for the text, the newline and the terminator. If the allocation failed, the
      // shortened text is logged instead.
      GetApiError(status, handle, rc, bigger + n, len + 2, &len, nullptr);
      text = bigger;
    }
  }
  if (logClass != nullptr) logClass->LogActivityLog(text);
  /* The text is data, never a format. */
  VEXTRACE(TR_API, "%s", text);
  if (bigger != nullptr) agtFree(&bigger, FILENAME, __LINE__);
  VEXTRACE(TR_API, "Exit %s\n", fn);
}

void DDpaApi::writeDepoServerLog(DBaseApiStatus* status, unsigned handle, dpaLogSeverity severity,
                                 char* text, const char* messageId) {
  static const char fn[] = "DDpaApi::writeDepoServerLog()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  dpaLogExIn_t in;
  dpaLogExOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.severity = severity;
  if (messageId != nullptr) {
    // A longer id is cut, not refused; the last byte stays zero from the memset and terminates it.
    size_t idLen = strnlen(messageId, sizeof in.msgId - 1);
    memcpy(in.msgId, messageId, idLen);
  }
  in.logType = logServer;
  in.message = text;
  short rc = ddpaLogEventEx(status, handle, &in, &out);
  VEXTRACE(TR_API, "Exit %s, dpaLogEventEx rc = %d\n", fn, rc);
}

int DDpaApi::checkCompatibility(DBaseApiStatus* status, dpaApiVersionEx* version) {
  static const char fn[] = "DDpaApi::checkCompatibility()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  version->stVersion = 0;
  version->version = 0;
  version->release = 0;
  ddpaQueryApiVersionEx(status, version);
  // The combined numbers are for the trace only, as they are ambiguous: 8.1.10 and 8.2.0 both give
  // 82000.
  int runtime = version->version * 10000 + version->release * 1000 + version->level * 100;
  int compiled = VEXO_API_VERSION * 10000 + VEXO_API_RELEASE * 1000 + VEXO_API_LEVEL * 100;
  VEXTRACE(TR_API, "%s: DPT API:runtime=%d, DPT API:compiletime=%d\n", fn, runtime, compiled);
  /* Compared part by part: a level of 10 or more must not make up for a
     lower release. */
  const int have[3] = {version->version, version->release, version->level};
  const int need[3] = {VEXO_API_VERSION, VEXO_API_RELEASE, VEXO_API_LEVEL};
  int rc = 0;
  // The first differing part decides. If 8.1.10 is needed and 8.2.0 is found, the higher release
  // settles it and the lower level is not looked at. Equal versions give 0, and the sublevel plays
  // no part.
  for (int i = 0; i < 3; i++) {
    if (have[i] != need[i]) {
      rc = have[i] < need[i] ? DDPA_RC_API_TOO_OLD : 0;
      break;
    }
  }
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

short DDpaApi::Logoff(DBaseApiStatus* status, unsigned handle) {
  static const char fn[] = "DDpaApi::Logoff()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  // The stored log-on data is untouched, so the Logon form that uses it can open a session again
  // afterwards.
  short rc = ddpaTerminate(status, handle);
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

short DDpaApi::registerFilespace(DBaseApiStatus* status, unsigned handle, S_regFSData* data) {
  static const char fn[] = "DDpaApi::registerFilespace()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  short rc = ddpaRegisterFS(status, handle, data);
  // A filespace that is already registered counts as success, so callers can register without
  // checking first.
  if (rc == DPA_RC_FS_REGISTERED) rc = 0;
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

/* ---- plain functions ---- */

void ddpaFillLogonRecords(dpaApiVersionEx* version, dpaInitExIn_t* in, dpaInitExOut_t* out,
                          char* node, char* owner, char* password, char* configFile,
                          char* options) {
  memset(version, 0, sizeof *version);
  memset(in, 0, sizeof *in);
  memset(out, 0, sizeof *out);
  version->stVersion = 2;
  version->version = VEXO_API_VERSION;
  version->release = VEXO_API_RELEASE;
  version->level = VEXO_API_LEVEL;
  version->subLevel = VEXO_API_SUBLEVEL;
  in->stVersion = 4;
  // The record refers to version and to the caller's texts without copying them; they must all
  // stay alive and unchanged until the ddpaInitEx call has returned.
  in->apiVersionExP = version;
  in->node = node;
  in->owner = owner;
  in->password = password;
  in->userName = nullptr;
  in->userPassword = nullptr;
  in->applicationType = const_cast<char*>(vexoPlatformText);
  in->configFile = configFile;
  in->options = options;
  out->stVersion = 2;
}

int isAuthFailure(int rc) {
  // Logon uses this to decide on its single retry with a password from the callback. A missing
  // password file belongs here because asking for a password can remedy that too.
  return rc == DPA_RC_AUTH_FAILURE || rc == DPA_RC_NO_PASS_FILE || rc == DPA_RC_AUTH_FAILURE2;
}

int defaultPWCallback(short, int, char*, char*, char* newPassword, unsigned, char*) {
  static const char fn[] = "defaultPWCallback()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  // The empty text is the answer "no password". askCallback in the log-on code turns it into -1;
  // returning 0 instead of DPA_RC_CANCELLED keeps it from being taken for a cancel by the user.
  if (newPassword != nullptr) newPassword[0] = '\0';
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, 0);
  return 0;
}
