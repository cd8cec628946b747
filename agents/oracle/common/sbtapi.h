/* The SBT interface as this library exchanges it with the backup tool: the
   records of the init lists, the error record, the object list, the
   piece-query reply, the entry-point table, the version record of
   vexoQueryVersion, the item types and SBT error numbers, and the prototypes
   of every exported entry point.

   The entry points are listed once, in the X-macro lists below; the
   prototypes, the function types and the table's fields are generated from
   them, and so can the export list, the table filling and the proxy-copy
   binding. Layouts are those of LP64 (x86-64) and are checked at the end.
   A C++ header: every user of it is C++.

   Used by mmlink, by the backup-tool stand-in and by the configuration
   utility. */
#ifndef VEXO_SBTAPI_H
#define VEXO_SBTAPI_H

#include <stddef.h>
#include <stdint.h>

/* ---- records ------------------------------------------------------------ */

/* The backup tool's error record of sbtinit and of the SBT 1.x entry points:
   the SBT error number and a secondary code (a storage-API return code, a
   catalog message number or 0). */
typedef struct bserc {
  int32_t code;
  int32_t secondary;
} bserc;

/* One item of the init lists of sbtinit and sbtinit2; what value points to
   depends on the type (item types below). */
typedef struct sbtInitItem {
  uint64_t type;
  void* value;
} sbtInitItem;

/* One item of the object list given to sbtbackup; the list ends with an item
   of type SBTOBJ_END. */
typedef struct sbtobject {
  uint64_t type;
  void* value;
} sbtobject;

/* One entry of the piece-query reply of sbtinfo2: type 0 in entries never
   used; value points to a block of its own, or is null where the item has no
   value. */
typedef struct sbtbfinfo {
  uint64_t type;
  void* value;
} sbtbfinfo;

/* The agent's version, filled by vexoQueryVersion. */
typedef struct vexoVersion_t {
  uint16_t version;
  uint16_t release;
  uint16_t level;
  uint16_t sublevel;
  char text[32];
} vexoVersion_t;

/* ---- item types ----------------------------------------------------------- */

/* sbtinit's input list (read up to the end item). */
enum : uint64_t {
  SBTINIT_IN_END        = 1,   /* end of the list */
  SBTINIT_IN_TRACE_FILE = 2    /* char*: the SBT trace file name */
};

/* sbtinit's output list. */
enum : uint64_t {
  SBTINIT_OUT_END             = 1,    /* end of the list; its value is not written */
  SBTINIT_OUT_MAX_FILE_SIZE   = 3,    /* uint64_t*: largest piece size, 0 = no limit */
  SBTINIT_OUT_API_VERSION     = 4,    /* uint64_t*: SBT interface version (0x200 or 0x101) */
  SBTINIT_OUT_DESCRIPTION     = 5,    /* char*: the library's description text */
  SBTINIT_OUT_FUNCTIONS       = 6,    /* sbt_mms_fptr*: the entry-point table */
  SBTINIT_OUT_CTX_SIZE        = 7,    /* uint64_t*: context area size per session */
  SBTINIT_OUT_MMS_VERSION     = 8,    /* uint64_t*: library version, one byte per part */
  SBTINIT_OUT_PROXY           = 9,    /* null; present only with proxy copy */
  SBTINIT_OUT_MAX_PROXY_FILES = 10    /* uint64_t*: present only with proxy copy */
};

/* sbtinit2's input list (read up to the end item). */
enum : uint64_t {
  SBTINIT2_IN_TRACE_LEVEL    = 1,     /* uint64_t*: the backup tool's trace level */
  SBTINIT2_IN_CLIENT_VERSION = 2,     /* uint64_t*: client API version, major in bits 8-15 */
  SBTINIT2_IN_OP_NOTIFY      = 3,     /* no value */
  SBTINIT2_IN_END            = 9999   /* end of the list */
};

/* sbtbackup's object list. */
enum : uint64_t {
  SBTOBJ_DBNAME   = 2,    /* char*: the database name */
  SBTOBJ_DBID     = 3,    /* uint64_t*: the database id */
  SBTOBJ_FILETYPE = 5,    /* uint64_t*: one of the file types below */
  SBTOBJ_END      = 32    /* end of the list */
};

