// Plain helpers of the benchmarks: wall-clock time, a program or a function
// run in a child process with its time and peak memory (wait4's rusage),
// medians, page-aligned buffers, and the store and agent set-up that the
// benchmarks through sbtdrive and libmmlink.so share.
#ifndef VEXO_BENCHUTIL_H
#define VEXO_BENCHUTIL_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

inline double benchNow() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct BenchResult {
  double seconds = -1;   // -1: the run failed
  long maxRssKiB = 0;
};

// Starts a program (searched in PATH) with the process's environment;
// output to /dev/null when quiet, input from inFile when given.
inline pid_t benchSpawn(const std::vector<std::string>& args, bool quiet, const char* inFile = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (inFile != nullptr) posix_spawn_file_actions_addopen(&fa, 0, inFile, O_RDONLY, 0);
  pid_t pid = -1;
  int sp = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return sp == 0 ? pid : -1;
}

// Waits for pid; its peak memory, and whether it exited with 0.
inline bool benchWait(pid_t pid, long& maxRssKiB) {
  int st = 0;
  struct rusage ru;
  if (pid < 0 || wait4(pid, &st, 0, &ru) != pid) return false;
  maxRssKiB = ru.ru_maxrss;
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Runs a program to its end: its wall time and peak memory.
inline BenchResult benchRun(const std::vector<std::string>& args, bool quiet = true,
                            const char* inFile = nullptr) {
  BenchResult r;
  double t0 = benchNow();
  pid_t pid = benchSpawn(args, quiet, inFile);
  if (benchWait(pid, r.maxRssKiB)) r.seconds = benchNow() - t0;
  return r;
}

// Runs fn in a child process; fn fills up to n doubles (its measures) and
// answers true. The measures come back through a pipe.
template <typename Fn>
bool benchInChild(Fn fn, std::vector<double>& out, size_t n, long* maxRssKiB = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::vector<double> v(n, -1);
    bool ok = fn(v);
    size_t len = n * sizeof(double);
    ssize_t w = write(fds[1], v.data(), len);
    _exit(ok && w == static_cast<ssize_t>(len) ? 0 : 1);
  }
  close(fds[1]);
  out.assign(n, -1);
  size_t len = n * sizeof(double), got = 0;
  while (got < len) {
    ssize_t r = read(fds[0], reinterpret_cast<char*>(out.data()) + got, len - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fds[0]);
  long rss = 0;
  bool ok = benchWait(pid, rss) && got == len;
  if (maxRssKiB != nullptr) *maxRssKiB = rss;
  return ok;
}

inline double benchMedian(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// A series' median with its least and greatest value: every figure is shown
// with its spread.
struct BenchSpread {
  double med = -1, lo = -1, hi = -1;
};

inline BenchSpread benchSpread(const std::vector<double>& v) {
  BenchSpread s;
  if (v.empty()) return s;
  s.med = benchMedian(v);
  s.lo = *std::min_element(v.begin(), v.end());
  s.hi = *std::max_element(v.begin(), v.end());
  return s;
}

// The ratios a[i] / b[i] of the runs of one round each.
inline std::vector<double> benchRatios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(b[i] > 0 ? a[i] / b[i] : -1);
  return r;
}

// "median [min-max]" of a series scaled by scale, each with prec decimals.
inline std::string benchShow(const std::vector<double>& v, int prec, double scale = 1) {
  BenchSpread s = benchSpread(v);
  char buf[96];
  snprintf(buf, sizeof buf, "%.*f [%.*f-%.*f]", prec, s.med * scale, prec, s.lo * scale, prec, s.hi * scale);
  return buf;
}

// A list of positive numbers "N,N,..."; empty when it is not one.
inline std::vector<long> benchParseList(const char* text) {
  std::vector<long> out;
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p || v < 1 || (*end != ',' && *end != '\0')) return {};
    out.push_back(v);
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

// Makes a fresh directory base/name-XXXXXX; false with a message.
inline bool benchTempDir(const std::string& base, const char* name, std::string& dir) {
  dir = base + "/" + name + "-XXXXXX";
  if (mkdtemp(dir.data()) != nullptr) return true;
  fprintf(stderr, "%s: cannot make a directory in %s: %s\n", name, base.c_str(), strerror(errno));
  return false;
}

// Removes a directory made by benchTempDir with everything in it.
inline bool benchRemoveTree(const std::string& dir) {
  return benchRun({"rm", "-rf", dir}).seconds >= 0;
}

inline bool benchWriteFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

// A page-aligned block buffer, as dd uses: an unaligned buffer halves the
// speed of reads from the page cache.
class BenchBuffer {
 public:
  explicit BenchBuffer(size_t n) : p_(static_cast<char*>(aligned_alloc(4096, (n + 4095) / 4096 * 4096))) {
    if (p_ != nullptr) memset(p_, 0, n);
  }
  ~BenchBuffer() { free(p_); }
  BenchBuffer(const BenchBuffer&) = delete;
  BenchBuffer& operator=(const BenchBuffer&) = delete;
  char* data() { return p_; }

 private:
  char* p_;
};

// A store with the node BENCH (password bench1) and the agent's option
// file and password file for it, all under dir, as the demo makes them.
struct BenchSite {
  std::string dir, store, dptOpt, vexoOpt;
  std::string libDir;   // the storage API library's directory

  // Makes the site; false with a message on standard error.
  bool make(const std::string& where, const std::string& lib, const char* depotadm, const char* demopswd,
            const char* installDir) {
    dir = where;
    store = dir + "/store";
    dptOpt = dir + "/dpt.opt";
    vexoOpt = dir + "/vexo.opt";
    libDir = lib;
    std::string log = dir + "/log", pw = dir + "/pw", pwIn = dir + "/pw.in";
    bool ok = mkdir(dir.c_str(), 0700) == 0 && mkdir(log.c_str(), 0700) == 0 && mkdir(pw.c_str(), 0700) == 0 &&
              benchWriteFile(dptOpt, "STOREDIR " + store + "\nNODENAME BENCH\n") &&
              benchWriteFile(vexoOpt, "DPAI_DIR " + dir + "\nDPAI_LOG " + log + "\nDPAI_ORC_DIR " + installDir +
                                          "\nDPAI_ORC_CONFIG " + dptOpt + "\nVEXO_NODE BENCH\nVEXO_PSWDPATH " +
                                          pw + "\n") &&
              benchWriteFile(pwIn, "bench1\n");
    ok = ok && benchRun({depotadm, "-store=" + store, "init"}).seconds >= 0 &&
         benchRun({depotadm, "-store=" + store, "register", "BENCH", "bench1"}).seconds >= 0 &&
         benchRun({depotadm, "-store=" + store, "seed-fs", "BENCH", "/vedivuz"}).seconds >= 0;
    use();
    ok = ok && benchRun({demopswd}, true, pwIn.c_str()).seconds >= 0;
    if (!ok) fprintf(stderr, "bench: cannot make the store and agent set-up in %s\n", dir.c_str());
    return ok;
  }

  // Seeds count empty objects /vedivuz / /PREFIX1.. in one transaction.
  BenchResult seed(const char* depotadm, const std::string& prefix, long count) const {
    return benchRun({depotadm, "-store=" + store, "seed-obj", "BENCH", "/vedivuz", "/", "/" + prefix + "{}",
                     "count=" + std::to_string(count)});
  }

  // Points this process's environment (and so its children's) at the site.
  void use() const {
    setenv("VEXO_OPTFILE", vexoOpt.c_str(), 1);
    setenv("DPAI_CONFIG", dptOpt.c_str(), 1);
    setenv("LD_LIBRARY_PATH", libDir.c_str(), 1);
  }
};

#ifdef DEMOPSWD_PATH
// A benchmark that runs the agent against the stand-in (bench_agent_program)
// starts from a temporary directory under base with its site in it.
inline bool benchAgentSite(const std::string& base, const char* name, std::string& dir, BenchSite& site) {
  return benchTempDir(base, name, dir) &&
         site.make(dir + "/site", DEPOT_LIB_DIR, DEPOTADM_PATH, DEMOPSWD_PATH, VEXO_INSTALL_DIR);
}
#endif

#endif
