/* The storage server's client API as this system exchanges it with the API
   library: scalar types, enumerations, return codes, the records with their
   exact layouts (checked below with static_assert on x86-64), and the 43 entry
   points. The entry points are listed once, in DPA_ENTRY_POINTS, in the order
   in which the run-time binding looks them up; the prototypes and the
   function-pointer types below are generated from that list, and so can be
   the binding's name table, pointers and stubs.

   Used by the storage-client layer (which binds the library at run time) and
   by the storage stand-in (which implements the entry points). */
#ifndef VEXO_DPAAPI_H
#define VEXO_DPAAPI_H

#include <stddef.h>
#include <stdint.h>

#include "cu/dsTypes.h"

/* ---- scalar types ------------------------------------------------------ */
typedef int8_t   dsInt8_t;
typedef uint8_t  dsUint8_t;
/* Return codes travel in this signed type. It must stay signed: DPA_RC_RETRY is -50, and the same
   bits held in an unsigned 16-bit variable read 65486, so a comparison with the enumerator would
   fail. The largest code named below, 2302, fits easily. */
typedef int16_t  dsInt16_t;
typedef uint16_t dsUint16_t;
typedef int32_t  dsInt32_t;
/* Session handles have this type. dpaInit and dpaInitEx take the address of one, while the calls
   on an open session take it by value or inside their input record. The exchanges in depoutil.h
   declare it as plain unsigned, which has the same width on x86-64. */
typedef uint32_t dsUint32_t;

/* ---- enumerations (32-bit values) ---------------------------------------- */
typedef int32_t dpaQueryType;
/* The value tells the API which record lies behind dpaBeginQuery's void* queryBuffer. The compiler
   cannot check that pairing, so the type and the record named beside it must be changed together.
   The enumeration is unnamed and the parameter is an int32_t, which keeps the argument at four
   bytes. */
enum {
  qtBackup       = 1,   /* backup objects (qryBackupData) */
  qtBackupActive = 2,   /* active backup objects (qryABackupData) */
  qtFilespace    = 3,   /* filespaces (qryFSData) */
  qtMC           = 4,   /* management class (qryMCData) */
  qtOpenGroups   = 10   /* open group leaders (qryGroupData) */
};

typedef int32_t dpaSendType;
/* The values are not consecutive; 1 has no name here. dpaBindMC, dpaSendObj and dpaUpdateObj take
   this type. */
enum {
  stBind   = 0,   /* binds and group sends */
  stBackup = 2    /* the agent's object sends */
};

typedef int32_t dpaGetType;
enum { gtBackup = 0 };

typedef int32_t dpaDelType;
/* The value also selects the member of dpaDelInfo that must be filled. The two members overlap, so
   a value that does not fit the filled member would have an object id read as part of a pointer,
   or the reverse. */
enum {
  dtInactivate = 1,   /* inactivate by name and copy group (backInfo) */
  dtDeleteById = 2    /* delete by object id (backIDInfo) */
};

typedef int32_t dpaLogSeverity;
/* writeDepoServerLog derives one of these from the letter of the catalog message's id. */
enum { logSevInfo = 0, logSevWarning = 1, logSevError = 2, logSevSevere = 3 };

typedef int32_t dpaLogType;
enum { logServer = 0, logLocal = 1, logBoth = 2 };

typedef int32_t dpaAccessType;   /* passes through wrappers nobody calls */

/* Transaction votes. */
enum { DPA_VOTE_COMMIT = 1, DPA_VOTE_ABORT = 2 };

/* Password access of the client options. */
enum { DPA_PASSWD_PROMPT = 0, DPA_PASSWD_GENERATE = 1 };

/* Communication methods of the client options. */
enum { DPA_COMM_TCPIP = 1, DPA_COMM_NAMEDPIPE = 2, DPA_COMM_SHM = 3 };

/* Object states in query records and answers. */
enum { DPA_OBJ_ACTIVE = 1, DPA_OBJ_INACTIVE = 2, DPA_OBJ_ANY = 0 };

/* Object type of S_dpaObjName. */
enum { DPA_OBJTYPE_FILE = 1 };

/* ---- return codes that the system tests by value ------------------------- */
enum {
  /* The codes do not split into zero for success and the rest for failure: 121 and 2200 are normal
     steps of a fetch loop, and 2062 means that the wanted state exists already. Callers therefore
     have to compare with the particular code before treating a nonzero value as an error. */
  DPA_RC_OK              = 0,
  /* The one negative code of this list. A test such as rc > 0 would miss it. */
  DPA_RC_RETRY           = -50,   /* log-on may be retried */
  DPA_RC_NO_MATCH        = 2,     /* a query matched nothing */
  DPA_RC_PW_EXPIRED      = 52,    /* the password must be changed */
  DPA_RC_CANCELLED       = 101,   /* the password callback was cancelled */
  DPA_RC_FINISHED        = 121,   /* no more answers or data */
  DPA_RC_FS_UNKNOWN      = 124,   /* the server does not know the filespace */
  DPA_RC_AUTH_FAILURE    = 137,   /* unknown node or wrong password */
  /* The exchanges in depoutil.h treat this code by the place where it occurs: from beginning a
     transaction it becomes their 1304, while a change refused with it closes its transaction and
     the walk continues with the rest of the list. */
  DPA_RC_REFUSED         = 157,   /* the server refused the operation */
  DPA_RC_NO_PASS_FILE    = 168,   /* no password available */
  DPA_RC_AUTH_FAILURE2   = 169,   /* another authentication failure */
  DPA_RC_STOP_LOG        = 2041,  /* stop sending queued log messages */
  /* registerFs reports this as success, so registering the same filespace again is harmless to its
     callers. */
  DPA_RC_FS_REGISTERED   = 2062,  /* the filespace is registered already */
  /* The buffer must be consumed before the next fetch. A fetch loop goes on while it sees this
     code and ends at DPA_RC_FINISHED. */
  DPA_RC_MORE_DATA       = 2200,  /* an answer or data block is in the buffer */
  /* The cause is the value that dpaEndTxn stores through reasonP, or the reason field of
     dpaEndTxnExOut_t. Text looked up for 2302 itself would not name it. */
  DPA_RC_CHECK_REASON    = 2302   /* the transaction's reason holds the cause */
};

