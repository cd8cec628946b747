// Internal interface of the storage stand-in, shared by the API library
// (libApiDP64.so) and the administration tool (depotadm): the stand-in's own
// return codes, the client options and knobs, the persistent store, the
// password hashing and block cipher, and the return-code texts.
#ifndef VEXO_DEPOT_H
#define VEXO_DEPOT_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dpaapi.h"

// Codes of the stand-in beyond those the callers test by value. They lie
// outside every value the agent gives a meaning to.
enum {
  DEPOT_RC_SEQUENCE    = 3001,  // call out of sequence
  DEPOT_RC_BAD_ARG     = 3002,  // null pointer, bad value or text too long
  DEPOT_RC_UNSUPPORTED = 3003,  // the entry point is not supported
  DEPOT_RC_STORE       = 3004,  // store missing, damaged or not configured
  DEPOT_RC_NOT_FOUND   = 3005,  // no such object
  DEPOT_RC_TXN_FULL    = 3006,  // more changes than maxObjPerTxn
  DEPOT_RC_DEL_DENIED  = 3007,  // deletion is not permitted for the node
  DEPOT_RC_BAD_HANDLE  = 3008,  // no such session
  DEPOT_RC_IO          = 3009,  // object data could not be written or read
  DEPOT_RC_NO_MEMORY   = 3010,
  DEPOT_RC_CONFIG      = 3011,  // client option file unreadable or invalid
  DEPOT_RC_BAD_PW      = 3012,  // new password empty or too long
  DEPOT_RC_MC_UNKNOWN  = 3013   // management class not defined
};

// ---- client options and knobs -------------------------------------------

struct depotFault {
  std::string entry;    // entry-point name
  long first = 1;       // first call (1-based) that answers code
  long count = 1;       // how many calls answer it; 0 = every call from first
  int  code = 0;
  int  reason = 0;      // reason of dpaEndTxn/dpaEndTxnEx
};

struct depotConfig {
  std::string optFile;           // the file read ("" = none)
  std::string storeDir;
  std::string serverName = "DEPOT1";
  int         commMethod = DPA_COMM_TCPIP;
  std::string serverAddress = "127.0.0.1";
  int         tcpPort = 1500;
  std::string nodeName;
  int         passwordAccess = DPA_PASSWD_PROMPT;
  std::string passwordDir;       // where "generate" keeps passwords
  int         compression = 0;
  int         compressAlways = 0;
  int         maxObjPerTxn = 256;
  std::string defaultMC = "DEFAULT";
  unsigned    apiLevel[4] = {5, 5, 0, 0};
  int         mediaClass = 0x10;
  int         sendCompressPct = 0;   // 0: sends are not compressed
  int         sendEncryption = 0;    // 0, 0x04 or 0x08
  int         sendLanFree = 0;       // 1: every byte counts as LAN-free
  int         backDelete = 1;
  uint32_t    getChunk = 0;          // >0: a get answer delivers at most this many bytes
  std::string journal;
  std::vector<depotFault> faults;
};

// One keyword of the option file; storeKnob marks those depotadm may also set
// in the store (they then override the file).
struct depotKeyword {
  const char* name;
  bool storeKnob;
};
extern const depotKeyword depotKeywords[];
extern const size_t depotKeywordCount;

// Applies one keyword and value; false with a reason when either is invalid.
bool depotApplyOption(depotConfig& cfg, const std::string& key,
                      const std::string& value, std::string& why);
// Reads an option file into cfg (defaults first). False with a reason.
bool depotReadOptions(const std::string& path, depotConfig& cfg, std::string& why);
// The option file used before set-up: DPAI_CONFIG, else dpt.opt in DPAI_DIR,
// else dpt.opt in the build's storage API directory.
std::string depotDefaultOptFile();
// Parses a fault rule "entry first count code [reason]".
bool depotParseFault(const std::string& text, depotFault& f, std::string& why);
std::string depotFaultText(const depotFault& f);

// ---- the store ------------------------------------------------------------

struct depotStore {
  std::string dir;
  sqlite3* db = nullptr;
  int stagingLockFd = -1;   // held while this process may stage data
  std::string stagingDir;   // this process's staging directory ("" = none yet)
  unsigned stagingSeq = 0;
};

