// sqlplus stand-in: runs a recovery-catalog script ("sqlplus [-L] [-S]
// [@script]", the script read from standard input without @script) against
// a catalog kept in SQLite and writes the spool file the way the real
// client does. The first line of the script is the logon; values taken
// from the script are always bound as parameters.
#include "sqlcat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Interprets a script line by line against one SQLite catalog and imitates the client's text
// output and exit statuses. main reads the script, uses its first line to open the catalog and
// check the user, then sends each later line to a command handler or gathers it into a statement
// for runSql. runSql splits the statement into tokens and accepts two shapes, an alter session and
// a select of handles; script text itself is not passed to SQLite as SQL. The handlers share a
// Session, write through out, and end the process through finish, which may happen inside an error
// report.
constexpr size_t kMaxScript = 1 << 20;
constexpr size_t kHandleWidth = 1024;  // display width of rc_backup_piece.handle

struct Session {
  sqlite3* db = nullptr;
  FILE* spool = nullptr;
  bool termOut = true;
  bool fromStdin = false;  // commands read from standard input ignore "set term off"
  // Strips trailing blanks from each row before out sends it, so the terminal gets the trimmed
  // text too.
  bool trimSpool = false;
  size_t lineSize = 80;
  // Set by a successful alter session; until then a select with date literals is refused.
  bool dateFormatSet = false;
  int sqlErrorExit = -1;  // exit status under "whenever sqlerror exit", -1: continue
  int osErrorExit = -1;
  bool modeSqlError = false;  // SQLPLUS_STANDIN_MODE=sqlerror: the select fails
  bool modeNoSpool = false;   // SQLPLUS_STANDIN_MODE=nospool: spool is ignored
};

// Output of the session: to the spool while one is open, to standard output
// unless "set term off".
void out(Session& s, const std::string& text) {
  if (s.spool) fwrite(text.data(), 1, text.size(), s.spool);
  if (s.termOut || s.fromStdin) fwrite(text.data(), 1, text.size(), stdout);
}

std::string lower(std::string t) {
  for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return t;
}

// Splits on runs of white space, so a blank line gives an empty vector and no word is ever empty.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t b = i;
    while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > b) w.push_back(line.substr(b, i - b));
  }
  return w;
}

bool parseInt(const std::string& t, long lo, long hi, long& v) {
  // strtol turns an empty string into 0 with end at the terminator, which would pass the checks
  // below as a valid zero.
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = strtol(t.c_str(), &end, 10);
  // The whole text must be a number in range: "12x" stops at the x, and an overflow shows in
  // errno. v may have been changed even when the result is false.
  return errno == 0 && *end == '\0' && v >= lo && v <= hi;
}

void closeSpool(Session& s) {
  if (s.spool) fclose(s.spool);
  // Clearing the pointer makes a second call harmless and stops out from writing to a closed file.
  s.spool = nullptr;
}

// Common end of a run once the session exists. SQLPLUS_STANDIN_EXIT is applied last, so it
// replaces the status of normal and failed runs alike while their output stays the same; a value
// that is not a number from 0 to 255 is ignored.
[[noreturn]] void finish(Session& s, int status) {
  closeSpool(s);
  if (s.db) sqlite3_close(s.db);
  fflush(stdout);
  const char* forced = getenv("SQLPLUS_STANDIN_EXIT");
  long v = 0;
  if (forced && parseInt(forced, 0, 255, v)) status = static_cast<int>(v);
  exit(status);
}

void unknownCommand(Session& s, const std::string& line) {
  out(s, "SP2-0734: unknown command beginning \"" + line.substr(0, 10) +
             "...\" - rest of line ignored.\n");
}