/* ---- text limits (characters, without the terminator) -------------------- */
enum {
  /* Arrays for terminated texts are declared one larger, so a filespace name of 1024 characters
     needs 1025 bytes. These limits also fix record offsets: raising one by a single character
     moves the fields behind it and breaks the layout checks at the end. */
  DPA_FS_MAX       = 1024,
  DPA_HL_MAX       = 1024,
  DPA_LL_MAX       = 256,
  DPA_NODE_MAX     = 64,
  DPA_OWNER_MAX    = 64,
  DPA_PW_MAX       = 64,
  DPA_MC_MAX       = 30,
  /* Unlike the other limits, this one sizes its array without an extra byte: object info is
     counted data, measured by objInfoLength, and not a terminated string. */
  DPA_OBJINFO_MAX  = 255,
  DPA_PATH_MAX     = 1279,
  /* With the terminator this makes 1024 bytes, the size of DEPO_MSG_SIZE, so a message buffer of
     that size takes the longest text. */
  DPA_RCMSG_MAX    = 1023    /* a return-code text never exceeds this */
};

/* ---- records -------------------------------------------------------------
   Every record is zeroed by its user before the fields are set; stVersion is
   the record's version field. The rsv* members only place the named fields
   at their offsets. */

typedef struct S_dpaObjName {
  /* The name is split into three terminated parts. The record holds nothing but bytes, so it has
     no padding (1025 + 1025 + 257 + 1 = 2308) and can start at any offset; the query answers place
     it at offset 2, directly after their version. */
  char    fs[DPA_FS_MAX + 1];    /* filespace */
  char    hl[DPA_HL_MAX + 1];    /* high-level name */
  char    ll[DPA_LL_MAX + 1];    /* low-level name */
  uint8_t objType;               /* DPA_OBJTYPE_FILE */
} S_dpaObjName;

/* Describes a buffer in the caller's memory and serves both directions: dpaSendData and dpaSendObj
   read from it, dpaGetData, dpaGetObj and dpaGetNextQObj fill it. The record holds just the
   pointer, so the buffer must outlive the call. */
typedef struct DataBlk {
  uint16_t stVersion;            /* 2 */
  /* For dpaGetNextQObj this is the size of the expected answer record, for example 3064 for
     S_qryRespBackupData or 1604 for S_qryRespFSData; depoutil.h names these lengths. */
  uint32_t bufferLen;            /* length of the caller's buffer */
  uint32_t numBytes;             /* bytes taken or filled by the API */
  char*    bufferPtr;
  uint8_t  rsv[8];
} DataBlk;

/* The attributes that go with an object when it is sent or updated. objInfo and mcNameP point to
   memory of the caller, which has to remain valid during the call. */
typedef struct ObjAttr {
  uint16_t     stVersion;        /* 2 */
  char         owner[DPA_OWNER_MAX + 1];
  uint8_t      rsv0;
  /* A 64-bit number as two 32-bit halves, so it needs alignment to four bytes, not eight. That is
     why it may sit at offset 68; a native 64-bit integer would move to 72 and shift what follows. */
  dsStruct64_t sizeEstimate;
  uint8_t      objCompressed;
  uint8_t      rsv1[3];
  /* Counts the bytes at objInfo, which need no terminator. It must be set together with the
     pointer, since a zeroed record announces no info at all. */
  uint16_t     objInfoLength;
  char*        objInfo;
  char*        mcNameP;          /* NULL: the bound class */
} ObjAttr;

/* Receives the management class that dpaBindMC finds for an object name. The name ends at offset
   33 and the reserved bytes fill the record up to 108. */
typedef struct mcBindKey {
  uint16_t stVersion;            /* 1 */
  char     mcName[DPA_MC_MAX + 1];
  uint8_t  rsv[75];
} mcBindKey;

/* A counted array of object ids: objId points to the first of numObjId elements in the caller's
   memory. The array is not part of the record, so copying the record copies just the pointer. */
typedef struct dpaGetList {
  uint16_t      stVersion;       /* 2 */
  uint32_t      numObjId;
  dsStruct64_t* objId;
  uint8_t       rsv[8];
} dpaGetList;

/* Names the object to inactivate. No object id is involved: the name and the copy group, both
   found in a S_qryRespBackupData answer, identify it. */
typedef struct delBack {
  uint16_t      stVersion;       /* 1 */
  S_dpaObjName* objNameP;
  uint32_t      copyGroup;
} delBack;

/* Names one stored object by its id alone. The id needs four-byte alignment, so it begins at
   offset 4 and not at 8 as the pointer in delBack does. */
typedef struct delBackID {
  uint16_t     stVersion;        /* 1 */
  dsStruct64_t objId;
} delBackID;

/* Passed by value to dpaDeleteObj. Both members begin with the version, but after that they
   overlap: the id's high half lies at offset 4, in delBack's padding, and its low half at offset
   8, over the first half of objNameP. Fill one member only, and zero the union first, so that
   nothing of an earlier use remains. */
typedef union dpaDelInfo {
  delBack   backInfo;
  delBackID backIDInfo;
} dpaDelInfo;

/* Has no stVersion, so version is at offset 0, whereas dpaApiVersionEx has it at offset 2. The two
   records cannot stand in for each other: read as the other, each field would be off by one. */
typedef struct dpaApiVersion {
  uint16_t version;
  uint16_t release;
  uint16_t level;
} dpaApiVersion;

/* Adds the fourth number, subLevel. dpaInitEx takes the caller's version in this form through
   apiVersionExP, and dpaQueryApiVersionEx fills one in. */
typedef struct dpaApiVersionEx {
  uint16_t stVersion;            /* 2 when sent; callers also pass 0 */
  uint16_t version;
  uint16_t release;
  uint16_t level;
  uint16_t subLevel;
  uint8_t  rsv[6];
} dpaApiVersionEx;

/* Bundles what dpaInit takes as separate arguments and adds userName and userPassword. Zeroing the
   record leaves the pointers that are not set null instead of random. The strings and the version
   record stay the caller's and must live through the call. */
typedef struct dpaInitExIn_t {
  uint16_t         stVersion;    /* 4 */
  dpaApiVersionEx* apiVersionExP;
  char*            node;
  char*            owner;
  char*            password;
  char*            userName;
  char*            userPassword;
  char*            applicationType;
  char*            configFile;
  char*            options;
  uint8_t          rsv[40];
} dpaInitExIn_t;

/* What log-on reports besides its return code: the server's name and its version in four numbers.
   infoRC is a separate code, so it has to be read apart from the returned one. */
typedef struct dpaInitExOut_t {
  uint16_t stVersion;            /* 2 */
  int16_t  userNameAuthorities;
  int16_t  infoRC;
  char     depoServerName[65];
  uint16_t serverVer;
  uint16_t serverRel;
  uint16_t serverLev;
  uint16_t serverSubLev;
} dpaInitExOut_t;

/* One message for dpaLogEventEx. The texts msgId, appName, osPlatform and appVersion are stored in
   the record, while message is a pointer, so its length is not bounded by the layout. */
