// sqlcatalog: creates and fills recovery catalogs of the sqlplus stand-in,
// for tests and the demo.
//   sqlcatalog create DB
//   sqlcatalog user DB NAME         (password: one line on standard input)
//   sqlcatalog piece DB HANDLE [YYYY-MM-DD HH:MM:SS]
//   sqlcatalog dropview DB          (the view is gone: queries fail)
//   sqlcatalog list DB              (handle and completion time per line)
// DB is a file path; the stand-in finds a connect string's catalog at
// $SQLPLUS_STANDIN_DIR/<connect>.db (_default.db for an empty one).
#include "sqlcat.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

int usage() {
  fputs("usage: sqlcatalog create DB | user DB NAME | piece DB HANDLE [TIME] | dropview DB | "
        "list DB\n",
        stderr);
  return 2;
}

int fail(sqlite3* db, const std::string& what) {
  fprintf(stderr, "sqlcatalog: %s\n", what.c_str());
  sqlite3_close(db);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  std::string err;
  bool create = cmd == "create" || cmd == "user" || cmd == "piece";
  sqlite3* db = sqlcat::open(argv[2], create, err);
  if (!db) return fail(nullptr, std::string(argv[2]) + ": " + err);

  if (cmd == "create" && argc == 3) {
  } else if (cmd == "user" && argc == 4) {
    char line[1024];
    if (!fgets(line, sizeof line, stdin)) return fail(db, "no password on standard input");
    line[strcspn(line, "\n")] = '\0';
    bool ok = sqlcat::addUser(db, argv[3], line, err);
    explicit_bzero(line, sizeof line);
    if (!ok) return fail(db, err);
  } else if (cmd == "piece" && (argc == 4 || argc == 5)) {
    char now[32];
    time_t t = time(nullptr);
    struct tm tm {};
    strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", localtime_r(&t, &tm));
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, "INSERT INTO bp(handle, completion_time) VALUES(?, ?)", -1,
                                 &st, nullptr) == SQLITE_OK;
    if (ok) {
      sqlite3_bind_text(st, 1, argv[3], -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, argc == 5 ? argv[4] : now, -1, SQLITE_TRANSIENT);
      ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    if (!ok) return fail(db, sqlite3_errmsg(db));
  } else if (cmd == "dropview" && argc == 3) {
    if (sqlite3_exec(db, "DROP VIEW IF EXISTS rc_backup_piece", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
      return fail(db, sqlite3_errmsg(db));
  } else if (cmd == "list" && argc == 3) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT handle, completion_time FROM bp ORDER BY rowid", -1, &st,
                           nullptr) != SQLITE_OK)
      return fail(db, sqlite3_errmsg(db));
    while (sqlite3_step(st) == SQLITE_ROW)
      printf("%s %s\n", sqlite3_column_text(st, 0), sqlite3_column_text(st, 1));
    sqlite3_finalize(st);
  } else {
    sqlite3_close(db);
    return usage();
  }
  sqlite3_close(db);
  return 0;
}