// "whenever sqlerror|oserror exit [success|failure|n] [commit|rollback]" or
// "... continue".
void whenever(Session& s, const std::vector<std::string>& w, const std::string& line) {
  std::string kind = w.size() > 1 ? lower(w[1]) : "";
  // Points at the status to change, or stays null for another kind, which then falls through to
  // the unknown-command message.
  int* slot = kind == "sqlerror" ? &s.sqlErrorExit : kind == "oserror" ? &s.osErrorExit : nullptr;
  std::string act = w.size() > 2 ? lower(w[2]) : "";
  if (slot && act == "continue" && w.size() <= 4) {
    *slot = -1;
    return;
  }
  // Up to five words leave room for a trailing commit or rollback, whose text is not examined.
  // "whenever sqlerror exit failure rollback" has five and stores 1.
  if (slot && act == "exit" && w.size() <= 5) {
    std::string code = w.size() > 3 ? lower(w[3]) : "success";
    long v = 0;
    if (code == "success") {
      *slot = 0;
      return;
    }
    if (code == "failure") {
      *slot = 1;
      return;
    }
    if (parseInt(code, 0, 255, v)) {
      *slot = static_cast<int>(v);
      return;
    }
  }
  unknownCommand(s, line);
}

// Returns only when no "whenever oserror exit" is in force, and the script then goes on.
void osError(Session& s, const std::string& text) {
  out(s, text);
  if (s.osErrorExit >= 0) finish(s, s.osErrorExit);
}

void spoolCommand(Session& s, const std::vector<std::string>& w) {
  if (w.size() != 2) {
    out(s, "SP2-0768: Illegal SPOOL command\n");
    return;
  }
  // The current spool ends before the argument is looked at, so "off", a new name and a failed
  // open all leave the old file closed.
  closeSpool(s);
  std::string arg = w[1];
  if (lower(arg) == "off" || lower(arg) == "out") return;
  // The client adds ".lst" to a file name without an extension.
  size_t slash = arg.rfind('/');
  // The dot is searched for only after the last slash, so a dot in a directory does not count as
  // an extension: "/a.b/out" becomes "/a.b/out.lst".
  if (arg.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) arg += ".lst";
  if (s.modeNoSpool) return;
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and an
  // existing regular file is emptied.
  int fd = ::open(arg.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) s.spool = fdopen(fd, "w");
  // closeSpool left the pointer null, so it is still null here if either open or fdopen failed. In
  // the second case the descriptor has no stream to own it and is closed by hand.
  if (!s.spool) {
    if (fd >= 0) close(fd);
    osError(s, "SP2-0606: Cannot create SPOOL file \"" + arg + "\"\n");
  }
}

// Leaves flag untouched when the word is neither on nor off, so a rejected SET keeps the old
// setting.
bool onOff(const std::string& v, bool& flag) {
  std::string t = lower(v);
  if (t != "on" && t != "off") return false;
  flag = t == "on";
  return true;
}

void setCommand(Session& s, const std::vector<std::string>& w) {
  // Options that are accepted with any value and change nothing in the session.
  static const char* const kAccepted[] = {"heading", "hea", "pagesize", "pages", "recsep",
                                          "sqlterminator", "sqlt", "echo", "verify", "ver",
                                          "feedback", "feed", "newpage", "pause", "wrap"};
  // One SET line may hold several name and value pairs. An error stops at its pair, but the pairs
  // before it stay in effect.
  for (size_t i = 1; i < w.size(); i += 2) {
    std::string name = lower(w[i]);
    std::string value = i + 1 < w.size() ? w[i + 1] : "";
    bool known = false;
    for (const char* a : kAccepted) known = known || name == a;
    bool ok = !value.empty();
    if (name == "linesize" || name == "lin") {
      long v = 0;
      // The lower bound of 1 matters to writeRow, which advances by lineSize and would not end
      // with 0.
      if (!parseInt(value, 1, 32767, v)) {
        out(s, "SP2-0267: linesize option " + value + " out of range (1 through 32767)\n");
        return;
      }
      s.lineSize = static_cast<size_t>(v);
    } else if (name == "trimspool" || name == "trims") {
      ok = onOff(value, s.trimSpool);
    } else if (name == "termout" || name == "term") {
      ok = onOff(value, s.termOut);
    } else if (!known) {
      out(s, "SP2-0158: unknown SET option \"" + w[i] + "\"\n");
      return;
    }
    if (!ok) {
      out(s, "SP2-0265: " + name + " must be set ON or OFF\n");
      return;
    }
  }
}