typedef struct dpaLogExIn_t {
  uint16_t       stVersion;      /* 2; callers also pass 0 */
  dpaLogSeverity severity;
  /* Holds seven characters and the terminator: the prefix BKA and a number of at most four digits. */
  char           msgId[8];
  dpaLogType     logType;
  char*          message;
  char           appName[16];
  char           osPlatform[16];
  char           appVersion[16];
} dpaLogExIn_t;

typedef struct dpaLogExOut_t {
  uint16_t stVersion;
} dpaLogExOut_t;

/* Asks for the text of a return code; the handle is carried here because dpaRCMsgEx has no
   separate parameter for it. */
typedef struct dpaRCMsgIn_t {
  uint16_t stVersion;            /* 1 */
  uint32_t handle;
  /* Converting the signed code to this field keeps its bits: -50 is stored as 65486. Widening the
     field would change the pattern and move flag. */
  uint16_t rc;                   /* the code, as its 16-bit pattern */
  uint8_t  flag;
} dpaRCMsgIn_t;

/* The result goes through msg, so this pointer must be set before the call although the record is
   the output side. */
typedef struct dpaRCMsgOut_t {
  uint16_t stVersion;            /* callers pass 0 */
  char*    msg;                  /* the caller's buffer, at least 1024 bytes */
} dpaRCMsgOut_t;

/* Used once per setup by dpaSetUp, which takes no session handle. The three paths are 1280 bytes
   each and end at offset 3842; six bytes of padding follow, because argv needs an offset divisible
   by eight. */
typedef struct S_envSetUp {
  uint16_t stVersion;            /* 4 */
  char     dpaiDir[DPA_PATH_MAX + 1];
  char     dpaiConfig[DPA_PATH_MAX + 1];
  char     dpaiLog[DPA_PATH_MAX + 1];
  char**   argv;
  char     logName[256];
  uint32_t incExlCaseSensitive;
} S_envSetUp;

/* The client options, filled by dpaQueryCliOptions without a session or by dpaQuerySessOptions for
   an open one. It has no version field, so dpaiDir starts at offset 0, unlike in S_envSetUp, where
   it starts at 2. */
typedef struct optStruct {
  char    dpaiDir[DPA_PATH_MAX + 1];
  char    dpaiConfig[DPA_PATH_MAX + 1];
  char    serverName[65];
  int16_t commMethod;            /* DPA_COMM_* */
  char    serverAddress[1024];
  char    nodeName[DPA_NODE_MAX + 1];
  int32_t compression;
  int32_t compressAlways;
  int32_t passwordAccess;        /* DPA_PASSWD_* */
} optStruct;

/* What dpaQuerySessInfo reports about an open session. The two exchanges that change many objects
   depend on it for the size of their transactions. The reserved bytes and the compiler's padding
   together keep the fields at the offsets checked below. */
typedef struct ApiSessInfo {
  uint16_t stVersion;            /* 3; callers also pass 0 */
  char     serverHost[65];
  uint16_t serverPort;
  dsDate_t serverDate;
  uint8_t  rsv0;
  char     serverType[33];
  uint16_t serverVer;
  uint16_t serverRel;
  uint16_t serverLev;
  uint16_t serverSubLev;
  char     nodeType[17];
  /* This and hldelim are single characters, not strings. They have no terminator and must not be
     passed to a function that expects one. */
  char     fsdelim;
  char     hldelim;
  uint8_t  compression;
  uint8_t  archDel;
  uint8_t  backDel;
  uint32_t maxBytesPerTxn;
  /* Upper bound for the inactivating and deleting walks in depoutil.h. With a limit of 4, for
     instance, ten objects need at least three transactions. */
  uint16_t maxObjPerTxn;
  char     id[65];
  char     owner[65];
  char     confFile[DPA_PATH_MAX + 1];
  uint8_t  opNoTrace;
  char     domainName[31];
  char     policySetName[31];
  dsDate_t polActDate;
  uint8_t  rsv1[2];
  char     dfltMCName[31];
  uint16_t gpBackRetn;
  uint16_t gpArchRetn;
  char     depoServerName[65];
  uint32_t archiveRetentionProtection;
} ApiSessInfo;

/* Counted bytes, not a terminated string: fsInfoLength says how many of the 502 are in use. The
   record is a plain value of 504 bytes and is handed to registerFs and updateFsBackupDate by
   value, so the caller's own copy is not touched. */
typedef struct dpaFSAttr {
  uint16_t fsInfoLength;
  char     fsInfo[502];
} dpaFSAttr;

/* Registration carries the filespace name inside the record. fsName and fsType are pointers and
   must stay valid through dpaRegisterFS, while the attributes are embedded. */
typedef struct S_regFSData {
  uint16_t     stVersion;        /* 1 */
  char*        fsName;
  char*        fsType;
  dsStruct64_t occupancy;
  dsStruct64_t capacity;
  dpaFSAttr    fsAttr;
} S_regFSData;

/* Lacks fsName because dpaUpdateFS takes the name, and the action, as separate arguments. The
   fields behind that place therefore sit 8 bytes lower than in S_regFSData, for example fsAttr at
   32 instead of 40, and the two records are not interchangeable. */
typedef struct S_dpaFSUpd {
  uint16_t     stVersion;        /* 1 */
  char*        fsType;
  dsStruct64_t occupancy;
  dsStruct64_t capacity;
  dpaFSAttr    fsAttr;
} S_dpaFSUpd;

/* The query for qtBackup. Zeroing it leaves any owner, DPA_OBJ_ANY and no point in time; objName
   has no such default and has to be set. */
typedef struct qryBackupData {
  uint16_t      stVersion;       /* 2 */
  S_dpaObjName* objName;
  char*         owner;           /* NULL or empty: any owner */
  uint8_t       objState;        /* DPA_OBJ_* */
  /* Sits at the odd offset 25, directly after objState. This works because dsDate_t has an
     alignment of 1, which is checked below; a stricter alignment would shift it. */
  dsDate_t      pitDate;         /* all zero: no point in time */
  uint8_t       rsv[8];
} qryBackupData;

/* The query for qtBackupActive. It selects by name alone: there is no field for an owner, a state
   or a date. */
typedef struct qryABackupData {
  uint16_t      stVersion;       /* 1 */
  S_dpaObjName* objName;
} qryABackupData;

/* The query for qtFilespace. It cannot carry a filespace type, so a caller who wants one type has
   to compare fsType in the answers, which is why not each answer need reach the list of
   qryFilespaces. */
typedef struct qryFSData {
  uint16_t stVersion;            /* 1 */
  char*    fsName;               /* name or pattern */
} qryFSData;

