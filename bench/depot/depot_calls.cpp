// The cost of the storage stand-in's calls as its store grows: stores of
// 14, 100,000 and 1,000,000 objects (seeded in bulk with depotadm) side by
// side, measured in interleaved rounds; medians printed with their least and
// greatest value, and the ratios to the smallest store in the same round. Two views:
//  - the calls themselves, through libApiDP64.so in a fresh process per
//    round: the first log-on (which opens the store), an exact-name query
//    of a stored and of a missing object, a narrow pattern, a small backup,
//    an inactivation by name and a deletion by id;
//  - what the database sees, through sbtdrive and libmmlink.so: a small
//    backup, sbtinfo2 and sbtremove2 of that piece, each a process of its
//    own.
//
//   depot_calls [-sizes=14,100000,1000000] [-rounds=5] [-dir=DIR] [-lib=DIR]
//
// -lib names the directory of the libApiDP64.so to measure (default the
// build's), so that another build of the stand-in can be compared.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "benchapi.h"
#include "benchutil.h"
#include "depot_helpers.h"
#include "dpaapi.h"

namespace {

enum Metric {
  M_LOGON, M_QUERY_HIT, M_QUERY_MISS, M_PATTERN, M_BACKUP, M_INACTIVATE, M_DELETE,
  M_SBT_BACKUP, M_SBT_INFO, M_SBT_REMOVE, M_COUNT
};
const char* const kMetricNames[M_COUNT] = {
    "first log-on (opens the store)", "exact query, object stored", "exact query, object missing",
    "pattern query, one match",       "backup of 4 KiB (commit)",   "inactivation by name (commit)",
    "deletion by id (commit)",        "sbtdrive backup of 64 KiB",  "sbtdrive query (sbtinfo2)",
    "sbtdrive delete (sbtremove2)"};
const int kApiMetrics = M_DELETE + 1;
const int kRepeats = 15;   // calls per round, the median counts

S_dpaObjName objName(const std::string& ll) { return benchName("/vedivuz", "/", ll); }

// A query of one name or pattern; the number of answers (the last one's id
// in lastId), -1 on a failure.
long query(DepotApi& api, dsUint32_t h, const std::string& ll, dsStruct64_t* lastId = nullptr) {
  return benchQuery(api, h, objName(ll), nullptr, [&](const S_qryRespBackupData& a) {
    if (lastId != nullptr) *lastId = a.objId;
  });
}

bool backup(DepotApi& api, dsUint32_t h, const std::string& ll, char* block, uint32_t size) {
  S_dpaObjName n = objName(ll);
  ObjAttr a;
  memset(&a, 0, sizeof a);
  a.stVersion = 2;
  DataBlk b;
  memset(&b, 0, sizeof b);
  b.stVersion = 2;
  b.bufferLen = size;
  b.bufferPtr = block;
  uint16_t reason = 0;
  return api.dpaBeginTxn(h) == 0 && api.dpaSendObj(h, stBackup, nullptr, &n, &a, nullptr) == 0 &&
         api.dpaSendData(h, &b) == 0 && api.dpaEndSendObj(h) == 0 &&
         api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason) == 0 && reason == 0;
}

bool deleteOne(DepotApi& api, dsUint32_t h, dpaDelType t, dpaDelInfo& info) {
  uint16_t reason = 0;
  return api.dpaBeginTxn(h) == 0 && api.dpaDeleteObj(h, t, info) == 0 &&
         api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason) == 0 && reason == 0;
}

