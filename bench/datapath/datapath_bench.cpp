// The data path against dd: pieces backed up and restored through sbtdrive
// and libmmlink.so into the storage stand-in, one process per channel as
// the database runs them, against dd copying the same bytes with the same
// block size in the same file system into new files (conv=fsync both ways:
// a commit syncs the stored data, and sbtdrive syncs the file it restores).
// For each block size and number of channels, rounds are interleaved
// (backup and dd write, restore and dd read, the agent first in even rounds
// and dd first in odd ones), each run timed as whole processes; the median,
// least and greatest time of each and of the ratios of each round's pair
// are printed (a median ratio below 1.0 marked as noise: dd does less work),
// with the largest peak memory of one channel.
//
//   datapath_bench [-small=MiB] [-large=MiB] [-blocks=KiB,KiB] [-channels=N,N] [-rounds=N] [-dir=DIR]
//
// Defaults: 8 and 256 MiB, blocks of 256 and 1024 KiB, 1, 8 and 16 channels,
// 5 rounds, the current directory.
#include <string>
#include <vector>

#include "benchutil.h"

namespace {


// Runs one program per channel at once; the wall time of the slowest (-1
// when one failed) and the largest peak memory of one of them.
BenchResult parallel(const std::vector<std::vector<std::string>>& runs) {
  BenchResult r;
  std::vector<pid_t> pids;
  double t0 = benchNow();
  for (const auto& args : runs) pids.push_back(benchSpawn(args, true));
  bool ok = true;
  for (pid_t p : pids) {
    long rss = 0;
    ok = benchWait(p, rss) && ok;
    if (rss > r.maxRssKiB) r.maxRssKiB = rss;
  }
  if (ok) r.seconds = benchNow() - t0;
  return r;
}

struct Series {
  std::vector<double> t;
  long maxRssKiB = 0;
  bool add(const BenchResult& r) {
    if (r.seconds < 0) return false;
    t.push_back(r.seconds);
    if (r.maxRssKiB > maxRssKiB) maxRssKiB = r.maxRssKiB;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  long smallMiB = 8, largeMiB = 256;
  std::vector<long> blocks = {256, 1024}, channels = {1, 8, 16};
  int rounds = 5;
  std::string base = ".";
  for (int i = 1; i < argc; ++i) {
    bool ok = true;
    if (strncmp(argv[i], "-small=", 7) == 0) smallMiB = atol(argv[i] + 7);
    else if (strncmp(argv[i], "-large=", 7) == 0) largeMiB = atol(argv[i] + 7);
    else if (strncmp(argv[i], "-blocks=", 8) == 0) ok = !(blocks = benchParseList(argv[i] + 8)).empty();
    else if (strncmp(argv[i], "-channels=", 10) == 0) ok = !(channels = benchParseList(argv[i] + 10)).empty();
    else if (strncmp(argv[i], "-rounds=", 8) == 0) rounds = atoi(argv[i] + 8);
    else if (strncmp(argv[i], "-dir=", 5) == 0) base = argv[i] + 5;
    else ok = false;
    if (!ok || smallMiB < 1 || largeMiB < 1 || rounds < 1) {
      fprintf(stderr, "usage: datapath_bench [-small=MiB] [-large=MiB] [-blocks=KiB,KiB] [-channels=N,N]"
                      " [-rounds=N] [-dir=DIR]\n");
      return 1;
    }
  }
  long maxChannels = 1;
  for (long c : channels) maxChannels = c > maxChannels ? c : maxChannels;
  std::string dir;
  BenchSite site;
  if (!benchAgentSite(base, "datapath-bench", dir, site)) return 1;
  site.use();

  // One source file per channel and size, of bytes that do not compress.
  const long sizes[2] = {smallMiB, largeMiB};
  for (int z = 0; z < 2; ++z)
    for (long c = 0; c < maxChannels; ++c) {
      std::string src = dir + "/src-" + std::to_string(z) + "-" + std::to_string(c);
      BenchResult r = benchRun({"dd", "if=/dev/urandom", "of=" + src, "bs=1M", "count=" + std::to_string(sizes[z]),
                                "status=none"});
      if (r.seconds < 0) return 1;
    }
  printf("pieces of %ld and %ld MiB, %d interleaved rounds, in %s; times in s, median [min-max];\n"
         "ratios agent / dd of each round's pair; peak memory of a channel: backup / restore / dd (MiB)\n",
         smallMiB, largeMiB, rounds, dir.c_str());
  printf("%-8s %-3s %-8s  %-23s %-23s %-18s  %-23s %-23s %-18s  %s\n", "block", "ch", "piece", "backup", "dd write",
         "ratio", "restore", "dd read", "ratio", "memory");
  int piece = 0;
  for (long blockKiB : blocks)
    for (long nch : channels)
      for (int z = 0; z < 2; ++z) {
        const std::string bs = "bs=" + std::to_string(blockKiB * 1024);
        const std::string bflag = "--block-size=" + std::to_string(blockKiB * 1024);
        Series bk, ddw, rs, ddr;
        for (int round = 0; round < rounds; ++round) {
          std::vector<std::vector<std::string>> b, w, r, d, del;
          for (long c = 0; c < nch; ++c) {
            std::string src = dir + "/src-" + std::to_string(z) + "-" + std::to_string(c);
            std::string name = "dp_" + std::to_string(piece) + "_" + std::to_string(c);
            std::string copy = dir + "/dd-" + std::to_string(c), out = dir + "/out-" + std::to_string(c),
                        ddout = dir + "/ddout-" + std::to_string(c);
            b.push_back({SBTDRIVE_PATH, "-l", MMLINK_PATH, bflag, "backup", src, name});
            w.push_back({"dd", "if=" + src, "of=" + copy, bs, "conv=fsync", "status=none"});
            r.push_back({SBTDRIVE_PATH, "-l", MMLINK_PATH, bflag, "restore", name, out});
            d.push_back({"dd", "if=" + copy, "of=" + ddout, bs, "conv=fsync", "status=none"});
            del.push_back({SBTDRIVE_PATH, "-l", MMLINK_PATH, "delete", name});
          }
          ++piece;
          bool ok = round % 2 == 0 ? bk.add(parallel(b)) && ddw.add(parallel(w)) && rs.add(parallel(r)) &&
                                         ddr.add(parallel(d))
                                   : ddw.add(parallel(w)) && bk.add(parallel(b)) && ddr.add(parallel(d)) &&
                                         rs.add(parallel(r));
          // The restored files must be the sources, byte for byte.
          for (long c = 0; ok && c < nch; ++c) {
            std::string src = dir + "/src-" + std::to_string(z) + "-" + std::to_string(c);
            ok = benchRun({"cmp", "-s", src, dir + "/out-" + std::to_string(c)}).seconds >= 0;
          }
          ok = ok && parallel(del).seconds >= 0;
          if (!ok) {
            fprintf(stderr, "datapath_bench: a run failed (kept in %s)\n", dir.c_str());
            return 1;
          }
          for (long c = 0; c < nch; ++c)
            for (const char* f : {"/dd-", "/out-", "/ddout-"}) unlink((dir + f + std::to_string(c)).c_str());
        }
        // dd does less work than the agent: a median ratio below 1.0 is noise.
        auto ratio = [](const std::vector<double>& a, const std::vector<double>& b) {
          std::vector<double> r = benchRatios(a, b);
          return benchShow(r, 2) + (benchSpread(r).med < 1.0 ? " noise" : "");
        };
        printf("%4ld KiB %3ld %4ld MiB  %-23s %-23s %-18s  %-23s %-23s %-18s  %.1f / %.1f / %.1f\n", blockKiB, nch,
               sizes[z], benchShow(bk.t, 3).c_str(), benchShow(ddw.t, 3).c_str(), ratio(bk.t, ddw.t).c_str(),
               benchShow(rs.t, 3).c_str(), benchShow(ddr.t, 3).c_str(), ratio(rs.t, ddr.t).c_str(),
               static_cast<double>(bk.maxRssKiB) / 1024, static_cast<double>(rs.maxRssKiB) / 1024,
               static_cast<double>(ddw.maxRssKiB > ddr.maxRssKiB ? ddw.maxRssKiB : ddr.maxRssKiB) / 1024);
        fflush(stdout);
      }
  return benchRemoveTree(dir) ? 0 : 1;
}
