// depotadm: administration of the storage stand-in's store. Creates a store,
// registers nodes and their passwords, defines management classes, lists
// nodes, filespaces, objects and the activity log, sets the knobs and fault
// rules the library reads at each session start, and seeds filespaces and
// objects for tests.
//
// Exit codes: 0 done, 1 bad command line, 2 store missing or damaged,
// 3 the named thing does not exist or exists already, 4 other failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "depot.h"

namespace {

enum { EX_OK = 0, EX_USAGE = 1, EX_STORE = 2, EX_EXISTS = 3, EX_FAIL = 4 };

using Args = std::vector<std::string>;

// The format attribute has the compiler check the arguments at each call against fmt. It sits on a
// declaration of its own because GCC does not accept an attribute in this position on a function
// definition.
void err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void err(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("depotadm: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

// Ties a depotStmt to the store's connection, so commands pass the store rather than its db. A
// null q means that the statement could not be prepared.
struct Stmt : depotStmt {
  Stmt(depotStore& st, const char* sql) : depotStmt(st.db, sql) {}
};

// The message comes from the connection's latest SQLite call, so call this straight after the
// failure, before a rollback or another statement replaces the text. Hence the form
// run.fail(storeFail(st)) in cmdSeedObj: the argument is evaluated, and the error printed, before
// fail rolls back.
int storeFail(depotStore& st) {
  err("store error: %s", sqlite3_errmsg(st.db));
  return EX_STORE;
}

// A password argument; "-" reads it from the first line of standard input,
// so it need not appear on a command line.
bool passwordArg(const std::string& a, std::string& pw) {
  if (a != "-") {
    pw = a;
  } else {
    char line[256];
    if (fgets(line, sizeof line, stdin) == nullptr) return false;
    // strcspn stops at the first CR or LF, or at the terminator when there is neither. "abc\r\n"
    // becomes "abc", and a last line without a newline stays whole.
    line[strcspn(line, "\r\n")] = '\0';
    pw = line;
    explicit_bzero(line, sizeof line);
  }
  // The length limit is applied here for both sources, so an empty line on standard input is
  // refused just like an empty argument.
  return !pw.empty() && pw.size() <= DPA_PW_MAX;
}

// Expects the name upper-cased already, as setPassword does it. Blanks, tabs and '/' are refused
// anywhere in the name, not only at its ends.
bool validNode(const std::string& n) {
  return !n.empty() && n.size() <= DPA_NODE_MAX && n.find_first_of(" \t/") == std::string::npos;
}

// Shared by register and password; create picks the statement and the messages. The arguments are
// checked and the password hashed before the database is touched, so a usage error changes
// nothing.
int setPassword(depotStore& st, const Args& a, bool create) {
  std::string node = depotUpper(a[0]);
  if (!validNode(node)) {
    err("a node name has 1 to 64 characters without blanks or '/'");
    return EX_USAGE;
  }
  std::string pw;
  if (!passwordArg(a[1], pw)) {
    err("a password has 1 to 64 characters");
    return EX_USAGE;
  }
  // Without -expired the flag is written as 0, so setting a new password also lifts an earlier
  // expire.
  bool expired = a.size() > 2 && a[2] == "-expired";
  if (a.size() > 2 && !expired) {
    err("unknown option %s", a[2].c_str());
    return EX_USAGE;
  }
  std::vector<unsigned char> salt, hash;
  int iter = 0;
  bool ok = depotHashPassword(pw.c_str(), salt, hash, iter);
  // Wiped before ok is looked at, so that the failure path clears this copy as well.
  explicit_bzero(pw.data(), pw.size());
  if (!ok) {
    err("cannot hash the password");
    return EX_FAIL;
  }
  // Both statements number their shared parameters alike: 1 to 4 for salt, hash, iterations and
  // expired, 5 for the name. Keep that order in both when a column is added, since one chain of
  // binds follows.
  Stmt s(st, create ? "INSERT INTO nodes(salt, hash, iterations, expired, name, created)"
                      " VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT DO NOTHING"
                    : "UPDATE nodes SET salt=?1, hash=?2, iterations=?3, expired=?4 WHERE name=?5");
  if (!s.q) return storeFail(st);
  s.blob(1, salt.data(), salt.size()).blob(2, hash.data(), hash.size());
  s.num(3, iter).num(4, expired ? 1 : 0).text(5, node).text(6, depotNow());
  if (!s.run()) return storeFail(st);
  // An existing name under ON CONFLICT DO NOTHING and an UPDATE that matches no row both succeed
  // in SQL with zero changes. The change count is what tells them from success.
  if (sqlite3_changes(st.db) != 1) {
    err(create ? "node %s is registered already" : "node %s is not registered", node.c_str());
    return EX_EXISTS;
  }
  printf(create ? "Node %s registered.\n" : "Password of node %s set.\n", node.c_str());
  return EX_OK;
}

int cmdRegister(depotStore& st, const Args& a) { return setPassword(st, a, true); }
int cmdPassword(depotStore& st, const Args& a) { return setPassword(st, a, false); }

// Runs a statement on one named row; 3 when no row changed.
int changeOne(depotStore& st, const char* sql, const std::string& key, const char* missing,
              const char* done) {
  // The statement must take the key as ?1 and match on a primary key, so that the change count is
  // 0 or 1. SQLite counts rows matched, not rows whose values differ: expiring a node that is
  // expired already still counts 1 and succeeds.
  Stmt s(st, sql);
  if (!s.text(1, key).run()) return storeFail(st);
  if (sqlite3_changes(st.db) != 1) {
    err("%s %s", key.c_str(), missing);
    return EX_EXISTS;
  }
  printf("%s %s.\n", key.c_str(), done);
  return EX_OK;
}

int cmdExpire(depotStore& st, const Args& a) {
  return changeOne(st, "UPDATE nodes SET expired=1 WHERE name=?1", depotUpper(a[0]),
                   "is not a registered node", "has its password marked expired");
}

int cmdDefineMC(depotStore& st, const Args& a) {
  std::string mc = depotUpper(a[0]);
  if (mc.empty() || mc.size() > DPA_MC_MAX || (a.size() > 1 && (a[1].empty() || a[1].size() > 30))) {
    err("a class name and a pool name have 1 to 30 characters");
    return EX_USAGE;
  }
  // Defining an existing class again replaces its pool. Leaving out the pool then stores null over
  // the old one, which cmdClasses shows as "(no detail)".
  Stmt s(st, "INSERT INTO mclasses VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET pool=excluded.pool");
  if (!s.q) return storeFail(st);
  s.text(1, mc);
  if (a.size() > 1)
    s.text(2, depotUpper(a[1]));
  else
    s.null(2);
  if (!s.run()) return storeFail(st);
  printf("Management class %s defined%s%s.\n", mc.c_str(), a.size() > 1 ? " with pool " : " without pool detail",
         a.size() > 1 ? depotUpper(a[1]).c_str() : "");
  return EX_OK;
}

int cmdDeleteMC(depotStore& st, const Args& a) {
  return changeOne(st, "DELETE FROM mclasses WHERE name=?1", depotUpper(a[0]),
                   "is not a defined management class", "deleted");
}

// Prints the rows of a query, tab-separated, under a header line.
int listRows(depotStore& st, const char* header, const char* sql, const Args& binds) {
  // The number of columns comes from the statement, not from the header, so a caller must keep the
  // two in step. binds fill ?1, ?2 and so on in order, all as text.
  Stmt s(st, sql);
  if (!s.q) return storeFail(st);
  for (size_t i = 0; i < binds.size(); ++i) s.text(static_cast<int>(i + 1), binds[i]);
  printf("%s\n", header);
  int cols = sqlite3_column_count(s.q);
  int r;
  while ((r = s.step()) == SQLITE_ROW) {
    for (int c = 0; c < cols; ++c) {
      std::string v = s.col(c);
      // Control characters become '?', so a tab or newline inside a stored name cannot break the
      // row layout. The cast matters: where char is signed, the bytes of a UTF-8 character are
      // negative and would otherwise be replaced too.
      for (char& ch : v)
        if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
      printf("%s%s", c ? "\t" : "", v.c_str());
    }
    printf("\n");
  }
  // The loop ends on the last row as well as on an error, and r tells which. Rows printed before
  // an error stay on the output, so a reader has to look at the exit code.
  return r == SQLITE_DONE ? EX_OK : storeFail(st);
}

int cmdNodes(depotStore& st, const Args&) {
  return listRows(st, "NODE\tEXPIRED\tREGISTERED", "SELECT name, expired, created FROM nodes ORDER BY name", {});
}

// The SQL upper-cases the argument because node names are stored in upper case: cmdSeedFs and
// setPassword convert them on the way in.
int cmdFilespaces(depotStore& st, const Args& a) {
  return listRows(st, "NODE\tFILESPACE\tTYPE\tOCCUPANCY\tCAPACITY\tLASTACTION\tREGISTERED\tUPDATED",
                  "SELECT node, name, type, occupancy, capacity, printf('0x%x', last_action), registered,"
                  " coalesce(updated, '') FROM filespaces WHERE ?1 = '' OR node = upper(?1) ORDER BY node, name",
                  {a.empty() ? "" : a[0]});
}

int cmdObjects(depotStore& st, const Args& a) {
  return listRows(st, "ID\tNODE\tFS\tHL\tLL\tSTATE\tCG\tMC\tOWNER\tINSERTED\tEXPIRES\tSIZE\tMEDIA",
                  "SELECT id, node, fs, hl, ll, CASE state WHEN 1 THEN 'active' ELSE 'inactive' END,"
                  " copygroup, mc, owner, ins_date, coalesce(exp_date, ''), size, printf('0x%02x', media_class)"
                  " FROM objects WHERE ?1 = '' OR node = upper(?1) ORDER BY id",
                  {a.empty() ? "" : a[0]});
}

int cmdClasses(depotStore& st, const Args&) {
  return listRows(st, "CLASS\tPOOL", "SELECT name, coalesce(pool, '(no detail)') FROM mclasses ORDER BY name", {});
}

int cmdActlog(depotStore& st, const Args& a) {
  // "-1" stands for no count given, and SQLite takes a negative LIMIT as no limit. Other values
  // below 1 are refused.
  std::string n = a.empty() ? "-1" : a[0];
  char* end = nullptr;
  long count = strtol(n.c_str(), &end, 10);
  if (*end != '\0' || (count < 1 && n != "-1")) {
    err("the count of activity-log records is a positive number");
    return EX_USAGE;
  }
  // The inner query picks the newest records, the outer one puts them back in time order. With
  // records 1 to 10 and a count of 3, the inner yields 10, 9, 8 and the listing shows 8, 9, 10.
  // The CAST is there because listRows binds text and LIMIT wants an integer.
  return listRows(st, "SEQ\tTIME\tPID\tNODE\tSEVERITY\tMSGID\tLOGTYPE\tAPP\tPLATFORM\tVERSION\tTEXT",
                  "SELECT * FROM (SELECT seq, at, pid, node, severity, msgid, logtype, app, platform, version,"
                  " text FROM actlog ORDER BY seq DESC LIMIT CAST(?1 AS INTEGER)) ORDER BY seq",
                  {n});
}

int cmdKnobs(depotStore& st, const Args&) {
  return listRows(st, "KNOB\tVALUE", "SELECT key, value FROM settings ORDER BY key", {});
}

int cmdSet(depotStore& st, const Args& a) {
  std::string key = depotUpper(a[0]);
  bool knob = false;
  // Being a known keyword is not enough: only those marked storeKnob may live in the settings
  // table.
  for (size_t i = 0; i < depotKeywordCount; ++i) knob = knob || (key == depotKeywords[i].name && depotKeywords[i].storeKnob);
  depotConfig probe;
  std::string why;
  if (!knob) {
    err("%s is not a knob of the store (see depotadm help)", key.c_str());
    return EX_USAGE;
  }
  // The value is tried on a throwaway configuration. depotLoadKnobs applies the stored settings
  // with the same function and stops at the first one it rejects, so a bad value has to be refused
  // here rather than stored.
  if (!depotApplyOption(probe, key, a[1], why)) {
    err("%s", why.c_str());
    return EX_USAGE;
  }
  Stmt s(st, "INSERT INTO settings VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!s.text(1, key).text(2, a[1]).run()) return storeFail(st);
  printf("%s set to %s.\n", key.c_str(), a[1].c_str());
  return EX_OK;
}

// The change count is not looked at, so removing a knob that was not set also reports success.
int cmdUnset(depotStore& st, const Args& a) {
  Stmt s(st, "DELETE FROM settings WHERE key=?1");
  if (!s.text(1, depotUpper(a[0])).run()) return storeFail(st);
  printf("%s unset.\n", depotUpper(a[0]).c_str());
  return EX_OK;
}

int cmdFaultAdd(depotStore& st, const Args& a) {
  std::string text;
  // The shell has split the rule into words; they are joined again with single blanks because
  // depotParseFault takes one string.
  for (const std::string& s : a) text += (text.empty() ? "" : " ") + s;
  depotFault f;
  std::string why;
  if (!depotParseFault(text, f, why)) {
    err("%s", why.c_str());
    return EX_USAGE;
  }
  Stmt s(st, "INSERT INTO faults(rule) VALUES(?1)");
  // What is stored is the parsed rule turned back into text, not the words as typed.
  // depotFaultText must therefore produce what depotParseFault reads, since depotLoadKnobs parses
  // each row again.
  if (!s.text(1, depotFaultText(f)).run()) return storeFail(st);
  printf("Fault rule added: %s\n", depotFaultText(f).c_str());
  return EX_OK;
}

int cmdFaults(depotStore& st, const Args&) {
  int rc = listRows(st, "RULE (entry first count code reason)", "SELECT rule FROM faults ORDER BY id", {});
  if (rc == EX_OK) rc = listRows(st, "ENTRY\tCALLS", "SELECT entry, n FROM calls ORDER BY entry", {});
  return rc;
}

int cmdFaultClear(depotStore& st, const Args&) {
  std::string why;
  // The counts go together with the rules. depotCountCall then starts each entry at 1 again, so
  // the FIRST of a rule added later counts from this point.
  if (!depotExec(st, "DELETE FROM faults; DELETE FROM calls", why)) return storeFail(st);
  printf("Fault rules and call counts cleared.\n");
  return EX_OK;
}

// The node is not looked up, so a filespace can be added before its node is registered. Occupancy,
// capacity and last action take their zero defaults from the schema.
int cmdSeedFs(depotStore& st, const Args& a) {
  Stmt s(st, "INSERT INTO filespaces(node, name, type, registered) VALUES(upper(?1), ?2, ?3, ?4)"
             " ON CONFLICT DO NOTHING");
  if (a[1].empty() || a[1].size() > DPA_FS_MAX) {
    err("a filespace name has 1 to 1024 characters");
    return EX_USAGE;
  }
  if (!s.text(1, a[0]).text(2, a[1]).text(3, a.size() > 2 ? a[2] : "ORACLE").text(4, depotNow()).run())
    return storeFail(st);
  if (sqlite3_changes(st.db) != 1) {
    err("filespace %s exists already", a[1].c_str());
    return EX_EXISTS;
  }
  printf("Filespace %s of node %s added.\n", a[1].c_str(), depotUpper(a[0]).c_str());
  return EX_OK;
}

// Copies from into a new file to, never over an existing one; created tells
// whether to was made (and so is the caller's to remove on failure).
bool copyFile(const std::string& from, const std::string& to, uint64_t& size, bool& created) {
  // Set before the first return, so the caller can rely on it on every path. It becomes true once
  // the new file exists, even if the copy fails later, and stays false when O_EXCL finds a file
  // already there.
  created = false;
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  created = ok;
  char buf[65536];
  size = 0;
  while (ok) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // A short write counts as a failure and is not continued, so on success size is the exact
    // number of bytes written.
    ok = write(out, buf, static_cast<size_t>(n)) == n;
    size += static_cast<uint64_t>(n);
  }
  // The content is forced to disk before the caller goes on to insert and commit the row, so a
  // committed object does not point at data that was still only in memory.
  ok = ok && fsync(out) == 0;
  close(in);
  if (out >= 0) close(out);
  return ok;
}

// Replaces every "{}" in a name with the object's number in a bulk seed.
std::string numbered(const std::string& name, uint64_t n) {
  // At the last character compare sees a single character, which cannot equal "{}", so the end
  // needs no special case. With n = 7, "/f{}" becomes "/f7"; the extra ++i steps over the closing
  // brace.
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 2, "{}") == 0) {
      out += std::to_string(n);
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

// The attributes of the objects of one seed-obj.
struct SeedSpec {
  // An id of 0 means that none was chosen and the counter supplies it. The defaults hold for
  // attributes not given; ins is taken once, when the spec is made, so all objects of a bulk seed
  // share one insertion time.
  int64_t id = 0, cg = 1, media = 0x10, sizeEst = 0, count = 1;
  int state = DPA_OBJ_ACTIVE;
  std::string owner, ins = depotNow(), exp, mc = "DEFAULT", info, data;
  int64_t ro[5] = {1, 0, 0, -1, -1};
  // While this is false, seedObject replaces ro[3] and ro[4] with the two halves of each object's
  // id.
  bool roSet = false;
};

// A numeric attribute k=v into spec; false when k is none. *end is where
// the number's text ended.
bool seedNumber(const std::string& k, const std::string& v, SeedSpec& spec, char** end) {
  // Base 0 accepts hexadecimal and octal, so id=010 is 8 and id=0x10 is 16, while count is read as
  // decimal and count=010 is 10. An id above INT64_MAX turns negative in the cast, which
  // parseSeedSpec then refuses.
  if (k == "id") spec.id = static_cast<int64_t>(strtoull(v.c_str(), end, 0));
  else if (k == "count") spec.count = strtoll(v.c_str(), end, 10);
  else if (k == "copygroup") spec.cg = strtoll(v.c_str(), end, 0);
  else if (k == "mediaclass") spec.media = strtoll(v.c_str(), end, 0);
  else if (k == "sizeestimate") spec.sizeEst = strtoll(v.c_str(), end, 0);
  else return false;
  return true;
}

// Any other attribute k=v into spec; false when k is none or v does not
// suit it.
bool seedText(const std::string& k, const std::string& v, SeedSpec& spec) {
  // Each branch tests key and value together, so a known key with an unsuitable value falls
  // through to the final else and is reported like an unknown key. A ro list with fewer than five
  // numbers may have overwritten part of spec.ro by then, which does no harm because the command
  // ends there.
  dsDate_t d;
  if (k == "state" && (v == "active" || v == "inactive")) spec.state = v == "active" ? 1 : 2;
  else if (k == "owner" && v.size() <= DPA_OWNER_MAX) spec.owner = v;
  else if (k == "insdate" && depotParseDate(v, d)) spec.ins = depotDateText(d);
  else if (k == "expdate" && depotParseDate(v, d)) spec.exp = depotDateText(d);
  else if (k == "mc" && !v.empty() && v.size() <= DPA_MC_MAX) spec.mc = depotUpper(v);
  else if (k == "objinfo" && v.size() <= DPA_OBJINFO_MAX) spec.info = v;
  else if (k == "data") spec.data = v;
  else if (k == "ro" && sscanf(v.c_str(), "%" SCNd64 ",%" SCNd64 ",%" SCNd64 ",%" SCNd64 ",%" SCNd64,
                               &spec.ro[0], &spec.ro[1], &spec.ro[2], &spec.ro[3], &spec.ro[4]) == 5)
    spec.roSet = true;
  else return false;
  return true;
}

// The key=value words after NODE FS HL LL, checked; EX_OK or EX_USAGE.
int parseSeedSpec(const Args& a, SeedSpec& spec) {
  for (size_t i = 4; i < a.size(); ++i) {
    // Only the first '=' splits, so data=a=b names the file "a=b". A word without '=' is all key
    // with an empty value.
    size_t eq = a[i].find('=');
    std::string k = a[i].substr(0, eq), v = eq == std::string::npos ? "" : a[i].substr(eq + 1);
    char* end = nullptr;
    if (!seedNumber(k, v, spec, &end) && !seedText(k, v, spec)) {
      err("bad object attribute %s", a[i].c_str());
      return EX_USAGE;
    }
    // end stays null for text attributes, which skips this test. An empty number needs its own
    // check: strtoll leaves end at the terminator for it, just as for a good number.
    if (end != nullptr && (*end != '\0' || v.empty())) {
      err("bad number in %s", a[i].c_str());
      return EX_USAGE;
    }
  }
  // Keeps the whole range of chosen ids within SQLite's signed 64-bit integers. For id = INT64_MAX
  // - 1 a count of 1 passes and a count of 2 is refused.
  if (spec.count < 1 || (spec.id != 0 && (spec.id < 0 || spec.count > INT64_MAX - spec.id))) {
    err("bad count or id: count=%" PRId64 " id=%" PRId64, spec.count, spec.id);
    return EX_USAGE;
  }
  // Without a {} in either name, all objects of the run would carry the same names.
  if (spec.count > 1 && a[2].find("{}") == std::string::npos && a[3].find("{}") == std::string::npos) {
    err("with count=%" PRId64 " the high- or low-level name needs a {} for the object's number",
        spec.count);
    return EX_USAGE;
  }
  return EX_OK;
}

// One seed-obj run in its transaction: the statements it repeats, the data
// files it placed (removed again when it fails), and the ids it gave.
struct Seeding {
  // References to the caller's store, arguments and spec: a Seeding must not outlive them.
  depotStore& st;
  const Args& a;
  const SeedSpec& spec;
  Stmt taken;
  // Prepared once and reset for each object. The values follow the column order of the objects
  // table; the literal 1 fills objtype and the literal 0 fills compressed, so the bind numbers
  // skip those two. A column added to the table has to be added here as well.
  Stmt insert;
  std::vector<std::string> placed;
  uint64_t first = 0, uid = 0;
  Seeding(depotStore& store, const Args& args, const SeedSpec& s)
      : st(store), a(args), spec(s), taken(store, "SELECT 1 FROM objects WHERE id=?1"),
        insert(store, "INSERT INTO objects VALUES(?1,?2,?3,?4,?5,1,?6,?7,?8,?9,?10,?11,?12,?13,0,"
                      "?14,?15,?16,?17,?18,?19,?20)") {}
  // Rolls the transaction back, removes the data files placed; rc.
  int fail(int rc) {
    // The rollback also undoes the step of the id counter, so the next run may be given the same
    // ids. Files left behind under them would then make copyFile's exclusive create fail.
    depotRollback(st);
    for (const std::string& p : placed) unlink(p.c_str());
    return rc;
  }
};

// The data file of object uid, copied from data=; its size into size.
int seedData(Seeding& run, uint64_t uid, uint64_t& size) {
  bool created = false;
  std::string dest = depotDataPath(run.st, uid);
  bool copied = copyFile(run.spec.data, dest, size, created);
  // Recorded even when the copy failed, so that fail removes the partial file. A file that was
  // there before is not recorded and so is left alone.
  if (created) run.placed.push_back(dest);
  if (!copied) {
    err("cannot copy the data of the object from %s", run.spec.data.c_str());
    return EX_FAIL;
  }
  return EX_OK;
}

// Object number n (1 to count) of the run: its names, id, data and row.
int seedObject(Seeding& run, int64_t n, const std::string& node) {
  const SeedSpec& spec = run.spec;
  const Args& a = run.a;
  std::string hl = spec.count > 1 ? numbered(a[2], static_cast<uint64_t>(n)) : a[2];
  std::string ll = spec.count > 1 ? numbered(a[3], static_cast<uint64_t>(n)) : a[3];
  if (hl.size() > DPA_HL_MAX || ll.size() > DPA_LL_MAX) {
    err("names too long");
    return EX_USAGE;
  }
  std::string why;
  // Only the first object takes an id from the counter; the others count up from run.first. With
  // first = 10, object 3 gets 12.
  if (n == 1 && spec.id == 0 && !depotNextId(run.st, run.first, why)) return storeFail(run.st);
  if (n == 1 && spec.id != 0) run.first = static_cast<uint64_t>(spec.id);
  uint64_t uid = run.uid = run.first + static_cast<uint64_t>(n - 1);
  int64_t r5[5] = {spec.ro[0], spec.ro[1], spec.ro[2], spec.ro[3], spec.ro[4]};
  if (!spec.roSet) {
    // The high and low 32 bits of the id: 4294967298, which is 2^32 + 2, gives 1 and 2.
    r5[3] = static_cast<int64_t>(uid >> 32);
    r5[4] = static_cast<int64_t>(uid & 0xFFFFFFFFu);
  }
  // A chosen id that is taken keeps its object, data and all.
  int r = run.taken.reset().num(1, static_cast<int64_t>(uid)).step();
  if (r != SQLITE_ROW && r != SQLITE_DONE) return storeFail(run.st);
  if (r == SQLITE_ROW) {
    err("object %" PRIu64 " exists already", uid);
    return EX_EXISTS;
  }
  uint64_t size = 0;
  // The copy comes before the insert because the row needs the size counted while copying.
  if (!spec.data.empty()) {
    int rc = seedData(run, uid, size);
    if (rc != EX_OK) return rc;
  }
  Stmt& s = run.insert;
  s.reset().num(1, static_cast<int64_t>(uid)).text(2, node).text(3, a[1]).text(4, hl).text(5, ll).num(6, spec.cg);
  s.text(7, spec.mc).text(8, spec.owner).num(9, spec.state).text(10, spec.ins);
  if (spec.exp.empty())
    s.null(11);
  else
    s.text(11, spec.exp);
  s.num(12, static_cast<int64_t>(size)).num(13, spec.sizeEst);
  s.blob(14, spec.info.data(), spec.info.size());
  s.num(15, spec.media);
  // The mask keeps each value to 32 bits without a sign: a -1 given in ro= is stored as
  // 4294967295.
  for (int i = 0; i < 5; ++i) s.num(16 + i, r5[i] & 0xFFFFFFFF);
  return s.run() ? EX_OK : storeFail(run.st);
}

// seed-obj NODE FS HL LL [key=value...]: objects as if committed, in one
// transaction. With count=N, N objects whose names have "{}" replaced by
// 1..N; ids follow each other (from id= when given). An object without
// data= is empty and has no data file.
int cmdSeedObj(depotStore& st, const Args& a) {
  std::string node = depotUpper(a[0]);
  if (a[1].empty() || a[1].size() > DPA_FS_MAX) {
    err("names too long");
    return EX_USAGE;
  }
  SeedSpec spec;
  int rc = parseSeedSpec(a, spec);
  if (rc != EX_OK) return rc;
  std::string why;
  // A bulk seed touches many index pages: a larger page cache keeps them
  // from being written out again and again before the commit.
  if (spec.count > 1000 && !depotExec(st, "PRAGMA cache_size=-262144", why)) return storeFail(st);
  // BEGIN IMMEDIATE takes the write lock at once, so an id found free stays free until the commit.
  // Other writers wait in busyRetry meanwhile, for up to a minute.
  if (!depotBegin(st, why)) return storeFail(st);
  Seeding run(st, a, spec);
  for (int64_t n = 1; n <= spec.count; ++n) {
    rc = seedObject(run, n, node);
    if (rc != EX_OK) return run.fail(rc);
  }
  // The ids after the first were not taken from the counter: move it past them.
  if (spec.id == 0 && spec.count > 1) {
    // With first = 10 and count = 3 the last uid is 12, so 13 is stored and depotNextId hands out
    // 13 next. Chosen ids need no such step, because depotNextId also looks past the highest id in
    // objects.
    Stmt next(st, "UPDATE meta SET value=?1 WHERE key='next_id'");
    if (!next.num(1, static_cast<int64_t>(run.uid + 1)).run()) return run.fail(storeFail(st));
  }
  if (!depotCommit(st, why)) return run.fail(storeFail(st));
  if (spec.count == 1)
    printf("Object %" PRIu64 " added.\n", run.uid);
  else
    printf("%" PRId64 " objects added (ids %" PRIu64 " to %" PRIu64 ").\n", spec.count, run.first,
           run.uid);
  return EX_OK;
}

// check: every object's data file is there with its size (an empty object
// may have none), and data files that no object owns are removed.
int cmdCheck(depotStore& st, const Args&) {
  long removed = 0;
  std::string why;
  // The sweep commits its own transaction before the sizes are compared. Its error is printed from
  // why rather than through storeFail, since a data directory that cannot be opened is not an
  // SQLite error.
  if (!depotSweepData(st, removed, why)) {
    err("store error: %s", why.c_str());
    return EX_STORE;
  }
  if (removed > 0) printf("%ld data file(s) without an object removed.\n", removed);
  Stmt s(st, "SELECT id, size FROM objects ORDER BY id");
  if (!s.q) return storeFail(st);
  int bad = 0;
  int r;
  while ((r = s.step()) == SQLITE_ROW) {
    uint64_t id = static_cast<uint64_t>(sqlite3_column_int64(s.q, 0));
    int64_t size = sqlite3_column_int64(s.q, 1);
    struct stat sb;
    bool found = stat(depotDataPath(st, id).c_str(), &sb) == 0;
    // A file that is there must match the size exactly, even for size 0; a missing one is accepted
    // only for size 0. So size 0 with a 5-byte file is bad, and so is size 5 without a file.
    if (found ? static_cast<int64_t>(sb.st_size) != size : size != 0) {
      printf("object %" PRIu64 ": data file missing or of the wrong size\n", id);
      ++bad;
    }
  }
  if (r != SQLITE_DONE) return storeFail(st);
  printf("%d object(s) with damaged data.\n", bad);
  return bad ? EX_FAIL : EX_OK;
}

// The work is done before this runs: main recognises this function by its address and opens the
// store with create set. On an existing store, init changes no data and still reports it ready.
int cmdInit(depotStore&, const Args&) { return EX_OK; }

// The argument limits leave out the command name. main checks them before the call, so a command
// may index a[0] to a[minArgs - 1] without a test but has to check a.size() for the rest.
struct Command {
  const char* name;
  size_t minArgs, maxArgs;
  int (*fn)(depotStore&, const Args&);
  const char* usage;
};

const Command kCommands[] = {
    {"init", 0, 0, cmdInit, "init                          create the store"},
    {"register", 2, 3, cmdRegister, "register NODE PASSWORD [-expired]  register a node (PASSWORD - reads stdin)"},
    {"password", 2, 3, cmdPassword, "password NODE PASSWORD [-expired]  set a node's password"},
    {"expire", 1, 1, cmdExpire, "expire NODE                   mark the node's password expired"},
    {"define-mc", 1, 2, cmdDefineMC, "define-mc CLASS [POOL]        define a management class (no pool: no detail)"},
    {"delete-mc", 1, 1, cmdDeleteMC, "delete-mc CLASS               delete a management class"},
    {"nodes", 0, 0, cmdNodes, "nodes                         list the nodes"},
    {"filespaces", 0, 1, cmdFilespaces, "filespaces [NODE]             list filespaces"},
    {"objects", 0, 1, cmdObjects, "objects [NODE]                list objects"},
    {"classes", 0, 0, cmdClasses, "classes                       list management classes"},
    {"actlog", 0, 1, cmdActlog, "actlog [COUNT]                show the activity log (the last COUNT records)"},
    {"knobs", 0, 0, cmdKnobs, "knobs                         list the knobs set in the store"},
    {"set", 2, 2, cmdSet, "set KNOB VALUE                set a knob (MAXOBJPERTXN, DEFAULTMC, APILEVEL, MEDIACLASS,\n"
                          "                              SENDCOMPRESSION, SENDENCRYPTION, SENDLANFREE, BACKDELETE)"},
    {"unset", 1, 1, cmdUnset, "unset KNOB                    remove a knob"},
    {"fault", 4, 5, cmdFaultAdd, "fault ENTRY FIRST COUNT CODE [REASON]  calls FIRST.. of ENTRY answer CODE (COUNT 0: all)"},
    {"faults", 0, 0, cmdFaults, "faults                        list fault rules and call counts"},
    {"clear-faults", 0, 0, cmdFaultClear, "clear-faults                  remove fault rules and call counts"},
    {"seed-fs", 2, 3, cmdSeedFs, "seed-fs NODE FS [TYPE]        add a filespace"},
    {"seed-obj", 4, 21, cmdSeedObj, "seed-obj NODE FS HL LL [id= state= owner= insdate= expdate= mediaclass= mc=\n"
                                    "         ro=a,b,c,d,e objinfo= sizeestimate= copygroup= data=FILE count=N]\n"
                                    "                              add objects (count=N: N of them, {} in HL or LL\n"
                                    "                              replaced by 1..N)"},
    {"check", 0, 0, cmdCheck, "check                         check every object's data file, remove stray ones"},
};

void usage(FILE* f) {
  fprintf(f, "usage: depotadm [-store=DIR | -optfile=FILE] COMMAND [ARGS]\n"
             "The store is DIR, else the STOREDIR of FILE, else of the client option file\n"
             "named by DPAI_CONFIG, else dpt.opt in DPAI_DIR or the storage API directory.\n"
             "Commands:\n");
  for (const Command& c : kCommands) fprintf(f, "  %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
  std::string storeDir, optFile;
  int i = 1;
  // Options end at the first word without a leading '-'. Later words go to the command untouched,
  // which is how -expired and the "-" password reach it.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (strncmp(argv[i], "-store=", 7) == 0) storeDir = argv[i] + 7;
    else if (strncmp(argv[i], "-optfile=", 9) == 0) optFile = argv[i] + 9;
    else if (strcmp(argv[i], "-help") == 0 || strcmp(argv[i], "--help") == 0) { usage(stdout); return EX_OK; }
    else { err("unknown option %s", argv[i]); usage(stderr); return EX_USAGE; }
  }
  if (i >= argc) {
    usage(stderr);
    return EX_USAGE;
  }
  std::string name = argv[i++];
  // Answered before any option file is read or store opened, so help works without a store.
  if (name == "help") {
    usage(stdout);
    return EX_OK;
  }
  const Command* cmd = nullptr;
  for (const Command& c : kCommands)
    if (name == c.name) cmd = &c;
  Args args(argv + i, argv + argc);
  if (cmd == nullptr || args.size() < cmd->minArgs || args.size() > cmd->maxArgs) {
    if (cmd == nullptr) err("unknown command %s", name.c_str());
    else err("usage: depotadm %s", cmd->usage);
    return EX_USAGE;
  }
  // A directory from -store wins, and then no option file is read at all, not even one named by
  // -optfile.
  if (storeDir.empty()) {
    depotConfig cfg;
    std::string why, path = optFile.empty() ? depotDefaultOptFile() : optFile;
    if (!depotReadOptions(path, cfg, why)) {
      err("%s", why.c_str());
      return EX_STORE;
    }
    storeDir = cfg.storeDir;
  }
  depotStore st;
  std::string why;
  // Only init may create a store; for other commands a missing store is an error, so a mistyped
  // directory is reported instead of being filled with a new store.
  if (!depotStoreOpen(st, storeDir, cmd->fn == cmdInit, why)) {
    err("%s", why.c_str());
    return EX_STORE;
  }
  int rc = cmd->fn(st, args);
  if (cmd->fn == cmdInit) printf("Store %s ready.\n", storeDir.c_str());
  depotStoreClose(st);
  return rc;
}
