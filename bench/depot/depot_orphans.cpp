// The server side of the catalog clean-up's orphan search: the backup query
// the clean-up sends ("/*" and "/*" in its filespace, up to a point in time)
// over a store of many objects, each answer's handle looked up in the
// clean-up's search tree of the catalog's handles, against a plain scan of
// the same rows straight from the store's database (the baseline). Rounds
// are interleaved; the median, least and greatest time of each and of its
// ratio to the scan of the same round are printed.
//
//   depot_orphans [-objects=1000000] [-known=90] [-rounds=5] [-dir=DIR]
//
// -known is the share (percent) of the stored pieces that the catalog still
// knows; the others are the orphans the search finds.
#include <dlfcn.h>
#include <sqlite3.h>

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

// The stand-in's query as the clean-up sends it; with a tree, each answer's
// handle is looked up. The answers, or -1; orphans counts the misses.
long apiScan(DepotApi& api, dsUint32_t h, dsBPlusTree* tree, long& orphans) {
  const dsDate_t pit{2999, 12, 31, 23, 59, 59};
  orphans = 0;
  return benchQuery(api, h, benchName("/vedivuz", "/*", "/*"), &pit, [&](S_qryRespBackupData& a) {
    if (tree != nullptr && tree->SearchItem(a.objName.ll + 1, utFindFilename) == nullptr) ++orphans;
  });
}

// The same rows read straight from the database, every column the answer
// carries; the rows, or -1.
long plainScan(const std::string& db) {
  sqlite3* c = nullptr;
  if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(c);
    return -1;
  }
  sqlite3_stmt* q = nullptr;
  long count = -1;
  if (sqlite3_prepare_v2(c,
                         "SELECT id, fs, hl, ll, objtype, copygroup, mc, owner, state, ins_date, exp_date,"
                         " size_estimate, objinfo, media_class, ro0, ro1, ro2, ro3, ro4 FROM objects"
                         " WHERE node='BENCH'",
                         -1, &q, nullptr) == SQLITE_OK) {
    count = 0;
    S_qryRespBackupData a;
    int r;
    while ((r = sqlite3_step(q)) == SQLITE_ROW) {
      // Touch what an answer is made of, as the query must.
      const unsigned char* ll = sqlite3_column_text(q, 3);
      snprintf(a.objName.ll, sizeof a.objName.ll, "%s", ll != nullptr ? reinterpret_cast<const char*>(ll) : "");
      a.objId.lo = static_cast<uint32_t>(sqlite3_column_int64(q, 0));
      ++count;
    }
    if (r != SQLITE_DONE) count = -1;
  }
  sqlite3_finalize(q);
  sqlite3_close_v2(c);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  long objects = 1000000, known = 90;
  int rounds = 5;
  std::string base = ".";
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "-objects=", 9) == 0) objects = atol(argv[i] + 9);
    else if (strncmp(argv[i], "-known=", 7) == 0) known = atol(argv[i] + 7);
    else if (strncmp(argv[i], "-rounds=", 8) == 0) rounds = atoi(argv[i] + 8);
    else if (strncmp(argv[i], "-dir=", 5) == 0) base = argv[i] + 5;
    else objects = 0;
    if (objects < 1 || known < 0 || known > 100 || rounds < 1) {
      fprintf(stderr, "usage: depot_orphans [-objects=N] [-known=PERCENT] [-rounds=N] [-dir=DIR]\n");
      return 1;
    }
  }
  std::string dir;
  BenchSite site;
  if (!benchAgentSite(base, "depot-orphans", dir, site)) return 1;
  BenchResult seed = site.seed(DEPOTADM_PATH, kPrefix, objects);
  if (seed.seconds < 0) return 1;
  printf("store of %ld objects seeded in %.2f s (in %s)\n", objects, seed.seconds, dir.c_str());

  // The catalog's handles, in a random order as a catalog gives them.
  std::vector<long> nums;
  for (long i = 1; i <= objects; ++i)
    if (i % 100 < known) nums.push_back(i);
  std::mt19937 rng(7);
  std::shuffle(nums.begin(), nums.end(), rng);
  dsBPlusTree tree(utFreeTree);
  double t0 = benchNow();
  for (long i : nums) {
    std::string h = kPrefix + std::to_string(i);
    if (tree.IsertItem(h.data(), static_cast<int>(h.size()) + 1, utInsertFilename, utFindFilename) != 0) {
      fprintf(stderr, "depot_orphans: the tree refused an insertion\n");
      return 1;
    }
  }
  printf("catalog tree of %zu handles built in %.3f s\n", nums.size(), benchNow() - t0);

  DepotApi api;
  if (!api.load(DEPOT_LIB_DIR "/libApiDP64.so")) {
    fprintf(stderr, "depot_orphans: cannot load the stand-in: %s\n", dlerror());
    return 1;
  }
  dsUint32_t h = 0;
  if (benchLogon(api, site.dptOpt, h) != 0) {
    fprintf(stderr, "depot_orphans: cannot log on\n");
    return 1;
  }
  std::vector<double> plain, query, search;
  long orphans = 0;
  const std::string db = site.store + "/depot.db";
  for (int round = 0; round < rounds; ++round) {
    double a = benchNow();
    long n1 = plainScan(db);
    double b = benchNow();
    long ignored = 0;
    long n2 = apiScan(api, h, nullptr, ignored);
    double c = benchNow();
    long n3 = apiScan(api, h, &tree, orphans);
    double d = benchNow();
    if (n1 != objects || n2 != objects || n3 != objects) {
      fprintf(stderr, "depot_orphans: a scan answered %ld, %ld, %ld rows, not %ld\n", n1, n2, n3, objects);
      return 1;
    }
    plain.push_back(b - a);
    query.push_back(c - b);
    search.push_back(d - c);
  }
  api.dpaTerminate(h);
  api.dpaCleanUp(1);
  printf("%d interleaved rounds over %ld objects (%ld orphans found): median [min-max]; ratios to the scan of the\n"
         "same round\n", rounds, objects, orphans);
  const double perRow = 1e9 / static_cast<double>(objects);
  printf("plain scan of the rows (baseline)    %s s  %s ns/row\n", benchShow(plain, 3).c_str(),
         benchShow(plain, 0, perRow).c_str());
  printf("backup query through the API         %s s  %s ns/row  ratio %s\n", benchShow(query, 3).c_str(),
         benchShow(query, 0, perRow).c_str(), benchShow(benchRatios(query, plain), 2).c_str());
  printf("backup query with the tree look-ups  %s s  %s ns/row  ratio %s\n", benchShow(search, 3).c_str(),
         benchShow(search, 0, perRow).c_str(), benchShow(benchRatios(search, plain), 2).c_str());
  return benchRemoveTree(dir) ? 0 : 1;
}
