// The stand-in's recovery catalogs: where a connect string's catalog lives,
// its schema, and the salted password hashes of its users. Shared by the
// sqlplus stand-in and the sqlcatalog tool.
#pragma once

#include <sqlite3.h>

#include <string>

namespace sqlcat {

// The catalog file of a connect string: "$SQLPLUS_STANDIN_DIR/<connect>.db",
// "_default.db" for an empty one. False when the variable is unset or the
// connect string cannot name a file (a "/", a leading ".", control bytes).
bool catalogPath(const std::string& connect, std::string& path);

// Opens an existing catalog (create false) or creates a new one with the
// schema. Null on failure, with the reason in err.
sqlite3* open(const std::string& path, bool create, std::string& err);

// Users: the name is matched without regard to case, the password exactly;
// only a salted PBKDF2 hash of the password is kept.
bool addUser(sqlite3* db, const std::string& user, const std::string& password, std::string& err);
bool checkLogon(sqlite3* db, const std::string& user, const std::string& password);

}  // namespace sqlcat