/* Values of an SBTOBJ_FILETYPE item. */
enum : uint64_t {
  SBTOBJ_FILETYPE_DATAFILE = 1,
  SBTOBJ_FILETYPE_ARCHLOG  = 2,
  SBTOBJ_FILETYPE_OTHER    = 3
};

/* Entry types of the piece-query reply. */
enum : uint64_t {
  SBTBFINFO_NAME     = 1,     /* char[512]: the piece name */
  SBTBFINFO_METHOD   = 2,     /* uint64_t: 1 stream, 2 other */
  SBTBFINFO_CREATED  = 3,     /* 64-bit time: creation, seconds since 1970 */
  SBTBFINFO_EXPIRES  = 4,     /* 64-bit time: expiry, seconds since 1970 */
  SBTBFINFO_LABEL    = 5,     /* char[64]: the volume label */
  SBTBFINFO_SHARE    = 6,     /* uint64_t: 1 or 2 */
  SBTBFINFO_ORDER    = 7,     /* uint64_t: 1 or 2 */
  SBTBFINFO_NOTFOUND = 8,     /* no value: the piece before is not held */
  SBTBFINFO_COMMENT  = 9,     /* text: the management class */
  SBTBFINFO_END      = 9999   /* no value: end of the reply */
};

/* Values of SBTBFINFO_METHOD. */
enum : uint64_t {
  SBTBFINFO_METHOD_STREAM = 1,
  SBTBFINFO_METHOD_OTHER  = 2
};

/* Sizes of the texts of the interface. */
enum {
  SBT_DESC_SIZE         = 513,   /* description texts: 512 characters and the terminator */
  SBT_BFINFO_NAME_SIZE  = 512,   /* block of an SBTBFINFO_NAME entry */
  SBT_BFINFO_LABEL_SIZE = 64,    /* block of an SBTBFINFO_LABEL entry */
  SBT_BFINFO_PER_NAME   = 10     /* reply entries reserved per piece name */
};

/* ---- SBT error numbers ------------------------------------------------------ */

/* sbtinit (in bserc). */
enum { SBT_E_INIT_FAILED = 7011 };

/* The SBT 2.0 entry points (the context record's sbtErrorCode). */
enum {
  SBT_E_GENERAL  = 7501,   /* general failure */
  SBT_E_NOTFOUND = 7502,   /* the object does not exist */
  SBT_E_EXISTS   = 7503,   /* the object exists already */
  SBT_E_EOF      = 7504    /* end of the object's data */
};

/* The SBT 1.x entry points (in bserc), by entry point. The same number can
   mean different things to different entry points (7060, 7011). */
enum {
  SBT_E_OPEN_NOTFOUND   = 7000,   /* read: the object is not on the server */
  SBT_E_OPEN_MODE       = 7002,   /* mode not 1, 2 or 6 */
  SBT_E_OPEN_BLOCKSIZE  = 7003,   /* block size not a multiple of 512 */
  SBT_E_OPEN_LOGON      = 7009,   /* log-on failed */
  SBT_E_OPEN_SESSOPT    = 7010,   /* session-options query failed */
  SBT_E_OPEN_FAILED     = 7011,   /* password file, object exists, other preparation failure */
  SBT_E_OPEN_NONAME     = 7012,   /* no file name or an empty one */
  SBT_E_OPEN_NOENTRY    = 7060,   /* no session-table entry */

  SBT_E_CLOSE_NOENTRY   = 7020,   /* no session-table entry */
  SBT_E_CLOSE_FLAGS     = 7021,   /* flags neither 1 nor 2 */
  SBT_E_CLOSE_STATE     = 7022,   /* state neither 2, 3 nor 4 */
  SBT_E_CLOSE_FAILED    = 7023,   /* ending the send or the get failed */

  SBT_E_WRITE_NOENTRY   = 7040,   /* no session-table entry */
  SBT_E_WRITE_FAILED    = 7043,   /* send failed */
  SBT_E_WRITE_STATE     = 7044,   /* state not 2 */

  SBT_E_READ_NOENTRY    = 7060,   /* no session-table entry */
  SBT_E_READ_EOF        = 7061,   /* end of the object */
  SBT_E_READ_FAILED     = 7064,   /* receive failed */
  SBT_E_READ_STATE      = 7065,   /* no buffer, or state neither 3 nor 4 */