/* The query for qtMC. mcDetail asks for the detailed answer, which has the layout of
   qryRespMCDetailData. */
typedef struct qryMCData {
  uint16_t stVersion;            /* 1 */
  char*    mcName;
  uint8_t  mcDetail;
} qryMCData;

/* The query for qtOpenGroups. groupType directly follows the version at offset 2, but objType
   stands behind the pointers and the reserved bytes, at offset 32. */
typedef struct qryGroupData {
  uint16_t stVersion;            /* 1 */
  uint8_t  groupType;
  char*    fsName;
  char*    owner;
  uint8_t  rsv[8];
  uint8_t  objType;
} qryGroupData;

/* The answer to a qtBackup query. It carries both keys the changes need: objName with copyGroup
   for inactivation, and objId for deletion. It is a flat record without pointers, so a plain copy
   in a list stays valid after the fetch buffer is reused. */
typedef struct S_qryRespBackupData {
  uint16_t     stVersion;        /* 6 */
  S_dpaObjName objName;
  uint32_t     copyGroup;
  char         mcName[DPA_MC_MAX + 1];
  char         owner[DPA_OWNER_MAX + 1];
  /* Compared high half first by compareObjId: hi 1 with lo 0 is greater than hi 0 with lo
     4294967295. Comparing lo first would order ids wrongly once they pass 32 bits. */
  dsStruct64_t objId;
  uint8_t      rsv0[8];
  uint8_t      mediaClass;       /* 0x10 or 0x20 */
  uint8_t      objState;         /* DPA_OBJ_ACTIVE or DPA_OBJ_INACTIVE */
  /* The one-byte gap after each of the two dates is a reserved member, since a date takes 7 bytes:
     2430 + 7 + 1 gives 2438 for expDate. */
  dsDate_t     insDate;
  uint8_t      rsv1;
  dsDate_t     expDate;
  uint8_t      rsv2;
  uint16_t     objInfoLength;
  /* May be full to its last byte without a terminator, so read it by objInfoLength and not with
     string functions. */
  char         objInfo[DPA_OBJINFO_MAX];
  /* compareRestoreOrder compares word 0 first and goes on to the next word only on equality, so
     {1, 0, 0, 0, 0} comes after {0, 9, 9, 9, 9}. */
  uint32_t     restoreOrderExt[5];
  dsStruct64_t sizeEstimate;
  /* The named fields end at offset 2732; these 332 bytes bring the record to the API's 3064. A new
     named field must be taken out of this space. */
  uint8_t      rsv3[3064 - 2732];
} S_qryRespBackupData;

/* The answer to a qtBackupActive query. It names no copy group and no object id, so it cannot feed
   the inactivating and deleting walks, which take S_qryRespBackupData. */
typedef struct S_qryARespBackupData {
  uint16_t     stVersion;        /* 1 */
  S_dpaObjName objName;
  uint8_t      rsv[2680 - 2310];
} S_qryARespBackupData;

/* The answer to a qtFilespace query. Its texts are stored in the record and end at offset 1059 (2
   + 1025 + 32); the other 545 bytes are reserved. */
typedef struct S_qryRespFSData {
  uint16_t stVersion;            /* 3 */
  char     fsName[DPA_FS_MAX + 1];
  char     fsType[32];
  uint8_t  rsv[1604 - 1059];
} S_qryRespFSData;

/* The answer to a management-class query with detail. */
typedef struct qryRespMCDetailData {
  uint16_t stVersion;            /* 3 */
  char     mcName[DPA_MC_MAX + 1];
  /* Fills the space up to stgPoolName at offset 420. Counted from mcName, which starts at 2, that
     is 418 bytes, of which the name itself takes 31. */
  uint8_t  rsv0[418 - 31];
  char     stgPoolName[31];
  uint8_t  rsv1[9];
} qryRespMCDetailData;

/* The session handle is a field here, as in the input records of dpaEndTxnEx, dpaGroupHandler and
   dpaRenameObj, because those calls have no handle parameter. After zeroing the record it must be
   set explicitly. */
typedef struct dpaEndSendObjExIn_t {
  uint16_t stVersion;            /* 1 */
  uint32_t handle;
} dpaEndSendObjExIn_t;

/* Totals for the object just sent, which plain dpaEndSendObj does not deliver. The three byte
   counts are 64-bit values in halves; join hi and lo before calculating with them. */
typedef struct dpaEndSendObjExOut_t {
  uint16_t     stVersion;        /* 2 */
  dsStruct64_t totalBytesSent;
  int32_t      objCompressed;    /* 1 = yes */
  dsStruct64_t totalCompressSize;
  dsStruct64_t totalLFBytesSent;
  uint8_t      encryptionType;   /* 0x08 AES, 0x04 DES, 0 none */
} dpaEndSendObjExOut_t;

typedef struct dpaEndTxnExIn_t {
  uint16_t stVersion;            /* 1 */
  uint32_t handle;
  /* A zeroed record holds neither vote, as commit is 1 and abort is 2, so the decision has to be
     stored explicitly. */
  uint8_t  vote;                 /* DPA_VOTE_* */
} dpaEndTxnExIn_t;

/* Beyond the reason, which dpaEndTxn delivers too, this form returns the id of a group leader.
   Code that needs that id must end its transaction through dpaEndTxnEx. */
typedef struct dpaEndTxnExOut_t {
  uint16_t     stVersion;        /* 1 */
  uint16_t     reason;
  dsStruct64_t groupLeaderObjId;
  uint8_t      rsv[4];
} dpaEndTxnExOut_t;

/* One request record for the different group actions, with actionType telling them apart. The
   leader is given by id, and objNameP points to a name in the caller's memory. */
typedef struct dpaGroupHandlerIn_t {
  uint16_t      stVersion;       /* 1 */
  uint32_t      handle;
  uint8_t       groupType;
  uint8_t       actionType;
  uint8_t       memberType;
  dsStruct64_t  leaderObjId;
  uint8_t       rsv[12];
  S_dpaObjName* objNameP;
  /* Embedded by value with its own stVersion, which must be set in addition to the outer one. The
     id array it points to stays with the caller. */
  dpaGetList    memberObjList;
} dpaGroupHandlerIn_t;

typedef struct dpaGroupHandlerOut_t {
  uint16_t stVersion;            /* 1 */
} dpaGroupHandlerOut_t;

/* Group types and actions of dpaGroupHandler. */
enum { DPA_GROUP_TYPE = 2 };
/* These go into actionType and start at 2, so a zeroed record names no action. */
enum {
  DPA_GROUP_OPEN = 2, DPA_GROUP_CLOSE = 3, DPA_GROUP_ADD = 4,
  DPA_GROUP_ASSIGN = 5, DPA_GROUP_REMOVE = 6
};

