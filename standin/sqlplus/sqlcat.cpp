// Recovery catalogs of the SQL-client stand-in: file location, schema and
// user password hashes (salted PBKDF2-HMAC-SHA256 from libcrypto).
#include "sqlcat.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace sqlcat {
namespace {

// Maps a connect string to a SQLite file, opens that file, and stores or verifies users in its
// logon table. A caller goes from catalogPath to open, hands the connection to addUser or
// checkLogon, and closes it itself; open closes it only when it fails. addUser and checkLogon both
// hash through derive, so a password matches when the salt read back from the row yields the
// stored bytes again.
constexpr int kSaltLen = 16;
constexpr int kHashLen = 32;
// The count is not stored in the row, so changing it makes existing hashes stop matching until
// each user is added again.
constexpr int kRounds = 10000;

// IF NOT EXISTS lets open run this on a catalog that already has data, and brings back a dropped
// view. NOCASE on the user column covers both the UNIQUE conflict in addUser and the lookup in
// checkLogon.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS logon(user TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " salt BLOB NOT NULL, hash BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS bp(handle TEXT NOT NULL, completion_time TEXT NOT NULL);"
    "CREATE VIEW IF NOT EXISTS rc_backup_piece AS SELECT handle, completion_time FROM bp;";

bool derive(const std::string& pw, const unsigned char* salt, unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(pw.data(), static_cast<int>(pw.size()), salt, kSaltLen, kRounds,
                           EVP_sha256(), kHashLen, out) == 1;
}

}  // namespace

bool catalogPath(const std::string& connect, std::string& path) {
  const char* dir = getenv("SQLPLUS_STANDIN_DIR");
  if (dir == nullptr || *dir == '\0') return false;
  if (!connect.empty() && connect[0] == '.') return false;
  for (unsigned char c : connect)
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  path = std::string(dir) + "/" + (connect.empty() ? std::string("_default") : connect) + ".db";
  return true;
}

sqlite3* open(const std::string& path, bool create, std::string& err) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // SQLite can hand back a connection even when opening fails; it carries the message and still
    // has to be closed.
    err = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  if (create) {
    char* msg = nullptr;
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, &msg) != SQLITE_OK) {
      err = msg ? msg : "schema";
      sqlite3_free(msg);
      sqlite3_close(db);
      return nullptr;
    }
  }
  return db;
}

bool addUser(sqlite3* db, const std::string& user, const std::string& password, std::string& err) {
  unsigned char salt[kSaltLen];
  unsigned char hash[kHashLen];
  if (RAND_bytes(salt, kSaltLen) != 1 || !derive(password, salt, hash)) {
    err = "cannot hash the password";
    return false;
  }
  sqlite3_stmt* st = nullptr;
  // Adding a known user replaces salt and hash together, which amounts to a password change.
  bool ok = sqlite3_prepare_v2(db,
                               "INSERT INTO logon(user, salt, hash) VALUES(?, ?, ?)"
                               " ON CONFLICT(user) DO UPDATE SET salt = excluded.salt,"
                               " hash = excluded.hash",
                               -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, salt, kSaltLen, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 3, hash, kHashLen, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  if (!ok) err = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  OPENSSL_cleanse(hash, sizeof hash);
  return ok;
}

bool checkLogon(sqlite3* db, const std::string& user, const std::string& password) {
  sqlite3_stmt* st = nullptr;
  bool ok = false;
  if (sqlite3_prepare_v2(db, "SELECT salt, hash FROM logon WHERE user = ?", -1, &st, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_TRANSIENT);
    // The lengths are checked before the memcpy calls, which read exactly that many bytes from the
    // blobs.
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_bytes(st, 0) == kSaltLen &&
        sqlite3_column_bytes(st, 1) == kHashLen) {
      unsigned char salt[kSaltLen];
      unsigned char want[kHashLen];
      unsigned char got[kHashLen];
      memcpy(salt, sqlite3_column_blob(st, 0), kSaltLen);
      memcpy(want, sqlite3_column_blob(st, 1), kHashLen);
      // CRYPTO_memcmp takes the same time wherever the first difference lies.
      ok = derive(password, salt, got) && CRYPTO_memcmp(got, want, kHashLen) == 0;
      OPENSSL_cleanse(got, sizeof got);
    }
  }
  sqlite3_finalize(st);
  return ok;
}

}  // namespace sqlcat
