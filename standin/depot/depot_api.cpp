// The 43 entry points of the storage stand-in's client API (libApiDP64.so).
// Sessions live in this process (handle, node, owner, the open query with its
// answers, the open transaction with its staged objects and deletions, the
// object being sent, the object being read); everything that outlives a
// session is in the store (depot_store.cpp), shared by every process that
// names the same store directory.
//
// Locks: gMutex guards the process state (set-up values, options, the
// session table, the open stores); each session has a mutex of its own, held
// for the whole of a call on it; each store has a mutex held around its
// database use. Order: session, then gMutex or a store, never the reverse.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// The entry points are declared in dpaapi.h (through depot.h); they alone are
// exported, by the version script of the build.
#pragma GCC visibility push(default)
#include "dpaapi.h"
#pragma GCC visibility pop
#include "depot.h"

namespace {

// ---- process state ----------------------------------------------------------

struct StoreRef {
  // Each StoreRef is allocated by storeLocked and owned through the raw pointer in gStores. The
  // mutex makes the struct impossible to copy or move, so sessions and gCfgStore keep its address,
  // which holds until dpaCleanUp or the Finalizer deletes it.
  depotStore st;
  std::mutex m;
};

// One object on its way into the store. dpaSendObj fills it as Session::cur, dpaSendData adds to
// bytes, endSendObj moves it into Session::objs, and applyObject turns it into a row and renames
// the staging file to its final place.
struct PendingObj {
  std::string fs, hl, ll;
  uint8_t objType = 0;
  std::string mc, owner, objInfo;
  uint64_t sizeEstimate = 0;
  int compressed = 0;
  std::string staged;      // staging file
  uint64_t bytes = 0;
  int groupRole = 0;       // 0 none, DPA_GROUP_OPEN leader, DPA_GROUP_ADD member
  // Read by applyObject just for DPA_GROUP_ADD. For another role it may still hold the leader of
  // an earlier group call, because dpaSendObj resets the armed role but not the leader or the
  // member type.
  uint64_t groupLeader = 0;
  int memberType = 0;
};

// A deletion checked by dpaDeleteObj and carried out by applyDeletion at commit. With kind
// dtDeleteById the id counts and the names stay empty; with dtInactivate the three names and the
// copy group count and id stays 0.
struct PendingDel {
  int kind = 0;
  uint64_t id = 0;
  std::string fs, hl, ll;
  uint32_t copyGroup = 0;
};

// A change to an existing group, staged by dpaGroupHandler and applied at commit after the
// objects. A close leaves members empty. Opening a group and adding an object to one are not
// staged here: they travel with the object as its groupRole.
struct PendingGroupOp {
  int action = 0;          // DPA_GROUP_CLOSE, _ASSIGN, _REMOVE
  uint64_t leader = 0;
  std::vector<uint64_t> members;
  int memberType = 0;
};

// The state of one log-on. The table and each running Call hold it by shared_ptr, so taking it out
// of the table does not destroy it under a call that still uses it.
struct Session {
  std::mutex m;
  uint32_t handle = 0;
  // Set by endSession. A second thread may have found the session in the table and be waiting for
  // m while dpaTerminate ends it; Call looks at this flag after locking and then treats the handle
  // as unknown.
  bool ended = false;
  std::string node, owner, appType;
  depotConfig cfg;
  // Not owned. It stays valid because dpaCleanUp ends the sessions before it deletes the stores.
  StoreRef* store = nullptr;
  // The class chosen by dpaBindMC, used by later dpaSendObj calls whose attributes name none. The
  // end of a transaction does not clear it, so it holds until the session ends or binds again.
  std::string boundMC;
  // query: filespaces and classes are answered from a list made at the
  // begin; objects stream from a statement on the session's own read-only
  // connection, one row per fetch, so no answer set is held in memory.
  bool queryOpen = false;
  std::vector<std::string> answers;
  size_t answerIdx = 0;          // answers given so far
  // Size of one answer record of the open query, for listed and streamed answers alike.
  // dpaGetNextQObj compares it with the caller's buffer before it copies.
  size_t answerSize = 0;
  bool finishedAtOnce = false;   // a class without detail: 121 at once
  sqlite3* queryDb = nullptr;
  sqlite3_stmt* queryStmt = nullptr;
  bool activeRecords = false;    // the stream answers S_qryARespBackupData
  // Cleared when the row has been copied out, not when it was stepped to. A fetch refused because
  // its buffer is too small therefore loses nothing: the next fetch finds the same row still held.
  bool rowHeld = false;          // the statement stands on a row not yet given
  bool queryFailed = false;      // the stream broke off: every fetch fails
  // transaction
  bool txnOpen = false;
  std::vector<PendingObj> objs;
  std::vector<PendingDel> dels;
  std::vector<PendingGroupOp> groupOps;
  // Armed by dpaGroupHandler and used up by the next dpaSendObj that gets as far as creating its
  // staging file. A send refused earlier than that leaves the role armed for the following one.
  int nextGroupRole = 0;
  uint64_t nextGroupLeader = 0;
  int nextMemberType = 0;
  // send
  bool sending = false;
  // A write to the staging file failed or fell short. The object stays open so that the caller can
  // still end it, but endSendObj then answers with an I/O error and removes the file instead of
  // staging it.
  bool sendFailed = false;
  PendingObj cur;
  int sendFd = -1;
  // get
  bool getting = false;
  // The ids that dpaBeginGetData found in the store for this node. dpaGetObj opens an id only if
  // it is in this list, in whatever order the caller asks.
  std::vector<uint64_t> getIds;
  // Doubles as the mark that an object is open for reading: 0 or above while one is, -1 otherwise.
  // dpaGetObj refuses to open a second one, and dpaGetData refuses to read without one.
  int getFd = -1;
};

// The values of the last dpaSetUp, copied so that the caller's structure need not outlive the
// call. dpaCleanUp puts the empty state back.
struct Env {
  bool setUp = false;
  std::string dpaiDir, dpaiConfig, dpaiLog;
};

std::mutex gMutex;
// The process to which the sessions and stores in memory belong; 0 until the first
// checkForkLocked. A value other than getpid() means that a fork has happened since.
pid_t gPid = 0;
Env gEnv;
// Options for calls that have no session, including where those calls are journalled. Written
// under gMutex and copied out by its readers or used while the lock is held, since a set-up or a
// log-on in another thread can replace it.
depotConfig gCfg;
bool gCfgLoaded = false;
// The store of gCfg, or null when it could not be opened. Without a store faultHit counts nothing
// and no fault rule answers.
StoreRef* gCfgStore = nullptr;
// Keyed by the store directory as the configuration gives it. Sessions that name the same
// directory share one entry, and with it one writing connection and one mutex.
std::map<std::string, StoreRef*> gStores;
std::map<uint32_t, std::shared_ptr<Session>> gSessions;
// The handle given last. 0 is not given out, because callers and the entry points here use it for
// "no session".
uint32_t gNextHandle = 0;
// What a forked child inherited from its parent: kept reachable, never used.
std::vector<std::shared_ptr<Session>> gInherited;
std::vector<StoreRef*> gInheritedStores;
// What exactly was wrong at the last store or option-file failure, for the
// texts of 3004 and 3011.
std::string gStoreDetail, gConfigDetail;

// Closes the stores when the library is unloaded without dpaCleanUp; it is
// defined after the state above, so it runs before that state is destroyed.
struct Finalizer {
  // Handles what is still open when dpaCleanUp was not called. The sessions' own descriptors and
  // connections go first, then the stores they point to.
  ~Finalizer() {
    std::lock_guard<std::mutex> g(gMutex);
    // A forked child that made no API call still has its parent's process id here and must leave
    // the inherited connections alone. A process that never used the library has 0 and nothing to
    // close.
    if (gPid != getpid()) return;
    for (auto& kv : gSessions) {
      std::lock_guard<std::mutex> sl(kv.second->m);
      Session& s = *kv.second;
      if (s.sendFd >= 0) close(s.sendFd);
      if (s.getFd >= 0) close(s.getFd);
      // The statement is finalized before its connection is closed, since an unfinished statement
      // would keep the connection alive. SQLite accepts a null pointer in both calls, so a session
      // that made no object query needs no test.
      sqlite3_finalize(s.queryStmt);
      sqlite3_close_v2(s.queryDb);
    }
    gSessions.clear();
    for (auto& kv : gStores) {
      depotStoreClose(kv.second->st);
      delete kv.second;
    }
    gStores.clear();
  }
} gFinalizer;

// Set in the child of a fork (a handler of pthread_atfork, which the C
// library drops when this library is unloaded): the next call there finds
// out. A flag, so that a call costs no system call to ask for the process.
std::atomic<bool> gForked{false};
// True once the fork handler is registered. While registration fails, checkForkLocked asks for the
// process id at each call and tries to register again.
bool gForkHandler = false;
// Runs in the child right after fork, where locks may be held by threads that no longer exist. So
// it just sets an atomic flag and leaves the real work to the next API call.
void markForked() { gForked.store(true, std::memory_order_relaxed); }

// A forked child must not use its parent's database connections or sessions.
void checkForkLocked() {
  // The usual case: the owner is known, the handler is registered and no fork was flagged. The
  // caller holds gMutex, which guards everything changed below.
  if (gPid != 0 && gForkHandler && !gForked.load(std::memory_order_relaxed)) return;
  if (!gForkHandler) gForkHandler = pthread_atfork(nullptr, nullptr, markForked) == 0;
  gForked.store(false, std::memory_order_relaxed);
  pid_t me = getpid();
  if (gPid == me) return;
  if (gPid != 0) {
    // Sessions and stores of the parent are moved aside rather than closed, because closing an
    // SQLite connection carried across a fork can disturb the process that still uses it. With the
    // tables empty, a handle of the parent is unknown in the child, and the options and the store
    // are opened afresh. The set-up values in gEnv stay in force.
    for (auto& kv : gSessions) gInherited.push_back(kv.second);
    for (auto& kv : gStores) gInheritedStores.push_back(kv.second);
    gSessions.clear();
    gStores.clear();
    gCfgStore = nullptr;
    gCfgLoaded = false;
  }
  gPid = me;
}

// The store of a directory, opened once per process.
StoreRef* storeLocked(const std::string& dir, std::string& why) {
  // The caller holds gMutex through the open as well, so two threads cannot open the same
  // directory twice. The result belongs to gStores; callers must not delete it.
  auto it = gStores.find(dir);
  if (it != gStores.end()) return it->second;
  StoreRef* ref = new (std::nothrow) StoreRef;
  if (ref == nullptr) {
    why = "out of memory";
    return nullptr;
  }
  // A store that fails to open is not remembered, so the next log-on that names the directory
  // tries again, for example after the directory has been created.
  if (!depotStoreOpen(ref->st, dir, false, why)) {
    delete ref;
    return nullptr;
  }
  gStores[dir] = ref;
  return ref;
}

std::string processOptFileLocked() {
  // The order is: the file named at set-up, then dpt.opt in the set-up directory, then the
  // default. With an empty dpaiConfig and dpaiDir "/opt/d" the result is "/opt/d/dpt.opt". The
  // caller holds gMutex because gEnv is read.
  if (gEnv.setUp && !gEnv.dpaiConfig.empty()) return gEnv.dpaiConfig;
  if (gEnv.setUp && !gEnv.dpaiDir.empty()) return gEnv.dpaiDir + "/dpt.opt";
  return depotDefaultOptFile();
}

// Reads an option file and the knobs of the store it names. Code 0, or the
// code that tells why not (the text in why).
int loadConfig(const std::string& path, depotConfig& cfg, StoreRef*& store, std::string& why) {
  // The option file is read before any lock is taken; gMutex covers the store table and the detail
  // texts. It is a plain mutex, so callers must not hold it already. When the knobs are at fault
  // the code is DEPOT_RC_STORE although store is set, so a set pointer alone does not mean
  // success.
  store = nullptr;
  if (!depotReadOptions(path, cfg, why)) {
    std::lock_guard<std::mutex> g(gMutex);
    gConfigDetail = why;
    return DEPOT_RC_CONFIG;
  }
  std::lock_guard<std::mutex> g(gMutex);
  checkForkLocked();
  store = storeLocked(cfg.storeDir, why);
  if (store != nullptr) {
    std::lock_guard<std::mutex> sg(store->m);
    if (depotLoadKnobs(store->st, cfg, why)) return 0;
    why = "the knobs or fault rules of the store are damaged: " + why;
  }
  gStoreDetail = why;
  return DEPOT_RC_STORE;
}

// The detail that goes with a code's text, if any.
std::string codeDetail(int rc) {
  // Returns a copy, so the text stays valid once the lock is gone. The details belong to the
  // process, not to a session: after failures in two threads, both read the later one.
  std::lock_guard<std::mutex> g(gMutex);
  if (rc == DEPOT_RC_STORE) return gStoreDetail;
  if (rc == DEPOT_RC_CONFIG) return gConfigDetail;
  return "";
}

// The options of the process (for calls without a session), read once and
// again at every set-up.
void ensureProcessConfig() {
  {
    // The lock is taken and released in steps because loadConfig takes gMutex itself. Two threads
    // may therefore both load the options; the later one's result stays, and both come from
    // reading the option file.
    std::lock_guard<std::mutex> g(gMutex);
    checkForkLocked();
    if (gCfgLoaded) return;
  }
  std::string path;
  {
    std::lock_guard<std::mutex> g(gMutex);
    path = processOptFileLocked();
  }
  depotConfig cfg;
  StoreRef* store = nullptr;
  std::string why;
  // A bad option file leaves plain defaults. A store failure keeps the options that were read, so
  // that the journal they name still works. In both cases the options count as loaded, and the
  // failure is not tried again by each call; a set-up, a clean-up, a fork or a log-on with the
  // process's file renews them.
  if (loadConfig(path, cfg, store, why) == DEPOT_RC_CONFIG) cfg = depotConfig();
  std::lock_guard<std::mutex> g(gMutex);
  gCfg = cfg;
  gCfgStore = store;
  gCfgLoaded = true;
}

// ---- journal ----------------------------------------------------------------

void journal(const depotConfig& cfg, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void journal(const depotConfig& cfg, const char* fmt, ...) {
  // Writes one line per call, starting with the process id. Failures to open or write are passed
  // over, so the journal cannot change the result of an API call.
  if (cfg.journal.empty()) return;
  char line[2048];
  int n = snprintf(line, sizeof line, "%d ", static_cast<int>(getpid()));
  va_list ap;
  va_start(ap, fmt);
  // One byte is kept back for the newline. With "12345 " in front, n is 6 and vsnprintf may use
  // 2041 bytes: at most 2040 characters at places 6 to 2045 and the NUL at 2046.
  int m = vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, fmt, ap);
  va_end(ap);
  size_t len = static_cast<size_t>(n) + (m < 0 ? 0 : static_cast<size_t>(m));
  // vsnprintf returns the length the whole text would have had, so a cut line must be capped. At
  // the cap of 2046 the newline replaces the NUL at place 2046, and 2047 bytes are written.
  if (len > sizeof line - 2) len = sizeof line - 2;
  line[len++] = '\n';
  // The file is opened for each line, so it can be moved or removed while the program runs. With
  // O_APPEND and a single write, lines of several processes go to the end of the file one after
  // the other instead of overwriting each other.
  int fd = open(cfg.journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat sb;
  // Something other than a regular file at this path is left unwritten.
  if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) {
    ssize_t w = write(fd, line, len);
    (void)w;
  }
  close(fd);
}

// Shown form of a text that may be NULL; shown forms of a password.
const char* shown(const char* s) { return s == nullptr ? "<null>" : s; }
// Tells a missing, an empty and a given password apart in the journal. The stars are always three,
// so the length is not shown either.
const char* masked(const char* pw) {
  if (pw == nullptr) return "<null>";
  return *pw == '\0' ? "<empty>" : "***";
}

// ---- fault rules --------------------------------------------------------------

// Counts the call when a rule names the entry point and tells whether one
// answers this call.
bool faultHit(const depotConfig& cfg, StoreRef* store, const char* entry, int& code, int& reason) {
  bool named = false;
  // The counter is touched only if some rule names this entry point, so that calls without rules
  // cost no database access. Once one does, each call counts, whether or not a rule answers it.
  for (const depotFault& f : cfg.faults) named = named || f.entry == entry;
  if (!named || store == nullptr) return false;
  long n;
  {
    std::lock_guard<std::mutex> g(store->m);
    n = depotCountCall(store->st, entry);
  }
  for (const depotFault& f : cfg.faults) {
    if (f.entry != entry) continue;
    // A rule answers calls first to first+count-1, or with count 0 all from first on. With first 3
    // and count 2, calls 3 and 4 are answered and call 5 is not. When several rules fit, the one
    // listed first wins; when none does, code and reason stay as the caller set them.
    if (n >= f.first && (f.count == 0 || n < f.first + f.count)) {
      code = f.code;
      reason = f.reason;
      return true;
    }
  }
  return false;
}

// ---- sessions -----------------------------------------------------------------

std::shared_ptr<Session> findSession(uint32_t h) {
  // Hands out a counted reference and lets go of gMutex before anyone locks the session. Waiting
  // for a busy session under gMutex would block all other calls and break the lock order.
  std::lock_guard<std::mutex> g(gMutex);
  checkForkLocked();
  auto it = gSessions.find(h);
  return it == gSessions.end() ? nullptr : it->second;
}

// One call on a session: finds and locks it, applies a fault rule, journals.
struct Call {
  const char* name;
  uint32_t h;
  std::shared_ptr<Session> s;
  // Must stay declared after s. Members are destroyed in reverse order, so the mutex is unlocked
  // before the reference is dropped that may destroy the session containing it.
  std::unique_lock<std::mutex> lk;
  int code = 0;
  int reason = 0;
  bool faulted = false;