  SBT_E_REMOVE_NOENTRY  = 7060,   /* no session-table entry */
  SBT_E_REMOVE_NOTFOUND = 7080,   /* the file is not on the server */
  SBT_E_REMOVE_LOGON    = 7083,   /* log-on: initialisation failed */
  SBT_E_REMOVE_SESSOPT  = 7084,   /* log-on: session-options query failed */
  SBT_E_REMOVE_FAILED   = 7085,   /* password file, lookup, transaction, inactivation, commit */

  SBT_E_INFO_NOTFOUND   = 7090,   /* the file is not on the server */
  SBT_E_INFO_LOGON      = 7092,   /* log-on: initialisation failed */
  SBT_E_INFO_SESSOPT    = 7093,   /* log-on: session-options query failed */
  SBT_E_INFO_FAILED     = 7094,   /* lookup or management-class query failed */
  SBT_E_INFO_NONAME     = 7095,   /* no file name or an empty one */
  SBT_E_INFO_NOENTRY    = 7111    /* no session-table entry */
};

/* ---- entry points ------------------------------------------------------------ */

struct sbt_mms_fptr;

/* The SBT 2.0 entry points, X(slot, name, return type, parameters), in the
   order of their slots in the entry-point table. */
#define SBT_V2_ENTRY_POINTS(X)                                                  \
  X(0, sbtbackup, int,                                                          \
    (void* ctx, unsigned long flags, char* backup_file_name, sbtobject* objects, \
     unsigned long block_size, unsigned long max_size, unsigned int copy_number, \
     unsigned int media_pool))                                                  \
  X(1, sbtclose2, int, (void* ctx, unsigned long flags))                        \
  X(2, sbtcommand, int, (void* ctx, unsigned long flags, char* command))        \
  X(3, sbtend, int, (void* ctx, unsigned long flags))                           \
  X(4, sbterror, int,                                                           \
    (void* ctx, unsigned long flags, unsigned long* err, void** nativeMsg,      \
     void** utf8Msg))                                                           \
  X(5, sbtinfo2, int,                                                           \
    (void* ctx, unsigned long flags, char** files, sbtbfinfo** reply))          \
  X(6, sbtinit2, int,                                                           \
    (void* ctx, unsigned long flags, sbtInitItem* input, sbtInitItem** outputP)) \
  X(7, sbtread2, int, (void* ctx, unsigned long flags, void* buf))              \
  X(8, sbtremove2, int, (void* ctx, unsigned long flags, char** files))         \
  X(9, sbtrestore, int,                                                         \
    (void* ctx, unsigned long flags, char* backup_file_name, size_t block_size)) \
  X(10, sbtwrite2, int, (void* ctx, unsigned long flags, void* buf))

/* The other exports: sbtinit (both versions), the SBT 1.x entry points and
   the version query, X(name, return type, parameters). */
#define SBT_OTHER_ENTRY_POINTS(X)                                               \
  X(sbtinit, int, (bserc * se, sbtInitItem* input, sbtInitItem** outputP))      \
  X(sbtopen, int,                                                               \
    (bserc * se, char* bkfilnam, unsigned long mode, size_t tpblksiz))          \
  X(sbtread, int, (bserc * se, int fd, char* buf))                              \
  X(sbtwrite, int, (bserc * se, int fd, char* buf))                             \
  X(sbtclose, int, (bserc * se, int fd, unsigned long flags))                   \
  X(sbtinfo, char**, (bserc * se, char* bkfilnam))                              \
  X(sbtremove, int, (bserc * se, char* bkfilnam))                               \
  X(vexoQueryVersion, void, (vexoVersion_t * v))

/* The proxy-copy entry points of the separate proxy-copy library,
   X(slot, name), in the order of their slots. This library never calls
   them: it hands them to the backup tool unchanged, so their type here is an
   opaque entry point (sbtpc_fn). */
