// Throughput of the storage stand-in against dd: one object sent and then
// read back in fixed blocks through libApiDP64.so (loaded with dlopen, as the
// agent loads it), and dd writing a new file (with a final fsync, as a
// commit syncs) and reading it back with the same number of bytes and block
// size in the same directory. Both sides are timed as whole processes (the
// stand-in's in a child with its log-on and commit), in rounds in which
// they take turns to go first. Prints the median, least and greatest time
// of each, the ratios of each round's pair (stand-in / dd) and the peak
// memory of the sending process for the full object and for a small one,
// which shows whether memory depends on the object's size.
//
//   depot_bench [-size=MiB] [-block=KiB] [-rounds=N] [-dir=DIR]    (1024, 256, 5, .)
#include <dlfcn.h>

#include <string>
#include <vector>

#include "benchapi.h"
#include "benchutil.h"
#include "depot_helpers.h"
#include "dpaapi.h"

namespace {

bool loadApi(DepotApi& a) {
  // The path is joined at compile time, so DEPOT_LIB_DIR must be a string literal.
  if (a.load(DEPOT_LIB_DIR "/libApiDP64.so")) return true;
  fprintf(stderr, "depot_bench: cannot load the stand-in: %s\n", dlerror());
  return false;
}

// Runs fn (true on success) in a child process: the child's whole time, from
// the fork to its end, as dd is timed from its start to its end, and its
// peak memory.
template <typename Fn>
BenchResult inChild(Fn fn) {
  BenchResult r;
  std::vector<double> ignored;
  long rss = 0;
  double t0 = benchNow();
  if (benchInChild([&](std::vector<double>&) { return fn(); }, ignored, 0, &rss)) r.seconds = benchNow() - t0;
  r.maxRssKiB = rss;
  return r;
}

// Sends one object of blocks * block bytes; returns the seconds or -1.
double sendObject(DepotApi& api, const std::string& opt, const char* ll, uint64_t blocks, uint32_t block) {
  dsUint32_t h = 0;
  if (benchLogon(api, opt, h) != 0) return -1;
  S_regFSData r;
  memset(&r, 0, sizeof r);
  r.stVersion = 1;
  r.fsName = const_cast<char*>("/bench");
  r.fsType = const_cast<char*>("ORACLE");
  int rc = api.dpaRegisterFS(h, &r);
  if (rc != 0 && rc != DPA_RC_FS_REGISTERED) return -1;
  BenchBuffer buf(block);
  if (buf.data() == nullptr) return -1;
  for (uint32_t i = 0; i < block; ++i) buf.data()[i] = static_cast<char>(i * 131u);
  double t0 = benchNow();
  S_dpaObjName n = benchName("/bench", "/", ll);
  ObjAttr a;
  memset(&a, 0, sizeof a);
  a.stVersion = 2;
  if (api.dpaBeginTxn(h) != 0 || api.dpaSendObj(h, stBackup, nullptr, &n, &a, nullptr) != 0) return -1;
  DataBlk b;
  memset(&b, 0, sizeof b);
  b.stVersion = 2;
  b.bufferLen = block;
  b.bufferPtr = buf.data();
  for (uint64_t i = 0; i < blocks; ++i)
    if (api.dpaSendData(h, &b) != 0) return -1;
  uint16_t reason = 0;
  if (api.dpaEndSendObj(h) != 0 || api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason) != 0 || reason != 0) return -1;
  double t = benchNow() - t0;
  api.dpaTerminate(h);
  api.dpaCleanUp(1);
  return t;
}

