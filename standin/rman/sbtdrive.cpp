/* sbtdrive: the command line, the output helpers and the channels. Each
   channel is a process of its own, as each of the backup tool's channels is;
   the parent starts them, waits for them and prints the total throughput. */
#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "sbtdrive.h"

namespace {

// Turns the command line into a drvOptions value and a list of jobs, then runs them. main parses
// the options and matches the command word; query, delete and script are called directly, while
// the other commands become Job entries for runJobs. A single job runs in this process; several
// run in forked children, and each child sends its byte count back through a pipe. A child also
// sets the channel number below, which vsay puts in front of its lines; 0, the parent's value,
// means no prefix.
unsigned gChannel = 0;

void vsay(FILE* f, const char* lead, const char* fmt, va_list ap) __attribute__((format(printf, 3, 0)));
void vsay(FILE* f, const char* lead, const char* fmt, va_list ap) {
  // vsnprintf bounds the text, so a message longer than 2047 characters is cut, not refused.
  char text[2048];
  vsnprintf(text, sizeof text, fmt, ap);
  if (gChannel != 0)
    fprintf(f, "%s[channel %u] %s\n", lead, gChannel, text);
  else
    fprintf(f, "%s%s\n", lead, text);
  // Each line leaves the stdio buffer at once, so channels sharing a stream show their output as
  // it happens and not in a burst at exit.
  fflush(f);
}

}  // namespace

void drvSay(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsay(stdout, "", fmt, ap);
  va_end(ap);
}

void drvErr(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsay(stderr, "sbtdrive: ", fmt, ap);
  va_end(ap);
}

void drvSetChannel(unsigned channel) { gChannel = channel; }

double drvNow() {
  struct timespec ts;
  // The monotonic clock does not jump when the system time is set, so the difference of two calls
  // is usable as a duration. A single value is not a date.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void drvThroughput(const char* what, uint64_t bytes, double seconds) {
  // A zero or tiny duration is raised to one microsecond, which keeps the division below finite.
  // As an example, 1048576 bytes in 0.5 s print as 2.00 MiB/s.
  if (seconds < 1e-6) seconds = 1e-6;
  drvSay("%s: %llu bytes in %.3f s, %.2f MiB/s", what, (unsigned long long)bytes, seconds,
         static_cast<double>(bytes) / seconds / (1024.0 * 1024.0));
}

