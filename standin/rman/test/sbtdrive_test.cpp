// Tests of sbtdrive: each case runs the program as a process of its own
// against the test-only fake library, in a private directory, and checks its
// exit code, its output, the fake's call journal and the pieces it stored.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// POSIX leaves it to the program to declare this variable. run() copies the list to build the
// environment of the child process.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// What one run of the program left behind. rc is the exit code, 128 plus the signal number when a
// signal killed the process, or -1 when it could not be started.
struct Result {
  int rc = -1;
  std::string out, err;
};

// A file that cannot be opened gives an empty string, so a journal that was never written reads as
// a run without library calls.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Replaces the old content, so loops can reuse one input or script file for case after case.
void spit(const fs::path& p, const std::string& data) {
  std::ofstream f(p, std::ios::binary);
  f << data;
}

/* Bytes that differ from block to block and inside each block. */
std::string fileOf(size_t len) {
  std::string s(len, 0);
  // The i / 4096 term shifts the sequence every 4096 bytes: byte 0 is 0, byte 4096 is 1 and byte
  // 8192 is 2. Without it all blocks of 8192 bytes would be equal, and a swapped or repeated block
  // would go unseen. The pattern repeats after 1 MiB.
  for (size_t i = 0; i < len; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  return s;
}

// googletest builds a new fixture for each test, so tests share no files. Within one test the
// store and the journal live on from run to run: pieces stay for later commands, and the journal
// grows. A test that compares calls() must therefore remove the journal before the runs it wants
// to see.
class SbtDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must be a writable array, because mkdtemp replaces the X characters in place with the
    // name it chose.
    char tmpl[] = "/tmp/sbtdrive_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    store = dir / "store";
    fs::create_directory(store);
  }
  void TearDown() override { fs::remove_all(dir); }

  /* Runs sbtdrive with the fake library (unless args give another one). */
  Result run(std::vector<std::string> args, const std::string& faults = "", bool withLib = true,
          std::vector<std::string> extraEnv = {}) {
    // posix_spawn does not search PATH, so the first argument has to be a path to the program,
    // which the build supplies as a macro.
    std::vector<std::string> argv = {SBTDRIVE_PATH};
    if (withLib) {
      argv.push_back("-l");
      argv.push_back(FAKESBT_PATH);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    // Fault settings or a loader path inherited from the caller's shell would change the results,
    // so they are dropped here. The child sees just the values added below.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string v = *e;
      if (v.rfind("FAKESBT_", 0) != 0 && v.rfind("LD_LIBRARY_PATH=", 0) != 0) env.push_back(v);
    }
    env.push_back("FAKESBT_DIR=" + store.string());
    env.push_back("FAKESBT_JOURNAL=" + (dir / "journal").string());
    if (!faults.empty()) env.push_back("FAKESBT_FAULTS=" + faults);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());

    // These arrays hold pointers into the strings of argv and env, and both must end with a null
    // pointer. Neither vector may grow or change from here until the spawn, or the pointers would
    // dangle.
    std::vector<char*> av, ev;
    for (auto& a : argv) av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : env) ev.push_back(e.data());
    ev.push_back(nullptr);
    // Output goes to files rather than pipes, so a child that prints a lot cannot block on a full
    // pipe while the parent sits in waitpid. Each run truncates the files of the one before.
    fs::path out = dir / "stdout", err = dir / "stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    Result r;
    // posix_spawn returns an error number instead of setting errno. On failure rc keeps its -1,
    // which no test accepts.
    if (posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      // A crash cannot pass for an exit code of the program: signal 11, for example, gives 139,
      // while the program's own codes are 0 to 2.
      r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  std::vector<std::string> journal() {
    std::vector<std::string> lines;
    std::istringstream in(slurp(dir / "journal"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  /* The journal's call names, in order. */
  std::string calls() {
    // Joins the first word of each line with single spaces: "sbtinit2 level=2 client=0x200" adds
    // "sbtinit2". A line without a space is taken whole, since substr accepts npos as a length.
    std::string s;
    for (auto& l : journal()) {
      if (!s.empty()) s += ' ';
      s += l.substr(0, l.find(' '));
    }
    return s;
  }
  // The fake library keeps each piece as one regular file named after the piece, so counting files
  // counts pieces.
  size_t pieces() {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(store)) n += e.is_regular_file();
    return n;
  }

  // The journal and the captured output lie in dir beside store, not inside it, so they never
  // count as pieces.
  fs::path dir, store;
};

// Prints the whole text when the part is missing, and lets the test go on. The text argument must
// be a std::string, since find is called on it.
#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << (text)

TEST_F(SbtDrive, ConformanceRunsTheSequenceAndSucceeds) {
  Result r = run({"-t", "/tmp/x.trc", "-T", "2", "-n", "5", "-p", "conf1", "conformance"});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* line : {"SBT version: 2.0 (0x200)", "Description: Fake media manager for sbtdrive tests",
                           "Context size: 65536 bytes", "Media manager version: 1.2.3.4 (0x01020304)",
                           "Maximum piece size: no limit", "piece 'conf1': found, method 1, share 1, order 1",
                           "comment 'FAKECLASS'", "sbtread2: 5 blocks read and verified",
                           "Proxy copy: not supported", "Conformance test succeeded."})
    EXPECT_HAS(r.out, line);
  // Block reads and writes do not show up in the journal. The number of blocks written appears in
  // the sbtclose2 line instead, checked below as blocks=5.
  EXPECT_EQ(calls(),
            "sbtinit sbtinit sbtinit2 sbtbackup sbtclose2 sbtinfo2 sbtrestore sbtclose2 sbtremove2 "
            "sbtcommand sbtend");
  auto j = journal();
  EXPECT_EQ(j[0], "sbtinit trace=/tmp/x.trc");
  EXPECT_EQ(j[2], "sbtinit2 level=2 client=0x200");
  // Five blocks of 8192 bytes are 40960 bytes, which rounds up to 1 MiB, hence max=1. The copy
  // number, pool, database name and id are the defaults of drvOptions.
  EXPECT_HAS(j[3], "sbtbackup conf1 block=8192 max=1 copy=1 pool=0 db=SBTDRIVE dbid=1 type=3");
  // flags=0 is the close that keeps the piece. An aborted backup closes with flags=1, as
  // FailedBackupLeavesNoPiece checks.
  EXPECT_EQ(j[4], "sbtclose2 flags=0 blocks=5");
  EXPECT_EQ(pieces(), 0u);
}

TEST_F(SbtDrive, ConformanceReportsProxyCopy) {
  Result r = run({"conformance"}, "proxy");
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_HAS(r.out, "Proxy copy: supported, at most 7 files");
}

// Each fault of the library must make the test fail, say what failed, and
// still end the SBT session where one was started.
TEST_F(SbtDrive, ConformanceFailsOnEveryFault) {
  // The runs use the default of 16 blocks, numbered 0 to 15 in the messages, so "block 16" is one
  // past the end. The number in fail-write counts calls from 1, so fail-write=5 hits block 4,
  // while corrupt-read=3 names block 3 itself.
  struct Case {
    const char* faults;
    const char* message;
    bool session;   // sbtinit2 ran, so sbtend must follow
  } cases[] = {
      {"corrupt-read=3", "block 3 differs from what was written, first at byte 4096", true},
      {"short-read", "end of the piece after 15 of 16 blocks", true},
      {"long-read", "sbtread2 delivered block 16, but the piece has only 16 blocks", true},
      {"eof-code=7501", "sbtread2 of block 16 failed: SBT error 7501", true},
      {"fail-write=5", "sbtwrite2 of block 4 failed: SBT error 7501: fake: write refused", true},
      {"init2-fails", "the second sbtinit returned -1: SBT error 7011, secondary code 99", false},
      {"no-table", "sbtinit did not report the entry-point table", false},
      {"bad-slot", "slot 3 of the table is not the exported sbtend", false},
      {"proxy-half", "proxy copy is announced, but the file limit is given and 4 of 10", true},
      {"ctx-size=0", "sbtinit gave a context size of 0 bytes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    // The session checks below look at the call list of this case alone. The store is left as it
    // is, because the count after the loop adds up what all cases left.
    fs::remove(dir / "journal");
    Result r = run({"conformance"}, c.faults);
    EXPECT_EQ(r.rc, 1);
    EXPECT_HAS(r.err, c.message);
    EXPECT_HAS(r.err, "Conformance test failed.");
    EXPECT_EQ(r.out.find("succeeded"), std::string::npos);
    std::string cs = calls();
    if (c.session) {
      // "sbtend" has six letters, so this compares the end of the list and shows that no journaled
      // call came after it.
      EXPECT_EQ(cs.substr(cs.size() - 6), "sbtend") << cs;
    } else {
      // Searching for the longer name is enough to tell the two calls apart: a plain sbtinit does
      // not match it.
      EXPECT_EQ(cs.find("sbtinit2"), std::string::npos) << cs;
    }
  }
  // The four read faults fail after the backup, before the removal; the
  // aborted write left nothing behind.
  EXPECT_EQ(pieces(), 4u);
}

TEST_F(SbtDrive, ConformanceReportsAnExistingPieceWithTheLibrarysText) {
  // A file placed straight into the store counts as an existing piece for the fake library.
  spit(store / "taken", "x");
  Result r = run({"-p", "taken", "conformance"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_HAS(r.err, "sbtbackup failed: SBT error 7503: fake: the piece exists already");
  // There is no sbtclose2 here, since the refused sbtbackup opened nothing, but the session that
  // sbtinit2 began still has to be ended.
  EXPECT_EQ(calls(), "sbtinit sbtinit sbtinit2 sbtbackup sbtend");
}

TEST_F(SbtDrive, LoadsTheDefaultNameThroughTheLoaderPath) {
  fs::create_directory(dir / "lib");
  // The link carries the default library name from drvOptions. With no -l option, the program can
  // reach the fake library just through LD_LIBRARY_PATH.
  fs::create_symlink(FAKESBT_PATH, dir / "lib" / "libmmlink.so");
  Result r = run({"-n", "2", "conformance"}, "", false, {"LD_LIBRARY_PATH=" + (dir / "lib").string()});
  EXPECT_EQ(r.rc, 0) << r.err;
  Result global = run({"--global", "-n", "2", "conformance"});
  EXPECT_EQ(global.rc, 0) << global.err;
  Result bad = run({"-l", (dir / "nosuch.so").string(), "conformance"}, "", false);
  EXPECT_EQ(bad.rc, 1);
  EXPECT_HAS(bad.err, "cannot load " + (dir / "nosuch.so").string());
}

// Backup and restore give back the file byte for byte, in both SBT versions,
// for empty files, files shorter than a block and files with a short last
// block.
TEST_F(SbtDrive, BackupAndRestoreRoundTrip) {
  for (bool sbt1 : {false, true}) {
    for (size_t len : {size_t{0}, size_t{1}, size_t{8192}, size_t{3 * 8192 + 100}}) {
      SCOPED_TRACE(std::string(sbt1 ? "SBT 1.x, " : "SBT 2.0, ") + std::to_string(len));
      // The store is shared by all rounds, and a second backup under an existing name is refused,
      // so the name carries both version and length.
      std::string piece = std::string(sbt1 ? "v1_" : "v2_") + std::to_string(len);
      std::string data = fileOf(len);
      spit(dir / "in", data);
      // Restore refuses to write over an existing file, so the result of the round before has to
      // go first.
      fs::remove(dir / "out");
      fs::remove(dir / "journal");
      std::vector<std::string> v = sbt1 ? std::vector<std::string>{"--sbt1"} : std::vector<std::string>{};
      auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = v;
        a.insert(a.end(), more.begin(), more.end());
        return a;
      };
      Result b = run(with({"backup", (dir / "in").string(), piece}));
      ASSERT_EQ(b.rc, 0) << b.err;
      EXPECT_HAS(b.out, "bytes in");
      // One header block plus the data rounded up to whole blocks. A length of 0 gives 8192 bytes,
      // 1 and 8192 both give 16384, and 24676 gives 1 + 4 blocks, or 40960 bytes.
      EXPECT_EQ(fs::file_size(store / piece), (1 + (len + 8191) / 8192) * 8192);
      Result rs = run(with({"restore", piece, (dir / "out").string()}));
      ASSERT_EQ(rs.rc, 0) << rs.err;
      // The stored piece is padded to whole blocks, so equal content also shows that restore cut
      // the padding off at the length kept in the header.
      EXPECT_EQ(slurp(dir / "out"), data);
      EXPECT_EQ(fs::status(dir / "out").permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      if (sbt1) {
        // The list covers two processes, the backup and then the restore. In SBT 1.x the backup
        // asks sbtinfo after the close, and the pool name in its output comes with that call.
        EXPECT_EQ(calls(), "sbtinit sbtopen sbtclose sbtinfo sbtinit sbtopen sbtclose");
        EXPECT_HAS(b.out, "stored in pool 'FAKEPOOL'");
      } else {
        EXPECT_EQ(calls(), "sbtinit sbtinit2 sbtbackup sbtclose2 sbtend sbtinit sbtinit2 sbtrestore "
                           "sbtclose2 sbtend");
      }
    }
  }
}

// The piece's size estimate goes to sbtbackup in whole MiB, rounded up, as
// the library reads it: the piece's blocks (a file backup's header block
// too), so a piece with data counts at least 1.
TEST_F(SbtDrive, BackupHandsTheSizeEstimateInMiB) {
  // At 8192 bytes a block, 128 blocks make exactly 1 MiB and 129 need a second. For a file the
  // header takes one block: 127 data blocks still fit, and one more byte starts block 129. The
  // spaces around max keep " max=1 " from matching a longer number such as 16.
  struct Case {
    const char* label;
    std::vector<std::string> args;
    size_t fileLength;
    const char* max;
  };
  const std::string in = (dir / "in").string();
  const Case cases[] = {
      {"five blocks", {"-n", "5", "conformance"}, 0, " max=1 "},
      {"exactly 1 MiB", {"-n", "128", "conformance"}, 0, " max=1 "},
      {"one block over", {"-n", "129", "conformance"}, 0, " max=2 "},
      {"empty file", {"backup", in, "e0"}, 0, " max=1 "},
      {"file filling 1 MiB", {"backup", in, "e1"}, 1048576 - 8192, " max=1 "},
      {"file one byte over", {"backup", in, "e2"}, 1048576 - 8192 + 1, " max=2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    spit(dir / "in", fileOf(c.fileLength));
    fs::remove(dir / "journal");
    Result r = run(c.args);
    ASSERT_EQ(r.rc, 0) << r.out << r.err;
    std::string line;
    // rfind with position 0 tests whether the line begins with the name. The journal also holds
    // the other calls of the run, so the backup line has to be picked out.
    for (const std::string& l : journal())
      if (l.rfind("sbtbackup ", 0) == 0) line = l;
    EXPECT_HAS(line, c.max);
  }
}

// A restore that cannot give back the whole file fails and leaves no file.
TEST_F(SbtDrive, RestoreFailuresLeaveNoFile) {
  // Exactly three full blocks, so a piece that loses its last block is short by 8192 bytes, the
  // number the messages below expect.
  spit(dir / "in", fileOf(3 * 8192));
  ASSERT_EQ(run({"backup", (dir / "in").string(), "p"}).rc, 0);
  // One block of the right size but without a header. The restore can read it and must then reject
  // it by its content.
  spit(store / "raw", std::string(8192, 'r'));
  struct Case {
    std::vector<std::string> args;
    const char* faults;
    const char* message;
  } cases[] = {
      {{"restore", "p"}, "short-read", "piece 'p' ends 8192 bytes short of its length"},
      {{"restore", "p"}, "long-read", "piece 'p' holds more data than its header says"},
      {{"restore", "p"}, "eof-code=7501", "sbtread2 failed: SBT error 7501"},
      {{"restore", "nosuch"}, "", "sbtrestore failed: SBT error 7502: fake: no such piece"},
      {{"restore", "raw"}, "", "piece 'raw': the piece was not written by sbtdrive backup"},
      {{"-b", "4096", "restore", "p"}, "", "piece 'p': the piece was written with another block size"},
      {{"--sbt1", "restore", "p"}, "short-read", "piece 'p' ends 8192 bytes short of its length"},
      {{"--sbt1", "restore", "nosuch"}, "", "sbtopen failed: SBT error 7000, secondary code 0"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.message);
    c.args.push_back((dir / "out").string());
    Result r = run(c.args, c.faults);
    EXPECT_EQ(r.rc, 1);
    EXPECT_HAS(r.err, c.message);
    // The output file is created before the library is called, so its absence shows that the
    // failed restore removed it again.
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
  // An existing file is never replaced.
  spit(dir / "out", "keep");
  Result r = run({"restore", "p", (dir / "out").string()});
  EXPECT_EQ(r.rc, 1);
  EXPECT_HAS(r.err, "cannot create " + (dir / "out").string() + ": File exists");
  EXPECT_EQ(slurp(dir / "out"), "keep");
}

// A failed write aborts the piece: SBT 2.0 by an aborting close, SBT 1.x
// (which has none) by removing what the close committed.
TEST_F(SbtDrive, FailedBackupLeavesNoPiece) {
  // The piece has five blocks, the header and four of data. The second write, which fails, is the
  // first data block, so part of the piece has already gone out.
  spit(dir / "in", fileOf(4 * 8192));
  Result r2 = run({"backup", (dir / "in").string(), "p2"}, "fail-write=2");
  EXPECT_EQ(r2.rc, 1);
  EXPECT_HAS(r2.err, "sbtwrite2 failed: SBT error 7501: fake: write refused");
  EXPECT_HAS(slurp(dir / "journal"), "sbtclose2 flags=1");
  fs::remove(dir / "journal");
  Result r1 = run({"--sbt1", "backup", (dir / "in").string(), "p1"}, "fail-write=2");
  EXPECT_EQ(r1.rc, 1);
  EXPECT_HAS(r1.err, "sbtwrite failed: SBT error 7043, secondary code 157");
  EXPECT_HAS(r1.out, "incomplete piece 'p1' removed");
  // The cleanup in SBT 1.x comes after the close and starts with an sbtinit of its own before
  // sbtremove.
  EXPECT_EQ(calls(), "sbtinit sbtopen sbtclose sbtinit sbtremove");
  EXPECT_EQ(pieces(), 0u);
}

TEST_F(SbtDrive, BackupRefusesWhatItCannotRead) {
  Result missing = run({"backup", (dir / "nosuch").string(), "p"});
  EXPECT_EQ(missing.rc, 1);
  EXPECT_HAS(missing.err, "cannot open " + (dir / "nosuch").string() + ": No such file");
  // A directory exists and can be opened, so it gets past the first check and has to be refused
  // for its file type.
  Result notFile = run({"backup", store.string(), "p"});
  EXPECT_EQ(notFile.rc, 1);
  EXPECT_HAS(notFile.err, "is not a regular file");
  EXPECT_FALSE(fs::exists(dir / "journal"));   // refused before the library was called
}

TEST_F(SbtDrive, QueryAndDeleteInBothVersions) {
  spit(dir / "in", fileOf(100));
  for (bool sbt1 : {false, true}) {
    SCOPED_TRACE(sbt1 ? "SBT 1.x" : "SBT 2.0");
    std::vector<std::string> v = sbt1 ? std::vector<std::string>{"--sbt1"} : std::vector<std::string>{};
    auto with = [&](std::vector<std::string> more) {
      std::vector<std::string> a = v;
      a.insert(a.end(), more.begin(), more.end());
      return a;
    };
    ASSERT_EQ(run(with({"backup", (dir / "in").string(), "a"})).rc, 0);
    ASSERT_EQ(run(with({"backup", (dir / "in").string(), "b"})).rc, 0);
    Result q = run(with({"query", "a", "missing", "b"}));
    // One missing piece makes the exit code 1, yet the query goes on: "b" comes after the missing
    // name and is still reported.
    EXPECT_EQ(q.rc, 1);
    EXPECT_HAS(q.out, sbt1 ? "piece 'a': found in pool 'FAKEPOOL'" : "piece 'a': found, method 1");
    EXPECT_HAS(q.out, "piece 'missing': not found");
    EXPECT_HAS(q.out, "piece 'b': found");
    EXPECT_HAS(q.err, "1 of 3 pieces not found");
    Result d = run(with({"delete", "a", "b"}));
    EXPECT_EQ(d.rc, 0) << d.err;
    // The next round backs up under the same names "a" and "b", which works just because the store
    // is empty again.
    EXPECT_EQ(pieces(), 0u);
    Result q2 = run(with({"query", "a"}));
    EXPECT_EQ(q2.rc, 1);
    EXPECT_HAS(q2.out, "piece 'a': not found");
  }
  Result d1 = run({"--sbt1", "delete", "gone"});
  EXPECT_EQ(d1.rc, 1);
  EXPECT_HAS(d1.err, "piece 'gone': not found (SBT error 7080, secondary code 2)");
}

// Several channels: one process per pair, at most N at once, and the total
// throughput at the end.
TEST_F(SbtDrive, ChannelsRunOneProcessEach) {
  // Three pairs on two channels, so one job has to wait for a free place. The files differ in
  // length, so mixed-up pairs would show in the comparison.
  std::vector<std::string> b = {"-j", "2", "backup"}, rs = {"-j", "2", "restore"};
  for (int i = 0; i < 3; ++i) {
    std::string n = std::to_string(i);
    spit(dir / ("in" + n), fileOf(10000 + i));
    b.insert(b.end(), {(dir / ("in" + n)).string(), "piece" + n});
    rs.insert(rs.end(), {"piece" + n, (dir / ("out" + n)).string()});
  }
  Result rb = run(b);
  ASSERT_EQ(rb.rc, 0) << rb.err;
  // The prefix counts jobs rather than places: the third pair is channel 3 although two run at
  // once. The total is 10000 + 10001 + 10002 = 30003 bytes.
  EXPECT_HAS(rb.out, "[channel 3] backup of");
  EXPECT_HAS(rb.out, "total of 3 jobs on 2 channels: 30003 bytes in");
  Result rr = run(rs);
  ASSERT_EQ(rr.rc, 0) << rr.err;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(slurp(dir / ("out" + std::to_string(i))), fileOf(10000 + i));

  // Parallel conformance runs cannot share one piece name, so the given name gets the channel
  // number as a suffix.
  Result c = run({"-j", "3", "-p", "cc", "-n", "4", "conformance"});
  EXPECT_EQ(c.rc, 0) << c.err;
  for (const char* p : {"sbtbackup cc_1 ", "sbtbackup cc_2 ", "sbtbackup cc_3 "})
    EXPECT_HAS(slurp(dir / "journal"), p);

  // One failing channel fails the run; the others still finish.
  fs::remove(dir / "out0");
  // The outputs of the first restore must go, or the second would fail on existing files instead
  // of on the missing piece.
  fs::remove(dir / "out1");
  fs::remove(dir / "out2");
  // Index 5 follows from the layout: three words of options and command, then the piece and file
  // of the first pair at 3 and 4.
  rs[5] = "nosuch";   // the second pair
  Result bad = run(rs);
  EXPECT_EQ(bad.rc, 1);
  EXPECT_HAS(bad.err, "[channel 2] sbtrestore failed: SBT error 7502");
  EXPECT_TRUE(fs::exists(dir / "out0"));
  EXPECT_TRUE(fs::exists(dir / "out2"));
}

TEST_F(SbtDrive, CommandLineErrors) {
  // Options are read up to the command word, so the "-b" after conformance counts as an argument
  // and gets the message about arguments. The limit of 40 bytes is the size of the piece header,
  // which must fit into one block.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"bogus"}, "unknown command 'bogus'"},
      {{"-b", "abc", "conformance"}, "block size must be a number from 1 to 1073741824"},
      {{"-b", "0", "conformance"}, "block size must be a number from 1 to 1073741824"},
      {{"-j", "65", "conformance"}, "channels must be a number from 1 to 64"},
      {{"-c", "-1", "conformance"}, "copy number must be a number from 0 to 4294967295"},
      {{"--frobnicate", "conformance"}, "unknown option --frobnicate"},
      {{"conformance", "-b"}, "conformance takes no arguments"},
      {{"-b"}, "option -b needs a value"},
      {{"backup", "onlyfile"}, "backup needs pairs of arguments"},
      {{"query"}, "query needs at least one piece name"},
      {{"--sbt1", "conformance"}, "the conformance test runs the SBT 2.0 sequence"},
      {{"-b", "16", "backup", "f", "p"}, "backup and restore need a block size of at least 40 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Result r = run(c.args);
    // Exit code 2 marks a usage error, apart from the 1 of a command that ran and failed.
    EXPECT_EQ(r.rc, 2);
    EXPECT_HAS(r.err, std::string("sbtdrive: ") + c.message);
    EXPECT_HAS(r.err, "Try 'sbtdrive --help'.");
  }
  Result h = run({"--help"});
  EXPECT_EQ(h.rc, 0);
  EXPECT_HAS(h.out, "usage: sbtdrive [options] conformance");
  // The journal is not removed in this test, so its absence covers all the runs above: none of
  // them reached the library.
  EXPECT_FALSE(fs::exists(dir / "journal"));
}

// A script runs the calls it names, also wrong ones, and prints what the
// caller reads back after each.
TEST_F(SbtDrive, ScriptRunsCallsAndShowsWhatTheyGiveBack) {
  // Several lines are meant to fail: the second backup of p1, the second close in a row, and the
  // v1open after v1info. That last one works again once init has run.
  spit(dir / "s", R"(# comments and blank lines are skipped

load
init trace=/tmp/t.trc junk
init
init2 level=2
error
backup p1 db=A db=B dbid=7 type=2 block=1024
write 3
close
backup p1
error
info p1 nosuch
restore p1 block=1024
read
close
close
remove p1
command any text
end
v1open v1p 2 block=512
v1write 2
v1close 1
v1info v1p
v1open v1p 1 block=512
init
v1open v1p 1 block=512
v1read
v1close 1
init
v1remove v1p
unload
)");
  Result r = run({"script", (dir / "s").string()});
  // Calls that return -1 do not make the script fail. They are results to show, so they go to
  // standard output and the exit code stays 0.
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const char* expected[] = {
      "load: ok",
      "sbtinit: 0 bserc 0 0",
      "  6 table",
      "  7 65536",
      "sbtinit2: 0",
      "sbterror: 0 error 0 '' text inside the context, utf8 null",
      "sbtbackup: 0",
      "sbtwrite2: 3 blocks, 0",
      "sbtclose2: 0",
      "sbtbackup: -1 error 7503 'fake: the piece exists already'",
      "sbterror: 0 error 7503 'fake: the piece exists already' text inside the context, utf8 null",
      "sbtinfo2: 0",
      "  1 'p1'",
      "  2 1",
      "  9 'FAKECLASS'",
      "  1 'nosuch'",
      "  8",
      "  9999",
      "sbtrestore: 0",
      "sbtread2 after 3 blocks: -1 error 7504 ''",
      "sbtclose2: 0",
      "sbtclose2: -1 error 7501 'fake: nothing open'",
      "sbtremove2: 0",
      "sbtcommand: 0",
      "sbtend: 0",
      "sbtopen: 41 bserc 0 0",
      "sbtwrite: 2 blocks, 0",
      "sbtclose: 0 bserc 0 0",
      "sbtinfo: 'FAKEPOOL' null bserc 0 0",
      "sbtopen: -1 bserc 7060 2014",   // sbtinfo ended the start-up
      "sbtopen: 42 bserc 0 0",
      "sbtread after 2 blocks: -1 bserc 7061 2505",
      "sbtremove: 0 bserc 0 0",
      "unload: ok",
  };
  size_t at = 0;
  for (const char* line : expected) {
    // The search starts where the last match ended, so the lines must come in this order, but
    // others may stand between them. A line listed twice needs two matches. The newline ties the
    // match to the end of a line, so "sbtend: 0" cannot match a longer value.
    size_t found = r.out.find(std::string(line) + "\n", at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << r.out;
    at = found + strlen(line);
  }
  auto j = journal();
  EXPECT_EQ(j[0], "sbtinit trace=/tmp/t.trc");
  EXPECT_EQ(j[2], "sbtinit2 level=2 client=0x200");
  // The two db items of the script arrive joined as AB. No size is given in the script, so max is
  // 0, meaning no estimate.
  EXPECT_EQ(j[3], "sbtbackup p1 block=1024 max=0 copy=1 pool=0 db=AB dbid=7 type=2");
}

TEST_F(SbtDrive, ScriptChecksReadBlocksAndRefusesBadLines) {
  spit(dir / "s", "load\ninit\ninit2\nbackup p\nwrite 4\nclose\nrestore p\nread\nend\n");
  Result bad = run({"script", (dir / "s").string()}, "corrupt-read=2");
  // A block that differs from the pattern gives exit code 1, unlike a library call that returns
  // -1, which leaves the code at 0.
  EXPECT_EQ(bad.rc, 1);
  EXPECT_HAS(bad.out, "sbtread2: block 2 differs from the pattern at byte 4096");
  EXPECT_HAS(bad.out, "sbtend: 0");   // the script went on

  // Lines that cannot be run end with the usage code 2. Messages such as "s:3:" give the script's
  // name and the line counted from 1: frobnicate stands on the third line.
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"init\n", "script: init before load"},
      {"load\nbackup p\n", "script: backup needs an sbtinit that gave the entry-point table"},
      {"load\ninit\nfrobnicate\n", "s:3: cannot run this line"},
      {"load\ninit\ninit2 level=x\n", "script: level=x is not a number"},
      {"load\ninit\ninit2\nwrite\n", "s:4: cannot run this line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    spit(dir / "s", c.script);
    Result r = run({"script", (dir / "s").string()});
    EXPECT_EQ(r.rc, 2);
    EXPECT_HAS(r.err, c.message);
  }
}

}  // namespace