#define SBT_PC_ENTRY_POINTS(X) \
  X(11, sbtpcbackup)           \
  X(12, sbtpccancel)           \
  X(13, sbtpccommit)           \
  X(14, sbtpcend)              \
  X(15, sbtpcquerybackup)      \
  X(16, sbtpcqueryrestore)     \
  X(17, sbtpcrestore)          \
  X(18, sbtpcstart)            \
  X(19, sbtpcstatus)           \
  X(20, sbtpcvalidate)

/* The proxy-copy library's description function: writes a NUL-terminated
   text into the caller's buffer of SBT_DESC_SIZE characters. */
#define SBTPC_DESCRIPTION_NAME "sbtpcGetDescription"
typedef void sbtpcGetDescription_fn(char* buffer);

typedef int sbtpc_fn(void);

/* Function types: sbtbackup_fn, sbtinit_fn, ... */
#define SBT_FN_TYPE_V2(slot, name, ret, params) typedef ret name##_fn params;
#define SBT_FN_TYPE(name, ret, params) typedef ret name##_fn params;
SBT_V2_ENTRY_POINTS(SBT_FN_TYPE_V2)
SBT_OTHER_ENTRY_POINTS(SBT_FN_TYPE)
#undef SBT_FN_TYPE_V2
#undef SBT_FN_TYPE

/* The entry-point table handed to the backup tool: 21 function pointers,
   slots 0 to 10 the SBT 2.0 entry points, slots 11 to 20 the proxy-copy
   entry points (all null without proxy copy). */
typedef struct sbt_mms_fptr {
#define SBT_TABLE_V2(slot, name, ret, params) name##_fn* name;
#define SBT_TABLE_PC(slot, name) sbtpc_fn* name;
  SBT_V2_ENTRY_POINTS(SBT_TABLE_V2)
  SBT_PC_ENTRY_POINTS(SBT_TABLE_PC)
#undef SBT_TABLE_V2
#undef SBT_TABLE_PC
} sbt_mms_fptr;

enum {
  SBT_TABLE_SLOTS    = 21,   /* all slots of sbt_mms_fptr */
  SBT_V2_SLOTS       = 11,   /* slots 0 to 10 */
  SBT_PC_FIRST_SLOT  = 11,   /* slots 11 to 20 */
  SBT_PC_SLOTS       = 10
};

/* Prototypes of the exports, with C linkage under their plain names. */
extern "C" {
#define SBT_PROTO_V2(slot, name, ret, params) ret name params;
#define SBT_PROTO(name, ret, params) ret name params;
SBT_V2_ENTRY_POINTS(SBT_PROTO_V2)
SBT_OTHER_ENTRY_POINTS(SBT_PROTO)
#undef SBT_PROTO_V2
#undef SBT_PROTO
}

/* ---- layout checks (LP64) --------------------------------------------------- */
static_assert(sizeof(bserc) == 8, "bserc layout");
static_assert(offsetof(bserc, secondary) == 4, "bserc layout");
static_assert(sizeof(sbtInitItem) == 16 && offsetof(sbtInitItem, value) == 8, "sbtInitItem layout");
static_assert(sizeof(sbtobject) == 16 && offsetof(sbtobject, value) == 8, "sbtobject layout");
static_assert(sizeof(sbtbfinfo) == 16 && offsetof(sbtbfinfo, value) == 8, "sbtbfinfo layout");
static_assert(sizeof(vexoVersion_t) == 40 && offsetof(vexoVersion_t, sublevel) == 6 &&
                  offsetof(vexoVersion_t, text) == 8,
              "vexoVersion_t layout");
static_assert(sizeof(sbt_mms_fptr) == SBT_TABLE_SLOTS * sizeof(void*), "sbt_mms_fptr layout");
#define SBT_SLOT_CHECK_V2(slot, name, ret, params) \
  static_assert(offsetof(sbt_mms_fptr, name) == (slot) * sizeof(void*), "slot of " #name);
#define SBT_SLOT_CHECK_PC(slot, name) \
  static_assert(offsetof(sbt_mms_fptr, name) == (slot) * sizeof(void*), "slot of " #name);
SBT_V2_ENTRY_POINTS(SBT_SLOT_CHECK_V2)
SBT_PC_ENTRY_POINTS(SBT_SLOT_CHECK_PC)
#undef SBT_SLOT_CHECK_V2
#undef SBT_SLOT_CHECK_PC

#endif
