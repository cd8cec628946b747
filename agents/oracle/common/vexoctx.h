/* The agent's context record: one orcObj_t per session with the storage
   server (option values, session handle and state, the piece in transfer, the
   aggregation buffer of the test mode, the last error), the record of one
   backup object it embeds (objFileInfo_t), the session states, and the
   positions of the option keywords that index the option values.

   Both records are plain data: no constructor, copied byte for byte.
   vexoSetOptions (vexoopt.h) is what zeroes and fills a fresh record. */
#ifndef VX_VEXOCTX_H
#define VX_VEXOCTX_H

#include <stdint.h>
#include <stdio.h>

#include "common/dpaapi.h"
#include "cu/dsTypes.h"

/* The option keywords in table order: X(name). The position of a keyword is
   the index of its value in orcObj_t::optValue; OPT_<name> names it. */
#define VEXO_OPTION_KEYWORDS(X) \
  X(DPAI_DIR)                   \
  X(DPAI_LOG)                   \
  X(DPAI_ORC_DIR)               \
  X(DPAI_ORC_CONFIG)            \
  X(VEXO_AVG_SIZE)              \
  X(VEXO_FS)                    \
  X(VEXO_NODE)                  \
  X(VEXO_OWNER)                 \
  X(VEXO_PSWDPATH)              \
  X(VEXO_TRACE_MAX)             \
  X(VEXO_TRACE_FILE)            \
  X(VEXO_TRACE_FLAGS)           \
  X(VEXO_MGMT_CLASS_2)          \
  X(VEXO_MGMT_CLASS_3)          \
  X(VEXO_MGMT_CLASS_4)          \
  X(VEXO_NUM_BUFFERS)           \
  X(VEXO_DATE_FMT)              \
  X(VEXO_TIME_FMT)              \
  X(VEXO_NUM_FMT)               \
  X(VEXO_LANGUAGE)              \
  X(VEXO_TEST_FLAGS)

#define VEXO_OPTION_POSITION(name) OPT_##name,
enum vexoOptPos : int { VEXO_OPTION_KEYWORDS(VEXO_OPTION_POSITION) OPT_COUNT };
#undef VEXO_OPTION_POSITION
static_assert(OPT_DPAI_DIR == 0 && OPT_VEXO_TEST_FLAGS == 20 && OPT_COUNT == 21,
              "the option positions are fixed");

/* Sizes, terminator included. */
enum {
  VEXO_OPT_VALUE_SIZE = 512,   /* one option value: at most 511 characters */
  VEXO_OBJINFO_SIZE = 255,
  VEXO_DBNAME_SIZE = 1024,
  VEXO_ERRTEXT_SIZE = 1025,
  VEXO_PATH_SIZE = 1025        /* paths of the option file and the error log */
};

/* Session states (orcObj_t::state). */
enum vexoState : int16_t {
  ORC_STATE_NEW = 0,          /* freshly defaulted record, never set up */
  ORC_STATE_SETUP = 1,        /* set up, no session with the server */
  ORC_STATE_BACKUP = 2,       /* backup piece open for writing */
  ORC_STATE_RESTORE = 3,      /* restore piece open for reading */
  ORC_STATE_RESTORE_END = 4,  /* restore piece read to its end */
  ORC_STATE_QUERY = 5,        /* piece query running */
  ORC_STATE_IDLE = 6,         /* the last piece is closed */
  ORC_STATE_DELETE = 7        /* piece deletion running */
};

/* Reply array of the piece query; defined with the SBT records. */
struct sbtbfinfo;

/* One backup object: its name and what the server reported about it. */
typedef struct objFileInfo_t {
  S_dpaObjName objName;         /* filespace, "/", "/" + piece name, type 1 */
  uint32_t     copyGroup;       /* from the backup query response */
  dsStruct64_t objId;           /* found by the object query */
  int32_t      objCompressed;   /* end of send: 1 when held compressed */
  uint8_t      encryptionType;  /* end of send: 0x08 AES 128, else 0x04 DES 56 */
  int64_t      startTime;       /* time() when the piece was opened */
  dsStruct64_t lanFreeBytes;    /* end of send */
  dsStruct64_t compressedSize;  /* end of send */
  char         dbName[VEXO_DBNAME_SIZE];  /* "\"" DBNAME items "\"" */
} objFileInfo_t;

/* The context record of one session. Pointer fields are owned by the
   record; whenever the record is copied they are null. */
typedef struct orcObj_t {
  uint32_t dpaHandle;         /* storage-API session handle; 0 = no session */
  uint16_t maxObjPerTxn;      /* from the log-on's session information */
  int32_t  copyNumber;        /* copy_number of the backup open */
  int32_t  mediaPool;         /* media_pool of the backup open; kept only */
  uint32_t bufferCount;       /* buffers moved on the current piece */
  uint32_t fileCount;         /* piece names of the query held in infoReply */
  int16_t  state;             /* a vexoState, or any other value */
  int32_t  sendErrorFlag;     /* 1 after a failed send or an aborting close */
  int32_t  noNodeNoOwner;     /* 1: VEXO_NODE and VEXO_OWNER both empty */
  uint64_t block_size;        /* block size of the open piece */
  uint64_t max_size;          /* upper bound of the piece size */
  uint32_t nlsClientType;     /* 9 in the library, 10 in the utilities */
  char     optValue[OPT_COUNT][VEXO_OPT_VALUE_SIZE];
  char     objInfo[VEXO_OBJINFO_SIZE];
  uint64_t bytesTransferred;  /* bytes moved on the current piece */
  objFileInfo_t objFile;      /* the current object */
  struct sbtbfinfo* infoReply;  /* reply of the piece query; null when none */
  FILE*    testDataFile;      /* data copy of the ORACLEDATA test flag */
  uint32_t aggBufSize;        /* BUFFERORACLEDATA buffer size */
  uint32_t aggBufUsed;        /* bytes held in the buffer */
  int32_t  finalFlush;        /* 1: the next write sends the partial buffer */
  int32_t  aggBufEmpty;       /* 1: no unsent data in the buffer */
  uint8_t* vaoBuffP;          /* the aggregation buffer; null when none */
  int64_t  sbtErrorCode;      /* SBT code of the last failure (7501-7504) */
  char     errorText[VEXO_ERRTEXT_SIZE];  /* text of the last failure */
  uint64_t sessionStamp;      /* the open SBT 2.0 session's stamp, as the
                                 process's list of open sessions has it */
} orcObj_t;

/* The backup tool's context area, into which the record is copied, is 1 MiB. */
static_assert(sizeof(orcObj_t) <= 1048576, "orcObj_t fits the SBT context area");

#endif