// ---- SQL statements ----

struct Token {
  std::string text;  // keywords lowered; string literals without quotes
  bool literal = false;
  size_t pos = 0;  // offset in the statement text
};

// Splits a statement into words, quoted literals, the operators ">=" and "<=", and single
// characters. ok turns false when a literal is still open at the end of the text. Words are
// lowered but literals keep their case, and a dot belongs to a word.
std::vector<Token> lex(const std::string& sql, bool& ok) {
  std::vector<Token> t;
  ok = true;
  size_t i = 0;
  while (i < sql.size()) {
    unsigned char c = static_cast<unsigned char>(sql[i]);
    if (isspace(c)) {
      ++i;
      continue;
    }
    Token k;
    k.pos = i;
    if (c == '\'') {
      k.literal = true;
      ++i;
      for (;;) {
        if (i >= sql.size()) {
          ok = false;
          return t;
        }
        if (sql[i] == '\'') {
          // Two quotes in a row inside a literal stand for one: 'o''neil' gives the text o'neil.
          if (i + 1 < sql.size() && sql[i + 1] == '\'') {
            k.text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        k.text += sql[i++];
      }
    } else if (isalnum(c) || c == '_' || c == '$' || c == '#' || c == '.') {
      while (i < sql.size() && (isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' ||
                                sql[i] == '$' || sql[i] == '#' || sql[i] == '.'))
        k.text += static_cast<char>(tolower(static_cast<unsigned char>(sql[i++])));
    } else if ((c == '>' || c == '<') && i + 1 < sql.size() && sql[i + 1] == '=') {
      k.text = sql.substr(i, 2);
      i += 2;
    } else {
      k.text = std::string(1, static_cast<char>(c));
      ++i;
    }
    t.push_back(k);
  }
  return t;
}

// The error block the client writes for a failed statement: the line holding
// the error, a "*" under it, the line number and the ORA- text.
void sqlError(Session& s, const std::string& sql, size_t pos, const char* ora) {
  size_t lineStart = 0;
  int lineNo = 1;
  for (size_t i = 0; i < pos && i < sql.size(); ++i)
    if (sql[i] == '\n') {
      lineStart = i + 1;
      ++lineNo;
    }
  size_t lineEnd = sql.find('\n', lineStart);
  std::string line = sql.substr(lineStart, lineEnd == std::string::npos ? std::string::npos
                                                                           : lineEnd - lineStart);
  out(s, line + "\n" + std::string(pos - lineStart, ' ') + "*\nERROR at line " +
             std::to_string(lineNo) + ":\n" + ora + "\n\n\n");
  if (s.sqlErrorExit >= 0) finish(s, s.sqlErrorExit);
}

// False past the end of the tokens, so callers need no size check first. A quoted 'where' is a
// literal and does not count as the keyword.
bool is(const std::vector<Token>& t, size_t i, const char* word) {
  return i < t.size() && !t[i].literal && t[i].text == word;
}

// A literal in the 'MM/DD/YYYY:hh24:mi:ss' format (one or two digits for
// month and day) as the catalog's ISO time text.
bool isoTime(const std::string& lit, std::string& iso) {
  int mo = 0, d = 0, y = 0, h = 0, mi = 0, se = 0, n = 0;
  // %n records how many characters were consumed, and comparing it with the length rejects
  // trailing text that the six conversions would let pass.
  if (sscanf(lit.c_str(), "%2d/%2d/%4d:%2d:%2d:%2d%n", &mo, &d, &y, &h, &mi, &se, &n) != 6 ||
      static_cast<size_t>(n) != lit.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1 ||
      y > 9999 || h > 23 || mi > 59 || se > 59 || h < 0 || mi < 0 || se < 0)
    return false;
  char buf[64];
  // Zero padding gives a fixed width, so comparing texts also compares times: "1/1/1990:00:00:00"
  // becomes "1990-01-01 00:00:00".
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, se);
  iso = buf;
  return true;
}

void writeRow(Session& s, const std::string& handle) {
  std::string cell = handle;
  // Pads to the column width only; a longer handle is kept whole and takes more lines.
  if (cell.size() < kHandleWidth) cell.resize(kHandleWidth, ' ');
  // A row wider than the line size wraps onto further lines.
  for (size_t at = 0; at < cell.size(); at += s.lineSize) {
    std::string piece = cell.substr(at, s.lineSize);
    // On an all-blank piece find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // piece is erased and an empty line is written.
    if (s.trimSpool) piece.erase(piece.find_last_not_of(' ') + 1);
    out(s, piece + "\n");
  }
}

// The statement's form up to its table: "select handle from rc_backup_piece";
// false with the error written.
bool selectsHandles(Session& s, const std::string& sql, const std::vector<Token>& t) {
  if (!is(t, 1, "handle")) {
    sqlError(s, sql, t.size() > 1 ? t[1].pos : 0, "ORA-00904: invalid identifier");
    return false;
  }
  if (!is(t, 2, "from") || t.size() < 4 || t[3].literal) {
    sqlError(s, sql, t.size() > 2 ? t[2].pos : 0, "ORA-00923: FROM keyword not found where expected");
    return false;
  }
  if (t[3].text != "rc_backup_piece" || s.modeSqlError) {
    sqlError(s, sql, t[3].pos, "ORA-00942: table or view does not exist");
    return false;
  }
  return true;
}

// The optional "where completion_time >= 'a' and completion_time <= 'b'"
// into from and to (ISO times), and the closing ";"; false with the error
// written.
bool handleRange(Session& s, const std::string& sql, const std::vector<Token>& t,
                 std::string& from, std::string& to) {
  size_t end = 4;
  if (is(t, 4, "where")) {
    bool shape = t.size() >= 13 && is(t, 5, "completion_time") && is(t, 6, ">=") && t[7].literal &&
                 is(t, 8, "and") && is(t, 9, "completion_time") && is(t, 10, "<=") && t[11].literal;
    if (!shape) {
      sqlError(s, sql, t[4].pos, "ORA-00933: SQL command not properly ended");
      return false;
    }
    if (!s.dateFormatSet) {
      sqlError(s, sql, t[7].pos, "ORA-01843: not a valid month");
      return false;
    }
    if (!isoTime(t[7].text, from) || !isoTime(t[11].text, to)) {
      sqlError(s, sql, isoTime(t[7].text, from) ? t[11].pos : t[7].pos,
               "ORA-01861: literal does not match format string");
      return false;
    }
    end = 12;
  }
  if (end + 1 != t.size() || !is(t, end, ";")) {
    sqlError(s, sql, end < t.size() ? t[end].pos : 0, "ORA-00933: SQL command not properly ended");
    return false;
  }
  return true;
}

void selectHandles(Session& s, const std::string& sql, const std::vector<Token>& t) {
  // select handle from rc_backup_piece [where completion_time >= 'a' and completion_time <= 'b'] ;
  std::string from, to;
  if (!selectsHandles(s, sql, t) || !handleRange(s, sql, t, from, to)) return;
  const char* q = from.empty()
                      ? "SELECT handle FROM rc_backup_piece ORDER BY completion_time, handle"
                      : "SELECT handle FROM rc_backup_piece WHERE completion_time BETWEEN ? AND ?"
                        " ORDER BY completion_time, handle";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(s.db, q, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    sqlError(s, sql, t[3].pos, "ORA-00942: table or view does not exist");
    return;
  }
  if (!from.empty()) {
    sqlite3_bind_text(st, 1, from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, to.c_str(), -1, SQLITE_TRANSIENT);
  }
  long rows = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* h = sqlite3_column_text(st, 0);
    writeRow(s, h ? reinterpret_cast<const char*>(h) : "");
    ++rows;
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    sqlError(s, sql, 0, "ORA-01013: user requested cancel of current operation");
    return;
  }
  if (rows == 0)
    out(s, "\nno rows selected\n\n");
  else if (rows >= 6)
    out(s, std::string("\n").append(std::to_string(rows)).append(" rows selected.\n\n"));
}

