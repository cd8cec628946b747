/* The storage-API class tree below DBaseApi: DDpaApi, which carries one traced,
   timed wrapper per entry point of the storage server's client API (ddpa
   followed by the entry point's name without its dpa prefix) and the log-on
   data, environment set-up and message-text services around them; and
   DDpaApiDL, which binds the API library at run time into DDpaApi's static
   entry-point pointers. The names, pointers, not-loaded stubs and wrappers
   are all generated from the one list of entry points, DPA_ENTRY_POINTS.

   An entry point that is not bound answers 1 without reaching any server;
   its wrapper passes the 1 back as the call's return code. */
#ifndef VX_DPAAPIOBJ_H
#define VX_DPAAPIOBJ_H

#include "common/baseapi.h"
#include "common/dpaapi.h"

/* ---- wrapper kinds -------------------------------------------------------
   DDPA_KIND(name) is V for the entry points whose result is dropped (the
   wrapper returns nothing), O for those whose wrapper is written out by hand
   (a handle of 0 that makes no call; an empty password passed as NULL;
   records built by the wrapper), and G for all others. */
#define DDPA_KIND_dpaCreateDesKeyEx    ~, V
#define DDPA_KIND_dpaDecryptEx         ~, V
#define DDPA_KIND_dpaEncryptEx         ~, V
#define DDPA_KIND_dpaQueryApiVersion   ~, V
#define DDPA_KIND_dpaQueryApiVersionEx ~, V
#define DDPA_KIND_dpaEndSendObjEx      ~, O
#define DDPA_KIND_dpaEndTxnEx          ~, O
#define DDPA_KIND_dpaInit              ~, O
#define DDPA_KIND_dpaTerminate         ~, O
#define DDPA_SECOND_(a, b, ...) b
#define DDPA_SECOND(...) DDPA_SECOND_(__VA_ARGS__)
#define DDPA_KIND(name) DDPA_SECOND(DDPA_KIND_##name, G, ~)
#define DDPA_CAT_(a, b) a##b
#define DDPA_CAT(a, b) DDPA_CAT_(a, b)
#define DDPA_UNPAREN(...) __VA_ARGS__
/* Expands to <prefix>G, <prefix>V or <prefix>O by the entry point's kind. */
#define DDPA_BY_KIND(prefix, name) DDPA_CAT(prefix, DDPA_KIND(name))

/* The entry-point names in lookup order, each in a 35-byte row. */
extern const char dpaFunctionNames[DPA_ENTRY_POINT_COUNT][35];

/* What an entry point that is not bound does: traces and answers 1. */
int DepoFunctionNotLoaded();

/* Password callback of a log-on: asked for a password (or a new one, when the
   server demands a change) into newPassword of bufferLength bytes; 0 when it
   gave one. */
typedef int (*dpaPWCallback_t)(short rc, int passwordAccess, char* password, char* node,
                               char* newPassword, unsigned bufferLength, char* storedPassword);

/* Log-on data of the record forms of Logon. */
typedef struct DpaApiLogonInfo_t {
  char* node;
  char* password;
  char* newPassword;
  char* optFile;
  dpaPWCallback_t pwCallback;
} DpaApiLogonInfo_t;

/* Set-up data handed to the API's environment set-up by Init. */
typedef struct DpaApiSetupInfo_t {
  void* reserved;   /* not read */
  char** argv;      /* argument vector handed to the API's set-up */
} DpaApiSetupInfo_t;

/* Field sizes of the log-on data (terminator included). */
enum { DDPA_OPTFILE_SIZE = 1280, DDPA_NODE_SIZE = 65, DDPA_PASSWORD_SIZE = 65, DDPA_LOGDIR_SIZE = 1280 };

/* Codes of this layer's own. */
enum {
  DDPA_RC_NOT_LOADED = 1,     /* an entry point that is not bound */
  DDPA_RC_BIND_FAILED = 104,  /* the API library cannot be bound */
  DDPA_RC_API_TOO_OLD = 107,  /* checkCompatibility: the API is below 5.5.0.0 */
  DDPA_RC_BAD_LOGON_DATA = 108,  /* Logon: a text that does not fit its field, or an
                                    as-node name that is not a plain name */
  DDPA_RC_GROUP_OPEN_EXISTS = 116   /* groupOpen: open leaders of the name exist */
};

/* Size of the working buffer of a return-code text. */
enum { DDPA_RCMSG_BUFFER = 4864 };

