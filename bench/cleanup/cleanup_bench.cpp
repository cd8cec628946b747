// The catalog clean-up end to end: catprune's orphan search (SYNCdb) over a
// store of many objects, with a recovery catalog that knows most of them and
// with one that knows none, run as an administrator runs it: the program in
// a terminal of its own (a pseudo-terminal), the catalog logon and the
// dates answered, up to the pick list, which is then left. For each run it
// takes catprune's peak memory (wait4) and, from catprune's trace (time
// stamps, ORCLEVEL1), the time from the first catalog query to the search,
// the search (server query and comparison) and the pick list's first
// screen. In the same rounds, each in a child process, it times catprune's
// own catalog read (utQueryCatalog: the SQL client writing the spool) and
// tree build (utLoadBTree) on the same catalog, and the server's answers to
// the same query alone, through libApiDP64.so: the comparison is the
// search less that query.
//
//   cleanup_bench [-objects=1000000] [-known=900000,0] [-rounds=3] [-dir=DIR]
#include <dlfcn.h>
#include <poll.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <random>
#include <string>
#include <vector>

#include "benchapi.h"
#include "benchutil.h"
#include "bptree.h"
#include "depot_helpers.h"
#include "dpaapi.h"
#include "vexocatquery.h"

namespace {

const char kPrefix[] = "seed-";
const char kCatUser[] = "rman", kCatPassword[] = "bench-catalog";

// A catalog <dir>/<name>.db that knows the handles seed-N for the numbers
// N, listed (completion order) in a random order.
bool makeCatalog(const std::string& dir, const std::string& name, std::vector<long> nums) {
  std::string db = dir + "/" + name + ".db";
  std::string pw = dir + "/" + name + ".pw";
  if (!benchWriteFile(pw, std::string(kCatPassword) + "\n") ||
      benchRun({SQLCATALOG_PATH, "create", db}).seconds < 0 ||
      benchRun({SQLCATALOG_PATH, "user", db, kCatUser}, true, pw.c_str()).seconds < 0)
    return false;
  std::mt19937 rng(7);
  std::shuffle(nums.begin(), nums.end(), rng);
  sqlite3* c = nullptr;
  bool ok = sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(c, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* q = nullptr;
  ok = ok && sqlite3_prepare_v2(c, "INSERT INTO bp(handle, completion_time) VALUES(?1,"
                                   " datetime('2020-01-01 00:00:00', '+' || ?2 || ' seconds'))",
                                -1, &q, nullptr) == SQLITE_OK;
  for (size_t i = 0; ok && i < nums.size(); ++i) {
    std::string h = kPrefix + std::to_string(nums[i]);
    sqlite3_reset(q);
    sqlite3_bind_text(q, 1, h.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(q, 2, static_cast<sqlite3_int64>(i));
    ok = sqlite3_step(q) == SQLITE_DONE;
  }
  sqlite3_finalize(q);
  ok = ok && sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close_v2(c);
  return ok;
}

// ---- catprune in a terminal -------------------------------------------------

// catprune running on a pseudo-terminal: what it wrote so far, and answers.
struct Terminal {
  int master = -1;
  pid_t pid = -1;
  std::string screen;   // everything written, in order
  size_t seen = 0;      // what the last wait consumed

  bool start(const std::vector<std::string>& args) {
    struct winsize ws = {};
    ws.ws_row = 40;
    ws.ws_col = 160;
    fflush(nullptr);
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid > 0;
  }
  // Reads what is there (waiting at most ms); false at the end of output.
  bool pump(int ms) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[65536];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    screen.append(buf, static_cast<size_t>(n));
    return true;
  }
  // Waits until text appears after what earlier waits consumed.
  bool waitFor(const char* text) {
    for (;;) {
      size_t at = screen.find(text, seen);
      if (at != std::string::npos) {
        seen = at + strlen(text);
        return true;
      }
      if (!pump(1000)) return screen.find(text, seen) != std::string::npos;
    }
  }
  // Waits until the terminal no longer echoes (a password prompt reads).
  void waitNoEcho() {
    struct termios t;
    while (tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) != 0) pump(10);
  }
  bool type(const std::string& line) {
    std::string l = line + "\r";
    return write(master, l.data(), l.size()) == static_cast<ssize_t>(l.size());
  }
  // Reads to the end and waits for the program: its peak memory, or -1.
  long finish() {
    while (pump(1000)) {
    }
    long rss = 0;
    bool ok = benchWait(pid, rss);
    close(master);
    return ok ? rss : -1;
  }
};

// The seconds of the day of a trace line's time stamp ("HH:MM:SS.mmm"
// after the date), or -1.
double stampOf(const std::string& line) {
  for (size_t i = 0; i + 12 <= line.size(); ++i) {
    const char* p = line.c_str() + i;
    auto dig = [&](int k) { return p[k] >= '0' && p[k] <= '9'; };
    if (dig(0) && dig(1) && p[2] == ':' && dig(3) && dig(4) && p[5] == ':' && dig(6) && dig(7) && p[8] == '.' &&
        dig(9) && dig(10) && dig(11))
      return ((p[0] - '0') * 10 + (p[1] - '0')) * 3600.0 + ((p[3] - '0') * 10 + (p[4] - '0')) * 60.0 +
             (p[6] - '0') * 10 + (p[7] - '0') + ((p[9] - '0') * 100 + (p[10] - '0') * 10 + (p[11] - '0')) / 1000.0;
  }
  return -1;
}

// The phases of one catprune run, from its trace, in seconds; -1 unknown.
struct Phases {
  double catalogs = -1;   // first catalog query to the search
  double search = -1;     // the search: server query and comparison
  double pickList = -1;   // the search's end to the pick list's first screen
  long orphans = -1;      // what the search found
  long rssKiB = -1;
};

Phases tracePhases(const std::string& trace) {
  FILE* f = fopen(trace.c_str(), "r");
  Phases ph;
  if (f == nullptr) return ph;
  double a = -1, b = -1, c = -1, d = -1;
  char line[4096];
  while (fgets(line, sizeof line, f) != nullptr) {
    std::string l = line;
    double t = stampOf(l);
    if (t < 0) continue;
    if (a < 0 && l.find("utQueryCatalog: Enter") != std::string::npos) a = t;
    else if (b < 0 && l.find("utGetPickList(): Enter") != std::string::npos) b = t;
    else if (c < 0 && l.find("utGetPickList(): Exit") != std::string::npos) {
      c = t;
      size_t at = l.find("orphans ");
      if (at != std::string::npos) ph.orphans = atol(l.c_str() + at + 8);
    }
    else if (d < 0 && c >= 0 && l.find("Exit DisplayList()") != std::string::npos) d = t;
  }
  fclose(f);
  // A run that passes midnight.
  auto span = [](double from, double to) { return from < 0 || to < 0 ? -1 : to >= from ? to - from : to + 86400 - from; };
  ph.catalogs = span(a, b);
  ph.search = span(b, c);
  ph.pickList = span(c, d);
  return ph;
}

// One catprune SYNCdb run against catalog cat, up to the pick list.
Phases runCatprune(const std::string& optFile, const std::string& trace, const std::string& cat,
                   bool expectList) {
  unlink(trace.c_str());
  Terminal t;
  Phases ph;
  if (!t.start({CATPRUNE_PATH, "SYNCdb", "-VEXO_OPTfile=" + optFile})) return ph;
  bool ok = t.waitFor("User id for recovery catalog 1:") && t.type(kCatUser) &&
            t.waitFor("Password for recovery catalog 1:");
  if (ok) t.waitNoEcho();
  ok = ok && t.type(kCatPassword) && t.waitFor("Connect string for recovery catalog 1") && t.type(cat) &&
       t.waitFor("From date [") && t.type("") && t.waitFor("To date [") && t.type("");
  ok = ok && t.waitFor(expectList ? "Choice:" : "BKA2599I");
  if (ok && expectList) ok = t.type("Q");
  long rss = t.finish();
  if (!ok || rss < 0) {
    fprintf(stderr, "cleanup_bench: catprune did not run as expected; its screen:\n%s\n", t.screen.c_str());
    return ph;
  }
  ph = tracePhases(trace);
  ph.rssKiB = rss;
  return ph;
}

// ---- catprune's steps in the bench's own process ------------------------------

nfDate dayOf(int y, int m, int d) {
  nfDate n = {};
  n.year[0] = static_cast<unsigned char>(y >> 8);
  n.year[1] = static_cast<unsigned char>(y & 0xff);
  n.month = static_cast<unsigned char>(m);
  n.day = static_cast<unsigned char>(d);
  return n;
}

// catprune's catalog read and tree build for catalog cat: out[0] and out[1]
// in seconds.
bool catalogSteps(const std::string& runDir, const std::string& cat, std::vector<double>& out) {
  objCatInfo_s c;
  memset(&c, 0, sizeof c);
  snprintf(c.catUser, sizeof c.catUser, "%s", kCatUser);
  snprintf(c.catPassword, sizeof c.catPassword, "%s", kCatPassword);
  snprintf(c.catConnect, sizeof c.catConnect, "%s", cat.c_str());
  std::string spool = runDir + "/SQLO_1.out";
  nfDate from = dayOf(1990, 1, 1), to = dayOf(2999, 12, 31);
  dsBPlusTree* tree = new (std::nothrow) dsBPlusTree(utFreeTree);
  if (tree == nullptr) return false;
  double t0 = benchNow();
  bool ok = utQueryCatalog(&c, spool.data(), &from, &to) == 0;
  double t1 = benchNow();
  ok = ok && utLoadBTree(spool.data(), &tree) == 0;
  double t2 = benchNow();
  out[0] = t1 - t0;
  out[1] = t2 - t1;
  delete tree;
  return ok;
}

// The server's answers to catprune's query alone: out[0] seconds, out[1] answers.
bool serverQuery(const std::string& dptOpt, std::vector<double>& out) {
  DepotApi api;
  dsUint32_t h = 0;
  if (!api.load(DEPOT_LIB_DIR "/libApiDP64.so") || benchLogon(api, dptOpt, h) != 0) return false;
  const dsDate_t pit{2999, 12, 31, 23, 59, 59};
  double t0 = benchNow();
  long n = benchQuery(api, h, benchName("/vedivuz", "/*", "/*"), &pit, [](S_qryRespBackupData&) {});
  out[0] = benchNow() - t0;
  out[1] = static_cast<double>(n);
  api.dpaTerminate(h);
  api.dpaCleanUp(1);
  return n >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  long objects = 1000000;
  std::vector<long> knownCounts = {900000, 0};
  int rounds = 3;
  std::string base = ".";
  for (int i = 1; i < argc; ++i) {
    bool ok = true;
    if (strncmp(argv[i], "-objects=", 9) == 0) objects = atol(argv[i] + 9);
    else if (strncmp(argv[i], "-known=", 7) == 0) {
      knownCounts.clear();
      for (const char* p = argv[i] + 7; ok && *p != '\0';) {
        char* end = nullptr;
        long v = strtol(p, &end, 10);
        ok = end != p && v >= 0 && (*end == ',' || *end == '\0');
        knownCounts.push_back(v);
        p = *end == ',' ? end + 1 : end;
      }
      ok = ok && !knownCounts.empty();
    } else if (strncmp(argv[i], "-rounds=", 8) == 0) rounds = atoi(argv[i] + 8);
    else if (strncmp(argv[i], "-dir=", 5) == 0) base = argv[i] + 5;
    else ok = false;
    if (!ok) objects = 0;
  }
  bool valid = objects >= 1 && rounds >= 1;
  for (long k : knownCounts) valid = valid && k <= objects;
  if (!valid) {
    fprintf(stderr, "usage: cleanup_bench [-objects=N] [-known=N,N,...] [-rounds=N] [-dir=DIR]\n");
    return 1;
  }
  std::string dir;
  BenchSite site;
  if (!benchAgentSite(base, "cleanup-bench", dir, site)) return 1;
  // Inserted well before any run reads its catalog: every object is a
  // candidate.
  double t0 = benchNow();
  if (benchRun({DEPOTADM_PATH, "-store=" + site.store, "seed-obj", "BENCH", "/vedivuz", "/",
                std::string("/") + kPrefix + "{}", "count=" + std::to_string(objects), "insdate=2026-01-01"})
          .seconds < 0)
    return 1;
  printf("store of %ld objects seeded in %.2f s (in %s)\n", objects, benchNow() - t0, dir.c_str());

  // The catalogs, the run directory of the bench's own steps, the trace
  // options and the environment catprune runs in.
  const std::string catDir = dir + "/cat", runDir = dir + "/run", tmp = dir + "/tmp";
  if (mkdir(catDir.c_str(), 0700) != 0 || mkdir(runDir.c_str(), 0700) != 0 || mkdir(tmp.c_str(), 0700) != 0) return 1;
  std::vector<std::string> cats;
  for (long k : knownCounts) {
    std::vector<long> nums;
    // Every objects/k-th object is unknown: the known ones spread over the names.
    for (long i = 1; i <= objects && static_cast<long>(nums.size()) < k; ++i)
      if (k == objects || (i * k) / objects != ((i - 1) * k) / objects) nums.push_back(i);
    cats.push_back("known" + std::to_string(k));
    t0 = benchNow();
    if (!makeCatalog(catDir, cats.back(), nums)) {
      fprintf(stderr, "cleanup_bench: cannot make the catalog %s\n", cats.back().c_str());
      return 1;
    }
    printf("catalog %s of %zu handles made in %.2f s\n", cats.back().c_str(), nums.size(), benchNow() - t0);
  }
  const std::string trace = dir + "/catprune.trc", traceOpt = dir + "/vexo-trace.opt";
  std::string opts;
  FILE* f = fopen(site.vexoOpt.c_str(), "r");
  if (f == nullptr) return 1;
  for (int ch; (ch = fgetc(f)) != EOF;) opts += static_cast<char>(ch);
  fclose(f);
  if (!benchWriteFile(traceOpt, opts + "VEXO_TRACE_FILE " + trace + "\nVEXO_TRACE_FLAGS ORCLEVEL1 TIMESTAMP\n"))
    return 1;
  site.use();
  std::string path = std::string(SQLPLUS_BIN_DIR) + ":" + (getenv("PATH") != nullptr ? getenv("PATH") : "");
  std::string libs = std::string(DEPOT_LIB_DIR) + ":" + MMLINK_DIR;
  setenv("PATH", path.c_str(), 1);
  setenv("LD_LIBRARY_PATH", libs.c_str(), 1);
  setenv("SQLPLUS_STANDIN_DIR", catDir.c_str(), 1);
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("TERM", "xterm", 1);
  setenv("LANG", "C", 1);

  // [catalog] -> one value per round
  struct Series {
    std::vector<double> read, build, query, catalogs, search, compare, pickList, total, rssMiB;
  };
  std::vector<Series> res(cats.size());
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < cats.size(); ++k) {
      size_t c = (k + static_cast<size_t>(r)) % cats.size();   // a different catalog first each round
      Series& s = res[c];
      const bool orphans = knownCounts[c] < objects;
      Phases ph = runCatprune(traceOpt, trace, cats[c], orphans);
      std::vector<double> steps, query;
      bool ok = ph.rssKiB >= 0 && ph.catalogs >= 0 && ph.search >= 0 && (!orphans || ph.pickList >= 0) &&
                benchInChild([&](std::vector<double>& out) { return catalogSteps(runDir, cats[c], out); }, steps, 2) &&
                benchInChild([&](std::vector<double>& out) { return serverQuery(site.dptOpt, out); }, query, 2);
      if (!ok || ph.orphans != objects - knownCounts[c] || query[1] != static_cast<double>(objects)) {
        fprintf(stderr, "cleanup_bench: a run with catalog %s failed (kept in %s)\n", cats[c].c_str(), dir.c_str());
        return 1;
      }
      s.read.push_back(steps[0]);
      s.build.push_back(steps[1]);
      s.query.push_back(query[0]);
      s.catalogs.push_back(ph.catalogs);
      s.search.push_back(ph.search);
      s.compare.push_back(ph.search - query[0]);
      s.pickList.push_back(orphans ? ph.pickList : 0);
      s.total.push_back(ph.catalogs + ph.search + (orphans ? ph.pickList : 0));
      s.rssMiB.push_back(static_cast<double>(ph.rssKiB) / 1024);
    }

