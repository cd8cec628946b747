// Throughput of the storage stand-in against dd: one object sent and then
// read back in fixed blocks through libApiDP64.so (loaded with dlopen, as the
// agent loads it), and dd writing (with a final fsync, as a commit syncs) and
// reading the same number of bytes with the same block size in the same
// directory. Prints the times, the ratios (stand-in / dd) and the peak memory
// of the sending process for the full object and for a small one, which shows
// whether memory depends on the object's size.
//
//   depot_bench [-size=MiB] [-block=KiB] [-dir=DIR]    (1024, 256, .)
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "depot_helpers.h"
#include "dpaapi.h"

// Prepares a throwaway store, then times transfers through the library and through dd in turn and
// prints both. Each library transfer runs in a forked child, which sends its seconds back through
// a pipe while wait4 supplies its peak memory; dd is spawned and measured from outside. Order
// matters within a round: the send creates the object that the get reads, and the dd write creates
// the file that dd reads back. A negative time means failure throughout, and main checks for it
// before printing a result.
extern char** environ;

namespace {

bool loadApi(DepotApi& a) {
  // The path is joined at compile time, so DEPOT_LIB_DIR must be a string literal.
  if (a.load(DEPOT_LIB_DIR "/libApiDP64.so")) return true;
  fprintf(stderr, "depot_bench: cannot load the stand-in: %s\n", dlerror());
  return false;
}

double now() {
  struct timespec ts;
  // The monotonic clock is not set back or forward with the system time, so the difference of two
  // calls is a true duration; a single value means nothing.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs a program, waits, returns its wall time; its peak memory in KiB.
double runProgram(const std::vector<std::string>& args, long& maxRssKiB, bool quiet = false) {
  std::vector<char*> argv;
  // The array only borrows the text in args, which outlives the spawn, and must end with a null
  // pointer.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Only standard output is silenced; error messages of the program still appear.
  if (quiet) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  double t0 = now();
  pid_t pid;
  int sp = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (sp != 0) return -1;
  int st = 0;
  struct rusage ru;
  // A signal or a nonzero exit status counts as failure just as a failed wait does, and maxRssKiB
  // then keeps its old value.
  if (wait4(pid, &st, 0, &ru) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
  maxRssKiB = ru.ru_maxrss;
  return now() - t0;
}

struct Result {
  double seconds = -1;
  long maxRssKiB = 0;
};

// Runs fn in a child process; its wall time and peak memory.
template <typename Fn>
Result inChild(Fn fn) {
  int fds[2];
  Result r;
  if (pipe(fds) != 0) return r;
  // Empties the stdio buffers before the fork, so the child holds no copy of pending output that
  // it could write a second time.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    double t = fn();
    ssize_t w = write(fds[1], &t, sizeof t);
    // _exit skips the exit handlers and static destructors inherited from the parent. The status
    // repeats whether the time is valid and was written whole.
    _exit(w == sizeof t && t >= 0 ? 0 : 1);
  }
  // The parent must drop its own write end, or the read below would never see end of file when a
  // child dies without writing.
  close(fds[1]);
  double t = -1;
  if (read(fds[0], &t, sizeof t) != sizeof t) t = -1;
  close(fds[0]);
  int st = 0;
  struct rusage ru;
  wait4(pid, &st, 0, &ru);
  // The time counts only if the child also exited with 0; otherwise seconds stays at -1.
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) r.seconds = t;
  r.maxRssKiB = ru.ru_maxrss;
  return r;
}

// A page-aligned block buffer, as dd uses.
class Buffer {
 public:
  // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 5000 gives
  // 9095 / 4096 = 2 pages, 8192 bytes. On failure data() returns null, which callers must check.
  explicit Buffer(size_t n) : p_(static_cast<char*>(aligned_alloc(4096, (n + 4095) / 4096 * 4096))) {
    // Writing to the pages makes the kernel supply them now, before the timed part of a transfer
    // starts.
    if (p_ != nullptr) memset(p_, 0, n);
  }
  ~Buffer() { free(p_); }
  // A copy would free the same block twice.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  char* data() { return p_; }