class DDpaApi : public DBaseApi {
public:
  /* The log-on data, copied; a text that does not fit its field is not taken
     (the field stays empty). */
  DDpaApi(const char* node, const char* password, const char* optFile, dpaPWCallback_t callback);
  DDpaApi(const char* logDir, const char* node, const char* password, const char* optFile,
          dpaPWCallback_t callback);
  ~DDpaApi() override;   /* clears the stored password */

  /* Environment set-up of the API (once, until Term) and its clean-up. */
  int Init(DBaseApiStatus* status, RC_TYPE* rcType) override;
  int Term(DBaseApiStatus* status) override;
  virtual const char* GetApiName();   /* "DPT" */

  /* ---- the wrappers: the status object first, then the entry point's
     arguments, handed on unchanged and in order; the entry point's code is
     returned unchanged. */
#define DDPA_DECL_G(name, params, args) short d##name(DBaseApiStatus* status, DDPA_UNPAREN params);
#define DDPA_DECL_V(name, params, args) void d##name(DBaseApiStatus* status, DDPA_UNPAREN params);
#define DDPA_DECL_O(name, params, args)
#define DDPA_DECL(name, params, args) DDPA_BY_KIND(DDPA_DECL_, name)(name, params, args)
  DPA_ENTRY_POINTS(DDPA_DECL)
#undef DDPA_DECL
#undef DDPA_DECL_G
#undef DDPA_DECL_V
#undef DDPA_DECL_O

  /* Handle 0: no call and no timing, 0. */
  short ddpaTerminate(DBaseApiStatus* status, dsUint32_t dpaHandle);
  /* An empty password is handed to the API as NULL. */
  short ddpaInit(DBaseApiStatus* status, dsUint32_t* dpaHandleP, dpaApiVersion* apiVersionP,
                 char* node, char* owner, char* password, char* applicationType,
                 char* configFile, char* options);
  /* End of an object's send with its results; the out-parameters are filled
     whatever the code. */
  short ddpaEndSendObjEx(DBaseApiStatus* status, dsUint32_t dpaHandle, dsStruct64_t* totalBytes,
                         dsStruct64_t* compressedSize, dsStruct64_t* lanFreeBytes,
                         int* compressed, dsUint8_t* encryptionType);
  /* End of a transaction with the group leader's id; *reason and *leaderId
     are filled whatever the code. */
  short ddpaEndTxnEx(DBaseApiStatus* status, dsUint32_t dpaHandle, dsUint8_t vote,
                     dsUint16_t* reason, dsStruct64_t* leaderId);

  /* ---- services around the wrappers ---- */
  void SetSetupData(DpaApiSetupInfo_t* data);
  const char* getDptNode();
  const char* getDptOptFile();
  /* The API's text for rc into buffer (bufferSize bytes, cut at a character
     boundary); *textLength (when given) receives the text's full length.
     A failed lookup leaves an empty text and returns the lookup's code. */
  short AgtDpaRCMsg(DBaseApiStatus* status, unsigned handle, short rc, char* buffer,
                    unsigned bufferSize, unsigned* textLength);
  /* The text of rc followed by "\n" in buffer (never more than bufferSize
     bytes), its full length in *textLength; the text also goes to the
     server's log. rc 0: nothing. notRead is not read. */
  void GetApiError(DBaseApiStatus* status, unsigned handle, short rc, char* buffer,
                   unsigned bufferSize, unsigned* textLength, char* notRead);
  /* "error <rc> returned from <apiName>: " and the text of rc, to the trace. */
  void LogApiError(DBaseApiStatus* status, unsigned handle, short rc, const char* apiName);
  /* One message to the server's activity log; the code is not returned. */
  void writeDepoServerLog(DBaseApiStatus* status, unsigned handle, dpaLogSeverity severity,
                          char* text, const char* messageId);
  /* 107 when the API's level is below 5.5.0 (sub-level not counted), else 0. */
  int checkCompatibility(DBaseApiStatus* status, dpaApiVersionEx* version);
  short Logoff(DBaseApiStatus* status, unsigned handle);
  /* The API's "already registered" (2062) is success. */
  short registerFilespace(DBaseApiStatus* status, unsigned handle, S_regFSData* data);