// Opens an existing store (create = false) or creates one; on failure the
// store is closed and why says what is wrong. Opening removes the staging
// directories of crashed processes; its cost does not grow with the objects.
bool depotStoreOpen(depotStore& st, const std::string& dir, bool create, std::string& why);
// A second, read-only connection to an open store's database (for answers
// that stream while the store's own connection writes); close it with
// sqlite3_close_v2. It has no lock of its own: one thread at a time uses it. SQL on every connection may call depot_match(pattern,
// text), the '*' match of depotMatch.
bool depotOpenReader(const depotStore& st, sqlite3*& db, std::string& why);
// Removes data files that no committed object owns (left by a commit or a
// deletion that did not finish); removed counts them.
bool depotSweepData(depotStore& st, long& removed, std::string& why);
void depotStoreClose(depotStore& st);
// Runs one statement without results. False with the SQLite text in why.
bool depotExec(depotStore& st, const char* sql, std::string& why);
// Begin (immediate, waits for other writers), commit, roll back.
bool depotBegin(depotStore& st, std::string& why);
bool depotCommit(depotStore& st, std::string& why);
void depotRollback(depotStore& st);
// A single write outside a transaction (a filespace update, an activity-log
// record) whose sync need not hold up other writers: while one lives, the
// store's connection commits without syncing; depotSyncLog, called once the
// write is done and the write lock free again, then makes it durable before
// the call returns, as a synced commit would.
struct depotUnsyncedWrite {
  depotStore& st;
  explicit depotUnsyncedWrite(depotStore& s);
  ~depotUnsyncedWrite();
  depotUnsyncedWrite(const depotUnsyncedWrite&) = delete;
  depotUnsyncedWrite& operator=(const depotUnsyncedWrite&) = delete;
};
// Syncs the store's write-ahead log (what every commit so far wrote); false
// when the sync failed. Needs no lock: it only reads st.dir.
bool depotSyncLog(const depotStore& st);
// This process's staging directory, made on first use.
bool depotStagingDir(depotStore& st, std::string& dir, std::string& why);
std::string depotDataPath(const depotStore& st, uint64_t id);
// Overrides cfg with the knobs set in the store and adds the store's faults.
bool depotLoadKnobs(depotStore& st, depotConfig& cfg, std::string& why);
// Counts one call of entry in the store and returns the new count (0 on error).
long depotCountCall(depotStore& st, const char* entry);
// Next object id (inside a write transaction).
bool depotNextId(depotStore& st, uint64_t& id, std::string& why);

// A prepared statement with bound values; finalised when it goes out of
// scope. A statement that failed to prepare fails every step.
struct depotStmt {
  sqlite3_stmt* q = nullptr;
  depotStmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK) q = nullptr;
  }
  ~depotStmt() { sqlite3_finalize(q); }
  depotStmt(const depotStmt&) = delete;
  depotStmt& operator=(const depotStmt&) = delete;
  depotStmt& text(int i, const std::string& v) {
    if (q) sqlite3_bind_text(q, i, v.c_str(), -1, SQLITE_TRANSIENT);
    return *this;
  }
  depotStmt& num(int i, int64_t v) {
    if (q) sqlite3_bind_int64(q, i, v);
    return *this;
  }
  depotStmt& blob(int i, const void* p, size_t n) {
    if (q) sqlite3_bind_blob(q, i, p, static_cast<int>(n), SQLITE_TRANSIENT);
    return *this;
  }
  depotStmt& null(int i) {
    if (q) sqlite3_bind_null(q, i);
    return *this;
  }
  // Makes the statement ready to run again with new values.
  depotStmt& reset() {
    if (q) sqlite3_reset(q);
    return *this;
  }
  int step() { return q ? sqlite3_step(q) : SQLITE_ERROR; }
  // Runs to the end; true when it finished without error.
  bool run() {
    int r = step();
    while (r == SQLITE_ROW) r = step();
    return r == SQLITE_DONE;
  }
  std::string col(int i) {
    const unsigned char* t = sqlite3_column_text(q, i);
    return t == nullptr ? "" : reinterpret_cast<const char*>(t);
  }
};

// ---- passwords and cipher -------------------------------------------------

// Salted PBKDF2 hash of a password, and its check.
bool depotHashPassword(const char* pw, std::vector<unsigned char>& salt,
                       std::vector<unsigned char>& hash, int& iterations);
bool depotCheckPassword(const char* pw, const void* salt, int saltLen,
                        const void* hash, int hashLen, int iterations);
// The 8-byte key of the block cipher, derived from a name.
void depotDeriveKey(const char* name, uint32_t key[2]);
// One 8-byte block with XTEA, the 8-byte key used twice as the 128-bit key.
void depotEncipher(const uint32_t key[2], const unsigned char in[8], unsigned char out[8]);
void depotDecipher(const uint32_t key[2], const unsigned char in[8], unsigned char out[8]);

// ---- texts ----------------------------------------------------------------

// The text of a return code, at most DPA_RCMSG_MAX characters, beginning
// with its message id and naming the code; english picks the server's
// English wording instead of the local one. A detail (what exactly was
// wrong) is appended when given; a text that does not fit is cut at a
// character boundary.
void depotCodeText(int code, bool english, const char* detail, char* out, size_t outSize);

// ---- small helpers ----------------------------------------------------------

// '*' matches any sequence (also empty); everything else matches itself.
bool depotMatch(const char* pattern, const char* text);
// Copies text into a bounded field; false (field emptied) when it does not fit.
bool depotCopy(char* dst, size_t dstSize, const char* src);
// Local time as "YYYY-MM-DD HH:MM:SS", and back into a dsDate_t.
std::string depotNow();
bool depotParseDate(const char* text, dsDate_t& d);
inline bool depotParseDate(const std::string& text, dsDate_t& d) { return depotParseDate(text.c_str(), d); }
std::string depotDateText(const dsDate_t& d);
std::string depotUpper(const std::string& s);

#endif