  printf("\n%d interleaved rounds over %ld stored objects; seconds (peak memory in MiB): median [min-max]\n", rounds,
         objects);
  printf("%-52s", "catalog handles");
  for (long k : knownCounts) printf(" %-24ld", k);
  printf("\n");
  struct Row {
    const char* name;
    std::vector<double> Series::*v;
    int prec;
  };
  const Row rows[] = {
      {"catalog read (utQueryCatalog: SQL client, spool)", &Series::read, 3},
      {"tree build (utLoadBTree)", &Series::build, 3},
      {"catprune: catalog read and tree build", &Series::catalogs, 3},
      {"server query alone (through libApiDP64.so)", &Series::query, 3},
      {"comparison (catprune's search less the query)", &Series::compare, 3},
      {"catprune: search (server query and comparison)", &Series::search, 3},
      {"catprune: pick list's first screen", &Series::pickList, 3},
      {"catprune: catalog read to pick list", &Series::total, 3},
      {"catprune: peak memory (MiB)", &Series::rssMiB, 1},
  };
  for (const Row& row : rows) {
    printf("%-52s", row.name);
    for (const Series& s : res) printf(" %-24s", benchShow(s.*row.v, row.prec).c_str());
    printf("\n");
  }
  return benchRemoveTree(dir) ? 0 : 1;
}