  /* ---- log-on and object groups (built with their own operations) ---- */
  short Logon(DBaseApiStatus* status, ApiSessInfo* sessInfo, unsigned* handle, char* node,
              char* asNode, char* owner, char* password, char* newPassword, char* optFile,
              dpaPWCallback_t callback);
  short Logon(DBaseApiStatus* status, ApiSessInfo* sessInfo, unsigned* handle,
              DpaApiLogonInfo_t* info);
  short Logon(DBaseApiStatus* status, ApiSessInfo* sessInfo, unsigned* handle);
  short Logon(DBaseApiStatus* status, ApiSessInfo* sessInfo, unsigned* handle,
              DpaApiLogonInfo_t* info, char* asNode);
  short groupOpen(DBaseApiStatus* status, unsigned handle, S_dpaObjName* objName,
                  ObjAttr* objAttr, char* owner, dsStruct64_t* leaderId, int deleteExisting);
  short groupAdd(DBaseApiStatus* status, unsigned handle, S_dpaObjName* objName,
                 ObjAttr* objAttr, dsStruct64_t leaderId, dsUint8_t memberType);
  short groupClose(DBaseApiStatus* status, unsigned handle, S_dpaObjName* objName,
                   dsUint16_t* reason);
  short groupRemove(DBaseApiStatus* status, unsigned handle, S_dpaObjName* objName,
                    dsStruct64_t leaderId, dsUint8_t memberType, dpaGetList* members);
  short groupAssign(DBaseApiStatus* status, unsigned handle, S_dpaObjName* objName,
                    dsStruct64_t leaderId, dsUint8_t memberType, dpaGetList* members);
  short groupDelete(DBaseApiStatus* status, unsigned handle, dsStruct64_t leaderId);

  /* Sets every entry point back to its not-loaded stub. */
  static void ClearPointers();

  /* Where each wrapper calls: m_fn<entry point>P, typed with the entry
     point's signature; a not-loaded stub until the library is bound. */
#define DDPA_DECL_POINTER(name, params, args) static name##_fn m_fn##name##P;
  DPA_ENTRY_POINTS(DDPA_DECL_POINTER)
#undef DDPA_DECL_POINTER

  static int m_bdpaSetUpDone;                     /* 1 after Init set up the API */
  static DpaApiSetupInfo_t* m_DpaApiSetupInfoP;   /* NULL until SetSetupData */

protected:
  /* Replaces the stored log-on data as a whole: 0, or -1 (nothing changed)
     when a text does not fit its field. The old password is cleared. */
  int setLogonData(const char* node, const char* password, const char* optFile,
                   dpaPWCallback_t callback);
  /* Replaces the stored password (cleared first): 0, or -1 when it does not
     fit (the field is then empty). */
  int setPassword(const char* newPassword);

  char optFile[DDPA_OPTFILE_SIZE];
  char nodeName[DDPA_NODE_SIZE];
  char password[DDPA_PASSWORD_SIZE];
  char logDir[DDPA_LOGDIR_SIZE];
  dpaPWCallback_t pwCallback;
};

class DDpaApiDL : public DDpaApi {
public:
  DDpaApiDL();   /* empty log-on data, no callback */
  DDpaApiDL(const char* node, const char* password, const char* optFile, dpaPWCallback_t callback);
  DDpaApiDL(const char* logDir, const char* node, const char* password, const char* optFile,
            dpaPWCallback_t callback);
  ~DDpaApiDL() override;   /* does not unload the library: call Cleanup first */

  /* Loads libApiDP64.so through the loader's search path and binds all 43
     entry points: 0 (also when bound already), or 104 with nothing bound. */
  int Setup() override;
  /* Unloads the library when it is loaded and resets every entry point; 0. */
  int Cleanup() override;

  static void* m_hDepoDll;   /* the loaded library; NULL when not loaded */
};

/* 1 when rc is one of the API's authentication failures (137, 168, 169). */
/* Zeroes the three records of a dpaInitEx log-on and fills them as every
   log-on of the agent does: version record 2 with the agent's API level, input
   record 4 with the given texts (user name and password NULL, application type
   the agent's platform text), output record 2. */
void ddpaFillLogonRecords(dpaApiVersionEx* version, dpaInitExIn_t* in, dpaInitExOut_t* out,
                          char* node, char* owner, char* password, char* configFile,
                          char* options);

int isAuthFailure(int rc);
/* A password callback that gives no password: newPassword becomes empty. */
int defaultPWCallback(short rc, int passwordAccess, char* password, char* node, char* newPassword,
                      unsigned bufferLength, char* storedPassword);

#endif