/* Records that only pass through entry points no caller uses. */
typedef struct qryRespAccessData {
  uint16_t stVersion;
  uint32_t ruleNumber;
  uint8_t  rsv[2];
} qryRespAccessData;

/* Carries new high-level and low-level names but no new filespace, so the object's filespace stays
   as objNameP gives it. */
typedef struct dpaRenameIn_t {
  uint16_t      stVersion;
  uint32_t      handle;
  S_dpaObjName* objNameP;
  char*         newHl;
  char*         newLl;
} dpaRenameIn_t;

typedef struct dpaRenameOut_t {
  uint16_t stVersion;
} dpaRenameOut_t;

/* ---- the 43 entry points ------------------------------------------------
   X(name, (parameter list), (argument list)), in the binding's lookup order.
   Every entry point returns a dsInt16_t; for dpaCreateDesKeyEx, dpaEncryptEx,
   dpaDecryptEx, dpaQueryApiVersion and dpaQueryApiVersionEx the callers drop
   the value. */
#define DPA_ENTRY_POINTS(X)                                                   \
  X(dpaBeginGetData, (dsUint32_t dpaHandle, int mountWait,                    \
                      dpaGetType getType, dpaGetList* getListP),              \
                     (dpaHandle, mountWait, getType, getListP))               \
  X(dpaBeginQuery, (dsUint32_t dpaHandle, dpaQueryType queryType,             \
                    void* queryBuffer),                                       \
                   (dpaHandle, queryType, queryBuffer))                       \
  X(dpaBeginTxn, (dsUint32_t dpaHandle), (dpaHandle))                         \
  X(dpaBindMC, (dsUint32_t dpaHandle, S_dpaObjName* objNameP,                 \
                dpaSendType sendType, mcBindKey* mcBindKeyP),                 \
               (dpaHandle, objNameP, sendType, mcBindKeyP))                   \
  X(dpaChangePW, (dsUint32_t dpaHandle, char* oldPW, char* newPW),            \
                 (dpaHandle, oldPW, newPW))                                   \
  X(dpaCleanUp, (int mtFlag), (mtFlag))                                       \
  X(dpaCreateDesKeyEx, (unsigned* key, char* node), (key, node))              \
  X(dpaDecryptEx, (unsigned* key, char* in, char* out), (key, in, out))       \
  X(dpaDeleteAccess, (dsUint32_t dpaHandle, unsigned ruleNum),                \
                     (dpaHandle, ruleNum))                                    \
  X(dpaDeleteFS, (dsUint32_t dpaHandle, char* fsName, dsUint8_t repository),  \
                 (dpaHandle, fsName, repository))                             \
  X(dpaDeleteObj, (dsUint32_t dpaHandle, dpaDelType delType,                  \
                   dpaDelInfo delInfo),                                       \
                  (dpaHandle, delType, delInfo))                              \
  X(dpaEncryptEx, (unsigned* key, char* in, char* out), (key, in, out))       \
  X(dpaEndGetData, (dsUint32_t dpaHandle), (dpaHandle))                       \
  X(dpaEndGetObj, (dsUint32_t dpaHandle), (dpaHandle))                        \
  X(dpaEndQuery, (dsUint32_t dpaHandle), (dpaHandle))                         \
  X(dpaEndSendObj, (dsUint32_t dpaHandle), (dpaHandle))                       \
  X(dpaEndSendObjEx, (dpaEndSendObjExIn_t* inP, dpaEndSendObjExOut_t* outP),  \
                     (inP, outP))                                             \
  X(dpaEndTxn, (dsUint32_t dpaHandle, dsUint8_t vote, dsUint16_t* reasonP),   \
               (dpaHandle, vote, reasonP))                                    \
  X(dpaEndTxnEx, (dpaEndTxnExIn_t* inP, dpaEndTxnExOut_t* outP), (inP, outP)) \
  X(dpaGetData, (dsUint32_t dpaHandle, DataBlk* dataBlkP),                    \
                (dpaHandle, dataBlkP))                                        \
  X(dpaGetNextQObj, (dsUint32_t dpaHandle, DataBlk* dataBlkP),                \
                    (dpaHandle, dataBlkP))                                    \
  X(dpaGetObj, (dsUint32_t dpaHandle, dsStruct64_t* objIdP,                   \
                DataBlk* dataBlkP),                                           \
               (dpaHandle, objIdP, dataBlkP))                                 \
  X(dpaGroupHandler, (dpaGroupHandlerIn_t* inP, dpaGroupHandlerOut_t* outP),  \
                     (inP, outP))                                             \
  X(dpaInit, (dsUint32_t* dpaHandleP, dpaApiVersion* apiVersionP,             \
              char* node, char* owner, char* password,                        \
              char* applicationType, char* configFile, char* options),        \
             (dpaHandleP, apiVersionP, node, owner, password,                 \
              applicationType, configFile, options))                          \
  X(dpaInitEx, (dsUint32_t* dpaHandleP, dpaInitExIn_t* inP,                   \
                dpaInitExOut_t* outP),                                        \
               (dpaHandleP, inP, outP))                                       \
  X(dpaLogEventEx, (dsUint32_t dpaHandle, dpaLogExIn_t* inP,                  \
                    dpaLogExOut_t* outP),                                     \
                   (dpaHandle, inP, outP))                                    \
  X(dpaQueryAccess, (dsUint32_t dpaHandle, qryRespAccessData** accessListP,   \
                     dsUint16_t* numRulesP),                                  \
                    (dpaHandle, accessListP, numRulesP))                      \
  X(dpaQueryApiVersion, (dpaApiVersion* apiVersionP), (apiVersionP))          \
  X(dpaQueryApiVersionEx, (dpaApiVersionEx* apiVersionP), (apiVersionP))      \
  X(dpaQueryCliOptions, (optStruct* optP), (optP))                            \
  X(dpaQuerySessInfo, (dsUint32_t dpaHandle, ApiSessInfo* infoP),             \
                      (dpaHandle, infoP))                                     \
  X(dpaQuerySessOptions, (dsUint32_t dpaHandle, optStruct* optP),             \
                         (dpaHandle, optP))                                   \
  X(dpaRegisterFS, (dsUint32_t dpaHandle, S_regFSData* regFSDataP),           \
                   (dpaHandle, regFSDataP))                                   \
  X(dpaRenameObj, (dpaRenameIn_t* inP, dpaRenameOut_t* outP), (inP, outP))    \
  X(dpaRCMsg, (dsUint32_t dpaHandle, dsInt16_t rc, char* msg),                \
              (dpaHandle, rc, msg))                                           \
  X(dpaRCMsgEx, (dpaRCMsgIn_t* inP, dpaRCMsgOut_t* outP), (inP, outP))        \
  X(dpaSetAccess, (dsUint32_t dpaHandle, dpaAccessType accessType,            \
                   S_dpaObjName* objNameP, char* node, char* owner),          \
                  (dpaHandle, accessType, objNameP, node, owner))             \
  X(dpaSendData, (dsUint32_t dpaHandle, DataBlk* dataBlkP),                   \
                 (dpaHandle, dataBlkP))                                       \
  X(dpaSendObj, (dsUint32_t dpaHandle, dpaSendType sendType, void* sendBuff,  \
                 S_dpaObjName* objNameP, ObjAttr* objAttrP,                   \
                 DataBlk* dataBlkP),                                          \
                (dpaHandle, sendType, sendBuff, objNameP, objAttrP,           \
                 dataBlkP))                                                   \
  X(dpaSetUp, (int mtFlag, S_envSetUp* envSetUpP), (mtFlag, envSetUpP))       \
  X(dpaTerminate, (dsUint32_t dpaHandle), (dpaHandle))                        \
  X(dpaUpdateFS, (dsUint32_t dpaHandle, char* fsName, S_dpaFSUpd* updP,       \
                  unsigned action),                                           \
                 (dpaHandle, fsName, updP, action))                           \
  X(dpaUpdateObj, (dsUint32_t dpaHandle, dpaSendType sendType,                \
                   void* sendBuff, S_dpaObjName* objNameP, ObjAttr* objAttrP, \
                   unsigned action),                                          \
                  (dpaHandle, sendType, sendBuff, objNameP, objAttrP, action))