// Reads the one object named ll back; returns the seconds or -1.
double getObject(DepotApi& api, const std::string& opt, const char* ll, uint64_t expect, uint32_t block) {
  dsUint32_t h = 0;
  if (benchLogon(api, opt, h) != 0) return -1;
  S_qryRespBackupData ans;
  if (benchQuery(api, h, benchName("/bench", "/", ll), nullptr, [&](const S_qryRespBackupData& a) { ans = a; }) != 1)
    return -1;
  BenchBuffer buf(block);
  if (buf.data() == nullptr) return -1;
  double t0 = benchNow();
  dpaGetList l;
  memset(&l, 0, sizeof l);
  l.stVersion = 2;
  l.numObjId = 1;
  l.objId = &ans.objId;
  if (api.dpaBeginGetData(h, 1, gtBackup, &l) != 0 || api.dpaGetObj(h, &ans.objId, nullptr) != DPA_RC_MORE_DATA)
    return -1;
  DataBlk b;
  memset(&b, 0, sizeof b);
  b.stVersion = 2;
  b.bufferLen = block;
  b.bufferPtr = buf.data();
  uint64_t total = 0;
  int rc;
  do {
    rc = api.dpaGetData(h, &b);
    total += b.numBytes;
  } while (rc == DPA_RC_MORE_DATA);
  api.dpaEndGetObj(h);
  api.dpaEndGetData(h);
  double t = benchNow() - t0;
  api.dpaTerminate(h);
  api.dpaCleanUp(1);
  return rc == DPA_RC_FINISHED && total == expect ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  long sizeMiB = 1024, blockKiB = 256;
  int rounds = 5;
  std::string base = ".";
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "-size=", 6) == 0) sizeMiB = atol(argv[i] + 6);
    else if (strncmp(argv[i], "-rounds=", 8) == 0) rounds = atoi(argv[i] + 8);
    else if (strncmp(argv[i], "-block=", 7) == 0) blockKiB = atol(argv[i] + 7);
    else if (strncmp(argv[i], "-dir=", 5) == 0) base = argv[i] + 5;
    else {
      fprintf(stderr, "usage: depot_bench [-size=MiB] [-block=KiB] [-rounds=N] [-dir=DIR]\n");
      return 1;
    }
  }
  if (sizeMiB < 1 || blockKiB < 1 || rounds < 1 || (sizeMiB * 1024) % blockKiB != 0) {
    fprintf(stderr, "depot_bench: the size must be a whole number of blocks\n");
    return 1;
  }
  std::string dir;
  if (!benchTempDir(base, "depot-bench", dir)) return 1;
  const std::string store = dir + "/store", opt = dir + "/dpt.opt";
  FILE* f = fopen(opt.c_str(), "w");
  if (f == nullptr) return 1;
  fprintf(f, "STOREDIR %s\nNODENAME BENCH\n", store.c_str());
  fclose(f);
  if (benchRun({DEPOTADM_PATH, "-store=" + store, "init"}).seconds < 0 ||
      benchRun({DEPOTADM_PATH, "-store=" + store, "register", "bench", "bench1"}).seconds < 0) {
    fprintf(stderr, "depot_bench: cannot prepare the store in %s\n", store.c_str());
    return 1;
  }
  DepotApi api;
  if (!loadApi(api)) return 1;

  const uint32_t block = static_cast<uint32_t>(blockKiB * 1024);
  const uint64_t blocks = static_cast<uint64_t>(sizeMiB) * 1024 / static_cast<uint64_t>(blockKiB);
  const uint64_t bytes = blocks * block;
  const std::string bs = "bs=" + std::to_string(block), count = "count=" + std::to_string(blocks);

  // The sender's memory for an object of a sixteenth of the size.
  BenchResult small = inChild([&] { return sendObject(api, opt, "/small", blocks / 16 > 0 ? blocks / 16 : 1, block) >= 0; });
  // Rounds of the four runs, each timed as a whole process; the stand-in
  // and dd take turns to go first. Each send makes a new object (the older
  // version stays stored) and each dd write a new file (the older ones stay
  // too), with a sync at the end both ways.
  BenchResult send, get, ddw, ddr;
  std::vector<double> tSend, tGet, tDdw, tDdr;
  // Keeps each time and the larger memory.
  auto keep = [](BenchResult& k, std::vector<double>& times, const BenchResult& r) {
    times.push_back(r.seconds);
    if (r.maxRssKiB > k.maxRssKiB) k.maxRssKiB = r.maxRssKiB;
    return r.seconds >= 0;
  };
  bool ok = true;
  for (int round = 0; ok && round < rounds; ++round) {
    // A file of its own each round, kept as the store keeps each object.
    const std::string ddFile = dir + "/dd-" + std::to_string(round);
    auto standinWrite = [&] { return keep(send, tSend, inChild([&] { return sendObject(api, opt, "/large", blocks, block) >= 0; })); };
    auto ddWrite = [&] {
      return keep(ddw, tDdw, benchRun({"dd", "if=/dev/zero", "of=" + ddFile, bs, count, "conv=fsync", "status=none"}));
    };
    auto standinRead = [&] { return keep(get, tGet, inChild([&] { return getObject(api, opt, "/large", bytes, block) >= 0; })); };
    auto ddRead = [&] { return keep(ddr, tDdr, benchRun({"dd", "if=" + ddFile, "of=/dev/null", bs, "status=none"})); };
    if (round % 2 == 0)
      ok = standinWrite() && ddWrite() && standinRead() && ddRead();
    else
      ok = ddWrite() && standinWrite() && ddRead() && standinRead();
  }
  for (BenchResult* r : {&send, &get, &ddw, &ddr}) r->seconds = ok ? 0 : -1;

  int rc = 0;
  if (small.seconds < 0 || send.seconds < 0 || get.seconds < 0 || ddw.seconds < 0 || ddr.seconds < 0) {
    fprintf(stderr, "depot_bench: a run failed (store in %s kept)\n", dir.c_str());
    return 1;
  }
  const double mib = static_cast<double>(bytes) / 1048576.0;
  printf("object of %.0f MiB in blocks of %ld KiB, in %s; %d rounds, whole processes timed;\n"
         "median [min-max] of each, the ratio of each round's pair (stand-in / dd)\n",
         mib, blockKiB, dir.c_str(), rounds);
  auto row = [&](const char* what, const std::vector<double>& t, const char* base, const std::vector<double>& b) {
    std::vector<double> ratio = benchRatios(t, b);
    printf("%-5s %s s   %-17s %s s   ratio %s%s\n", what, benchShow(t, 3).c_str(), base, benchShow(b, 3).c_str(),
           benchShow(ratio, 2).c_str(), benchSpread(ratio).med < 1.0 ? "  (below 1.0: noise, dd does less)" : "");
  };
  row("send", tSend, "dd write (fsync)", tDdw);
  row("get", tGet, "dd read", tDdr);
  printf("sender peak memory: %.1f MiB (object of %.0f MiB), %.1f MiB (object of %.0f MiB); dd %.1f MiB\n",
         static_cast<double>(send.maxRssKiB) / 1024.0, mib, static_cast<double>(small.maxRssKiB) / 1024.0,
         mib / 16 >= 1 ? mib / 16 : static_cast<double>(block) / 1048576.0,
         static_cast<double>(ddw.maxRssKiB) / 1024.0);
  if (!benchRemoveTree(dir)) rc = 1;
  return rc;
}