void runSql(Session& s, const std::string& sql) {
  bool ok = true;
  std::vector<Token> t = lex(sql, ok);
  if (!ok) {
    sqlError(s, sql, 0, "ORA-01756: quoted string not properly terminated");
    return;
  }
  if (is(t, 0, "alter")) {
    // The seven tokens are alter, session, set, nls_date_format, "=", the format literal and ";".
    bool shape = t.size() == 7 && is(t, 1, "session") && is(t, 2, "set") &&
                 is(t, 3, "nls_date_format") && is(t, 4, "=") && t[5].literal && is(t, 6, ";");
    if (!shape) {
      sqlError(s, sql, t.size() > 1 ? t[1].pos : 0, "ORA-00922: missing or invalid option");
      return;
    }
    // Only this format is accepted, in any letter case, because isoTime parses no other.
    if (lower(t[5].text) != "mm/dd/yyyy:hh24:mi:ss") {
      sqlError(s, sql, t[5].pos, "ORA-01821: date format not recognized");
      return;
    }
    s.dateFormatSet = true;
    out(s, "\nSession altered.\n\n");
    return;
  }
  if (is(t, 0, "select")) {
    selectHandles(s, sql, t);
    return;
  }
  sqlError(s, sql, 0, "ORA-00900: invalid SQL statement");
}

