// The stand-in's persistent store: a directory with an SQLite database
// (depot.db: nodes, filespaces, objects, management classes, activity log,
// knobs, fault rules and call counts), object data in data/<id>, and one
// staging directory per process for data not yet committed. Opening a store
// removes what crashed processes left: their staging directories and data
// files that no committed object owns.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "depot.h"

namespace {

// depotStoreOpen refuses a database whose meta row 'schema' differs from this text. The creating
// INSERT there spells the value out itself, so the two have to change together.
const char kSchemaVersion[] = "1";

// Run once, in the transaction that creates the store. Several inserts give their values by column
// position (objects, mclasses and settings in depotadm, calls in depotCountCall), so adding or
// moving a column here means changing those statements too.
const char kSchema[] =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE nodes(name TEXT PRIMARY KEY, salt BLOB NOT NULL, hash BLOB NOT NULL,"
    " iterations INTEGER NOT NULL, expired INTEGER NOT NULL DEFAULT 0,"
    " backdel INTEGER NOT NULL DEFAULT 1, created TEXT NOT NULL);"
    "CREATE TABLE filespaces(node TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,"
    " info BLOB, occupancy INTEGER NOT NULL DEFAULT 0, capacity INTEGER NOT NULL DEFAULT 0,"
    " last_action INTEGER NOT NULL DEFAULT 0, registered TEXT NOT NULL, updated TEXT,"
    " PRIMARY KEY(node, name));"
    "CREATE TABLE objects(id INTEGER PRIMARY KEY, node TEXT NOT NULL, fs TEXT NOT NULL,"
    " hl TEXT NOT NULL, ll TEXT NOT NULL, objtype INTEGER NOT NULL, copygroup INTEGER NOT NULL,"
    " mc TEXT NOT NULL, owner TEXT NOT NULL, state INTEGER NOT NULL, ins_date TEXT NOT NULL,"
    " exp_date TEXT, size INTEGER NOT NULL, size_estimate INTEGER NOT NULL,"
    " compressed INTEGER NOT NULL, objinfo BLOB, media_class INTEGER NOT NULL,"
    " ro0 INTEGER NOT NULL, ro1 INTEGER NOT NULL, ro2 INTEGER NOT NULL,"
    " ro3 INTEGER NOT NULL, ro4 INTEGER NOT NULL);"
    "CREATE INDEX objects_name ON objects(node, fs, hl, ll);"
    "CREATE TABLE mclasses(name TEXT PRIMARY KEY, pool TEXT);"
    "CREATE TABLE actlog(seq INTEGER PRIMARY KEY, at TEXT NOT NULL, pid INTEGER NOT NULL,"
    " node TEXT NOT NULL, severity INTEGER NOT NULL, msgid TEXT NOT NULL,"
    " logtype INTEGER NOT NULL, text TEXT NOT NULL, app TEXT NOT NULL,"
    " platform TEXT NOT NULL, version TEXT NOT NULL);"
    "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE faults(id INTEGER PRIMARY KEY, rule TEXT NOT NULL);"
    "CREATE TABLE calls(entry TEXT PRIMARY KEY, n INTEGER NOT NULL);"
    "CREATE TABLE groups(leader INTEGER PRIMARY KEY, open INTEGER NOT NULL);"
    "CREATE TABLE members(leader INTEGER NOT NULL, member INTEGER NOT NULL,"
    " mtype INTEGER NOT NULL, PRIMARY KEY(leader, member));"
    "INSERT INTO mclasses VALUES('DEFAULT', 'BACKUPPOOL');"
    "INSERT INTO meta VALUES('next_id', '1');";

// Uses lstat, so a symbolic link to a directory does not count as one.
bool isDir(const std::string& p) {
  struct stat sb;
  return lstat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// Removes a flat directory: files and links go, but a subdirectory would survive the unlink and
// make the final rmdir fail. Errors are ignored, and a directory that does not exist is no
// problem.
void removeTree(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d != nullptr) {
    while (struct dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      unlink((dir + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

// Staging directories whose lock no live process holds belong to crashed
// processes: remove them with their lock files.
void sweepStaging(const std::string& staging) {
  DIR* d = opendir(staging.c_str());
  if (d == nullptr) return;
  // The names are collected first because the loop below removes entries from this same directory,
  // and readdir gives no firm promise about entries that change during the walk.
  std::vector<std::string> locks;
  while (struct dirent* e = readdir(d)) {
    size_t len = strlen(e->d_name);
    // The length test leaves out a file named just ".lock", whose stripped name would be empty and
    // would point removeTree at the staging directory itself. Lock files still named ".new" do not
    // match either.
    if (len > 5 && strcmp(e->d_name + len - 5, ".lock") == 0) locks.emplace_back(e->d_name);
  }
  closedir(d);
  for (const std::string& l : locks) {
    std::string lockPath = staging + "/" + l;
    int fd = open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // The kernel drops a flock when its holder ends, so getting it without waiting shows that the
    // owner is gone. The directory goes before the lock file: if this sweep is cut short, the lock
    // file is still there to lead the next one to the rest.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      removeTree(staging + "/" + l.substr(0, l.size() - 5));
      unlink(lockPath.c_str());
    }
    close(fd);
  }
}

// '*' in a pattern matches any sequence: depot_match(pattern, text) in SQL.
void matchFunction(sqlite3_context* ctx, int, sqlite3_value** v) {
  const unsigned char* p = sqlite3_value_text(v[0]);
  const unsigned char* t = sqlite3_value_text(v[1]);
  sqlite3_result_int(ctx, p != nullptr && t != nullptr &&
                              depotMatch(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(t)));
}

// Another connection holds the write lock: try again after a short fixed
// pause, for a minute at most. SQLite's own busy timeout sleeps 1 to 100 ms
// between tries, much longer than the store's write transactions hold the
// lock, so a waiting writer would sleep on long after the lock is free.
int busyRetry(void*, int tries) {
  const long kPauseNs = 100000;                        // 0.1 ms
  const int kTries = static_cast<int>(60000000000 / kPauseNs);   // a minute
  if (tries >= kTries) return 0;
  struct timespec pause = {0, kPauseNs};
  nanosleep(&pause, nullptr);
  return 1;
}

// Opens a connection to an existing store database with the settings every
// connection of the stand-in has. flags carry SQLITE_OPEN_FULLMUTEX unless
// the caller serialises every use of the connection itself.
bool openDb(const std::string& path, int flags, sqlite3*& db, std::string& why) {
  db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    why = "cannot open the store database " + path + ": " +
          (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close_v2(db);
    db = nullptr;
    return false;
  }
  sqlite3_busy_handler(db, busyRetry, nullptr);
  sqlite3_create_function(db, "depot_match", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, matchFunction,
                          nullptr, nullptr);
  return true;
}

}  // namespace

// Runs one or more statements separated by semicolons and stops at the first that fails, with its
// message in why. It opens no transaction of its own, so statements that must succeed together
// need depotBegin and depotCommit around them.
bool depotExec(depotStore& st, const char* sql, std::string& why) {
  char* err = nullptr;
  if (sqlite3_exec(st.db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    why = err != nullptr ? err : sqlite3_errmsg(st.db);
    sqlite3_free(err);
    return false;
  }
  return true;
}

// IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
// halfway through, where a transaction that began by reading could fail to become a writer.
bool depotBegin(depotStore& st, std::string& why) { return depotExec(st, "BEGIN IMMEDIATE", why); }
bool depotCommit(depotStore& st, std::string& why) { return depotExec(st, "COMMIT", why); }
void depotRollback(depotStore& st) {
  std::string ignored;
  // Autocommit is off only while a transaction is open. SQLite ends some failed transactions by
  // itself, and callers also come here when depotBegin failed; in both cases there is nothing left
  // to roll back.
  if (sqlite3_get_autocommit(st.db) == 0) depotExec(st, "ROLLBACK", ignored);
}

depotUnsyncedWrite::depotUnsyncedWrite(depotStore& s) : st(s) {
  std::string ignored;
  depotExec(st, "PRAGMA synchronous=NORMAL", ignored);
}

depotUnsyncedWrite::~depotUnsyncedWrite() {
  std::string ignored;
  depotExec(st, "PRAGMA synchronous=FULL", ignored);
}

bool depotSyncLog(const depotStore& st) {
  // The log exists while a connection (this process's) is open; a
  // checkpoint that moved its content into the database synced that first.
  int fd = open((st.dir + "/depot.db-wal").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  bool ok = fdatasync(fd) == 0;
  close(fd);
  return ok;
}

// Can be called on a store that was never opened or is closed already, since each field is tested
// and then reset. Staged data that was not committed is deleted; st.dir keeps its value.
void depotStoreClose(depotStore& st) {
  if (st.db != nullptr) sqlite3_close_v2(st.db);
  st.db = nullptr;
  if (!st.stagingDir.empty()) {
    removeTree(st.stagingDir);
    unlink((st.stagingDir + ".lock").c_str());
  }
  // The descriptor is closed last because it holds the lock: until then the sweep of another
  // process leaves the staging directory alone.
  if (st.stagingLockFd >= 0) close(st.stagingLockFd);
  st.stagingLockFd = -1;
  st.stagingDir.clear();
}

bool depotStoreOpen(depotStore& st, const std::string& dir, bool create, std::string& why) {
  depotStoreClose(st);
  st.dir = dir;
  if (dir.empty()) {
    why = "no store directory is configured (STOREDIR in the client option file)";
    return false;
  }
  std::string dbPath = dir + "/depot.db";
  struct stat sb;
  bool exists = lstat(dbPath.c_str(), &sb) == 0;
  if (exists && !S_ISREG(sb.st_mode)) {
    why = "the store database " + dbPath + " is not a regular file";
    return false;
  }
  if (!exists && !create) {
    why = "there is no store in " + dir + " (create it with depotadm init)";
    return false;
  }
  if (create && !exists) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot create " + dir + ": " + strerror(errno);
      return false;
    }
    mkdir((dir + "/data").c_str(), 0700);
    mkdir((dir + "/staging").c_str(), 0700);
  }
  if (!isDir(dir + "/data") || !isDir(dir + "/staging")) {
    why = "the store in " + dir + " is damaged: its data or staging directory is missing";
    return false;
  }
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (!openDb(dbPath, flags, st.db, why)) {
    depotStoreClose(st);
    return false;
  }
  std::string w;
  if (!depotExec(st, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", w)) {
    why = "the store database " + dbPath + " is damaged: " + w;
    depotStoreClose(st);
    return false;
  }
  if (create && !exists) {
    if (!depotBegin(st, w) || !depotExec(st, kSchema, w) ||
        !depotExec(st, "INSERT INTO meta VALUES('schema', '1')", w) ||
        !depotExec(st, ("INSERT INTO meta VALUES('created', '" + depotNow() + "')").c_str(), w) ||
        !depotCommit(st, w)) {
      depotRollback(st);
      why = "cannot create the store database: " + w;
      depotStoreClose(st);
      return false;
    }
  }
  sqlite3_stmt* s = nullptr;
  bool schemaOk = false;
  if (sqlite3_prepare_v2(st.db, "SELECT value FROM meta WHERE key='schema'", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* v = sqlite3_column_text(s, 0);
    schemaOk = v != nullptr && strcmp(reinterpret_cast<const char*>(v), kSchemaVersion) == 0;
  }
  const char* err = sqlite3_errmsg(st.db);
  std::string errText = err != nullptr ? err : "";
  sqlite3_finalize(s);
  if (!schemaOk) {
    why = "the store database " + dbPath + " is damaged or not a store (" + errText + ")";
    depotStoreClose(st);
    return false;
  }
  sweepStaging(dir + "/staging");
  return true;
}

bool depotOpenReader(const depotStore& st, sqlite3*& db, std::string& why) {
  // Its one user (a session, under the session's lock) serialises it: no
  // lock of SQLite's own on every step and column read of a long answer.
  return openDb(st.dir + "/depot.db", SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, db, why);
}

bool depotSweepData(depotStore& st, long& removed, std::string& why) {
  removed = 0;
  std::string data = st.dir + "/data";
  DIR* d = opendir(data.c_str());
  if (d == nullptr) {
    why = "the store has no data directory";
    return false;
  }
  // Inside a write transaction no commit is half done meanwhile. Each file
  // is looked up by its id, so nothing grows with the store but the time.
  bool ok = depotBegin(st, why);
  depotStmt owned(st.db, "SELECT 1 FROM objects WHERE id=?1");
  ok = ok && owned.q != nullptr;
  while (ok) {
    struct dirent* e = readdir(d);
    if (e == nullptr) break;
    if (e->d_name[0] == '.') continue;
    char* end = nullptr;
    errno = 0;
    uint64_t id = strtoull(e->d_name, &end, 10);
    bool known = false;
    if (*end == '\0' && errno == 0 && id <= INT64_MAX) {
      int r = owned.reset().num(1, static_cast<int64_t>(id)).step();
      if (r != SQLITE_ROW && r != SQLITE_DONE) {
        why = sqlite3_errmsg(st.db);
        ok = false;
        break;
      }
      known = r == SQLITE_ROW;
    }
    if (!known && unlinkat(dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  closedir(d);
  if (ok) ok = depotCommit(st, why);
  if (!ok) depotRollback(st);
  return ok;
}

// Makes the staging directory on the first call and hands back the same one afterwards, until
// depotStoreClose removes it.
bool depotStagingDir(depotStore& st, std::string& dir, std::string& why) {
  if (!st.stagingDir.empty()) {
    dir = st.stagingDir;
    return true;
  }
  char name[64];
  unsigned rnd = 0;
  int ufd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (ufd >= 0) {
    // A failed or short read is no error: the number becomes 0 and the process id alone tells the
    // names apart. Process 4711 would then use "4711-00000000".
    if (read(ufd, &rnd, sizeof rnd) != static_cast<ssize_t>(sizeof rnd)) rnd = 0;
    close(ufd);
  }
  snprintf(name, sizeof name, "%d-%08x", static_cast<int>(getpid()), rnd);
  std::string base = st.dir + "/staging/" + name;
  // The lock comes first, and appears under its name only once it is held:
  // every visible lock that nobody holds belongs to a crashed process.
  std::string fresh = base + ".new";
  int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // The order matters: lock, rename, then mkdir. The flock belongs to the open file and not to its
  // name, so it survives the rename, and a directory does not appear before its held lock does.
  if (fd < 0 || flock(fd, LOCK_EX) != 0 || rename(fresh.c_str(), (base + ".lock").c_str()) != 0 ||
      mkdir(base.c_str(), 0700) != 0) {
    // Built before the cleanup, whose calls may change errno.
    why = "cannot make a staging directory in " + st.dir + ": " + strerror(errno);
    if (fd >= 0) {
      close(fd);
      // The failure may have come before or after the rename, so both names are tried. If the open
      // itself failed, nothing is removed, since the file was not made here.
      unlink(fresh.c_str());
      unlink((base + ".lock").c_str());
    }
    return false;
  }
  // The descriptor has to stay open as long as the directory is in use; closing it would free the
  // lock and let another process sweep the directory away.
  st.stagingLockFd = fd;
  st.stagingDir = base;
  dir = base;
  return true;
}

// The file name is the plain decimal id, the form sweepData reads back: id 42 gives data/42 below
// the store directory. The buffer holds the longest 64-bit id of 20 digits.
std::string depotDataPath(const depotStore& st, uint64_t id) {
  char buf[32];
  snprintf(buf, sizeof buf, "/data/%" PRIu64, id);
  return st.dir + buf;
}

// Applies the stored settings on top of what cfg already holds and appends the fault rules to its
// list. It stops at the first row that does not parse, so after a failure cfg may be partly
// changed.
bool depotLoadKnobs(depotStore& st, depotConfig& cfg, std::string& why) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(st.db, "SELECT key, value FROM settings", -1, &s, nullptr) != SQLITE_OK) {
    why = sqlite3_errmsg(st.db);
    return false;
  }
  bool ok = true;
  while (ok && sqlite3_step(s) == SQLITE_ROW) {
    std::string k = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    std::string v = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    ok = depotApplyOption(cfg, k, v, why);
  }
  sqlite3_finalize(s);
  if (!ok) return false;
  if (sqlite3_prepare_v2(st.db, "SELECT rule FROM faults ORDER BY id", -1, &s, nullptr) != SQLITE_OK) {
    why = sqlite3_errmsg(st.db);
    return false;
  }
  while (ok && sqlite3_step(s) == SQLITE_ROW) {
    depotFault f;
    ok = depotParseFault(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), f, why);
    if (ok) cfg.faults.push_back(f);
  }
  sqlite3_finalize(s);
  return ok;
}

// Adds one to the count of entry and returns the new value: 1 for the first call, 2 for the
// second. 0 means that the count could not be stored.
long depotCountCall(depotStore& st, const char* entry) {
  sqlite3_stmt* s = nullptr;
  long n = 0;
  if (sqlite3_prepare_v2(st.db,
                         "INSERT INTO calls VALUES(?1, 1) ON CONFLICT(entry) DO UPDATE SET n = n + 1 "
                         "RETURNING n",
                         -1, &s, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(s, 1, entry, -1, SQLITE_STATIC);
    if (sqlite3_step(s) == SQLITE_ROW) n = static_cast<long>(sqlite3_column_int64(s, 0));
    // Stepping on to the end completes the statement, and with it the write when no transaction is
    // open.
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
  }
  sqlite3_finalize(s);
  return n;
}

bool depotNextId(depotStore& st, uint64_t& id, std::string& why) {
  // Seeded objects may carry chosen ids: never hand out one that is taken.
  sqlite3_stmt* s = nullptr;
  bool ok = false;
  // The stored value is the next id to give out, raised if an object has a higher one. With
  // next_id 2 and a seeded object 100 the larger of 2 and 101 is 101: 102 is stored and 101
  // returned. Inside a caller's transaction a rollback takes the step back.
  if (sqlite3_prepare_v2(st.db,
                         "UPDATE meta SET value = max(CAST(value AS INTEGER),"
                         " coalesce((SELECT max(id) + 1 FROM objects), 1)) + 1 WHERE key='next_id' "
                         "RETURNING CAST(value AS INTEGER) - 1",
                         -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    id = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
    ok = true;
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
  }
  if (!ok) why = sqlite3_errmsg(st.db);
  sqlite3_finalize(s);
  return ok;
}