 private:
  char* p_;
};

// Opens a session and puts its handle in h. Setup comes first because it passes the path of the
// options file, which names the store; the first nonzero code is returned.
int logon(DepotApi& api, const std::string& opt, dsUint32_t& h) {
  S_envSetUp env;
  memset(&env, 0, sizeof env);
  env.stVersion = 4;
  snprintf(env.dpaiConfig, sizeof env.dpaiConfig, "%s", opt.c_str());
  int rc = api.dpaSetUp(1, &env);
  if (rc != 0) return rc;
  DepotLogonRecord r("BENCH", "bench1");
  return api.dpaInitEx(&h, &r.in, &r.out);
}

// Sends one object of blocks * block bytes; returns the seconds or -1.
double sendObject(DepotApi& api, const std::string& opt, const char* ll, uint64_t blocks, uint32_t block) {
  dsUint32_t h = 0;
  if (logon(api, opt, h) != 0) return -1;
  S_regFSData r;
  memset(&r, 0, sizeof r);
  r.stVersion = 1;
  r.fsName = const_cast<char*>("/bench");
  r.fsType = const_cast<char*>("ORACLE");
  int rc = api.dpaRegisterFS(h, &r);
  // Several sends share one store, so from the second on the file space may already be registered,
  // which is fine here.
  if (rc != 0 && rc != DPA_RC_FS_REGISTERED) return -1;
  Buffer buf(block);
  if (buf.data() == nullptr) return -1;
  // Since 131 is odd, the pattern runs through all 256 byte values before it repeats: 0, 131, 6
  // (262 - 256), 137 and so on.
  for (uint32_t i = 0; i < block; ++i) buf.data()[i] = static_cast<char>(i * 131u);
  // Logon, registration and filling the buffer stay outside the measured time; the transaction and
  // its commit are inside.
  double t0 = now();
  S_dpaObjName n;
  memset(&n, 0, sizeof n);
  snprintf(n.fs, sizeof n.fs, "/bench");
  snprintf(n.hl, sizeof n.hl, "/");
  snprintf(n.ll, sizeof n.ll, "%s", ll);
  n.objType = DPA_OBJTYPE_FILE;
  ObjAttr a;
  memset(&a, 0, sizeof a);
  a.stVersion = 2;
  if (api.dpaBeginTxn(h) != 0 || api.dpaSendObj(h, stBackup, nullptr, &n, &a, nullptr) != 0) return -1;
  DataBlk b;
  memset(&b, 0, sizeof b);
  b.stVersion = 2;
  b.bufferLen = block;
  b.bufferPtr = buf.data();
  // The same buffer goes out each time, so this loop needs no more memory for a larger object.
  for (uint64_t i = 0; i < blocks; ++i)
    if (api.dpaSendData(h, &b) != 0) return -1;
  uint16_t reason = 0;
  // A zero return code is not enough: reason must be 0 too for the commit to count.
  if (api.dpaEndSendObj(h) != 0 || api.dpaEndTxn(h, DPA_VOTE_COMMIT, &reason) != 0 || reason != 0) return -1;
  double t = now() - t0;
  api.dpaTerminate(h);
  api.dpaCleanUp(1);
  return t;
}

// Reads the one object named ll back; returns the seconds or -1.
double getObject(DepotApi& api, const std::string& opt, const char* ll, uint64_t expect, uint32_t block) {
  dsUint32_t h = 0;
  if (logon(api, opt, h) != 0) return -1;
  S_dpaObjName n;
  memset(&n, 0, sizeof n);
  snprintf(n.fs, sizeof n.fs, "/bench");
  snprintf(n.hl, sizeof n.hl, "/");
  snprintf(n.ll, sizeof n.ll, "%s", ll);
  qryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = 2;
  q.objName = &n;
  q.objState = DPA_OBJ_ACTIVE;
  S_qryRespBackupData ans;
  DataBlk qb;
  memset(&qb, 0, sizeof qb);
  qb.stVersion = 2;
  qb.bufferLen = sizeof ans;
  // The query writes its answer straight into ans, whose object id is used later for the read.
  qb.bufferPtr = reinterpret_cast<char*>(&ans);
  // DPA_RC_MORE_DATA is the success case here: it says that an answer was delivered. Only the
  // first one is taken.
  if (api.dpaBeginQuery(h, qtBackup, &q) != 0 || api.dpaGetNextQObj(h, &qb) != DPA_RC_MORE_DATA) return -1;
  api.dpaEndQuery(h);
  Buffer buf(block);
  if (buf.data() == nullptr) return -1;
  double t0 = now();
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
    // Added before the code is tested, so bytes that arrive together with DPA_RC_FINISHED are
    // counted.
    total += b.numBytes;
  } while (rc == DPA_RC_MORE_DATA);
  api.dpaEndGetObj(h);
  api.dpaEndGetData(h);
  double t = now() - t0;
  api.dpaTerminate(h);
  api.dpaCleanUp(1);
  // A read that ends normally but with a different byte count is a failure as well.
  return rc == DPA_RC_FINISHED && total == expect ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  long sizeMiB = 1024, blockKiB = 256;
  std::string base = ".";
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "-size=", 6) == 0) sizeMiB = atol(argv[i] + 6);
    else if (strncmp(argv[i], "-block=", 7) == 0) blockKiB = atol(argv[i] + 7);
    else if (strncmp(argv[i], "-dir=", 5) == 0) base = argv[i] + 5;
    else {
      fprintf(stderr, "usage: depot_bench [-size=MiB] [-block=KiB] [-dir=DIR]\n");
      return 1;
    }
  }
  // A size of 1 MiB with 3 KiB blocks is refused, since 1024 % 3 is 1. Text that is no number
  // becomes 0 in atol and is refused too.
  if (sizeMiB < 1 || blockKiB < 1 || (sizeMiB * 1024) % blockKiB != 0) {
    fprintf(stderr, "depot_bench: the size must be a whole number of blocks\n");
    return 1;
  }
  std::string tmpl = base + "/depot-bench-XXXXXX";
  // mkdtemp replaces the X characters in place, so the paths below must be built after this call.
  if (mkdtemp(tmpl.data()) == nullptr) {
    perror("depot_bench: mkdtemp");
    return 1;
  }
  const std::string dir = tmpl, store = dir + "/store", opt = dir + "/dpt.opt";
  FILE* f = fopen(opt.c_str(), "w");
  if (f == nullptr) return 1;
  fprintf(f, "STOREDIR %s\nNODENAME BENCH\n", store.c_str());
  fclose(f);
  long rss = 0;
  // The store must be initialised before the node can be registered in it, and the node must match
  // the one logon uses.
  if (runProgram({DEPOTADM_PATH, "-store=" + store, "init"}, rss, true) < 0 ||
      runProgram({DEPOTADM_PATH, "-store=" + store, "register", "bench", "bench1"}, rss, true) < 0) {
    fprintf(stderr, "depot_bench: cannot prepare the store in %s\n", store.c_str());
    return 1;
  }
  // Loaded once before any fork, so the children inherit the library and no measured time includes
  // loading it.
  DepotApi api;
  if (!loadApi(api)) return 1;

  const uint32_t block = static_cast<uint32_t>(blockKiB * 1024);
  // With the defaults, block is 262144 and blocks is 1048576 / 256 = 4096, which makes bytes
  // 1073741824; the small object gets 4096 / 16 = 256 blocks, 64 MiB.
  const uint64_t blocks = static_cast<uint64_t>(sizeMiB) * 1024 / static_cast<uint64_t>(blockKiB);
  const uint64_t bytes = blocks * block;
  const std::string ddFile = dir + "/dd.out";
  const std::string bs = "bs=" + std::to_string(block), count = "count=" + std::to_string(blocks);

  // Two rounds, each stand-in run beside its dd run; the faster of each counts.
  Result small = inChild([&] { return sendObject(api, opt, "/small", blocks / 16 > 0 ? blocks / 16 : 1, block); });
  Result send, get, ddw, ddr;
  // Keeps the faster time (a failed run fails the measure) and the larger memory.
  auto best = [](Result& keep, const Result& r, int round) {
    // Times of 2.0 and 1.5 keep 1.5. A failure in either round sticks: 2.0 then -1 gives -1, and
    // -1 then 1.5 stays -1 because keep.seconds is negative.
    if (round == 0 || r.seconds < 0 || (keep.seconds >= 0 && r.seconds < keep.seconds)) keep.seconds = r.seconds;
    if (r.maxRssKiB > keep.maxRssKiB) keep.maxRssKiB = r.maxRssKiB;
  };
  for (int round = 0; round < 2; ++round) {
    Result r = inChild([&] { return sendObject(api, opt, "/large", blocks, block); });
    best(send, r, round);
    r.seconds = runProgram({"dd", "if=/dev/zero", "of=" + ddFile, bs, count, "conv=fsync", "status=none"},
                           r.maxRssKiB);
    best(ddw, r, round);
    r = inChild([&] { return getObject(api, opt, "/large", bytes, block); });
    best(get, r, round);
    r.seconds = runProgram({"dd", "if=" + ddFile, "of=/dev/null", bs, "status=none"}, r.maxRssKiB);
    best(ddr, r, round);
  }

  int rc = 0;
  // Leaves before the cleanup, so that the store can be examined.
  if (small.seconds < 0 || send.seconds < 0 || get.seconds < 0 || ddw.seconds < 0 || ddr.seconds < 0) {
    fprintf(stderr, "depot_bench: a run failed (store in %s kept)\n", dir.c_str());
    return 1;
  }
  const double mib = static_cast<double>(bytes) / 1048576.0;
  printf("object of %.0f MiB in blocks of %ld KiB, in %s\n", mib, blockKiB, dir.c_str());
  printf("send     %7.3f s %8.1f MiB/s   dd write (fsync) %7.3f s %8.1f MiB/s   ratio %.2f\n", send.seconds,
         mib / send.seconds, ddw.seconds, mib / ddw.seconds, send.seconds / ddw.seconds);
  printf("get      %7.3f s %8.1f MiB/s   dd read          %7.3f s %8.1f MiB/s   ratio %.2f\n", get.seconds,
         mib / get.seconds, ddr.seconds, mib / ddr.seconds, get.seconds / ddr.seconds);
  printf("sender peak memory: %.1f MiB (object of %.0f MiB), %.1f MiB (object of %.0f MiB); dd %.1f MiB\n",
         static_cast<double>(send.maxRssKiB) / 1024.0, mib, static_cast<double>(small.maxRssKiB) / 1024.0,
         mib / 16 >= 1 ? mib / 16 : static_cast<double>(block) / 1048576.0,
         static_cast<double>(ddw.maxRssKiB) / 1024.0);
  std::string cleanup = "rm -rf '" + dir + "'";
  // The results are already printed, so a failed removal changes only the exit status.
  if (system(cleanup.c_str()) != 0) rc = 1;
  return rc;
}