[[noreturn]] void usage() {
  fputs("usage: sqlplus [-L] [-S] @script\n", stderr);
  exit(2);
}

// SQLPLUS_STANDIN_LOG=<dir>: a copy of the script (script-N.sql) and one line
// in calls.log with the arguments, the working directory, the script's mode
// and its directory's mode (0000 for a script read from standard input),
// and what the standard input and output are (pipe, file, null, tty or
// other).
const char* streamKind(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "closed";
  if (S_ISFIFO(st.st_mode)) return "pipe";
  if (S_ISREG(st.st_mode)) return "file";
  if (isatty(fd)) return "tty";
  struct stat null {};
  if (S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && null.st_rdev == st.st_rdev)
    return "null";
  return "other";
}

void logCall(int argc, char** argv, const std::string& script, const std::string& text) {
  const char* dir = getenv("SQLPLUS_STANDIN_LOG");
  if (dir == nullptr || *dir == '\0') return;
  std::string name;
  int fd = -1;
  for (int n = 1; fd < 0 && n < 10000; ++n) {
    name = "script-" + std::to_string(n) + ".sql";
    fd = ::open((std::string(dir) + "/" + name).c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return;
  }
  if (fd < 0) return;
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) name += "(short)";
  close(fd);
  struct stat fs {}, ds {};
  size_t slash = script.rfind('/');
  std::string sdir = slash == std::string::npos ? "." : slash == 0 ? "/" : script.substr(0, slash);
  bool file = !script.empty();
  unsigned fmode = file && stat(script.c_str(), &fs) == 0 ? fs.st_mode & 0777 : 0;
  unsigned dmode = file && stat(sdir.c_str(), &ds) == 0 ? ds.st_mode & 0777 : 0;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) strcpy(cwd, "?");
  FILE* log = fopen((std::string(dir) + "/calls.log").c_str(), "ae");
  if (!log) return;
  fputs("argv=", log);
  for (int i = 0; i < argc; ++i) fprintf(log, "%s%s", i ? " " : "", argv[i]);
  fprintf(log, " cwd=%s mode=%04o dirmode=%04o stdin=%s stdout=%s copy=%s\n", cwd, fmode, dmode,
          streamKind(STDIN_FILENO), streamKind(STDOUT_FILENO), name.c_str());
  fclose(log);
}

// The script file, or standard input for an empty path. The whole script
// is read before it runs: the stand-in keeps no prompt loop.
bool readScript(const std::string& path, std::string& text) {
  int fd = path.empty() ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[8192];
  ssize_t n;
  while (((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) &&
         text.size() <= kMaxScript)
    if (n > 0) text.append(buf, n);
  if (fd != STDIN_FILENO) close(fd);
  return n == 0 && text.size() <= kMaxScript;
}

// The script named on the command line ("@file", the last argument), or
// empty for standard input; the flags the agent passes are taken and
// ignored, anything else is a usage error.
std::string scriptArg(int argc, char** argv) {
  std::string script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-L" || a == "-S" || a == "-l" || a == "-s") continue;
    if (a.size() > 1 && a[0] == '@' && script.empty() && i == argc - 1) {
      script = a.substr(1);
      continue;
    }
    usage();
  }
  return script;
}