// One round of the calls on one store, in this (fresh) process; seconds.
bool apiRound(const std::string& lib, const std::string& opt, long size, int round, std::vector<double>& m) {
  DepotApi api;
  if (!api.load((lib + "/libApiDP64.so").c_str())) return false;
  double t0 = benchNow();
  dsUint32_t h = 0;
  if (benchLogon(api, opt, h) != 0) return false;
  m[M_LOGON] = benchNow() - t0;
  BenchBuffer block(4096);
  std::vector<double> t[kApiMetrics];
  const std::string stored = "/seed-" + std::to_string(size / 2 + 1);
  for (int i = 0; i < kRepeats; ++i) {
    std::string mine = "/bench-" + std::to_string(round) + "-" + std::to_string(i);
    double a = benchNow();
    if (query(api, h, stored) != 1) return false;
    double b = benchNow();
    if (query(api, h, "/missing-" + std::to_string(i)) != 0) return false;
    double c = benchNow();
    if (!backup(api, h, mine, block.data(), 4096)) return false;
    double d = benchNow();
    dsStruct64_t id{0, 0};
    if (query(api, h, mine + "*", &id) != 1) return false;
    double e = benchNow();
    S_dpaObjName n = objName(mine);
    dpaDelInfo byName;
    memset(&byName, 0, sizeof byName);
    byName.backInfo.stVersion = 1;
    byName.backInfo.objNameP = &n;
    byName.backInfo.copyGroup = 1;
    if (!deleteOne(api, h, dtInactivate, byName)) return false;
    double f = benchNow();
    dpaDelInfo byId;
    memset(&byId, 0, sizeof byId);
    byId.backIDInfo.stVersion = 1;
    byId.backIDInfo.objId = id;
    if (!deleteOne(api, h, dtDeleteById, byId)) return false;
    double g = benchNow();
    t[M_QUERY_HIT].push_back(b - a);
    t[M_QUERY_MISS].push_back(c - b);
    t[M_BACKUP].push_back(d - c);
    t[M_PATTERN].push_back(e - d);
    t[M_INACTIVATE].push_back(f - e);
    t[M_DELETE].push_back(g - f);
  }
  for (int k = M_QUERY_HIT; k < kApiMetrics; ++k) m[k] = benchMedian(t[k]);
  api.dpaTerminate(h);
  api.dpaCleanUp(1);
  return true;
}


}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes = {14, 100000, 1000000};
  int rounds = 5;
  std::string base = ".", lib = DEPOT_LIB_DIR;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "-sizes=", 7) == 0) sizes = benchParseList(argv[i] + 7);
    else if (strncmp(argv[i], "-rounds=", 8) == 0) rounds = atoi(argv[i] + 8);
    else if (strncmp(argv[i], "-dir=", 5) == 0) base = argv[i] + 5;
    else if (strncmp(argv[i], "-lib=", 5) == 0) lib = argv[i] + 5;
    else sizes.clear();
    if (sizes.empty() || rounds < 1) {
      fprintf(stderr, "usage: depot_calls [-sizes=N,N,...] [-rounds=N] [-dir=DIR] [-lib=DIR]\n");
      return 1;
    }
  }
  std::string dir;
  if (!benchTempDir(base, "depot-calls", dir)) return 1;
  const std::string piece = dir + "/piece.dat";
  std::string data(65536, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131u);
  if (!benchWriteFile(piece, data)) return 1;
  printf("stand-in library %s/libApiDP64.so, stores in %s\n", lib.c_str(), dir.c_str());
  std::vector<BenchSite> sites(sizes.size());
  for (size_t s = 0; s < sizes.size(); ++s) {
    if (!sites[s].make(dir + "/s" + std::to_string(s), lib, DEPOTADM_PATH, DEMOPSWD_PATH, VEXO_INSTALL_DIR))
      return 1;
    BenchResult seed = sites[s].seed(DEPOTADM_PATH, "seed-", sizes[s]);
    if (seed.seconds < 0) {
      fprintf(stderr, "depot_calls: seeding %ld objects failed\n", sizes[s]);
      return 1;
    }
    printf("store of %ld objects seeded in %.2f s\n", sizes[s], seed.seconds);
  }

  // [size][metric] -> one value per round
  std::vector<std::vector<std::vector<double>>> v(sizes.size(), std::vector<std::vector<double>>(M_COUNT));
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < sizes.size(); ++k) {
      size_t s = (k + static_cast<size_t>(r)) % sizes.size();   // a different store first each round
      const BenchSite& site = sites[s];
      site.use();
      std::vector<double> m;
      if (!benchInChild([&](std::vector<double>& out) { return apiRound(lib, site.dptOpt, sizes[s], r, out); }, m,
                        kApiMetrics)) {
        fprintf(stderr, "depot_calls: a round of calls failed on the store of %ld objects\n", sizes[s]);
        return 1;
      }
      for (int i = 0; i < kApiMetrics; ++i) v[s][i].push_back(m[i]);
      std::string name = "bench_piece_" + std::to_string(r);
      BenchResult b = benchRun({SBTDRIVE_PATH, "-l", MMLINK_PATH, "backup", piece, name});
      BenchResult q = benchRun({SBTDRIVE_PATH, "-l", MMLINK_PATH, "query", name});
      BenchResult d = benchRun({SBTDRIVE_PATH, "-l", MMLINK_PATH, "delete", name});
      if (b.seconds < 0 || q.seconds < 0 || d.seconds < 0) {
        fprintf(stderr, "depot_calls: an sbtdrive run failed on the store of %ld objects (kept in %s)\n",
                sizes[s], dir.c_str());
        return 1;
      }
      v[s][M_SBT_BACKUP].push_back(b.seconds);
      v[s][M_SBT_INFO].push_back(q.seconds);
      v[s][M_SBT_REMOVE].push_back(d.seconds);
    }
  }

  printf("\n%d interleaved rounds (calls: median of %d per round), in ms: median [min-max]; ratios to the\n"
         "first store in the same round\n", rounds, kRepeats);
  printf("%-32s", "objects in the store");
  for (long n : sizes) printf(" %-24ld", n);
  for (size_t s = 1; s < sizes.size(); ++s) printf(" ratio %-18ld", sizes[s]);
  printf("\n");
  for (int i = 0; i < M_COUNT; ++i) {
    printf("%-32s", kMetricNames[i]);
    for (size_t s = 0; s < sizes.size(); ++s) printf(" %-24s", benchShow(v[s][i], 3, 1000).c_str());
    for (size_t s = 1; s < sizes.size(); ++s) printf(" %-24s", benchShow(benchRatios(v[s][i], v[0][i]), 2).c_str());
    printf("\n");
  }
  return benchRemoveTree(dir) ? 0 : 1;
}