/* Kept by hand and compared with the list at compile time. Adding or removing an entry point means
   changing this number too, in any C++ unit that includes the header. */
#define DPA_ENTRY_POINT_COUNT 43

/* Prototypes, and one function-pointer type <name>_fn per entry point. */
#ifdef __cplusplus
extern "C" {
#endif
/* params brings its own parentheses, which also keep its commas inside one macro argument.
   dpaBeginTxn thus becomes dsInt16_t dpaBeginTxn (dsUint32_t dpaHandle); args is not used here but
   lets a stub pass the same parameters on. */
#define DPA_X_PROTOTYPE(name, params, args) dsInt16_t name params;
/* The ## joins the name and the suffix, giving for example dpaBeginTxn_fn. As the type comes from
   the same list as the prototype, a pointer looked up at run time cannot differ in signature from
   the declaration. */
#define DPA_X_FNTYPE(name, params, args) typedef dsInt16_t (*name##_fn) params;
/* Expanded within extern "C", so the names stay unmangled and can be found in a library by their
   plain text. */
DPA_ENTRY_POINTS(DPA_X_PROTOTYPE)
DPA_ENTRY_POINTS(DPA_X_FNTYPE)
#undef DPA_X_PROTOTYPE
#undef DPA_X_FNTYPE
#ifdef __cplusplus
}
#endif

/* ---- layout checks (x86-64) ---------------------------------------------- */
#ifdef __cplusplus
#define DPA_X_COUNT(name, params, args) +1
/* Each entry contributes +1, so the expression reads 0 +1 +1 and so on. It checks the number and
   not the order: two swapped entries would pass. */
static_assert(0 DPA_ENTRY_POINTS(DPA_X_COUNT) == DPA_ENTRY_POINT_COUNT,
              "the list holds every entry point");
#undef DPA_X_COUNT
/* The semicolon is part of the macro, so its uses stand without one. #rec puts the record's name
   into the compiler's message. */