// The script's lines, without their line ends.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      if (at < text.size()) lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// The logon line: user "/" password "@" connect. Opens the catalog it
// names and checks the logon; a failure ends the client as SQL*Plus does.
void logOn(Session& s, const std::string& logon) {
  size_t slash = logon.find('/');
  size_t at = slash == std::string::npos ? std::string::npos : logon.find('@', slash + 1);
  std::string user = logon.substr(0, slash);
  std::string password, connect;
  if (slash != std::string::npos)
    password = logon.substr(slash + 1, at == std::string::npos ? std::string::npos : at - slash - 1);
  if (at != std::string::npos) connect = logon.substr(at + 1);
  std::string path, err;
  const char* failure = nullptr;
  if (!sqlcat::catalogPath(connect, path) || (s.db = sqlcat::open(path, false, err)) == nullptr)
    failure = "ORA-12154: TNS:could not resolve the connect identifier specified";
  else if (slash == std::string::npos || !sqlcat::checkLogon(s.db, user, password))
    failure = "ORA-01017: invalid username/password; logon denied";
  if (failure) {
    printf("ERROR:\n%s\n\n\nSP2-0751: Unable to connect to Oracle. Exiting SQL*Plus\n", failure);
    finish(s, 1);
  }
  explicit_bzero(password.data(), password.size());
}

// One line of the script after the logon: part of a statement (sql holds
// what came so far; one ending in ";" runs), a client command, or the
// start of a statement.
void runLine(Session& s, const std::string& line, std::string& sql) {
  std::string trimmed = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
  trimmed.erase(trimmed.find_last_not_of(" \t\r") + 1);
  if (!sql.empty()) {
    sql += "\n" + line;
    if (!trimmed.empty() && trimmed.back() == ';') {
      runSql(s, sql);
      sql.clear();
    }
    return;
  }
  if (trimmed.empty() || trimmed.rfind("--", 0) == 0) return;
  std::string cmd = trimmed;
  if (cmd.back() == ';') cmd.pop_back();
  std::vector<std::string> w = words(cmd);
  std::string first = lower(w[0]);
  if (first == "whenever") {
    whenever(s, w, trimmed);
  } else if (first == "spool") {
    spoolCommand(s, w);
  } else if (first == "set") {
    setCommand(s, w);
  } else if (first == "quit" || first == "exit") {
    long v = 0;
    std::string code = w.size() > 1 ? lower(w[1]) : "success";
    finish(s, code == "success" ? 0 : code == "failure" ? 1 : parseInt(code, 0, 255, v) ? int(v) : 0);
  } else {
    sql = line;
    if (trimmed.back() == ';') {
      runSql(s, sql);
      sql.clear();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string script = scriptArg(argc, argv);
  Session s;
  s.fromStdin = script.empty();
  const char* mode = getenv("SQLPLUS_STANDIN_MODE");
  s.modeSqlError = mode && strcmp(mode, "sqlerror") == 0;
  s.modeNoSpool = mode && strcmp(mode, "nospool") == 0;

  std::string text;
  if (!readScript(script, text)) {
    out(s, "SP2-0310: unable to open file \"" + script + "\"\n");
    finish(s, 1);
  }
  logCall(argc, argv, script, text);
  std::vector<std::string> lines = splitLines(text);
  logOn(s, lines.empty() ? "" : lines[0]);
  explicit_bzero(text.data(), text.size());
  explicit_bzero(lines[0].data(), lines[0].size());

  std::string sql;
  for (size_t i = 1; i < lines.size(); ++i) runLine(s, lines[i], sql);
  // End of the script without quit: a script file would go on with the
  // client's prompt on standard input, which the stand-in never reads; the
  // end of standard input ends the client.
  finish(s, 0);
}