  Call(const char* n, uint32_t handle) : name(n), h(handle), s(findSession(handle)) {
    if (s) {
      lk = std::unique_lock<std::mutex>(s->m);
      if (s->ended) {
        // The session was ended while this call waited for it. It is unlocked before the reference
        // goes, for the same reason as in the destruction order, and the entry point then sees no
        // session.
        lk.unlock();
        s.reset();
      }
    }
    // Happens after the session is locked, and not at all for an unknown handle, which therefore
    // does not advance a rule's count. The rule is only noted here; each entry point decides when
    // to answer with it and what to clean up first.
    if (s) faulted = faultHit(s->cfg, s->store, name, code, reason);
  }
  // Journals the result and returns it.
  dsInt16_t done(int rc, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  dsInt16_t done(int rc) { return done(rc, "%s", ""); }
};

dsInt16_t Call::done(int rc, const char* fmt, ...) {
  // The session's own journal is used where there is one. Otherwise the process options are copied
  // under gMutex, so a caller without a session must not hold that lock here.
  const depotConfig* cfg = s ? &s->cfg : nullptr;
  depotConfig pc;
  if (cfg == nullptr) {
    std::lock_guard<std::mutex> g(gMutex);
    pc = gCfg;
    cfg = &pc;
  }
  if (!cfg->journal.empty()) {
    // Arguments longer than 1535 characters are cut here, before the journal adds name, handle and
    // code around them. They are formatted only when a journal is configured.
    char args[1536];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(args, sizeof args, fmt, ap);
    va_end(ap);
    journal(*cfg, "%s h=%u%s%s rc=%d%s", name, h, *args ? " " : "", args, rc,
            faulted ? " fault" : "");
  }
  return static_cast<dsInt16_t>(rc);
}

// A call without a session (version queries, texts, cipher, set-up).
dsInt16_t plainDone(const char* name, int rc, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
dsInt16_t plainDone(const char* name, int rc, const char* fmt, ...) {
  // Copies the options under gMutex, so callers must have released it. Nothing is loaded here:
  // before the first ensureProcessConfig the options are the defaults.
  depotConfig cfg;
  {
    std::lock_guard<std::mutex> g(gMutex);
    cfg = gCfg;
  }
  if (!cfg.journal.empty()) {
    char args[1536];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(args, sizeof args, fmt, ap);
    va_end(ap);
    journal(cfg, "%s%s%s rc=%d", name, *args ? " " : "", args, rc);
  }
  return static_cast<dsInt16_t>(rc);
}

// The fault check for calls without a session. It loads the process options first, since the rules
// and the store that counts the calls come from there. A rule's reason is dropped, as its callers
// have no place to return one.
bool plainFault(const char* name, int& code) {
  ensureProcessConfig();
  depotConfig cfg;
  StoreRef* store;
  {
    std::lock_guard<std::mutex> g(gMutex);
    cfg = gCfg;
    store = gCfgStore;
  }
  int reason = 0;
  return faultHit(cfg, store, name, code, reason);
}

// Sets the descriptor to -1, because the fields themselves say whether a file is open. A second
// call on the same field does nothing.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Drops what the session's transaction staged, leaving no trace of it.
void discardTxn(Session& s) {
  // Works without the store, since staged changes reach the database only in commitTxn. It may
  // also run with nothing staged, as endSession does, and after a failed commit, where some
  // staging files have already been renamed and their unlink simply finds nothing.
  if (s.sending) {
    closeFd(s.sendFd);
    unlink(s.cur.staged.c_str());
    s.sending = false;
  }
  for (const PendingObj& o : s.objs) unlink(o.staged.c_str());
  s.objs.clear();
  s.dels.clear();
  s.groupOps.clear();
  s.nextGroupRole = 0;
  s.txnOpen = false;
}

// Also called by dpaBeginQuery before a new query, so it must work when none is open. The
// connection queryDb is kept for the next query; answerSize is left alone because each query sets
// it.
void endQuery(Session& s) {
  s.queryOpen = false;
  s.answers.clear();
  s.answerIdx = 0;
  s.finishedAtOnce = false;
  sqlite3_finalize(s.queryStmt);
  s.queryStmt = nullptr;
  s.activeRecords = false;
  s.rowHeld = false;
  s.queryFailed = false;
}

void endGet(Session& s) {
  closeFd(s.getFd);
  s.getting = false;
  s.getIds.clear();
}

// Ends what a session holds open: transaction, query, restore, and the
// query connection it keeps from its first object query on.
void endSession(Session& s) {
  // The query must end before its connection closes. The caller holds the session's mutex and
  // takes the session out of the table itself; ended tells calls already waiting for the mutex
  // that they came too late.
  discardTxn(s);
  endQuery(s);
  endGet(s);
  sqlite3_close_v2(s.queryDb);
  s.queryDb = nullptr;
  s.ended = true;
}

bool validName(const S_dpaObjName* n, bool needFs = true) {
  if (n == nullptr) return false;
  // strnlen equal to the field size means that no NUL was found within the field. After this check
  // passes, the three names can be used as ordinary C strings; hl and ll may be empty.
  size_t fs = strnlen(n->fs, sizeof n->fs);
  return fs < sizeof n->fs && (!needFs || fs > 0) && strnlen(n->hl, sizeof n->hl) < sizeof n->hl &&
         strnlen(n->ll, sizeof n->ll) < sizeof n->ll;
}

std::string textCol(sqlite3_stmt* s, int i) {
  // A NULL column gives an empty string. The text ends at its first NUL byte, so columns that may
  // hold binary data are read by length instead, as readObj does for objinfo.
  const unsigned char* t = sqlite3_column_text(s, i);
  return t == nullptr ? "" : reinterpret_cast<const char*>(t);
}

bool filespaceKnown(Session& s, const std::string& fs) {
  // Takes the store's mutex itself, so the caller must not hold it. The answer is "not known" also
  // when the database cannot be asked.
  std::lock_guard<std::mutex> g(s.store->m);
  sqlite3_stmt* q = nullptr;
  bool known = false;
  if (sqlite3_prepare_v2(s.store->st.db, "SELECT 1 FROM filespaces WHERE node=?1 AND name=?2", -1,
                         &q, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(q, 1, s.node.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 2, fs.c_str(), -1, SQLITE_TRANSIENT);
    known = sqlite3_step(q) == SQLITE_ROW;
  }
  sqlite3_finalize(q);
  return known;
}

// Classes belong to the store, not to a node. The name is compared as it stands; dpaSendObj
// upper-cases a class named by its caller before it gets here. Like filespaceKnown, this takes the
// store's mutex.
bool mcKnown(Session& s, const std::string& mc) {
  std::lock_guard<std::mutex> g(s.store->m);
  sqlite3_stmt* q = nullptr;
  bool known = false;
  if (sqlite3_prepare_v2(s.store->st.db, "SELECT 1 FROM mclasses WHERE name=?1", -1, &q, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(q, 1, mc.c_str(), -1, SQLITE_TRANSIENT);
    known = sqlite3_step(q) == SQLITE_ROW;
  }
  sqlite3_finalize(q);
  return known;
}

// Splits a 64-bit value into the halves used by the API's structures: 0x100000005 becomes hi 1 and
// lo 5.
void put64(dsStruct64_t& d, uint64_t v) {
  d.hi = static_cast<uint32_t>(v >> 32);
  d.lo = static_cast<uint32_t>(v);
}
// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t get64(const dsStruct64_t& d) { return static_cast<uint64_t>(d.hi) << 32 | d.lo; }

// ---- log-on -------------------------------------------------------------------

// The file in which "generate" password access keeps a node's password,
// enciphered with the node's key; readable by its owner only.
std::string pwFilePath(const depotConfig& cfg, const std::string& node) {
  return cfg.passwordDir + "/depot.pwd." + node;
}

bool readKeptPassword(const depotConfig& cfg, const std::string& node, char pw[DPA_PW_MAX + 1]) {
  // The caller gets an empty string on the early failures and has to wipe pw after use, as
  // checkNodeLogon does.
  pw[0] = '\0';
  int fd = open(pwFilePath(cfg, node).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Eight bytes more than a kept password can have, so that a file that is too long shows as n
  // above DPA_PW_MAX and is refused, not silently cut.
  unsigned char buf[DPA_PW_MAX + 8];
  struct stat sb;
  ssize_t n = -1;
  if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) n = read(fd, buf, sizeof buf);
  close(fd);
  // keepPassword writes whole 8-byte blocks up to DPA_PW_MAX bytes; anything else is not one of
  // its files. The upper limit also leaves room for the closing NUL at pw[n].
  if (n <= 0 || n % 8 != 0 || n > DPA_PW_MAX) return false;
  uint32_t key[2];
  depotDeriveKey(node.c_str(), key);
  unsigned char plain[DPA_PW_MAX + 8];
  for (ssize_t i = 0; i < n; i += 8) depotDecipher(key, buf + i, plain + i);
  memcpy(pw, plain, static_cast<size_t>(n));
  pw[n] = '\0';
  explicit_bzero(plain, sizeof plain);
  return strnlen(pw, DPA_PW_MAX + 1) > 0;
}

void keepPassword(const depotConfig& cfg, const std::string& node, const char* pw) {
  unsigned char plain[DPA_PW_MAX + 8] = {0};
  unsigned char enc[DPA_PW_MAX + 8];
  size_t len = strnlen(pw, DPA_PW_MAX);
  memcpy(plain, pw, len);
  // A password of 5 characters takes (5+8)/8 = 1 block with three NUL bytes; one of 8 takes 2
  // blocks, the second all padding. Where the cap on the next line applies there may be no NUL in
  // the file, and readKeptPassword adds its own.
  size_t blocks = (len + 8) / 8;   // at least one NUL byte
  if (blocks * 8 > DPA_PW_MAX) blocks = DPA_PW_MAX / 8;
  uint32_t key[2];
  depotDeriveKey(node.c_str(), key);
  for (size_t i = 0; i < blocks * 8; i += 8) depotEncipher(key, plain + i, enc + i);
  explicit_bzero(plain, sizeof plain);
  std::string path = pwFilePath(cfg, node);
  // A temporary file of this call's own (mkostemp: new, mode 0600), so that
  // log-ons in several processes never rename each other's half-written file.
  std::string tmp = path + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  // Keeping the password is an extra to a log-on or password change that has already succeeded, so
  // failures here are not reported. An older file then stays as it was.
  if (fd < 0) return;
  // The data is forced to disk before the rename. Otherwise a crash could leave the final name on
  // an empty or partial file in place of the old one.
  bool ok = write(fd, enc, blocks * 8) == static_cast<ssize_t>(blocks * 8) && fsync(fd) == 0;
  close(fd);
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) unlink(tmp.c_str());
}

// What the nodes table holds for checking a password. The iteration count is kept with each row,
// so depotCheckPassword repeats the hash with the count it was made with.
struct NodeRow {
  std::vector<unsigned char> salt, hash;
  int iterations = 0;
  int expired = 0;
};

bool loadNode(StoreRef* store, const std::string& node, NodeRow& row) {
  std::lock_guard<std::mutex> g(store->m);
  sqlite3_stmt* q = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(store->st.db, "SELECT salt, hash, iterations, expired FROM nodes WHERE name=?1",
                         -1, &q, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(q, 1, node.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q) == SQLITE_ROW) {
      // SQLite's blob pointers last until the next step or the finalize, so both values are copied
      // while the statement stands on the row.
      const unsigned char* s = static_cast<const unsigned char*>(sqlite3_column_blob(q, 0));
      row.salt.assign(s, s + sqlite3_column_bytes(q, 0));
      const unsigned char* h = static_cast<const unsigned char*>(sqlite3_column_blob(q, 1));
      row.hash.assign(h, h + sqlite3_column_bytes(q, 1));
      row.iterations = sqlite3_column_int(q, 2);
      row.expired = sqlite3_column_int(q, 3);
      found = true;
    }
  }
  sqlite3_finalize(q);
  return found;
}

bool checkNodePassword(const NodeRow& row, const char* pw) {
  return depotCheckPassword(pw, row.salt.data(), static_cast<int>(row.salt.size()), row.hash.data(),
                            static_cast<int>(row.hash.size()), row.iterations);
}

// The options of a new session, from configFile or else the process's
// option file; the process's options, which calls without a session use,
// are read again at every session start too. 0 or the code.
int loadSessionConfig(Session& s, const char* configFile) {
  // The path is worked out under gMutex because it may come from gEnv, and the file is then loaded
  // without it. If loading fails, the process options stay as they were.
  std::string path;
  {
    std::lock_guard<std::mutex> g(gMutex);
    checkForkLocked();
    path = (configFile != nullptr && *configFile != '\0') ? configFile : processOptFileLocked();
  }
  std::string why;
  int rc = loadConfig(path, s.cfg, s.store, why);
  if (rc != 0) return rc;
  std::lock_guard<std::mutex> g(gMutex);
  // Asked again, since a set-up in another thread may have chosen another file meanwhile. A
  // configFile that spells the process's own path refreshes the process options too; a session
  // with a different file leaves them alone.
  if (path == processOptFileLocked()) {
    gCfg = s.cfg;
    gCfgStore = s.store;
    gCfgLoaded = true;
  }
  return 0;
}

// Whether the texts of a log-on fit their fields.
bool logonTextsFit(const char* node, const char* owner, const char* pw, const char* appType) {
  // Each text is looked at for one byte more than its limit, which is enough to find it too long
  // without running through all of it. A null text passes, as each of the four may be left out.
  return !((node != nullptr && strnlen(node, DPA_NODE_MAX + 1) > DPA_NODE_MAX) ||
           (owner != nullptr && strnlen(owner, DPA_OWNER_MAX + 1) > DPA_OWNER_MAX) ||
           (pw != nullptr && strnlen(pw, DPA_PW_MAX + 1) > DPA_PW_MAX) ||
           (appType != nullptr && strnlen(appType, 65) > 64));
}

// The node's password check: the given password, or without one in
// generate mode the kept one (a given password that passes is kept for the
// next time). 0 or the code; the node's row into row.
int checkNodeLogon(Session& s, const std::string& node, const char* pwIn, NodeRow& row) {
  // An empty name, an unregistered node and a wrong password all give the same code, so the answer
  // does not tell which of them it was.
  if (node.empty()) return DPA_RC_AUTH_FAILURE;
  if (!loadNode(s.store, node, row)) return DPA_RC_AUTH_FAILURE;
  char kept[DPA_PW_MAX + 1];
  const char* pw = pwIn;
  bool generate = s.cfg.passwordAccess == DPA_PASSWD_GENERATE;
  // Null and empty both mean that no password was given. Outside generate mode that fails at once;
  // in generate mode a missing or unreadable kept password has a code of its own.
  if (pw == nullptr || *pw == '\0') {
    if (!generate) return DPA_RC_AUTH_FAILURE;
    if (!readKeptPassword(s.cfg, node, kept)) return DPA_RC_NO_PASS_FILE;
    pw = kept;
  }
  bool ok = checkNodePassword(row, pw);
  // Compares pointers, not texts: pw equals kept exactly when the password came from the file, and
  // then writing it back would be pointless. The password is kept only after it has passed the
  // check.
  if (ok && generate && pw != kept) keepPassword(s.cfg, node, pw);
  explicit_bzero(kept, sizeof kept);
  return ok ? 0 : DPA_RC_AUTH_FAILURE;
}

// " -ASNODE=name" in the options: the session acts for another registered
// node. 0 or the code.
int takeAsNode(Session& s, const char* options) {
  // The option is found wherever it stands in the string, and its value ends at a blank, a tab or
  // the end. From " -ASNODE=abc -X=1" the length is 3 and the node becomes "ABC". Without the
  // option the session keeps the node it logged on with.
  const char* as = options != nullptr ? strstr(options, "-ASNODE=") : nullptr;
  if (as == nullptr) return 0;
  as += 8;
  size_t len = strcspn(as, " \t");
  if (len == 0 || len > DPA_NODE_MAX) return DEPOT_RC_BAD_ARG;
  std::string target = depotUpper(std::string(as, len));
  NodeRow trow;
  // The target must be registered, but its password is not asked for: the check was made on the
  // node that logs on. From here on the session reads and writes the target's filespaces and
  // objects.
  if (!loadNode(s.store, target, trow)) return DPA_RC_AUTH_FAILURE;
  s.node = target;
  return 0;
}

// The server's part of the log-on's output record.
void fillInitOut(const Session& s, dpaInitExOut_t* out) {
  // Called when all checks have passed, so a failed log-on leaves the caller's output record
  // untouched.
  out->userNameAuthorities = 0;
  out->infoRC = 0;
  depotCopy(out->depoServerName, sizeof out->depoServerName, s.cfg.serverName.c_str());
  out->serverVer = static_cast<uint16_t>(s.cfg.apiLevel[0]);
  out->serverRel = static_cast<uint16_t>(s.cfg.apiLevel[1]);
  out->serverLev = static_cast<uint16_t>(s.cfg.apiLevel[2]);
  out->serverSubLev = static_cast<uint16_t>(s.cfg.apiLevel[3]);
}

// The log-on of dpaInitEx and dpaInit. On failure *h is 0 and nothing is kept.
int logon(dsUint32_t* h, const char* nodeIn, const char* owner, const char* pwIn,
          const char* appType, const char* configFile, const char* options, dpaInitExOut_t* out,
          const char* entry) {
  if (h == nullptr) return DEPOT_RC_BAD_ARG;
  *h = 0;
  if ((configFile != nullptr && strnlen(configFile, DPA_PATH_MAX + 1) > DPA_PATH_MAX) ||
      (options != nullptr && strnlen(options, 4096) >= 4096))
    return DEPOT_RC_BAD_ARG;
  auto s = std::shared_ptr<Session>(new (std::nothrow) Session);
  if (!s) return DEPOT_RC_NO_MEMORY;
  // Comes before the fault check and most argument checks, because the rules, the default node
  // name and the password mode all stem from the options. Up to the entry in gSessions no other
  // thread can see the session, so it is used without locking its mutex.
  int rc = loadSessionConfig(*s, configFile);
  if (rc != 0) return rc;
  int fcode = 0, freason = 0;
  // A rule answers before the texts and the password are looked at, so a test can force a log-on
  // result whatever the arguments are.
  if (faultHit(s->cfg, s->store, entry, fcode, freason)) return fcode;
  if (!logonTextsFit(nodeIn, owner, pwIn, appType)) return DEPOT_RC_BAD_ARG;
  // An empty or missing node name falls back to the option file's. The name is upper-cased before
  // it is looked up or used in the name of the password file.
  std::string node = depotUpper(nodeIn != nullptr && *nodeIn != '\0' ? nodeIn : s->cfg.nodeName);
  NodeRow row;
  rc = checkNodeLogon(*s, node, pwIn, row);
  if (rc != 0) return rc;
  s->node = node;
  rc = takeAsNode(*s, options);
  if (rc != 0) return rc;
  s->owner = owner != nullptr ? owner : "";
  s->appType = appType != nullptr ? appType : "";
  if (out != nullptr) fillInitOut(*s, out);
  std::lock_guard<std::mutex> g(gMutex);
  // Counts on from the last handle. When the 32-bit counter wraps, 0 and the handles of sessions
  // still open are passed over.
  do {
    ++gNextHandle;
  } while (gNextHandle == 0 || gSessions.count(gNextHandle) != 0);
  s->handle = gNextHandle;
  gSessions[s->handle] = s;
  *h = s->handle;
  // An expired password still opens the session and returns its handle together with the code, so
  // that the caller can go on to dpaChangePW, which clears the mark.
  return row.expired ? DPA_RC_PW_EXPIRED : 0;
}

// Journals a log-on with the options of the file it used.
dsInt16_t logonDone(const char* entry, int rc, dsUint32_t* h, const char* node, const char* owner,
                    const char* pw, const char* cfgFile, const char* options) {
  depotConfig cfg;
  // After success the session's own options name the journal. After a failure the session is gone,
  // so the option file is read once more to find out where to write the line.
  std::shared_ptr<Session> s = (h != nullptr && *h != 0) ? findSession(*h) : nullptr;
  if (s) {
    cfg = s->cfg;
  } else {
    std::string path;
    {
      std::lock_guard<std::mutex> g(gMutex);
      // A name that is too long was refused by logon, and its call is journalled under the
      // process's own option file.
      bool named = cfgFile != nullptr && *cfgFile != '\0' && strnlen(cfgFile, DPA_PATH_MAX + 1) <= DPA_PATH_MAX;
      path = named ? cfgFile : processOptFileLocked();
    }
    std::string why;
    if (!depotReadOptions(path, cfg, why)) cfg = depotConfig();
  }
  journal(cfg, "%s h=%u node=%.65s owner=%.65s pw=%s config=%.1280s options=%.512s rc=%d", entry,
          h != nullptr ? *h : 0, shown(node), shown(owner), masked(pw), shown(cfgFile),
          shown(options), rc);
  return static_cast<dsInt16_t>(rc);
}

// ---- queries ------------------------------------------------------------------

struct ObjRow {
  // One row of the objects table, copied out by readObj. It serves short look-ups such as those
  // before a deletion; answers of object queries are filled straight from the statement instead.
  uint64_t id;
  std::string fs, hl, ll;
  int objType;
  uint32_t copyGroup;
  std::string mc, owner;
  int state;
  std::string insDate, expDate;
  uint64_t sizeEstimate;
  std::string objInfo;
  int mediaClass;
  uint32_t ro[5];
};

// The order matters: readObj, fillName and backupAnswer take the columns by number, from id as 0
// through objinfo as 12 to ro4 as 18. A column added or moved here must be followed in all three.
const char kObjCols[] =
    "SELECT id, fs, hl, ll, objtype, copygroup, mc, owner, state, ins_date, exp_date,"
    " size_estimate, objinfo, media_class, ro0, ro1, ro2, ro3, ro4 FROM objects";

ObjRow readObj(sqlite3_stmt* q) {
  ObjRow r;
  r.id = static_cast<uint64_t>(sqlite3_column_int64(q, 0));
  r.fs = textCol(q, 1);
  r.hl = textCol(q, 2);
  r.ll = textCol(q, 3);
  r.objType = sqlite3_column_int(q, 4);
  r.copyGroup = static_cast<uint32_t>(sqlite3_column_int64(q, 5));
  r.mc = textCol(q, 6);
  r.owner = textCol(q, 7);
  r.state = sqlite3_column_int(q, 8);
  r.insDate = textCol(q, 9);
  r.expDate = textCol(q, 10);
  r.sizeEstimate = static_cast<uint64_t>(sqlite3_column_int64(q, 11));
  const char* info = static_cast<const char*>(sqlite3_column_blob(q, 12));
  // Taken by length, since this is the caller's own data and may contain NUL bytes. SQLite gives a
  // null pointer for an empty blob, hence the substitute.
  r.objInfo.assign(info != nullptr ? info : "", static_cast<size_t>(sqlite3_column_bytes(q, 12)));
  r.mediaClass = sqlite3_column_int(q, 13);
  for (int i = 0; i < 5; ++i) r.ro[i] = static_cast<uint32_t>(sqlite3_column_int64(q, 14 + i));
  return r;
}

// Conditions on the objects of the session's node: SQL with one '?' for each
// value, bound in order after the node (?1). Names are compared as bytes.
struct ObjWhere {
  // The node is ?1, so SQLite numbers the plain '?' marks from 2 on in the order they appear. That
  // order must match values exactly, and a condition appended to sql directly must contain no '?'.
  std::string sql;
  std::vector<std::string> values;
  bool byIdList = false;   // the rows come from an id list in sql, not the name index

  ObjWhere& add(const char* cond, const std::string& v) {
    sql += cond;
    values.push_back(v);
    return *this;
  }
  // col is put into the SQL as it is, so it must be a column name written in the code. Text from
  // callers belongs in v, which is bound.
  ObjWhere& is(const char* col, const std::string& v) {
    return add((std::string(" AND ") + col + "=?").c_str(), v);
  }
  // A name or a pattern ('*' any sequence): the literal prefix before the
  // first '*' becomes a range on the column, so the name index narrows the
  // rows; what the range does not decide is matched row by row in SQL.
  ObjWhere& name(const char* col, const std::string& pattern) {
    // For "ab*" the conditions are col >= 'ab' and col < 'ac', and nothing is left to match. For
    // "a*c" they are col >= 'a', col < 'b' and a depot_match on the whole pattern. A lone "*" has
    // no prefix and adds no condition at all.
    size_t star = pattern.find('*');
    if (star == std::string::npos) return is(col, pattern);
    std::string prefix = pattern.substr(0, star);
    if (!prefix.empty()) {
      add((std::string(" AND ") + col + ">=?").c_str(), prefix);
      // The least text above every text that begins with the prefix.
      std::string upper = prefix;
      while (!upper.empty() && static_cast<unsigned char>(upper.back()) == 0xFF) upper.pop_back();
      if (!upper.empty()) {
        upper.back() = static_cast<char>(static_cast<unsigned char>(upper.back()) + 1);
        add((std::string(" AND ") + col + "<?").c_str(), upper);
      }
    }
    // The range alone decides a pattern whose only star is its last character. Any other pattern
    // still needs the row-by-row match.
    if (pattern != prefix + "*") add((std::string(" AND depot_match(?, ") + col + ")").c_str(), pattern);
    return *this;
  }
};

// Prepares the objects of node that meet w, in the given order.
sqlite3_stmt* prepareObjects(sqlite3* db, const std::string& node, const ObjWhere& w, const char* order) {
  // The unary plus in "+node" keeps SQLite from using an index on that column, so that it starts
  // from the id list in the conditions. The result is null on failure, and otherwise the caller
  // has to finalize it.
  std::string sql = std::string(kObjCols) + (w.byIdList ? " WHERE +node=?1" : " WHERE node=?1") + w.sql +
                    " ORDER BY " + order;
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) return nullptr;
  // SQLITE_TRANSIENT makes SQLite copy each value. That is needed because the statement of a query
  // is stepped by later calls, when the ObjWhere it was made from is gone.
  sqlite3_bind_text(q, 1, node.c_str(), -1, SQLITE_TRANSIENT);
  for (size_t i = 0; i < w.values.size(); ++i)
    sqlite3_bind_text(q, static_cast<int>(i) + 2, w.values[i].c_str(), -1, SQLITE_TRANSIENT);
  return q;
}

// The objects of the session's node that meet w, in ascending id order.
// For look-ups of a few rows (an id, the active version of one name).
bool selectObjects(Session& s, const ObjWhere& w, std::vector<ObjRow>& rows) {
  // Takes the store's mutex, so the caller must not hold it. Rows are added to the vector; no rows
  // with a true result means that nothing met the conditions, while false means that the database
  // failed.
  std::lock_guard<std::mutex> g(s.store->m);
  sqlite3_stmt* q = prepareObjects(s.store->st.db, s.node, w, "id");
  if (q == nullptr) return false;
  int r;
  while ((r = sqlite3_step(q)) == SQLITE_ROW) rows.push_back(readObj(q));
  sqlite3_finalize(q);
  return r == SQLITE_DONE;
}

// Opens the stream of an object query on the session's own connection
// (made at its first query): reading there needs no store lock and leaves
// the store's connection free to write.
int streamObjects(Session& s, const ObjWhere& w, const char* order, bool activeRecords) {
  std::string why;
  // The connection stays with the session until endSession, so later queries need not open
  // another.
  if (s.queryDb == nullptr && !depotOpenReader(s.store->st, s.queryDb, why)) return DEPOT_RC_STORE;
  // Stored in the session even when a later step of the begin fails; dpaBeginQuery then calls
  // endQuery, which frees it.
  s.queryStmt = prepareObjects(s.queryDb, s.node, w, order);
  if (s.queryStmt == nullptr) return DEPOT_RC_STORE;
  s.activeRecords = activeRecords;
  s.answerSize = activeRecords ? sizeof(S_qryARespBackupData) : sizeof(S_qryRespBackupData);
  return 0;
}

// Keeps one answer record for the fetches of the open query.
template <typename Rec>
void addAnswer(Session& s, const Rec& a) {
  // Keeps the bytes of the record itself, so Rec must be plain data without pointers to anything
  // local. The callers zero it first, so that padding carries no leftovers to the API's user.
  s.answers.emplace_back(reinterpret_cast<const char*>(&a), sizeof a);
  s.answerSize = sizeof a;
}

// An answer's name, straight from a row of kObjCols: the text columns are
// copied from SQLite's own buffers, with no copy of the row in between.
void fillName(S_dpaObjName& n, sqlite3_stmt* q) {
  // SQLite's text pointers last until the statement moves on, so this must run while the row is
  // held. It relies on the column numbers of kObjCols.
  depotCopy(n.fs, sizeof n.fs, reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
  depotCopy(n.hl, sizeof n.hl, reinterpret_cast<const char*>(sqlite3_column_text(q, 2)));
  depotCopy(n.ll, sizeof n.ll, reinterpret_cast<const char*>(sqlite3_column_text(q, 3)));
  n.objType = static_cast<uint8_t>(sqlite3_column_int(q, 4));
}

// The answer record of the row a backup query's statement stands on.
void backupAnswer(sqlite3_stmt* q, S_qryRespBackupData& a) {
  // Zeroing first gives defined values to everything not set below: the expiry date of an object
  // that has none, the rest of objInfo and the padding that dpaGetNextQObj copies along.
  memset(&a, 0, sizeof a);
  a.stVersion = 6;
  fillName(a.objName, q);
  a.copyGroup = static_cast<uint32_t>(sqlite3_column_int64(q, 5));
  depotCopy(a.mcName, sizeof a.mcName, reinterpret_cast<const char*>(sqlite3_column_text(q, 6)));
  depotCopy(a.owner, sizeof a.owner, reinterpret_cast<const char*>(sqlite3_column_text(q, 7)));
  put64(a.objId, static_cast<uint64_t>(sqlite3_column_int64(q, 0)));
  a.mediaClass = static_cast<uint8_t>(sqlite3_column_int(q, 13));
  a.objState = static_cast<uint8_t>(sqlite3_column_int(q, 8));
  const unsigned char* ins = sqlite3_column_text(q, 9);
  if (ins != nullptr) depotParseDate(reinterpret_cast<const char*>(ins), a.insDate);
  const unsigned char* exp = sqlite3_column_text(q, 10);
  if (exp != nullptr && *exp != '\0') depotParseDate(reinterpret_cast<const char*>(exp), a.expDate);
  const void* info = sqlite3_column_blob(q, 12);
  size_t infoLen = static_cast<size_t>(sqlite3_column_bytes(q, 12));
  // Longer information than the answer has room for is cut, and objInfoLength gives the number of
  // bytes actually copied.
  if (infoLen > size_t{DPA_OBJINFO_MAX}) infoLen = DPA_OBJINFO_MAX;
  a.objInfoLength = static_cast<uint16_t>(infoLen);
  if (info != nullptr) memcpy(a.objInfo, info, infoLen);
  for (int i = 0; i < 5; ++i) a.restoreOrderExt[i] = static_cast<uint32_t>(sqlite3_column_int64(q, 14 + i));
  put64(a.sizeEstimate, static_cast<uint64_t>(sqlite3_column_int64(q, 11)));
}

// An all-zero date stands for "no point in time given", so a caller that clears its query
// structure gets no date condition.
bool pitIsZero(const dsDate_t& d) {
  return d.year == 0 && d.month == 0 && d.day == 0 && d.hour == 0 && d.minute == 0 && d.second == 0;
}

int queryBackups(Session& s, const S_dpaObjName* name, const char* owner, int state,
                 const dsDate_t* pit, bool activeRecord) {
  if (!validName(name)) return DEPOT_RC_BAD_ARG;
  if (owner != nullptr && strnlen(owner, DPA_OWNER_MAX + 1) > DPA_OWNER_MAX) return DEPOT_RC_BAD_ARG;
  std::string fs = name->fs;
  // A plain filespace name that is not registered fails at the begin. A pattern is not checked
  // here: if it fits nothing, the begin succeeds and the first fetch reports that there is no
  // match.
  if (fs.find('*') == std::string::npos && !filespaceKnown(s, fs)) return DPA_RC_FS_UNKNOWN;
  ObjWhere w;
  w.name("fs", fs).name("hl", name->hl).name("ll", name->ll);
  if (owner != nullptr && *owner != '\0') w.name("owner", owner);
  // A state other than these two adds no condition, so active and inactive versions both come.
  // Within the table 1 is active and 2 inactive, as insertObject and inactivate write them.
  if (state == DPA_OBJ_ACTIVE) w.sql += " AND state=1";
  if (state == DPA_OBJ_INACTIVE) w.sql += " AND state=2";
  // Keeps the versions inserted at or before the given time; the expiry date is not looked at. The
  // dates are compared as text, which works only while their written form sorts in order of time.
  if (pit != nullptr && !pitIsZero(*pit)) w.add(" AND ins_date<=?", depotDateText(*pit));
  // Name order is the index's: the versions of one name come oldest first.
  return streamObjects(s, w, "fs, hl, ll, id", activeRecord);
}

int queryFilespaces(Session& s, const char* pattern) {
  if (pattern == nullptr || strnlen(pattern, DPA_FS_MAX + 1) > DPA_FS_MAX) return DEPOT_RC_BAD_ARG;
  // The lock is held while the whole list is built. Fetches then read from the session's copy, so
  // a filespace registered after the begin does not appear in this query.
  std::lock_guard<std::mutex> g(s.store->m);
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(s.store->st.db, "SELECT name, type FROM filespaces WHERE node=?1 ORDER BY name",
                         -1, &q, nullptr) != SQLITE_OK)
    return DEPOT_RC_STORE;
  sqlite3_bind_text(q, 1, s.node.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(q) == SQLITE_ROW) {
    std::string name = textCol(q, 0);
    if (!depotMatch(pattern, name.c_str())) continue;
    S_qryRespFSData a;
    memset(&a, 0, sizeof a);
    a.stVersion = 3;
    depotCopy(a.fsName, sizeof a.fsName, name.c_str());
    depotCopy(a.fsType, sizeof a.fsType, textCol(q, 1).c_str());
    addAnswer(s, a);
  }
  sqlite3_finalize(q);
  // Set here as well, because addAnswer does not run when nothing matches and the size of an
  // earlier query would remain.
  s.answerSize = sizeof(S_qryRespFSData);
  return 0;
}

int queryMC(Session& s, const qryMCData* r) {
  if (r->mcName != nullptr && strnlen(r->mcName, DPA_MC_MAX + 1) > DPA_MC_MAX) return DEPOT_RC_BAD_ARG;
  // No name or an empty one asks for all classes. The length is tested again on the upper-cased
  // form, which is the one that is matched.
  std::string pattern = (r->mcName != nullptr && *r->mcName != '\0') ? depotUpper(r->mcName) : "*";
  if (pattern.size() > DPA_MC_MAX) return DEPOT_RC_BAD_ARG;
  std::lock_guard<std::mutex> g(s.store->m);
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(s.store->st.db, "SELECT name, pool FROM mclasses ORDER BY name", -1, &q,
                         nullptr) != SQLITE_OK)
    return DEPOT_RC_STORE;
  bool matchedWithoutPool = false;
  while (sqlite3_step(q) == SQLITE_ROW) {
    std::string name = textCol(q, 0);
    if (!depotMatch(pattern.c_str(), name.c_str())) continue;
    // A class without a storage pool has no detail to return, so it is left out of the answers but
    // remembered.
    if (sqlite3_column_type(q, 1) == SQLITE_NULL) {
      matchedWithoutPool = true;
      continue;
    }
    qryRespMCDetailData a;
    memset(&a, 0, sizeof a);
    a.stVersion = 3;
    depotCopy(a.mcName, sizeof a.mcName, name.c_str());
    depotCopy(a.stgPoolName, sizeof a.stgPoolName, textCol(q, 1).c_str());
    addAnswer(s, a);
  }
  sqlite3_finalize(q);
  s.answerSize = sizeof(qryRespMCDetailData);
  // If the only classes that match have no pool, the list is empty and yet the name exists. The
  // first fetch then says "finished" instead of "no match". One matching class with a pool is
  // enough to make it an ordinary answer.
  s.finishedAtOnce = s.answers.empty() && matchedWithoutPool;
  return 0;
}

int queryGroups(Session& s, const qryGroupData* r) {
  if (r->fsName == nullptr || strnlen(r->fsName, DPA_FS_MAX + 1) > DPA_FS_MAX ||
      (r->owner != nullptr && strnlen(r->owner, DPA_OWNER_MAX + 1) > DPA_OWNER_MAX))
    return DEPOT_RC_BAD_ARG;
  // Open groups are few: their leaders are looked up by id.
  ObjWhere w;
  // This and the plus before owner keep the search off the name indexes. The filespace is matched
  // by depot_match in each row, so a pattern is allowed there, while the owner must be equal.
  w.byIdList = true;
  w.add(" AND depot_match(?, fs)", r->fsName);
  if (r->owner != nullptr && *r->owner != '\0') w.add(" AND +owner=?", r->owner);
  w.sql += " AND id IN (SELECT leader FROM groups WHERE open=1)";
  return streamObjects(s, w, "id", false);
}

// ---- commit -------------------------------------------------------------------

bool stepDone(sqlite3_stmt* q) {
  // Runs a statement for its effect. Rows from a RETURNING clause are stepped over, because the
  // statement is complete only at SQLITE_DONE. Finalizing stays with the caller.
  int r = sqlite3_step(q);
  while (r == SQLITE_ROW) r = sqlite3_step(q);
  return r == SQLITE_DONE;
}

// Makes the session node's active object of a name inactive, expiring now:
// of every copy group, or of *copyGroup alone.
bool inactivate(Session& s, const std::string& fs, const std::string& hl, const std::string& ll,
                const int64_t* copyGroup, const std::string& now) {
  // Called inside the write transaction with the store's mutex held. If the name has no active
  // object the update changes no row, which counts as success: the first version of a name takes
  // this path.
  sqlite3_stmt* q = nullptr;
  bool ok = sqlite3_prepare_v2(s.store->st.db,
                               copyGroup == nullptr
                                   ? "UPDATE objects SET state=2, exp_date=?5 WHERE node=?1 AND"
                                     " fs=?2 AND hl=?3 AND ll=?4 AND state=1"
                                   : "UPDATE objects SET state=2, exp_date=?5 WHERE node=?1 AND"
                                     " fs=?2 AND hl=?3 AND ll=?4 AND copygroup=?6 AND state=1",
                               -1, &q, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(q, 1, s.node.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 2, fs.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 3, hl.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 4, ll.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 5, now.c_str(), -1, SQLITE_TRANSIENT);
    if (copyGroup != nullptr) sqlite3_bind_int64(q, 6, *copyGroup);
    ok = stepDone(q);
  }
  sqlite3_finalize(q);
  return ok;
}

// One staged deletion: an object by id with its group rows (its data file
// goes to toRemove, removed after the commit), or the inactivation of the
// active object of a name and copy group.
bool applyDeletion(Session& s, const PendingDel& d, const std::string& now,
                   std::vector<std::string>& toRemove) {
  depotStore& st = s.store->st;
  std::string why;
  sqlite3_stmt* q = nullptr;
  bool ok;
  if (d.kind == dtDeleteById) {
    // The node is part of the condition, so a session can remove only objects of the node it acts
    // for.
    ok = sqlite3_prepare_v2(st.db,
                            "DELETE FROM objects WHERE id=?1 AND node=?2 RETURNING id", -1, &q,
                            nullptr) == SQLITE_OK;
    if (ok) {
      sqlite3_bind_int64(q, 1, static_cast<sqlite3_int64>(d.id));
      sqlite3_bind_text(q, 2, s.node.c_str(), -1, SQLITE_TRANSIENT);
      ok = stepDone(q);
    }
    sqlite3_finalize(q);
    char sql[160];
    // The ids are numbers, so they can be printed into the text. With three ids of 20 digits the
    // two statements take 138 characters, which fits the 160-byte buffer.
    snprintf(sql, sizeof sql,
             "DELETE FROM members WHERE leader=%" PRIu64 " OR member=%" PRIu64
             "; DELETE FROM groups WHERE leader=%" PRIu64,
             d.id, d.id, d.id);
    ok = ok && depotExec(st, sql, why);
    // Only noted here. A removed file could not be brought back by a rollback, so commitTxn
    // deletes it once the database has committed.
    toRemove.push_back(depotDataPath(st, d.id));
    return ok;
  }
  int64_t copyGroup = d.copyGroup;
  return inactivate(s, d.fs, d.hl, d.ll, &copyGroup, now);
}

// The active object of the name made inactive, then the new object's row.
bool insertObject(Session& s, const PendingObj& o, uint64_t id, const std::string& now) {
  depotStore& st = s.store->st;
  sqlite3_stmt* q = nullptr;
  // Covers all copy groups, so the new row becomes the one active version of its name. If the same
  // name is sent twice in one transaction, the second insert finds the first one's row and makes
  // it inactive, expiring at the moment it was inserted.
  bool ok = inactivate(s, o.fs, o.hl, o.ll, nullptr, now);
  // The statement names no columns, so the values must follow the order of the columns in the
  // objects table. A change to the table has to be followed here.
  ok = ok && sqlite3_prepare_v2(st.db,
                                "INSERT INTO objects VALUES(?1,?2,?3,?4,?5,?6,1,?7,?8,1,?9,NULL,"
                                "?10,?11,?12,?13,?14,1,0,0,?15,?16)",
                                -1, &q, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_int64(q, 1, static_cast<sqlite3_int64>(id));
    sqlite3_bind_text(q, 2, s.node.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 3, o.fs.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 4, o.hl.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 5, o.ll.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(q, 6, o.objType);
    sqlite3_bind_text(q, 7, o.mc.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 8, o.owner.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 9, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(q, 10, static_cast<sqlite3_int64>(o.bytes));
    sqlite3_bind_int64(q, 11, static_cast<sqlite3_int64>(o.sizeEstimate));
    sqlite3_bind_int(q, 12, o.compressed);
    sqlite3_bind_blob(q, 13, o.objInfo.data(), static_cast<int>(o.objInfo.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(q, 14, s.cfg.mediaClass);
    // The object id is stored in two 32-bit halves: id 0x100000002 is written as 1 and 2.
    sqlite3_bind_int64(q, 15, static_cast<sqlite3_int64>(id >> 32));
    sqlite3_bind_int64(q, 16, static_cast<sqlite3_int64>(id & 0xFFFFFFFFu));
    ok = stepDone(q);
  }
  sqlite3_finalize(q);
  return ok;
}

// One staged object: its row under the next id, its group row (a leader's
// id into leaderId), and its data file renamed into place (then in
// placed).
bool applyObject(Session& s, const PendingObj& o, const std::string& now, uint64_t& leaderId,
                 std::vector<std::string>& placed) {
  depotStore& st = s.store->st;
  std::string why;
  uint64_t id = 0;
  if (!depotNextId(st, id, why)) return false;
  bool ok = insertObject(s, o, id, now);
  if (ok && o.groupRole == DPA_GROUP_OPEN) {
    char sql[96];
    snprintf(sql, sizeof sql, "INSERT INTO groups VALUES(%" PRIu64 ", 1)", id);
    ok = depotExec(st, sql, why);
    // Goes back to the caller of dpaEndTxnEx. If one transaction opens several groups, the id of
    // the last one sent is returned.
    leaderId = id;
  } else if (ok && o.groupRole == DPA_GROUP_ADD) {
    char sql[128];
    snprintf(sql, sizeof sql, "INSERT OR REPLACE INTO members VALUES(%" PRIu64 ", %" PRIu64 ", %d)",
             o.groupLeader, id, o.memberType);
    ok = depotExec(st, sql, why);
  }
  std::string dest = depotDataPath(st, id);
  // The staged name is given up here, and the file is listed in placed only when the rename
  // succeeded. A rollback therefore removes exactly the files that were moved, and discardTxn
  // removes those still staged.
  if (!ok || rename(o.staged.c_str(), dest.c_str()) != 0) return false;
  placed.push_back(dest);
  return true;
}

// One staged group operation: a close, and the members assigned or
// removed.
bool applyGroupOp(depotStore& st, const PendingGroupOp& op) {
  std::string why;
  bool ok = true;
  char sql[160];
  if (op.action == DPA_GROUP_CLOSE) {
    snprintf(sql, sizeof sql, "UPDATE groups SET open=0 WHERE leader=%" PRIu64, op.leader);
    ok = depotExec(st, sql, why);
  }
  for (uint64_t m : op.members) {
    if (!ok) break;
    // The loop runs for the two member actions only, since a close is staged without members. What
    // is not an assignment is a removal. A member that is already assigned is replaced, which also
    // updates its type.
    if (op.action == DPA_GROUP_ASSIGN)
      snprintf(sql, sizeof sql, "INSERT OR REPLACE INTO members VALUES(%" PRIu64 ", %" PRIu64 ", %d)",
               op.leader, m, op.memberType);
    else
      snprintf(sql, sizeof sql, "DELETE FROM members WHERE leader=%" PRIu64 " AND member=%" PRIu64,
               op.leader, m);
    ok = depotExec(st, sql, why);
  }
  return ok;
}

// Syncs the data directory, so that the renamed data files are in it.
bool syncDataDir(depotStore& st) {
  int dfd = open((st.dir + "/data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = dfd >= 0 && fsync(dfd) == 0;
  if (dfd >= 0) close(dfd);
  return ok;
}

// Applies the staged changes in one write transaction. The data files were
// synced when their objects ended; they are renamed into place inside the
// transaction and the directory synced before it commits.
int commitTxn(Session& s, uint64_t& leaderId) {
  leaderId = 0;
  depotStore& st = s.store->st;
  std::lock_guard<std::mutex> g(s.store->m);
  std::string why;
  if (!depotBegin(st, why)) return DEPOT_RC_STORE;
  std::vector<std::string> placed, toRemove;
  std::string now = depotNow();
  // Undoes both halves of the work: the database by rollback, the renamed files by unlink. The
  // session's lists are left as they are, and endTxn then clears them through discardTxn.
  auto fail = [&]() {
    depotRollback(st);
    for (const std::string& p : placed) unlink(p.c_str());
    return DEPOT_RC_STORE;
  };
  // Deletions come first, so they act on what was in the store before this transaction. In the
  // other order, inactivating a name and sending it anew would make the new object inactive. Group
  // operations come last, when the rows of this transaction exist.
  for (const PendingDel& d : s.dels)
    if (!applyDeletion(s, d, now, toRemove)) return fail();
  for (const PendingObj& o : s.objs)
    if (!applyObject(s, o, now, leaderId, placed)) return fail();
  for (const PendingGroupOp& op : s.groupOps)
    if (!applyGroupOp(st, op)) return fail();
  if (!placed.empty() && !syncDataDir(st)) return fail();
  if (!depotCommit(st, why)) return fail();
  // After the commit, so a crash in between can leave a data file without a row but not a row
  // whose file is gone.
  for (const std::string& p : toRemove) unlink(p.c_str());
  s.objs.clear();
  s.dels.clear();
  s.groupOps.clear();
  s.txnOpen = false;
  return 0;
}

// Ends the transaction with a vote; the common part of dpaEndTxn and
// dpaEndTxnEx. A fault rule answering 0 still lets the vote take effect.
int endTxn(Call& c, uint8_t vote, uint16_t& reason, uint64_t& leader) {
  Session& s = *c.s;
  reason = 0;
  leader = 0;
  if (c.faulted) {
    reason = static_cast<uint16_t>(c.reason);
    // A rule with a code drops the transaction and so does any vote but commit, so the caller sees
    // the forced answer and nothing is stored. A commit under a rule that answers 0 falls through
    // and is really carried out, with the rule's reason passed on.
    if (c.code != 0 || vote != DPA_VOTE_COMMIT) {
      discardTxn(s);
      return c.code;
    }
    // An object that was never ended cannot commit, rule or not.
    int rc = s.sending ? DEPOT_RC_SEQUENCE : s.txnOpen ? commitTxn(s, leader) : 0;
    if (rc != 0) discardTxn(s);
    return rc;
  }
  // Past this point the transaction is over on each path, whatever the result: it is either
  // committed or discarded. A caller does not have to end it again after an error.
  if (!s.txnOpen) return DEPOT_RC_SEQUENCE;
  if (vote != DPA_VOTE_COMMIT && vote != DPA_VOTE_ABORT) {
    discardTxn(s);
    return DEPOT_RC_BAD_ARG;
  }
  if (vote == DPA_VOTE_ABORT) {
    discardTxn(s);
    return 0;
  }
  if (s.sending) {   // an object that was never ended cannot commit
    discardTxn(s);
    return DEPOT_RC_SEQUENCE;
  }
  int rc = commitTxn(s, leader);
  if (rc != 0) discardTxn(s);
  return rc;
}

// Ends the object being sent and stages it for the commit.
int endSendObj(Session& s) {
  if (!s.sending) return DEPOT_RC_SEQUENCE;
  // Syncing here means that the commit has just renames and a directory sync left to do for the
  // files. A send that failed earlier is not synced at all.
  bool ok = !s.sendFailed && fsync(s.sendFd) == 0;
  closeFd(s.sendFd);
  s.sending = false;
  if (!ok) {
    unlink(s.cur.staged.c_str());
    // Only this object is dropped. The transaction stays open with its other objects and can still
    // be committed.
    return DEPOT_RC_IO;
  }
  s.objs.push_back(std::move(s.cur));
  s.cur = PendingObj();
  return 0;
}

// The object being sent counts before it is ended, so it cannot slip past the limit on changes.
// Group operations do not count.
size_t txnChanges(const Session& s) { return s.objs.size() + s.dels.size() + (s.sending ? 1 : 0); }

// Repeats short and interrupted reads until the buffer is full or the file ends. A result of 0
// with got below len therefore means the end of the file, which readBlock relies on.
int readFull(int fd, char* buf, uint32_t len, uint32_t& got) {
  got = 0;
  while (got < len) {
    ssize_t n = read(fd, buf + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DEPOT_RC_IO;
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  return 0;
}

// Fills a data block from the object being read: 2200 when the block is full,
// 121 with the last bytes (possibly none).
int readBlock(Session& s, DataBlk* b) {
  b->numBytes = 0;
  if (b->bufferLen > 0 && b->bufferPtr == nullptr) return DEPOT_RC_BAD_ARG;
  uint32_t got = 0, want = b->bufferLen;
  // A configured chunk makes the blocks smaller than the buffer. With a buffer of 1000, a chunk of
  // 300 and an object of 700 bytes, the calls give 300, 300 and 100 bytes, the last with
  // "finished". An object of 600 gives 300 and 300, then a third call with 0 bytes and "finished".
  if (s.cfg.getChunk > 0 && want > s.cfg.getChunk) want = s.cfg.getChunk;
  if (readFull(s.getFd, b->bufferPtr, want, got) != 0) return DEPOT_RC_IO;
  b->numBytes = got;
  return (want > 0 && got == want) ? DPA_RC_MORE_DATA : DPA_RC_FINISHED;
}

void fillOptions(const depotConfig& cfg, optStruct* o) {
  // Takes gMutex for the set-up directory, so callers pass in their own copy of the options and do
  // not hold that lock. The node name is the option file's; dpaQuerySessOptions replaces it
  // afterwards.
  memset(o, 0, sizeof *o);
  std::string dir;
  {
    std::lock_guard<std::mutex> g(gMutex);
    dir = gEnv.dpaiDir;
  }
  depotCopy(o->dpaiDir, sizeof o->dpaiDir, dir.c_str());
  depotCopy(o->dpaiConfig, sizeof o->dpaiConfig, cfg.optFile.c_str());
  depotCopy(o->serverName, sizeof o->serverName, cfg.serverName.c_str());
  o->commMethod = static_cast<int16_t>(cfg.commMethod);
  depotCopy(o->serverAddress, sizeof o->serverAddress, cfg.serverAddress.c_str());
  depotCopy(o->nodeName, sizeof o->nodeName, cfg.nodeName.c_str());
  o->compression = cfg.compression;
  o->compressAlways = cfg.compressAlways;
  o->passwordAccess = cfg.passwordAccess;
}

}  // namespace

// ---- the entry points ---------------------------------------------------------

extern "C" {

dsInt16_t dpaSetUp(int mtFlag, S_envSetUp* e) {
  if (e == nullptr) return plainDone("dpaSetUp", DEPOT_RC_BAD_ARG, "env=<null>");
  // The paths are fixed-size fields. They are checked for a closing NUL before they are copied or
  // printed as strings.
  if (strnlen(e->dpaiDir, sizeof e->dpaiDir) >= sizeof e->dpaiDir ||
      strnlen(e->dpaiConfig, sizeof e->dpaiConfig) >= sizeof e->dpaiConfig ||
      strnlen(e->dpaiLog, sizeof e->dpaiLog) >= sizeof e->dpaiLog)
    return plainDone("dpaSetUp", DEPOT_RC_BAD_ARG, "unterminated path");
  const char* argv0 = (e->argv != nullptr && e->argv[0] != nullptr) ? e->argv[0] : nullptr;
  std::string path;
  {
    std::lock_guard<std::mutex> g(gMutex);
    checkForkLocked();
    // The new values are taken over before the option file is tried, so they stay in force even if
    // the call returns an error. Clearing gCfgLoaded makes ensureProcessConfig below read the new
    // file.
    gEnv.setUp = true;
    gEnv.dpaiDir = e->dpaiDir;
    gEnv.dpaiConfig = e->dpaiConfig;
    gEnv.dpaiLog = e->dpaiLog;
    gCfgLoaded = false;
    path = processOptFileLocked();
  }
  // A named option file must be readable; a missing default one leaves the
  // defaults (and no store, which the first log-on reports).
  depotConfig cfg;
  std::string why;
  int rc = 0;
  if (!depotReadOptions(path, cfg, why)) {
    struct stat sb;
    // Tells a default file that is absent from one that is there but cannot be read. Only the
    // first is accepted; a file named in dpaiConfig must be readable in any case.
    if (!e->dpaiConfig[0] && stat(path.c_str(), &sb) != 0) {
      cfg = depotConfig();
    } else {
      rc = DEPOT_RC_CONFIG;
      std::lock_guard<std::mutex> g(gMutex);
      gConfigDetail = why;
    }
  }
  ensureProcessConfig();
  int fcode = 0;
  // A rule can replace a success but not hide an error found above. The options are loaded by
  // then, so the rules are those of the newly chosen file.
  if (rc == 0 && plainFault("dpaSetUp", fcode)) rc = fcode;
  return plainDone("dpaSetUp", rc, "flag=%d dir=%s config=%s log=%s argv0=%.1279s", mtFlag, e->dpaiDir,
                   e->dpaiConfig, e->dpaiLog, shown(argv0));
}

dsInt16_t dpaCleanUp(int mtFlag) {
  int fcode = 0;
  // A rule's answer comes before anything is closed, so after such a failure all sessions and
  // stores are still usable.
  if (plainFault("dpaCleanUp", fcode)) return plainDone("dpaCleanUp", fcode, "flag=%d", mtFlag);
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard<std::mutex> g(gMutex);
    checkForkLocked();
    // The sessions are collected first and locked after gMutex is released, in keeping with the
    // lock order. A call still running on a session is waited for; new calls no longer find the
    // handle.
    for (auto& kv : gSessions) all.push_back(kv.second);
    gSessions.clear();
  }
  for (auto& s : all) {
    std::lock_guard<std::mutex> sl(s->m);
    endSession(*s);
  }
  // Journalled before the lock below, because plainDone takes gMutex itself.
  dsInt16_t rc = plainDone("dpaCleanUp", 0, "flag=%d", mtFlag);
  std::lock_guard<std::mutex> g(gMutex);
  for (auto& kv : gStores) {
    depotStoreClose(kv.second->st);
    delete kv.second;
  }
  gStores.clear();
  gCfgStore = nullptr;
  gCfgLoaded = false;
  // Forgets the set-up paths. Unless there is a new set-up, the next call goes back to the default
  // option file.
  gEnv = Env();
  return rc;
}

dsInt16_t dpaQueryApiVersion(dpaApiVersion* v) {
  ensureProcessConfig();
  if (v == nullptr) return plainDone("dpaQueryApiVersion", DEPOT_RC_BAD_ARG, "v=<null>");
  // Held to the end of the function, which is why success returns 0 directly: plainDone would take
  // the same mutex again.
  std::lock_guard<std::mutex> g(gMutex);
  v->version = static_cast<uint16_t>(gCfg.apiLevel[0]);
  v->release = static_cast<uint16_t>(gCfg.apiLevel[1]);
  v->level = static_cast<uint16_t>(gCfg.apiLevel[2]);
  return 0;
}

dsInt16_t dpaQueryApiVersionEx(dpaApiVersionEx* v) {
  ensureProcessConfig();
  if (v == nullptr) return plainDone("dpaQueryApiVersionEx", DEPOT_RC_BAD_ARG, "v=<null>");
  unsigned lv[4];
  {
    std::lock_guard<std::mutex> g(gMutex);
    // Copied out, so that the lock is free again before the result is journalled.
    memcpy(lv, gCfg.apiLevel, sizeof lv);
  }
  v->version = static_cast<uint16_t>(lv[0]);
  v->release = static_cast<uint16_t>(lv[1]);
  v->level = static_cast<uint16_t>(lv[2]);
  v->subLevel = static_cast<uint16_t>(lv[3]);
  return plainDone("dpaQueryApiVersionEx", 0, "level=%u.%u.%u.%u", lv[0], lv[1], lv[2], lv[3]);
}

dsInt16_t dpaRCMsg(dsUint32_t h, dsInt16_t rc, char* msg) {
  if (msg == nullptr) return DEPOT_RC_BAD_ARG;
  // The buffer must have room for DPA_RCMSG_MAX characters and a NUL. The detail added to the text
  // is that of the process's last store or option-file failure, whichever session had it.
  depotCodeText(rc, false, codeDetail(rc).c_str(), msg, DPA_RCMSG_MAX + 1);
  return 0;
}

dsInt16_t dpaRCMsgEx(dpaRCMsgIn_t* in, dpaRCMsgOut_t* out) {
  if (in == nullptr || out == nullptr || out->msg == nullptr) return DEPOT_RC_BAD_ARG;
  // Cut to a signed 16-bit value, the form in which the entry points return their codes.
  int rc = static_cast<int16_t>(in->rc);
  depotCodeText(rc, true, codeDetail(rc).c_str(), out->msg, DPA_RCMSG_MAX + 1);
  return 0;
}

dsInt16_t dpaCreateDesKeyEx(unsigned* key, char* node) {
  if (key == nullptr || node == nullptr || strnlen(node, DPA_NODE_MAX + 1) > DPA_NODE_MAX)
    return DEPOT_RC_BAD_ARG;
  // The key is two 32-bit words derived from the node name alone, so the same name always gives
  // the same key. It is the form that dpaEncryptEx and dpaDecryptEx expect.
  uint32_t k[2];
  depotDeriveKey(node, k);
  key[0] = k[0];
  key[1] = k[1];
  return 0;
}

dsInt16_t dpaEncryptEx(unsigned* key, char* in, char* out) {
  if (key == nullptr || in == nullptr || out == nullptr) return DEPOT_RC_BAD_ARG;
  const uint32_t k[2] = {key[0], key[1]};
  // Handles a single 8-byte block; in and out need eight bytes each, with no NUL required. Working
  // through a local block lets both point to the same buffer.
  unsigned char block[8];
  depotEncipher(k, reinterpret_cast<const unsigned char*>(in), block);
  memcpy(out, block, 8);
  return 0;
}

dsInt16_t dpaDecryptEx(unsigned* key, char* in, char* out) {
  if (key == nullptr || in == nullptr || out == nullptr) return DEPOT_RC_BAD_ARG;
  const uint32_t k[2] = {key[0], key[1]};
  unsigned char block[8];
  depotDecipher(k, reinterpret_cast<const unsigned char*>(in), block);
  memcpy(out, block, 8);
  // The local copy holds the deciphered text, so it is wiped before the stack is reused.
  explicit_bzero(block, sizeof block);
  return 0;
}

dsInt16_t dpaInitEx(dsUint32_t* h, dpaInitExIn_t* in, dpaInitExOut_t* out) {
  if (in == nullptr) {
    // Without this, logonDone would take whatever the caller's variable held for a session handle.
    if (h != nullptr) *h = 0;
    return logonDone("dpaInitEx", DEPOT_RC_BAD_ARG, h, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  int rc = logon(h, in->node, in->owner, in->password, in->applicationType, in->configFile,
                 in->options, out, "dpaInitEx");
  return logonDone("dpaInitEx", rc, h, in->node, in->owner, in->password, in->configFile, in->options);
}

dsInt16_t dpaInit(dsUint32_t* h, dpaApiVersion* v, char* node, char* owner, char* password,
                  char* applicationType, char* configFile, char* options) {
  // The same log-on as dpaInitEx with the arguments passed singly and no output record. The
  // version in v is not looked at.
  int rc = logon(h, node, owner, password, applicationType, configFile, options, nullptr, "dpaInit");
  return logonDone("dpaInit", rc, h, node, owner, password, configFile, options);
}

dsInt16_t dpaTerminate(dsUint32_t h) {
  Call c("dpaTerminate", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  // The session is marked as ended under its own mutex before it leaves the table, so a call that
  // found it earlier gives up once it gets the lock. The reference in c keeps the session and its
  // options alive for the journal line at the end.
  endSession(*c.s);
  {
    std::lock_guard<std::mutex> g(gMutex);
    gSessions.erase(h);
  }
  return c.done(0);
}

dsInt16_t dpaQueryCliOptions(optStruct* o) {
  ensureProcessConfig();
  int fcode = 0;
  if (plainFault("dpaQueryCliOptions", fcode)) return plainDone("dpaQueryCliOptions", fcode, "%s", "");
  if (o == nullptr) return plainDone("dpaQueryCliOptions", DEPOT_RC_BAD_ARG, "opt=<null>");
  depotConfig cfg;
  {
    std::lock_guard<std::mutex> g(gMutex);
    cfg = gCfg;
  }
  fillOptions(cfg, o);
  return plainDone("dpaQueryCliOptions", 0, "%s", "");
}

dsInt16_t dpaQuerySessOptions(dsUint32_t h, optStruct* o) {
  Call c("dpaQuerySessOptions", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  if (o == nullptr) return c.done(DEPOT_RC_BAD_ARG);
  fillOptions(c.s->cfg, o);
  // The log-on may have named another node than the option file or switched by -ASNODE, so the
  // node the session really acts for is put in.
  depotCopy(o->nodeName, sizeof o->nodeName, c.s->node.c_str());
  return c.done(0);
}

dsInt16_t dpaQuerySessInfo(dsUint32_t h, ApiSessInfo* i) {
  Call c("dpaQuerySessInfo", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  if (i == nullptr) return c.done(DEPOT_RC_BAD_ARG);
  Session& s = *c.s;
  // The structure version is the caller's input, the rest is output. It is saved over the memset,
  // which gives 0 to all fields not set below.
  uint16_t version = i->stVersion;
  memset(i, 0, sizeof *i);
  i->stVersion = version;
  depotCopy(i->serverHost, sizeof i->serverHost, s.cfg.serverAddress.substr(0, 64).c_str());
  i->serverPort = static_cast<uint16_t>(s.cfg.tcpPort);
  depotParseDate(depotNow(), i->serverDate);
  depotCopy(i->serverType, sizeof i->serverType, "Linux/x86_64");
  i->serverVer = static_cast<uint16_t>(s.cfg.apiLevel[0]);
  i->serverRel = static_cast<uint16_t>(s.cfg.apiLevel[1]);
  i->serverLev = static_cast<uint16_t>(s.cfg.apiLevel[2]);
  i->serverSubLev = static_cast<uint16_t>(s.cfg.apiLevel[3]);
  depotCopy(i->nodeType, sizeof i->nodeType, s.appType.substr(0, 16).c_str());
  i->fsdelim = '/';
  i->hldelim = '/';
  i->compression = static_cast<uint8_t>(s.cfg.compression);
  i->archDel = 1;
  i->backDel = static_cast<uint8_t>(s.cfg.backDelete);
  i->maxBytesPerTxn = 0x7FFFFFFFu;
  i->maxObjPerTxn = static_cast<uint16_t>(s.cfg.maxObjPerTxn);
  depotCopy(i->id, sizeof i->id, s.node.c_str());
  depotCopy(i->owner, sizeof i->owner, s.owner.c_str());
  depotCopy(i->confFile, sizeof i->confFile, s.cfg.optFile.c_str());
  // Domain, policy set, activation date and the two gp values are fixed answers, the same for each
  // session; no option changes them. The default class after them does come from the options.
  depotCopy(i->domainName, sizeof i->domainName, "STANDARD");
  depotCopy(i->policySetName, sizeof i->policySetName, "ACTIVE");
  depotParseDate("2026-01-01 00:00:00", i->polActDate);
  depotCopy(i->dfltMCName, sizeof i->dfltMCName, s.cfg.defaultMC.c_str());
  i->gpBackRetn = 30;
  i->gpArchRetn = 365;
  depotCopy(i->depoServerName, sizeof i->depoServerName, s.cfg.serverName.c_str());
  return c.done(0, "version=%u", version);
}

dsInt16_t dpaChangePW(dsUint32_t h, char* oldPW, char* newPW) {
  Call c("dpaChangePW", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  Session& s = *c.s;
  // The length of the new password is left for later, since it has a code of its own and is judged
  // only after the old password has proved right.
  if (oldPW == nullptr || newPW == nullptr || strnlen(oldPW, DPA_PW_MAX + 1) > DPA_PW_MAX)
    return c.done(DEPOT_RC_BAD_ARG);
  NodeRow row;
  // The row is read again instead of being kept from the log-on, so a change made by another
  // session in the meantime counts.
  if (!loadNode(s.store, s.node, row) || !checkNodePassword(row, oldPW))
    return c.done(DPA_RC_AUTH_FAILURE, "old=%s new=%s", masked(oldPW), masked(newPW));
  size_t len = strnlen(newPW, DPA_PW_MAX + 1);
  if (len == 0 || len > DPA_PW_MAX)
    return c.done(DEPOT_RC_BAD_PW, "old=%s new=%s", masked(oldPW), masked(newPW));
  std::vector<unsigned char> salt, hash;
  int iter = 0;
  // Done before the store's mutex is taken, so other sessions do not wait for the hashing.
  if (!depotHashPassword(newPW, salt, hash, iter)) return c.done(DEPOT_RC_NO_MEMORY);
  int rc = DEPOT_RC_STORE;
  {
    std::lock_guard<std::mutex> g(s.store->m);
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(s.store->st.db,
                           "UPDATE nodes SET salt=?1, hash=?2, iterations=?3, expired=0 WHERE name=?4",
                           -1, &q, nullptr) == SQLITE_OK) {
      sqlite3_bind_blob(q, 1, salt.data(), static_cast<int>(salt.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(q, 2, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(q, 3, iter);
      sqlite3_bind_text(q, 4, s.node.c_str(), -1, SQLITE_TRANSIENT);
      if (stepDone(q)) rc = 0;
    }
    sqlite3_finalize(q);
  }
  // In generate mode the kept password has to follow the change, or the next log-on without a
  // password would offer the old one. It comes after the update, so a failed change leaves the
  // file as it was.
  if (rc == 0 && s.cfg.passwordAccess == DPA_PASSWD_GENERATE) keepPassword(s.cfg, s.node, newPW);
  return c.done(rc, "old=%s new=%s", masked(oldPW), masked(newPW));
}

// A filespace type and attributes as a registration or update hands them.
bool validFsFields(const char* type, const dpaFSAttr& attr) {
  // A missing type is allowed. The length of the information is the caller's claim and must not
  // exceed the array it describes, as that many bytes are bound to the statement.
  return (type == nullptr || strnlen(type, 32) < 32) && attr.fsInfoLength <= sizeof attr.fsInfo;
}

dsInt16_t dpaRegisterFS(dsUint32_t h, S_regFSData* r) {
  Call c("dpaRegisterFS", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  if (r == nullptr || r->fsName == nullptr || r->fsName[0] == '\0' ||
      strnlen(r->fsName, DPA_FS_MAX + 1) > DPA_FS_MAX || !validFsFields(r->fsType, r->fsAttr))
    return c.done(DEPOT_RC_BAD_ARG);
  Session& s = *c.s;
  int rc = DEPOT_RC_STORE;
  {
    // The block ends before depotSyncLog, so the store's mutex is free again during the sync. The
    // call reports success only when the sync has succeeded too.
    std::lock_guard<std::mutex> g(s.store->m);
    depotUnsyncedWrite unsynced(s.store->st);
    depotStmt q(s.store->st.db,
                "INSERT INTO filespaces(node, name, type, info, occupancy, capacity, registered)"
                " VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT DO NOTHING");
    q.text(1, s.node).text(2, r->fsName).text(3, r->fsType != nullptr ? r->fsType : "");
    q.blob(4, r->fsAttr.fsInfo, r->fsAttr.fsInfoLength);
    q.num(5, static_cast<int64_t>(get64(r->occupancy))).num(6, static_cast<int64_t>(get64(r->capacity)));
    q.text(7, depotNow());
    // ON CONFLICT DO NOTHING lets the insert succeed without changing a row. The count of changes
    // then tells a new registration (1) from one that exists (0), whose values stay as they are.
    if (q.run()) rc = sqlite3_changes(s.store->st.db) == 1 ? 0 : DPA_RC_FS_REGISTERED;
  }
  if (rc == 0 && !depotSyncLog(s.store->st)) rc = DEPOT_RC_STORE;
  return c.done(rc, "fs=%s type=%s", r->fsName, shown(r->fsType));
}

dsInt16_t dpaUpdateFS(dsUint32_t h, char* fs, S_dpaFSUpd* u, unsigned action) {
  Call c("dpaUpdateFS", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  if (fs == nullptr || u == nullptr || strnlen(fs, DPA_FS_MAX + 1) > DPA_FS_MAX ||
      !validFsFields(u->fsType, u->fsAttr))
    return c.done(DEPOT_RC_BAD_ARG);
  Session& s = *c.s;
  int rc = DEPOT_RC_STORE;
  {
    std::lock_guard<std::mutex> g(s.store->m);
    depotUnsyncedWrite unsynced(s.store->st);
    // coalesce with a bound NULL keeps the stored type or information. Occupancy and capacity are
    // written on each update; the action is recorded and does not select among the fields.
    depotStmt q(s.store->st.db,
                "UPDATE filespaces SET occupancy=?3, capacity=?4, last_action=?5, updated=?6,"
                " type=coalesce(?7, type), info=coalesce(?8, info) WHERE node=?1 AND name=?2");
    q.text(1, s.node).text(2, fs);
    q.num(3, static_cast<int64_t>(get64(u->occupancy))).num(4, static_cast<int64_t>(get64(u->capacity)));
    q.num(5, action).text(6, depotNow());
    if (u->fsType != nullptr)
      q.text(7, u->fsType);
    else
      q.null(7);
    // Attributes without text leave the registered ones as they are.
    if (u->fsAttr.fsInfoLength > 0)
      q.blob(8, u->fsAttr.fsInfo, u->fsAttr.fsInfoLength);
    else
      q.null(8);
    // No row changed means that the node has no filespace of this name. The count is read under
    // the same lock as the update, before another statement on the connection can alter it.
    if (q.run()) rc = sqlite3_changes(s.store->st.db) == 1 ? 0 : DPA_RC_FS_UNKNOWN;
  }
  if (rc == 0 && !depotSyncLog(s.store->st)) rc = DEPOT_RC_STORE;
  return c.done(rc, "fs=%s action=0x%x", fs, action);
}

dsInt16_t dpaDeleteFS(dsUint32_t h, char* fs, dsUint8_t repository) {
  Call c("dpaDeleteFS", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  if (fs == nullptr || strnlen(fs, DPA_FS_MAX + 1) > DPA_FS_MAX) return c.done(DEPOT_RC_BAD_ARG);
  Session& s = *c.s;
  // This deletion has its own write transaction and commits at once, so it could not be taken back
  // with the session's staged changes.
  if (s.txnOpen) return c.done(DEPOT_RC_SEQUENCE);
  if (!filespaceKnown(s, fs)) return c.done(DPA_RC_FS_UNKNOWN, "fs=%s", fs);
  // The filespace and its objects go at once, outside any transaction.
  int rc = DEPOT_RC_STORE;
  {
    std::lock_guard<std::mutex> g(s.store->m);
    std::string why;
    sqlite3_stmt* q = nullptr;
    std::vector<uint64_t> ids;
    // RETURNING delivers the ids of the deleted rows, which are needed afterwards to find the data
    // files.
    if (depotBegin(s.store->st, why) &&
        sqlite3_prepare_v2(s.store->st.db, "DELETE FROM objects WHERE node=?1 AND fs=?2 RETURNING id", -1,
                           &q, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(q, 1, s.node.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(q, 2, fs, -1, SQLITE_TRANSIENT);
      int r;
      while ((r = sqlite3_step(q)) == SQLITE_ROW) ids.push_back(static_cast<uint64_t>(sqlite3_column_int64(q, 0)));
      bool ok = r == SQLITE_DONE;
      sqlite3_finalize(q);
      // Reset so that the finalize after the block does not free the first statement again when
      // the second one is not prepared.
      q = nullptr;
      ok = ok && sqlite3_prepare_v2(s.store->st.db, "DELETE FROM filespaces WHERE node=?1 AND name=?2",
                                    -1, &q, nullptr) == SQLITE_OK;
      if (ok) {
        sqlite3_bind_text(q, 1, s.node.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(q, 2, fs, -1, SQLITE_TRANSIENT);
        ok = stepDone(q);
      }
      if (ok && depotCommit(s.store->st, why)) {
        rc = 0;
        // The files go after the commit, as in commitTxn. Until then a rollback can still bring
        // the rows back, and they need their files.
        for (uint64_t id : ids) unlink(depotDataPath(s.store->st, id).c_str());
      }
    }
    sqlite3_finalize(q);
    if (rc != 0) depotRollback(s.store->st);
  }
  return c.done(rc, "fs=%s repository=%u", fs, repository);
}

dsInt16_t dpaBeginQuery(dsUint32_t h, dpaQueryType t, void* buf) {
  Call c("dpaBeginQuery", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code, "type=%d", t);
  Session& s = *c.s;
  if (buf == nullptr) return c.done(DEPOT_RC_BAD_ARG, "type=%d", t);
  if (s.queryOpen) return c.done(DEPOT_RC_SEQUENCE, "type=%d", t);
  // Clears leftovers before the list or the stream of the new query is set up, so that its answers
  // start from zero.
  endQuery(s);
  int rc;
  std::string shownArgs;
  switch (t) {
    case qtBackup: {
      qryBackupData* q = static_cast<qryBackupData*>(buf);
      rc = queryBackups(s, q->objName, q->owner, q->objState, &q->pitDate, false);
      // DEPOT_RC_BAD_ARG may mean that the object name is null or not terminated. With any other
      // code the names passed validName and can be put into the journal text; the cases below
      // follow the same rule.
      if (rc != DEPOT_RC_BAD_ARG)
        shownArgs = std::string("fs=") + q->objName->fs + " hl=" + q->objName->hl + " ll=" + q->objName->ll +
                    " state=" + std::to_string(q->objState) + " owner=" + shown(q->owner) +
                    " pit=" + depotDateText(q->pitDate);
      break;
    }
    case qtBackupActive: {
      qryABackupData* q = static_cast<qryABackupData*>(buf);
      rc = queryBackups(s, q->objName, nullptr, DPA_OBJ_ACTIVE, nullptr, true);
      if (rc != DEPOT_RC_BAD_ARG)
        shownArgs = std::string("fs=") + q->objName->fs + " hl=" + q->objName->hl + " ll=" + q->objName->ll;
      break;
    }
    case qtFilespace: {
      qryFSData* q = static_cast<qryFSData*>(buf);
      rc = queryFilespaces(s, q->fsName);
      shownArgs = std::string("fs=") + (rc == DEPOT_RC_BAD_ARG ? "?" : shown(q->fsName));
      break;
    }
    case qtMC: {
      qryMCData* q = static_cast<qryMCData*>(buf);
      rc = queryMC(s, q);
      shownArgs = std::string("mc=") + (rc == DEPOT_RC_BAD_ARG ? "?" : shown(q->mcName));
      break;
    }
    case qtOpenGroups: {
      qryGroupData* q = static_cast<qryGroupData*>(buf);
      rc = queryGroups(s, q);
      shownArgs = std::string("fs=") + (rc == DEPOT_RC_BAD_ARG ? "?" : shown(q->fsName));
      break;
    }
    default:
      rc = DEPOT_RC_BAD_ARG;
  }
  // A failed begin may have left answers or a statement behind. They are dropped, and the session
  // can begin another query at once.
  if (rc != 0)
    endQuery(s);
  else
    s.queryOpen = true;
  return c.done(rc, "type=%d %s", t, shownArgs.c_str());
}

dsInt16_t dpaGetNextQObj(dsUint32_t h, DataBlk* b) {
  Call c("dpaGetNextQObj", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  Session& s = *c.s;
  if (b == nullptr) return c.done(DEPOT_RC_BAD_ARG);
  // A rule's answer does not move the query on, so the fetch after it gets the record that this
  // one would have given.
  if (c.faulted) {
    b->numBytes = 0;
    return c.done(c.code);
  }
  if (!s.queryOpen) return c.done(DEPOT_RC_SEQUENCE);
  if (s.queryFailed) return c.done(DEPOT_RC_STORE);
  // Steps only when no row is waiting from an earlier fetch that could not deliver it. For a query
  // answered from the list there is no statement, and this part is passed over.
  if (s.queryStmt != nullptr && !s.rowHeld) {
    int r = sqlite3_step(s.queryStmt);
    if (r == SQLITE_ROW) {
      s.rowHeld = true;
    } else {
      // The end of the stream, or a break that must not restart it.
      sqlite3_finalize(s.queryStmt);
      s.queryStmt = nullptr;
      if (r != SQLITE_DONE) {
        s.queryFailed = true;
        b->numBytes = 0;
        return c.done(DEPOT_RC_STORE);
      }
    }
  }
  if (!s.rowHeld && s.answerIdx >= s.answers.size()) {
    b->numBytes = 0;
    // "No match" is given once, on the first fetch of an empty result. That fetch finds answerIdx
    // at 0 and moves it past the list to 1, so a second fetch answers "finished". After three
    // records answerIdx is 3, and the end is "finished" straight away.
    bool first = s.answerIdx == 0;
    s.answerIdx = s.answers.size() + 1;
    return c.done(first && !s.finishedAtOnce ? DPA_RC_NO_MATCH : DPA_RC_FINISHED);
  }
  // Checked before anything is handed over, so the caller can repeat the fetch with a larger
  // buffer and get the same record.
  if (b->bufferPtr == nullptr || b->bufferLen < s.answerSize) return c.done(DEPOT_RC_BAD_ARG);
  if (s.rowHeld) {
    if (s.activeRecords) {
      S_qryARespBackupData a;
      memset(&a, 0, sizeof a);
      a.stVersion = 1;
      fillName(a.objName, s.queryStmt);
      memcpy(b->bufferPtr, &a, sizeof a);
    } else {
      S_qryRespBackupData a;
      backupAnswer(s.queryStmt, a);
      // Built in a local record and copied as bytes, because the caller's buffer is a plain byte
      // pointer and need not be aligned for the structure.
      memcpy(b->bufferPtr, &a, sizeof a);
    }
    s.rowHeld = false;
    ++s.answerIdx;
  } else {
    const std::string& a = s.answers[s.answerIdx++];
    memcpy(b->bufferPtr, a.data(), a.size());
  }
  b->numBytes = static_cast<uint32_t>(s.answerSize);
  // Said even for the last record, as the stream has not looked ahead. The end comes with one more
  // fetch, which returns no data.
  return c.done(DPA_RC_MORE_DATA);
}

dsInt16_t dpaEndQuery(dsUint32_t h) {
  Call c("dpaEndQuery", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  bool open = c.s->queryOpen;
  // The query is closed before a rule's answer is given, so a forced error does not leave the
  // session blocked by an open query.
  endQuery(*c.s);
  if (c.faulted) return c.done(c.code);
  return c.done(open ? 0 : DEPOT_RC_SEQUENCE);
}

dsInt16_t dpaBeginTxn(dsUint32_t h) {
  Call c("dpaBeginTxn", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  Session& s = *c.s;
  // A transaction cannot start while a query or a restore is open. The test is not the same in the
  // other direction: dpaBeginQuery does not look at txnOpen, so queries may run within a
  // transaction.
  if (s.txnOpen || s.queryOpen || s.getting) return c.done(DEPOT_RC_SEQUENCE);
  s.txnOpen = true;
  return c.done(0);
}

dsInt16_t dpaEndTxn(dsUint32_t h, dsUint8_t vote, dsUint16_t* reasonP) {
  Call c("dpaEndTxn", h);
  if (!c.s) {
    if (reasonP != nullptr) *reasonP = 0;
    return c.done(DEPOT_RC_BAD_HANDLE, "vote=%u", vote);
  }
  uint16_t reason = 0;
  uint64_t leader = 0;
  // Counted before the vote, because endTxn empties the lists.
  size_t changes = txnChanges(*c.s);
  int rc = endTxn(c, vote, reason, leader);
  if (reasonP != nullptr) *reasonP = reason;
  return c.done(rc, "vote=%u changes=%zu reason=%u", vote, changes, reason);
}

dsInt16_t dpaEndTxnEx(dpaEndTxnExIn_t* in, dpaEndTxnExOut_t* out) {
  if (in == nullptr || out == nullptr) {
    // There is no handle to read from a missing input record. Handle 0 belongs to no session, so
    // this Call serves just to journal the error under the process options.
    Call c("dpaEndTxnEx", 0);
    return c.done(DEPOT_RC_BAD_ARG);
  }
  Call c("dpaEndTxnEx", in->handle);
  // The output is cleared before the first return with a session or without, so the caller does
  // not read old values after an error.
  out->reason = 0;
  put64(out->groupLeaderObjId, 0);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE, "vote=%u", in->vote);
  uint16_t reason = 0;
  uint64_t leader = 0;
  size_t changes = txnChanges(*c.s);
  int rc = endTxn(c, in->vote, reason, leader);
  out->reason = reason;
  put64(out->groupLeaderObjId, leader);
  return c.done(rc, "vote=%u changes=%zu reason=%u leader=%" PRIu64, in->vote, changes, reason, leader);
}

dsInt16_t dpaBindMC(dsUint32_t h, S_dpaObjName* n, dpaSendType t, mcBindKey* k) {
  Call c("dpaBindMC", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  if (!validName(n) || k == nullptr) return c.done(DEPOT_RC_BAD_ARG);
  Session& s = *c.s;
  // The name does not influence the choice: each object is bound to the default class, provided
  // the store has it. The result is returned in k and also remembered for the sends that follow.
  if (!mcKnown(s, s.cfg.defaultMC)) return c.done(DEPOT_RC_MC_UNKNOWN);
  depotCopy(k->mcName, sizeof k->mcName, s.cfg.defaultMC.c_str());
  s.boundMC = s.cfg.defaultMC;
  return c.done(0, "type=%d mc=%s", t, k->mcName);
}

dsInt16_t dpaSendObj(dsUint32_t h, dpaSendType t, void* sendBuff, S_dpaObjName* n, ObjAttr* a,
                     DataBlk* d) {
  Call c("dpaSendObj", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  Session& s = *c.s;
  if (!validName(n) || a == nullptr || strnlen(a->owner, sizeof a->owner) >= sizeof a->owner ||
      a->objInfoLength > DPA_OBJINFO_MAX || (a->objInfoLength > 0 && a->objInfo == nullptr) ||
      (a->mcNameP != nullptr && strnlen(a->mcNameP, DPA_MC_MAX + 1) > DPA_MC_MAX) ||
      (d != nullptr && d->bufferLen > 0 && d->bufferPtr == nullptr))
    return c.done(DEPOT_RC_BAD_ARG);
  if (!s.txnOpen || s.sending) return c.done(DEPOT_RC_SEQUENCE);
  // With a limit of 2, two objects or deletions are accepted and the third is refused; the
  // transaction itself stays open and can be committed.
  if (txnChanges(s) >= static_cast<size_t>(s.cfg.maxObjPerTxn)) return c.done(DEPOT_RC_TXN_FULL);
  if (!filespaceKnown(s, n->fs)) return c.done(DPA_RC_FS_UNKNOWN, "fs=%s", n->fs);
  // The class comes from the attributes if they name one, else from the last dpaBindMC, else from
  // the options. It is checked now, so the caller hears of an unknown class before sending data.
  std::string mc = (a->mcNameP != nullptr && *a->mcNameP != '\0') ? depotUpper(a->mcNameP)
                   : !s.boundMC.empty() ? s.boundMC : s.cfg.defaultMC;
  if (!mcKnown(s, mc)) return c.done(DEPOT_RC_MC_UNKNOWN, "mc=%s", mc.c_str());
  std::string dir, why;
  {
    // The lock also guards stagingSeq, from which the file gets its name. Objects sent at the same
    // time by sessions sharing this StoreRef thus get different files, and O_EXCL refuses a name
    // that is already there.
    std::lock_guard<std::mutex> g(s.store->m);
    if (!depotStagingDir(s.store->st, dir, why)) return c.done(DEPOT_RC_IO);
    s.cur = PendingObj();
    s.cur.staged = dir + "/" + std::to_string(++s.store->st.stagingSeq);
  }
  s.sendFd = open(s.cur.staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (s.sendFd < 0) return c.done(DEPOT_RC_IO);
  PendingObj& o = s.cur;
  o.fs = n->fs;
  o.hl = n->hl;
  o.ll = n->ll;
  o.objType = n->objType;
  o.mc = mc;
  o.owner = a->owner;
  // Taken by length, since the information is binary and may hold NUL bytes.
  o.objInfo.assign(a->objInfo != nullptr ? a->objInfo : "", a->objInfoLength);
  o.sizeEstimate = get64(a->sizeEstimate);
  o.compressed = a->objCompressed;
  o.groupRole = s.nextGroupRole;
  o.groupLeader = s.nextGroupLeader;
  o.memberType = s.nextMemberType;
  // The armed role is good for one object. Without this reset the next object would open a group
  // or join one as well.
  s.nextGroupRole = 0;
  // Set before the first write, so that from now on the staging file has an owner: endSendObj, or
  // discardTxn if the object is never ended, takes care of it even when the write below fails.
  s.sending = true;
  s.sendFailed = false;
  if (d != nullptr && d->bufferLen > 0) {
    ssize_t w = write(s.sendFd, d->bufferPtr, d->bufferLen);
    if (w != static_cast<ssize_t>(d->bufferLen)) {
      s.sendFailed = true;
      return c.done(DEPOT_RC_IO);
    }
    o.bytes += d->bufferLen;
    d->numBytes = d->bufferLen;
  }
  return c.done(0, "type=%d fs=%s hl=%s ll=%s mc=%s owner=%s", t, n->fs, n->hl, n->ll, mc.c_str(),
                a->owner);
}

dsInt16_t dpaSendData(dsUint32_t h, DataBlk* b) {
  Call c("dpaSendData", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  Session& s = *c.s;
  if (b == nullptr) return c.done(DEPOT_RC_BAD_ARG);
  b->numBytes = 0;
  if (c.faulted) return c.done(c.code, "len=%u", b->bufferLen);
  if (b->bufferLen > 0 && b->bufferPtr == nullptr) return c.done(DEPOT_RC_BAD_ARG);
  if (!s.sending) return c.done(DEPOT_RC_SEQUENCE);
  uint32_t done = 0;
  // Goes on after short and interrupted writes. bytes grows only when the whole block is written;
  // after a failure the file no longer matches the count, which sendFailed records for endSendObj.
  while (done < b->bufferLen) {
    ssize_t w = write(s.sendFd, b->bufferPtr + done, b->bufferLen - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      s.sendFailed = true;
      return c.done(DEPOT_RC_IO, "len=%u", b->bufferLen);
    }
    done += static_cast<uint32_t>(w);
  }
  s.cur.bytes += done;
  b->numBytes = done;
  return c.done(0, "len=%u", b->bufferLen);
}

dsInt16_t dpaEndSendObj(dsUint32_t h) {
  Call c("dpaEndSendObj", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  // Read before the object is ended, because endSendObj moves cur away and resets it.
  uint64_t bytes = c.s->cur.bytes;
  return c.done(endSendObj(*c.s), "bytes=%" PRIu64, bytes);
}

dsInt16_t dpaEndSendObjEx(dpaEndSendObjExIn_t* in, dpaEndSendObjExOut_t* out) {
  if (in == nullptr || out == nullptr) {
    Call c("dpaEndSendObjEx", 0);
    return c.done(DEPOT_RC_BAD_ARG);
  }
  Call c("dpaEndSendObjEx", in->handle);
  put64(out->totalBytesSent, 0);
  put64(out->totalCompressSize, 0);
  put64(out->totalLFBytesSent, 0);
  out->objCompressed = 0;
  out->encryptionType = 0;
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  Session& s = *c.s;
  uint64_t bytes = s.cur.bytes;
  // The byte counts are reported if an object was open, even if ending it failed. Without one the
  // output keeps the zeros set above.
  bool was = s.sending;
  int rc = endSendObj(s);
  if (was) {
    put64(out->totalBytesSent, bytes);
    if (s.cfg.sendCompressPct > 0) {
      out->objCompressed = 1;
      // The size is worked out, not measured: the data is staged as it was sent. 1000 bytes at 40
      // percent are reported as 400, rounded down where it does not divide evenly.
      put64(out->totalCompressSize, bytes * static_cast<uint64_t>(s.cfg.sendCompressPct) / 100);
    }
    if (s.cfg.sendLanFree) put64(out->totalLFBytesSent, bytes);
    out->encryptionType = static_cast<uint8_t>(s.cfg.sendEncryption);
  }
  return c.done(rc, "bytes=%" PRIu64, bytes);
}

dsInt16_t dpaDeleteObj(dsUint32_t h, dpaDelType t, dpaDelInfo info) {
  Call c("dpaDeleteObj", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code, "type=%d", t);
  Session& s = *c.s;
  if (!s.txnOpen || s.sending) return c.done(DEPOT_RC_SEQUENCE, "type=%d", t);
  if (txnChanges(s) >= static_cast<size_t>(s.cfg.maxObjPerTxn)) return c.done(DEPOT_RC_TXN_FULL);
  PendingDel d;
  d.kind = t;
  if (t == dtDeleteById) {
    // The option applies to deletion by id only; making an object inactive is allowed without it.
    if (!s.cfg.backDelete) return c.done(DEPOT_RC_DEL_DENIED);
    d.id = get64(info.backIDInfo.objId);
    std::vector<ObjRow> rows;
    ObjWhere w;
    w.sql = " AND id=" + std::to_string(d.id);
    // Checks that the object exists now, so the caller learns of a wrong id at this call. The row
    // itself is deleted at the commit, and until then queries still show it.
    if (!selectObjects(s, w, rows)) return c.done(DEPOT_RC_STORE);
    if (rows.empty()) return c.done(DEPOT_RC_NOT_FOUND, "type=2 id=%" PRIu64, d.id);
    s.dels.push_back(d);
    return c.done(0, "type=2 id=%" PRIu64, d.id);
  }
  if (t == dtInactivate) {
    const S_dpaObjName* n = info.backInfo.objNameP;
    if (!validName(n)) return c.done(DEPOT_RC_BAD_ARG, "type=1");
    d.fs = n->fs;
    d.hl = n->hl;
    d.ll = n->ll;
    d.copyGroup = info.backInfo.copyGroup;
    std::vector<ObjRow> rows;
    ObjWhere w;
    // The names are compared as they stand, so a '*' in them is an ordinary character here and not
    // a pattern. Only an active object of this copy group counts as found.
    w.is("fs", d.fs).is("hl", d.hl).is("ll", d.ll);
    w.sql += " AND copygroup=" + std::to_string(d.copyGroup) + " AND state=1";
    if (!selectObjects(s, w, rows)) return c.done(DEPOT_RC_STORE);
    if (rows.empty())
      return c.done(DEPOT_RC_NOT_FOUND, "type=1 fs=%s hl=%s ll=%s cg=%u", n->fs, n->hl, n->ll, d.copyGroup);
    s.dels.push_back(d);
    return c.done(0, "type=1 fs=%s hl=%s ll=%s cg=%u", n->fs, n->hl, n->ll, d.copyGroup);
  }
  return c.done(DEPOT_RC_BAD_ARG, "type=%d", t);
}

dsInt16_t dpaBeginGetData(dsUint32_t h, int mountWait, dpaGetType t, dpaGetList* l) {
  Call c("dpaBeginGetData", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  Session& s = *c.s;
  if (l == nullptr || (l->numObjId > 0 && l->objId == nullptr) || l->numObjId == 0)
    return c.done(DEPOT_RC_BAD_ARG);
  if (s.getting || s.txnOpen || s.queryOpen) return c.done(DEPOT_RC_SEQUENCE);
  std::vector<uint64_t> ids;
  // All ids are checked before the session changes. If one of them is missing, the call fails as a
  // whole and no restore is open.
  for (uint32_t i = 0; i < l->numObjId; ++i) {
    uint64_t id = get64(l->objId[i]);
    std::vector<ObjRow> rows;
    ObjWhere w;
    w.sql = " AND id=" + std::to_string(id);
    if (!selectObjects(s, w, rows)) return c.done(DEPOT_RC_STORE);
    if (rows.empty()) return c.done(DEPOT_RC_NOT_FOUND, "id=%" PRIu64, id);
    ids.push_back(id);
  }
  s.getIds = ids;
  s.getting = true;
  // The list has at least one entry, as an empty one was refused above, so ids[0] exists. The wait
  // flag and the type are journalled and have no other effect.
  return c.done(0, "wait=%d type=%d count=%u first=%" PRIu64, mountWait, t, l->numObjId, ids[0]);
}

dsInt16_t dpaGetObj(dsUint32_t h, dsStruct64_t* idP, DataBlk* b) {
  Call c("dpaGetObj", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (b != nullptr) b->numBytes = 0;
  if (c.faulted) return c.done(c.code);
  Session& s = *c.s;
  if (idP == nullptr) return c.done(DEPOT_RC_BAD_ARG);
  uint64_t id = get64(*idP);
  if (!s.getting || s.getFd >= 0) return c.done(DEPOT_RC_SEQUENCE, "id=%" PRIu64, id);
  bool listed = false;
  // Objects may be read in another order than listed, and more than once, since an id is not taken
  // off the list when it has been read.
  for (uint64_t g : s.getIds) listed = listed || g == id;
  if (!listed) return c.done(DEPOT_RC_NOT_FOUND, "id=%" PRIu64, id);
  s.getFd = open(depotDataPath(s.store->st, id).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (s.getFd < 0 && errno == ENOENT) {
    // An empty object seeded in bulk has no data file: it reads as empty.
    std::vector<ObjRow> rows;
    ObjWhere w;
    // The size condition separates an empty object from one whose data file is missing; the latter
    // is reported as not found.
    w.sql = " AND id=" + std::to_string(id) + " AND size=0";
    if (!selectObjects(s, w, rows)) return c.done(DEPOT_RC_STORE);
    if (rows.empty()) return c.done(DEPOT_RC_NOT_FOUND, "id=%" PRIu64, id);
    // Reading /dev/null yields no bytes at once, so the code below and dpaGetData need no special
    // case for an object without a file.
    s.getFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (s.getFd < 0) return c.done(DEPOT_RC_IO, "id=%" PRIu64, id);
  struct stat sb;
  if (fstat(s.getFd, &sb) != 0) return c.done(DEPOT_RC_IO);
  if (b != nullptr && b->bufferLen > 0) {
    int rc = readBlock(s, b);
    return c.done(rc, "id=%" PRIu64 " bytes=%u", id, b->numBytes);
  }
  // Without a buffer nothing is read, and the size of the file tells whether dpaGetData has
  // anything to fetch.
  return c.done(sb.st_size > 0 ? DPA_RC_MORE_DATA : DPA_RC_FINISHED, "id=%" PRIu64, id);
}

dsInt16_t dpaGetData(dsUint32_t h, DataBlk* b) {
  Call c("dpaGetData", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (b == nullptr) return c.done(DEPOT_RC_BAD_ARG);
  b->numBytes = 0;
  if (c.faulted) return c.done(c.code);
  if (c.s->getFd < 0) return c.done(DEPOT_RC_SEQUENCE);
  int rc = readBlock(*c.s, b);
  return c.done(rc, "len=%u bytes=%u", b->bufferLen, b->numBytes);
}

dsInt16_t dpaEndGetObj(dsUint32_t h) {
  Call c("dpaEndGetObj", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  bool open = c.s->getFd >= 0;
  // The file is closed even when a rule answers. The restore itself stays open with its list, so
  // that the next dpaGetObj can follow.
  closeFd(c.s->getFd);
  if (c.faulted) return c.done(c.code);
  return c.done(open ? 0 : DEPOT_RC_SEQUENCE);
}

dsInt16_t dpaEndGetData(dsUint32_t h) {
  Call c("dpaEndGetData", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  bool was = c.s->getting;
  // Also closes an object that was not ended on its own, and does so before a rule's answer, so
  // the session is free for a transaction or another restore.
  endGet(*c.s);
  if (c.faulted) return c.done(c.code);
  return c.done(was ? 0 : DEPOT_RC_SEQUENCE);
}

dsInt16_t dpaLogEventEx(dsUint32_t h, dpaLogExIn_t* in, dpaLogExOut_t* out) {
  if (in == nullptr || in->message == nullptr || in->severity < logSevInfo ||
      in->severity > logSevSevere || in->logType < logServer || in->logType > logBoth) {
    Call c("dpaLogEventEx", h);
    return c.done(DEPOT_RC_BAD_ARG);
  }
  Call c("dpaLogEventEx", h);
  StoreRef* store = nullptr;
  std::string node;
  if (h == 0) {
    // Without a session only the local log takes a record.
    if (in->logType != logLocal) return c.done(DEPOT_RC_BAD_HANDLE, "type=%d", in->logType);
    ensureProcessConfig();
    std::lock_guard<std::mutex> g(gMutex);
    store = gCfgStore;
    int code = 0, reason = 0;
    if (faultHit(gCfg, gCfgStore, "dpaLogEventEx", code, reason)) return c.done(code);
  } else {
    if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
    if (c.faulted) return c.done(c.code);
    store = c.s->store;
    node = c.s->node;
  }
  char msgId[9];
  size_t idLen = strnlen(in->msgId, sizeof in->msgId);
  memcpy(msgId, in->msgId, idLen);
  // The field may be filled to its last byte without a NUL, so it is copied by its measured length
  // and closed here.
  msgId[idLen] = '\0';
  // For fixed-size fields that need not be terminated: reads no further than the field, and stops
  // earlier at a NUL.
  auto field = [](const char* f, size_t size) { return std::string(f, strnlen(f, size)); };
  // Messages longer than 8192 bytes are cut, and no byte beyond that is looked at.
  std::string text(in->message, strnlen(in->message, 8192));
  int rc = 0;
  // A call without a session may find no store, if the process options name none that opens. The
  // record is then dropped and the call still answers 0.
  if (store != nullptr) {
    std::lock_guard<std::mutex> g(store->m);
    depotUnsyncedWrite unsynced(store->st);
    sqlite3_stmt* q = nullptr;
    rc = DEPOT_RC_STORE;
    if (sqlite3_prepare_v2(store->st.db,
                           "INSERT INTO actlog(at, pid, node, severity, msgid, logtype, text, app,"
                           " platform, version) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
                           -1, &q, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(q, 1, depotNow().c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(q, 2, static_cast<int>(getpid()));
      sqlite3_bind_text(q, 3, node.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(q, 4, in->severity);
      sqlite3_bind_text(q, 5, msgId, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(q, 6, in->logType);
      sqlite3_bind_text(q, 7, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(q, 8, field(in->appName, sizeof in->appName).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(q, 9, field(in->osPlatform, sizeof in->osPlatform).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(q, 10, field(in->appVersion, sizeof in->appVersion).c_str(), -1, SQLITE_TRANSIENT);
      if (stepDone(q)) rc = 0;
    }
    sqlite3_finalize(q);
  }
  // As for the filespace calls, the sync comes after the store's mutex is released, and the record
  // counts as written only when it succeeds.
  if (rc == 0 && store != nullptr && !depotSyncLog(store->st)) rc = DEPOT_RC_STORE;
  return c.done(rc, "severity=%d id=%s type=%d", in->severity, msgId, in->logType);
}

dsInt16_t dpaGroupHandler(dpaGroupHandlerIn_t* in, dpaGroupHandlerOut_t* out) {
  if (in == nullptr || out == nullptr) {
    Call c("dpaGroupHandler", 0);
    return c.done(DEPOT_RC_BAD_ARG);
  }
  Call c("dpaGroupHandler", in->handle);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code, "action=%u", in->actionType);
  Session& s = *c.s;
  if (!s.txnOpen || s.sending) return c.done(DEPOT_RC_SEQUENCE, "action=%u", in->actionType);
  uint64_t leader = get64(in->leaderObjId);
  // Goes through selectObjects, so the leader must be an object of the session's own node. Group
  // rows are written at commit, so a group opened earlier in this same transaction is not found
  // yet. A database error also reads as unknown.
  auto leaderKnown = [&](uint64_t id, bool mustBeOpen) {
    std::vector<ObjRow> rows;
    ObjWhere w;
    w.sql = " AND id IN (SELECT leader FROM groups WHERE leader=" + std::to_string(id) +
            (mustBeOpen ? " AND open=1)" : ")");
    return selectObjects(s, w, rows) && !rows.empty();
  };
  switch (in->actionType) {
    case DPA_GROUP_OPEN:
      // Changes nothing in the store by itself. It arms the next dpaSendObj, whose object becomes
      // the leader and gets its group row at the commit.
      s.nextGroupRole = DPA_GROUP_OPEN;
      break;
    case DPA_GROUP_ADD:
      if (!leaderKnown(leader, true)) return c.done(DEPOT_RC_NOT_FOUND, "action=4 leader=%" PRIu64, leader);
      s.nextGroupRole = DPA_GROUP_ADD;
      s.nextGroupLeader = leader;
      s.nextMemberType = in->memberType;
      break;
    case DPA_GROUP_CLOSE: {
      if (!validName(in->objNameP)) return c.done(DEPOT_RC_BAD_ARG, "action=3");
      const S_dpaObjName* n = in->objNameP;
      std::vector<ObjRow> rows;
      ObjWhere w;
      w.is("fs", n->fs).is("hl", n->hl).is("ll", n->ll);
      w.sql += " AND id IN (SELECT leader FROM groups WHERE open=1)";
      if (!selectObjects(s, w, rows)) return c.done(DEPOT_RC_STORE);
      if (rows.empty()) return c.done(DEPOT_RC_NOT_FOUND, "action=3");
      PendingGroupOp op;
      op.action = DPA_GROUP_CLOSE;
      // Rows come in ascending id order, so this takes the newest open group of the name: with
      // leaders 7 and 12 both open, 12 is closed and 7 stays open.
      op.leader = rows.back().id;
      s.groupOps.push_back(op);
      break;
    }
    case DPA_GROUP_ASSIGN:
    case DPA_GROUP_REMOVE: {
      const dpaGetList& l = in->memberObjList;
      if (l.numObjId > 0 && l.objId == nullptr) return c.done(DEPOT_RC_BAD_ARG);
      // The group may be closed already, unlike for DPA_GROUP_ADD: members can still be assigned
      // to it or removed.
      if (!leaderKnown(leader, false)) return c.done(DEPOT_RC_NOT_FOUND, "leader=%" PRIu64, leader);
      PendingGroupOp op;
      op.action = in->actionType;
      op.leader = leader;
      op.memberType = in->memberType;
      for (uint32_t i = 0; i < l.numObjId; ++i) op.members.push_back(get64(l.objId[i]));
      s.groupOps.push_back(op);
      break;
    }
    default:
      return c.done(DEPOT_RC_BAD_ARG, "action=%u", in->actionType);
  }
  return c.done(0, "action=%u leader=%" PRIu64, in->actionType, leader);
}

dsInt16_t dpaQueryAccess(dsUint32_t h, qryRespAccessData** listP, dsUint16_t* countP) {
  Call c("dpaQueryAccess", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  if (c.faulted) return c.done(c.code);
  if (listP == nullptr || countP == nullptr) return c.done(DEPOT_RC_BAD_ARG);
  *listP = nullptr;
  *countP = 0;
  return c.done(0);
}

// Exported so that programs can link to it, but the operation is refused for each valid handle
// unless a fault rule supplies another code. The arguments are not looked at. dpaDeleteAccess,
// dpaRenameObj and dpaUpdateObj answer in the same way.
dsInt16_t dpaSetAccess(dsUint32_t h, dpaAccessType t, S_dpaObjName* n, char* node, char* owner) {
  Call c("dpaSetAccess", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  return c.done(c.faulted ? c.code : DEPOT_RC_UNSUPPORTED);
}

dsInt16_t dpaDeleteAccess(dsUint32_t h, unsigned ruleNum) {
  Call c("dpaDeleteAccess", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  return c.done(c.faulted ? c.code : DEPOT_RC_UNSUPPORTED);
}

dsInt16_t dpaRenameObj(dpaRenameIn_t* in, dpaRenameOut_t* out) {
  // The Call is built before the null test so that this error is journalled too; handle 0 then
  // stands for no session.
  Call c("dpaRenameObj", in != nullptr ? in->handle : 0);
  if (in == nullptr || out == nullptr) return c.done(DEPOT_RC_BAD_ARG);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  return c.done(c.faulted ? c.code : DEPOT_RC_UNSUPPORTED);
}

#ifndef DEPOT_OMIT_dpaUpdateObj
// Left out of the library when DEPOT_OMIT_dpaUpdateObj is defined, which gives a build in which a
// program looking up this symbol does not find it.
dsInt16_t dpaUpdateObj(dsUint32_t h, dpaSendType t, void* sendBuff, S_dpaObjName* n, ObjAttr* a,
                       unsigned action) {
  Call c("dpaUpdateObj", h);
  if (!c.s) return c.done(DEPOT_RC_BAD_HANDLE);
  return c.done(c.faulted ? c.code : DEPOT_RC_UNSUPPORTED);
}
#endif

}  // extern "C"