#define DPA_CHECK_SIZE(rec, size) \
  static_assert(sizeof(rec) == (size), #rec " has the API's size");
/* field may be a path such as backInfo.objNameP, which is how the members of the union are
   checked. Size alone would not be enough: two exchanged fields of equal width leave it unchanged. */
#define DPA_CHECK_OFF(rec, field, off) \
  static_assert(offsetof(rec, field) == (off), #rec "." #field " sits at its offset");

/* The two shared types come from cu/dsTypes.h and are checked first, because a change there would
   move fields in many of the records below. The high half must come first in memory. */
DPA_CHECK_SIZE(dsStruct64_t, 8)
DPA_CHECK_OFF(dsStruct64_t, hi, 0)
DPA_CHECK_OFF(dsStruct64_t, lo, 4)
DPA_CHECK_SIZE(dsDate_t, 7)
static_assert(alignof(dsDate_t) == 1, "dsDate_t sits at any offset");
/* The year takes two bytes and each of the other parts one, which makes the 7 bytes of the size
   check. */
DPA_CHECK_OFF(dsDate_t, year, 0)
DPA_CHECK_OFF(dsDate_t, month, 2)
DPA_CHECK_OFF(dsDate_t, day, 3)
DPA_CHECK_OFF(dsDate_t, hour, 4)
DPA_CHECK_OFF(dsDate_t, minute, 5)
DPA_CHECK_OFF(dsDate_t, second, 6)

DPA_CHECK_SIZE(S_dpaObjName, 2308)
DPA_CHECK_OFF(S_dpaObjName, fs, 0)
DPA_CHECK_OFF(S_dpaObjName, hl, 1025)
DPA_CHECK_OFF(S_dpaObjName, ll, 2050)
DPA_CHECK_OFF(S_dpaObjName, objType, 2307)

DPA_CHECK_SIZE(DataBlk, 32)
DPA_CHECK_OFF(DataBlk, stVersion, 0)
DPA_CHECK_OFF(DataBlk, bufferLen, 4)
DPA_CHECK_OFF(DataBlk, numBytes, 8)
DPA_CHECK_OFF(DataBlk, bufferPtr, 16)

DPA_CHECK_SIZE(ObjAttr, 104)
DPA_CHECK_OFF(ObjAttr, owner, 2)
DPA_CHECK_OFF(ObjAttr, sizeEstimate, 68)
DPA_CHECK_OFF(ObjAttr, objCompressed, 76)
DPA_CHECK_OFF(ObjAttr, objInfoLength, 80)
DPA_CHECK_OFF(ObjAttr, objInfo, 88)
DPA_CHECK_OFF(ObjAttr, mcNameP, 96)

DPA_CHECK_SIZE(mcBindKey, 108)
DPA_CHECK_OFF(mcBindKey, mcName, 2)

DPA_CHECK_SIZE(dpaGetList, 24)
DPA_CHECK_OFF(dpaGetList, numObjId, 4)
DPA_CHECK_OFF(dpaGetList, objId, 8)

DPA_CHECK_SIZE(dpaDelInfo, 24)
DPA_CHECK_OFF(dpaDelInfo, backInfo.stVersion, 0)
DPA_CHECK_OFF(dpaDelInfo, backInfo.objNameP, 8)
DPA_CHECK_OFF(dpaDelInfo, backInfo.copyGroup, 16)
DPA_CHECK_OFF(dpaDelInfo, backIDInfo.stVersion, 0)
DPA_CHECK_OFF(dpaDelInfo, backIDInfo.objId, 4)

DPA_CHECK_SIZE(dpaApiVersion, 6)
DPA_CHECK_OFF(dpaApiVersion, release, 2)
DPA_CHECK_OFF(dpaApiVersion, level, 4)

DPA_CHECK_SIZE(dpaApiVersionEx, 16)
DPA_CHECK_OFF(dpaApiVersionEx, version, 2)
DPA_CHECK_OFF(dpaApiVersionEx, release, 4)
DPA_CHECK_OFF(dpaApiVersionEx, level, 6)
DPA_CHECK_OFF(dpaApiVersionEx, subLevel, 8)

DPA_CHECK_SIZE(dpaInitExIn_t, 120)
DPA_CHECK_OFF(dpaInitExIn_t, apiVersionExP, 8)
DPA_CHECK_OFF(dpaInitExIn_t, node, 16)
DPA_CHECK_OFF(dpaInitExIn_t, owner, 24)
DPA_CHECK_OFF(dpaInitExIn_t, password, 32)
DPA_CHECK_OFF(dpaInitExIn_t, userName, 40)
DPA_CHECK_OFF(dpaInitExIn_t, userPassword, 48)
DPA_CHECK_OFF(dpaInitExIn_t, applicationType, 56)
DPA_CHECK_OFF(dpaInitExIn_t, configFile, 64)
DPA_CHECK_OFF(dpaInitExIn_t, options, 72)

DPA_CHECK_SIZE(dpaInitExOut_t, 80)
DPA_CHECK_OFF(dpaInitExOut_t, userNameAuthorities, 2)
DPA_CHECK_OFF(dpaInitExOut_t, infoRC, 4)
DPA_CHECK_OFF(dpaInitExOut_t, depoServerName, 6)
DPA_CHECK_OFF(dpaInitExOut_t, serverVer, 72)
DPA_CHECK_OFF(dpaInitExOut_t, serverRel, 74)
DPA_CHECK_OFF(dpaInitExOut_t, serverLev, 76)
DPA_CHECK_OFF(dpaInitExOut_t, serverSubLev, 78)

DPA_CHECK_SIZE(dpaLogExIn_t, 80)
DPA_CHECK_OFF(dpaLogExIn_t, severity, 4)
DPA_CHECK_OFF(dpaLogExIn_t, msgId, 8)
DPA_CHECK_OFF(dpaLogExIn_t, logType, 16)
DPA_CHECK_OFF(dpaLogExIn_t, message, 24)
DPA_CHECK_OFF(dpaLogExIn_t, appName, 32)
DPA_CHECK_OFF(dpaLogExIn_t, osPlatform, 48)
DPA_CHECK_OFF(dpaLogExIn_t, appVersion, 64)
DPA_CHECK_SIZE(dpaLogExOut_t, 2)

DPA_CHECK_SIZE(dpaRCMsgIn_t, 12)
DPA_CHECK_OFF(dpaRCMsgIn_t, handle, 4)
DPA_CHECK_OFF(dpaRCMsgIn_t, rc, 8)
DPA_CHECK_OFF(dpaRCMsgIn_t, flag, 10)
DPA_CHECK_SIZE(dpaRCMsgOut_t, 16)
DPA_CHECK_OFF(dpaRCMsgOut_t, msg, 8)

DPA_CHECK_SIZE(S_envSetUp, 4120)
DPA_CHECK_OFF(S_envSetUp, dpaiDir, 2)
DPA_CHECK_OFF(S_envSetUp, dpaiConfig, 1282)
DPA_CHECK_OFF(S_envSetUp, dpaiLog, 2562)
DPA_CHECK_OFF(S_envSetUp, argv, 3848)
DPA_CHECK_OFF(S_envSetUp, logName, 3856)
DPA_CHECK_OFF(S_envSetUp, incExlCaseSensitive, 4112)

DPA_CHECK_SIZE(optStruct, 3732)
DPA_CHECK_OFF(optStruct, dpaiDir, 0)
DPA_CHECK_OFF(optStruct, dpaiConfig, 1280)
DPA_CHECK_OFF(optStruct, serverName, 2560)
DPA_CHECK_OFF(optStruct, commMethod, 2626)
DPA_CHECK_OFF(optStruct, serverAddress, 2628)
DPA_CHECK_OFF(optStruct, nodeName, 3652)
DPA_CHECK_OFF(optStruct, compression, 3720)
DPA_CHECK_OFF(optStruct, compressAlways, 3724)
DPA_CHECK_OFF(optStruct, passwordAccess, 3728)

DPA_CHECK_SIZE(ApiSessInfo, 1740)
DPA_CHECK_OFF(ApiSessInfo, serverHost, 2)
DPA_CHECK_OFF(ApiSessInfo, serverPort, 68)
DPA_CHECK_OFF(ApiSessInfo, serverDate, 70)
DPA_CHECK_OFF(ApiSessInfo, serverType, 78)
DPA_CHECK_OFF(ApiSessInfo, serverVer, 112)
DPA_CHECK_OFF(ApiSessInfo, serverRel, 114)
DPA_CHECK_OFF(ApiSessInfo, serverLev, 116)
DPA_CHECK_OFF(ApiSessInfo, serverSubLev, 118)
DPA_CHECK_OFF(ApiSessInfo, nodeType, 120)
DPA_CHECK_OFF(ApiSessInfo, fsdelim, 137)
DPA_CHECK_OFF(ApiSessInfo, hldelim, 138)
DPA_CHECK_OFF(ApiSessInfo, compression, 139)
DPA_CHECK_OFF(ApiSessInfo, archDel, 140)
DPA_CHECK_OFF(ApiSessInfo, backDel, 141)
DPA_CHECK_OFF(ApiSessInfo, maxBytesPerTxn, 144)
DPA_CHECK_OFF(ApiSessInfo, maxObjPerTxn, 148)
DPA_CHECK_OFF(ApiSessInfo, id, 150)
DPA_CHECK_OFF(ApiSessInfo, owner, 215)
DPA_CHECK_OFF(ApiSessInfo, confFile, 280)
DPA_CHECK_OFF(ApiSessInfo, opNoTrace, 1560)
DPA_CHECK_OFF(ApiSessInfo, domainName, 1561)
DPA_CHECK_OFF(ApiSessInfo, policySetName, 1592)
DPA_CHECK_OFF(ApiSessInfo, polActDate, 1623)
DPA_CHECK_OFF(ApiSessInfo, dfltMCName, 1632)
DPA_CHECK_OFF(ApiSessInfo, gpBackRetn, 1664)
DPA_CHECK_OFF(ApiSessInfo, gpArchRetn, 1666)
DPA_CHECK_OFF(ApiSessInfo, depoServerName, 1668)
DPA_CHECK_OFF(ApiSessInfo, archiveRetentionProtection, 1736)

DPA_CHECK_SIZE(dpaFSAttr, 504)
DPA_CHECK_OFF(dpaFSAttr, fsInfo, 2)

DPA_CHECK_SIZE(S_regFSData, 544)
DPA_CHECK_OFF(S_regFSData, fsName, 8)
DPA_CHECK_OFF(S_regFSData, fsType, 16)
DPA_CHECK_OFF(S_regFSData, occupancy, 24)
DPA_CHECK_OFF(S_regFSData, capacity, 32)
DPA_CHECK_OFF(S_regFSData, fsAttr, 40)

DPA_CHECK_SIZE(S_dpaFSUpd, 536)
DPA_CHECK_OFF(S_dpaFSUpd, fsType, 8)
DPA_CHECK_OFF(S_dpaFSUpd, occupancy, 16)
DPA_CHECK_OFF(S_dpaFSUpd, capacity, 24)
DPA_CHECK_OFF(S_dpaFSUpd, fsAttr, 32)

DPA_CHECK_SIZE(qryBackupData, 40)
DPA_CHECK_OFF(qryBackupData, objName, 8)
DPA_CHECK_OFF(qryBackupData, owner, 16)
DPA_CHECK_OFF(qryBackupData, objState, 24)
DPA_CHECK_OFF(qryBackupData, pitDate, 25)

DPA_CHECK_SIZE(qryABackupData, 16)
DPA_CHECK_OFF(qryABackupData, objName, 8)
DPA_CHECK_SIZE(qryFSData, 16)
DPA_CHECK_OFF(qryFSData, fsName, 8)
DPA_CHECK_SIZE(qryMCData, 24)
DPA_CHECK_OFF(qryMCData, mcName, 8)
DPA_CHECK_OFF(qryMCData, mcDetail, 16)

DPA_CHECK_SIZE(qryGroupData, 40)
DPA_CHECK_OFF(qryGroupData, groupType, 2)
DPA_CHECK_OFF(qryGroupData, fsName, 8)
DPA_CHECK_OFF(qryGroupData, owner, 16)
DPA_CHECK_OFF(qryGroupData, objType, 32)

DPA_CHECK_SIZE(S_qryRespBackupData, 3064)
DPA_CHECK_OFF(S_qryRespBackupData, objName, 2)
DPA_CHECK_OFF(S_qryRespBackupData, copyGroup, 2312)
DPA_CHECK_OFF(S_qryRespBackupData, mcName, 2316)
DPA_CHECK_OFF(S_qryRespBackupData, owner, 2347)
DPA_CHECK_OFF(S_qryRespBackupData, objId, 2412)
DPA_CHECK_OFF(S_qryRespBackupData, mediaClass, 2428)
DPA_CHECK_OFF(S_qryRespBackupData, objState, 2429)
DPA_CHECK_OFF(S_qryRespBackupData, insDate, 2430)
DPA_CHECK_OFF(S_qryRespBackupData, expDate, 2438)
DPA_CHECK_OFF(S_qryRespBackupData, objInfoLength, 2446)
DPA_CHECK_OFF(S_qryRespBackupData, objInfo, 2448)
DPA_CHECK_OFF(S_qryRespBackupData, restoreOrderExt, 2704)
DPA_CHECK_OFF(S_qryRespBackupData, sizeEstimate, 2724)

DPA_CHECK_SIZE(S_qryARespBackupData, 2680)
DPA_CHECK_OFF(S_qryARespBackupData, objName, 2)

DPA_CHECK_SIZE(S_qryRespFSData, 1604)
DPA_CHECK_OFF(S_qryRespFSData, fsName, 2)
DPA_CHECK_OFF(S_qryRespFSData, fsType, 1027)

DPA_CHECK_SIZE(qryRespMCDetailData, 460)
DPA_CHECK_OFF(qryRespMCDetailData, stgPoolName, 420)

DPA_CHECK_SIZE(dpaEndSendObjExIn_t, 8)
DPA_CHECK_OFF(dpaEndSendObjExIn_t, handle, 4)
DPA_CHECK_SIZE(dpaEndSendObjExOut_t, 36)
DPA_CHECK_OFF(dpaEndSendObjExOut_t, totalBytesSent, 4)
DPA_CHECK_OFF(dpaEndSendObjExOut_t, objCompressed, 12)
DPA_CHECK_OFF(dpaEndSendObjExOut_t, totalCompressSize, 16)
DPA_CHECK_OFF(dpaEndSendObjExOut_t, totalLFBytesSent, 24)
DPA_CHECK_OFF(dpaEndSendObjExOut_t, encryptionType, 32)

DPA_CHECK_SIZE(dpaEndTxnExIn_t, 12)
DPA_CHECK_OFF(dpaEndTxnExIn_t, handle, 4)
DPA_CHECK_OFF(dpaEndTxnExIn_t, vote, 8)
DPA_CHECK_SIZE(dpaEndTxnExOut_t, 16)
DPA_CHECK_OFF(dpaEndTxnExOut_t, reason, 2)
DPA_CHECK_OFF(dpaEndTxnExOut_t, groupLeaderObjId, 4)

DPA_CHECK_SIZE(dpaGroupHandlerIn_t, 64)
DPA_CHECK_OFF(dpaGroupHandlerIn_t, handle, 4)
DPA_CHECK_OFF(dpaGroupHandlerIn_t, groupType, 8)
DPA_CHECK_OFF(dpaGroupHandlerIn_t, actionType, 9)
DPA_CHECK_OFF(dpaGroupHandlerIn_t, memberType, 10)
DPA_CHECK_OFF(dpaGroupHandlerIn_t, leaderObjId, 12)
DPA_CHECK_OFF(dpaGroupHandlerIn_t, objNameP, 32)
DPA_CHECK_OFF(dpaGroupHandlerIn_t, memberObjList, 40)
DPA_CHECK_SIZE(dpaGroupHandlerOut_t, 2)

#undef DPA_CHECK_SIZE
#undef DPA_CHECK_OFF
#endif /* __cplusplus */

#endif /* VEXO_DPAAPI_H */