namespace {

const char kUsage[] =
    "usage: sbtdrive [options] conformance\n"
    "       sbtdrive [options] backup FILE PIECE [FILE PIECE ...]\n"
    "       sbtdrive [options] restore PIECE FILE [PIECE FILE ...]\n"
    "       sbtdrive [options] query PIECE ...\n"
    "       sbtdrive [options] delete PIECE ...\n"
    "       sbtdrive [options] script FILE\n"
    "\n"
    "Loads the media-management library and calls it as the database's backup\n"
    "tool does.\n"
    "\n"
    "  conformance  sbtinit twice, report what the library is, sbtinit2, back up\n"
    "               a piece of seeded blocks, query it, restore and verify every\n"
    "               block, delete it, sbtcommand, report proxy copy, sbtend\n"
    "  backup       back up each FILE (a regular file) as the piece PIECE\n"
    "  restore      restore each PIECE into FILE, which must not exist yet\n"
    "  query        show what the library knows of the pieces (exit 1 when one\n"
    "               is not found)\n"
    "  delete       delete the pieces\n"
    "  script       run the SBT calls that FILE (- for standard input) names,\n"
    "               one per line, printing what each returns (see README.md)\n"
    "\n"
    "Options:\n"
    "  -l, --library=PATH      library to load (default: libmmlink.so through the\n"
    "                          loader's search path)\n"
    "      --global            load it with RTLD_GLOBAL (default RTLD_LOCAL)\n"
    "  -1, --sbt1              use the SBT 1.x entry points (default: SBT 2.0)\n"
    "  -b, --block-size=N      block size in bytes (default 8192)\n"
    "  -c, --copy=N            copy number of backups (default 1)\n"
    "  -m, --media-pool=N      media pool of backups (default 0)\n"
    "  -t, --trace-file=FILE   SBT trace file handed to sbtinit\n"
    "  -T, --trace-level=N     trace level handed to sbtinit2 (default 0)\n"
    "  -j, --channels=N        channels (processes) at once (default 1); backup\n"
    "                          and restore spread their pairs over them, the\n"
    "                          conformance test runs once per channel\n"
    "  -n, --blocks=N          conformance: blocks of the test piece (default 16)\n"
    "  -s, --seed=N            conformance: seed of the block pattern (default 1)\n"
    "  -p, --piece=NAME        conformance: piece name (default: made up from the\n"
    "                          process id and the time; _<channel> is appended\n"
    "                          with several channels)\n"
    "  -d, --dbname=NAME       database name of backups (default SBTDRIVE)\n"
    "      --dbid=N            database id of backups (default 1)\n"
    "  -h, --help              this text\n"
    "\n"
    "Exit status: 0 success, 1 a failure (the message says what failed), 2 a\n"
    "wrong command line.\n";

int usageError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints the message and hands back DRV_USAGE, so a caller can report and return in one statement.
int usageError(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  fprintf(stderr, "sbtdrive: %s\nTry 'sbtdrive --help'.\n", text);
  return DRV_USAGE;
}

/* A whole unsigned decimal number within [lo, hi]. */
bool number(const char* text, uint64_t lo, uint64_t hi, uint64_t* out) {
  // strtoull skips leading blanks and accepts a sign, which would turn -1 into a huge value.
  // Requiring a digit first shuts out both, and the empty string too.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  // strtoull reports overflow through errno but does not clear it on success, so an old value
  // would look like an overflow.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text, &end, 10);
  // Trailing text is refused as well: for 8192k, end stops at the k. On failure *out keeps its old
  // value.
  if (errno != 0 || *end != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The values start above the range of a character, so long options without a short form cannot
// collide with an option letter.
enum { OPT_GLOBAL = 256, OPT_DBID };

const struct option kLongOptions[] = {
    {"library", required_argument, nullptr, 'l'},
    {"global", no_argument, nullptr, OPT_GLOBAL},
    {"sbt1", no_argument, nullptr, '1'},
    {"block-size", required_argument, nullptr, 'b'},
    {"copy", required_argument, nullptr, 'c'},
    {"media-pool", required_argument, nullptr, 'm'},
    {"trace-file", required_argument, nullptr, 't'},
    {"trace-level", required_argument, nullptr, 'T'},
    {"channels", required_argument, nullptr, 'j'},
    {"blocks", required_argument, nullptr, 'n'},
    {"seed", required_argument, nullptr, 's'},
    {"piece", required_argument, nullptr, 'p'},
    {"dbname", required_argument, nullptr, 'd'},
    {"dbid", required_argument, nullptr, OPT_DBID},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0}};

/* Numeric options: where each one goes and its range. */
struct NumOpt {
  // The value getopt_long returns for the option: a letter or an OPT_ constant. setNumber switches
  // on the same value.
  int opt;
  const char* name;
  uint64_t lo, hi;
};
// The upper limits of copy number, media pool and channels fit an unsigned, which is what makes
// the narrowing casts in setNumber lossless. A new numeric option needs a row here, a case in
// setNumber and its getopt entries.
const NumOpt kNumOptions[] = {
    {'b', "block size", 1, 1u << 30},     {'c', "copy number", 0, UINT_MAX},
    {'m', "media pool", 0, UINT_MAX},     {'T', "trace level", 0, UINT64_MAX},
    {'j', "channels", 1, 64},             {'n', "blocks", 1, UINT64_MAX},
    {'s', "seed", 0, UINT64_MAX},         {OPT_DBID, "database id", 0, UINT64_MAX},
};

void setNumber(drvOptions* o, int opt, uint64_t v) {
  switch (opt) {
    case 'b': o->blockSize = v; break;
    case 'c': o->copyNumber = static_cast<unsigned>(v); break;
    case 'm': o->mediaPool = static_cast<unsigned>(v); break;
    case 'T': o->traceLevel = v; break;
    case 'j': o->channels = static_cast<unsigned>(v); break;
    case 'n': o->blocks = v; break;
    case 's': o->seed = v; break;
    case OPT_DBID: o->dbId = v; break;
    default: break;
  }
}

/* Returns the index of the command word, or -1 after an error (*rc set). */
int parseOptions(int argc, char** argv, drvOptions* o, int* rc) {
  // Silences getopt's own messages; the cases below print them in this program's form.
  opterr = 0;
  int c;
  // The leading + stops parsing at the first word that is not an option, so arguments after the
  // command are left alone even when they start with a dash. The colon after it makes a missing
  // value come back as ':' and not as '?'.
  while ((c = getopt_long(argc, argv, "+:l:1b:c:m:t:T:j:n:s:p:d:h", kLongOptions, nullptr)) != -1) {
    const NumOpt* num = nullptr;
    // Numeric options are looked up first. Everything else, including ':' and '?', finds no row
    // and goes on to the switch.
    for (const NumOpt& n : kNumOptions)
      if (n.opt == c) num = &n;
    if (num != nullptr) {
      uint64_t v = 0;
      if (!number(optarg, num->lo, num->hi, &v)) {
        *rc = usageError("%s must be a number from %llu to %llu", num->name,
                         (unsigned long long)num->lo, (unsigned long long)num->hi);
        return -1;
      }
      setNumber(o, c, v);
      continue;
    }
    switch (c) {
      case 'l': o->library = optarg; break;
      case OPT_GLOBAL: o->rtldGlobal = true; break;
      case '1': o->sbt1 = true; break;
      case 't': o->traceFile = optarg; break;
      case 'p': o->piece = optarg; break;
      case 'd': o->dbName = optarg; break;
      case 'h':
        // Help also ends with -1, but with *rc at DRV_OK, so main exits with 0 without running a
        // command.
        fputs(kUsage, stdout);
        *rc = DRV_OK;
        return -1;
      case ':':
        *rc = usageError("option %s needs a value", argv[optind - 1]);
        return -1;
      default:
        *rc = usageError("unknown option %s", argv[optind - 1]);
        return -1;
    }
  }
  if (optind >= argc) {
    *rc = usageError("%s", "no command given");
    return -1;
  }
  return optind;
}

/* One unit of work of a channel. */
struct Job {
  const char* a;   /* file of a backup, piece of a restore, piece of a conformance run */
  const char* b;   /* piece of a backup, file of a restore */
  // In a conformance job, a points into this array. Copying or moving such a Job would leave a
  // pointing into the old object.
  char name[256];  /* made-up conformance piece name */
};

enum Command { CMD_CONFORMANCE, CMD_BACKUP, CMD_RESTORE, CMD_QUERY, CMD_DELETE, CMD_SCRIPT };

// Picks the SBT 1.x or 2.0 variant of a transfer. Query, delete and script do not come through
// here, because main returns from them before it calls runJobs.
int runJob(const drvOptions& o, Command cmd, Job& j, uint64_t* bytes) {
  switch (cmd) {
    case CMD_CONFORMANCE: return drvConformance(o, j.a, bytes);
    case CMD_BACKUP: return o.sbt1 ? drvBackup1(o, j.a, j.b, bytes) : drvBackup2(o, j.a, j.b, bytes);
    case CMD_RESTORE:
      return o.sbt1 ? drvRestore1(o, j.a, j.b, bytes) : drvRestore2(o, j.a, j.b, bytes);
    default: return DRV_USAGE;
  }
}

/* Runs the jobs: in this process when there is one job, else each job in a
   child process, at most o.channels at a time. */
int runJobs(const drvOptions& o, Command cmd, std::vector<Job>& jobs) {
  double start = drvNow();
  uint64_t total = 0;
  // One job stays in this process whatever o.channels says: no channel prefix, no total line, and
  // the job's own exit code is returned unchanged.
  if (jobs.size() == 1) return runJob(o, cmd, jobs[0], &total);

  struct Child {
    pid_t pid;
    // Read end of the pipe on which the child delivers its byte count.
    int fd;
  };
  std::vector<Child> running;
  int rc = DRV_OK;
  size_t next = 0;
  // Waits for any one child, adds its byte count, drops it from running and records a failure. It
  // returns false only when wait itself fails.
  auto reap = [&]() {
    int status = 0;
    pid_t pid = wait(&status);
    if (pid < 0) return false;
    for (size_t i = 0; i < running.size(); ++i) {
      if (running[i].pid != pid) continue;
      uint64_t moved = 0;
      // A child that died before writing gives end of file here and adds nothing. The count is far
      // smaller than a pipe's buffer, so a child does not block on its write while the parent sits
      // in wait.
      if (read(running[i].fd, &moved, sizeof moved) == static_cast<ssize_t>(sizeof moved))
        total += moved;
      close(running[i].fd);
      running.erase(running.begin() + static_cast<long>(i));
      break;
    }
    // Any bad ending becomes DRV_FAILED and stays so, but the remaining jobs still run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != DRV_OK) {
      if (!WIFEXITED(status)) drvErr("a channel process (%d) ended abnormally", static_cast<int>(pid));
      rc = DRV_FAILED;
    }
    return true;
  };
  // Starts children until the limit is reached, then reaps one for each further start. With 3 jobs
  // on 2 channels: start, start, reap, start, reap, reap.
  while (next < jobs.size() || !running.empty()) {
    if (next < jobs.size() && running.size() < o.channels) {
      int p[2];
      if (pipe(p) != 0) {
        drvErr("cannot start a channel: %s", strerror(errno));
        rc = DRV_FAILED;
        // Pretends that all jobs were started, so no new one begins while the loop still collects
        // the children already running.
        next = jobs.size();
        continue;
      }
      // Text still buffered would be copied into the child by fork and printed twice.
      fflush(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        close(p[0]);
        // The child inherits the read ends of its siblings' pipes and has no use for them.
        for (Child& c : running) close(c.fd);
        // The number is that of the job, not of a slot: 5 jobs on 2 channels print the prefixes 1
        // to 5.
        drvSetChannel(static_cast<unsigned>(next + 1));
        uint64_t moved = 0;
        int code = runJob(o, cmd, jobs[next], &moved);
        if (write(p[1], &moved, sizeof moved) != static_cast<ssize_t>(sizeof moved)) code = DRV_FAILED;
        close(p[1]);
        fflush(nullptr);
        // The child must end here; returning would send it into the parent's loop to start jobs of
        // its own.
        exit(code);
      }
      // With the parent's copy closed, the child holds the only write end. Otherwise later
      // children would inherit it, and reading from a dead child's pipe would block instead of
      // reaching end of file.
      close(p[1]);
      if (pid < 0) {
        drvErr("cannot start a channel: %s", strerror(errno));
        close(p[0]);
        rc = DRV_FAILED;
        next = jobs.size();
        continue;
      }
      running.push_back({pid, p[0]});
      ++next;
      continue;
    }
    // If wait fails while running is not empty, going on would loop forever.
    if (!reap()) break;
  }
  char what[128];
  snprintf(what, sizeof what, "total of %zu jobs on %u channel%s", jobs.size(),
           o.channels < jobs.size() ? o.channels : static_cast<unsigned>(jobs.size()),
           o.channels == 1 ? "" : "s");
  // Uses the elapsed time of the whole run, so the rate is that of all channels together, not an
  // average per channel.
  drvThroughput(what, total, drvNow() - start);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  drvOptions o;
  int rc = DRV_OK;
  int at = parseOptions(argc, argv, &o, &rc);
  if (at < 0) return rc;
  const char* word = argv[at];
  // argv ends with a null pointer, so args is itself a null-terminated list. Query and delete
  // receive it that way, without a count.
  char** args = argv + at + 1;
  int nargs = argc - at - 1;

  static const struct {
    const char* word;
    Command cmd;
  } kCommands[] = {{"conformance", CMD_CONFORMANCE}, {"backup", CMD_BACKUP}, {"restore", CMD_RESTORE},
                   {"query", CMD_QUERY},             {"delete", CMD_DELETE},
                   {"script", CMD_SCRIPT}};
  int found = -1;
  for (size_t i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i)
    if (strcmp(word, kCommands[i].word) == 0) found = static_cast<int>(i);
  if (found < 0) return usageError("unknown command '%s'", word);
  Command cmd = kCommands[found].cmd;

  // The option table allows block sizes from 1, as other commands may use them; a file piece needs
  // room for its header in a block.
  if ((cmd == CMD_BACKUP || cmd == CMD_RESTORE) && o.blockSize < DRV_HEADER_SIZE) {
    return usageError("backup and restore need a block size of at least %d bytes", DRV_HEADER_SIZE);
  }
  std::vector<Job> jobs;
  switch (cmd) {
    case CMD_CONFORMANCE: {
      if (nargs != 0) return usageError("%s", "conformance takes no arguments");
      if (o.sbt1) return usageError("%s", "the conformance test runs the SBT 2.0 sequence; drop --sbt1");
      // Sized once before the loop, because each a will point into its own element and a later
      // reallocation would break that.
      jobs.resize(o.channels);
      for (unsigned i = 0; i < o.channels; ++i) {
        Job& j = jobs[i];
        char suffix[16] = "";
        // Keeps the channels from using the same piece: -p t1 with 3 channels gives t1_1, t1_2 and
        // t1_3, with one channel just t1.
        if (o.channels > 1) snprintf(suffix, sizeof suffix, "_%u", i + 1);
        int n;
        if (o.piece != nullptr)
          n = snprintf(j.name, sizeof j.name, "%s%s", o.piece, suffix);
        else
          n = snprintf(j.name, sizeof j.name, "sbtdrive_%ld_%lld%s", static_cast<long>(getpid()),
                       static_cast<long long>(time(nullptr)), suffix);
        // snprintf returns the length the full name would have had, so 256 or more means it was
        // cut. The suffix is cut first, which could make the channels' names equal.
        if (n < 0 || static_cast<size_t>(n) >= sizeof j.name)
          return usageError("%s", "the piece name is too long");
        j.a = j.name;
      }
      break;
    }
    case CMD_BACKUP:
    case CMD_RESTORE:
      if (nargs == 0 || nargs % 2 != 0)
        return usageError("%s needs pairs of arguments", word);
      for (int i = 0; i < nargs; i += 2) {
        // The vector may move its elements as it grows; that does no harm here, since a and b
        // point to argv strings and not into the Job.
        jobs.push_back(Job{});
        jobs.back().a = args[i];
        jobs.back().b = args[i + 1];
      }
      break;
    case CMD_SCRIPT:
      if (nargs != 1) return usageError("%s", "script takes one file name");
      // Script, query and delete run directly in this process, so the channels option has no
      // effect on them.
      return drvScript(o, args[0]);
    case CMD_QUERY:
    case CMD_DELETE:
      if (nargs == 0) return usageError("%s needs at least one piece name", word);
      if (cmd == CMD_QUERY) return o.sbt1 ? drvQuery1(o, args) : drvQuery2(o, args);
      return o.sbt1 ? drvDelete1(o, args) : drvDelete2(o, args);
  }
  return runJobs(o, cmd, jobs);
}
