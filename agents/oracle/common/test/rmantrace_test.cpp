// The SBT trace file: the banner once per object, the line layout, headers
// parked per thread (lost, stacked, grown past the first slots, many threads
// at once), the path kept for the object's life, a name too long to use,
// the dump layouts, files that cannot or must not be opened, and lines of
// two processes in one file.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "oracle/common/test/agenttest.h"
#include "oracle/common/rmantrace.h"

using agenttest::AgentTest;
using agenttest::readFile;

namespace {

// The tests drive an RMANTrace object and compare the file it leaves with expected text. The
// fixture gives each test a new object and a path in its own temporary directory, but the test
// calls trBegin itself, since the way of starting is often what is tested. trPrintHdr parks a
// header, trPrintBdy joins the calling thread's latest one and writes the line, and trPrintStr
// writes a dump without a header. Tests that look at single lines first cut off this banner by its
// length, sizeof kBanner - 1, so the banner must stand exactly once at the start of such a file.
const char kBanner[] =
    "===========================================================\n"
    "Tracing started for:\n"
    "-----------------------------------------------------------\n"
    "   Application Client :   VEX Oracle SUN\n"
    "              Version :   5.5.2.1\n"
    "===========================================================\n";

// A last piece without a newline still counts as a line, so a torn end is not hidden: "a\nb" gives
// two lines, "a\n" gives one.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Matches do not overlap, so "aa" is found twice in "aaaa". The text searched for must not be
// empty, because p would then never advance.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) n++;
  return n;
}

// The header of a line written from file name "src/dir/<base>" at line.
std::string headerPattern(const std::string& base, unsigned line) {
  // The process id is that of the caller, so lines of a forked child need a pattern of their own.
  // base goes into the expression unescaped, and its dot therefore matches any character.
  return "SBT-" + std::to_string(getpid()) +
         " [01][0-9]/[0-3][0-9]/[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] " + base + "\\(" +
         std::to_string(line) + "\\):";
}

class SbtTrace : public AgentTest {
 protected:
  std::string path;
  std::unique_ptr<RMANTrace> trc;

  void SetUp() override {
    AgentTest::SetUp();
    path = dir + "/sbtio.log";
    // The object is created but not begun, which leaves a test free to change path or the file
    // system first.
    trc.reset(new RMANTrace);
  }
  void TearDown() override {
    // The object goes before the base class removes the directory its file lies in.
    trc.reset();
    AgentTest::TearDown();
  }

  // The full source path is passed on purpose: the patterns expect only the base name in the
  // header. The body travels as an argument, so percent signs in it are not taken as a format.
  void line(unsigned at, const char* body) {
    trc->trPrintHdr("/build/agents/sbt/sbtentry.cpp", at);
    trc->trPrintBdy(" %s\n", body);
  }

  // Returns only what the dump added, by cutting off the earlier content. The banner must already
  // be in the file, or it would be part of the result.
  std::string dump(const std::vector<unsigned char>& bytes, CharForm form) {
    std::string before = readFile(path);
    trc->trPrintStr(bytes.data(), (int)bytes.size(), form);
    return readFile(path).substr(before.size());
  }
};

TEST_F(SbtTrace, BannerOnceThenHeaderAndBodyPerLine) {
  ASSERT_EQ(trc->trBegin(path.c_str()), 0);
  EXPECT_EQ(trc->active, 1);
  EXPECT_EQ(trc->fileTracing, 1);
  EXPECT_EQ(trc->slotCount, RMANTRC_FIRST_SLOTS);
  EXPECT_EQ(trc->enableP, trc->enable);
  // readFile also gives an empty string for a file that does not exist, so this holds whether or
  // not trBegin creates it.
  EXPECT_EQ(readFile(path), "");   // nothing before the first line

  line(41, "sbtbackup(): Enter");
  // Outside text reaches the file as it stands.
  trc->trPrintHdr("sbtentry.cpp", 42);
  trc->trPrintBdy(" piece %s\n", "db_%s%n%d");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask takes in the set-id and sticky bits too, so the mode must be exactly read and write
  // for the owner.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  std::string text = readFile(path);
  // A search backwards from position 0 can only match at the start, which makes this a test for a
  // prefix.
  ASSERT_EQ(text.rfind(kBanner, 0), 0u) << text;
  EXPECT_EQ(count(text, "Tracing started for:"), 1u);
  std::vector<std::string> lines = linesOf(text.substr(sizeof kBanner - 1));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(headerPattern("sbtentry.cpp", 41) +
                                                    " sbtbackup\\(\\): Enter")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(headerPattern("sbtentry.cpp", 42) +
                                                    " piece db_%s%n%d")))
      << lines[1];

  // A new object (after a shutdown) writes the banner again, once.
  trc.reset(new RMANTrace);
  ASSERT_EQ(trc->trBegin(path.c_str()), 0);
  line(43, "again");
  line(44, "and again");
  // A count of two also shows that the second object appended to the file and did not truncate it.
  EXPECT_EQ(count(readFile(path), "Tracing started for:"), 2u);
}

TEST_F(SbtTrace, EmptyNameMakesAnActiveObjectThatWritesNothing) {
  // With the empty test directory as the working directory, a file created under a relative name
  // would show up in the check at the end.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  for (const char* name : {"", (const char*)nullptr}) {
    RMANTrace t;
    ASSERT_EQ(t.trBegin(name), 0);
    EXPECT_EQ(t.active, 1);
    EXPECT_EQ(t.fileTracing, 0);
    for (int c = RMANTRC_ERROR; c < RMANTRC_COUNT; c++)
      EXPECT_EQ(t.trEnable((rmantrclass)c, 1), 0);
    // The class switches are kept even though no file is traced.
    EXPECT_EQ(t.enable[RMANTRC_DETAIL], 1);
    t.trPrintHdr("f.cpp", 1);
    t.trPrintBdy(" body\n");
    const unsigned char data[4] = {1, 2, 3, 4};
    t.trPrintStr(data, 4, 2);
    EXPECT_EQ(t.headerWritten, 0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ(trc->trEnable((rmantrclass)3, 1), 1u);   // no such class
}

// Each session's sbtinit2 starts the object again while the sessions of
// other threads trace: without a file, and once a path is kept. The flag
// that orders the two threads here is relaxed, so only the object's own
// accesses can keep them apart (the ThreadSanitizer build sees any that
// does not).
TEST_F(SbtTrace, StartsWhileAnotherThreadTracesAreNoRace) {
  for (const std::string& name : {std::string(), path}) {
    SCOPED_TRACE(name);
    RMANTrace t;
    ASSERT_EQ(t.trBegin(name.c_str()), 0);
    ASSERT_EQ(t.trEnable(RMANTRC_FLOW, 1), 0);
    std::atomic<int> traced{0};
    std::thread tracer([&] {
      t.trPrintHdr("f.cpp", 1);
      t.trPrintBdy(" body\n");
      traced.store(1, std::memory_order_relaxed);
    });
    while (traced.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
    EXPECT_EQ(t.trBegin(name.c_str()), 0);
    EXPECT_EQ(t.trBegin(""), 0);
    tracer.join();
    EXPECT_EQ(t.fileTracing, name.empty() ? 0 : 1);
  }
  EXPECT_EQ(count(readFile(path), " body\n"), 1u);
}

TEST_F(SbtTrace, FirstPathIsKeptForTheLifeOfTheObject) {
  const std::string other = dir + "/other.log";
  ASSERT_EQ(trc->trBegin(path.c_str()), 0);
  // The later calls succeed but change nothing: neither another name nor an empty one replaces the
  // path or turns tracing off.
  ASSERT_EQ(trc->trBegin(other.c_str()), 0);
  ASSERT_EQ(trc->trBegin(""), 0);
  EXPECT_STREQ(trc->path, path.c_str());
  EXPECT_EQ(trc->fileTracing, 1);
  EXPECT_EQ(trc->slotCount, RMANTRC_FIRST_SLOTS);
  line(7, "kept");
  EXPECT_EQ(count(readFile(path), " kept\n"), 1u);
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(SbtTrace, BodiesJoinTheirThreadsLastParkedHeader) {
  ASSERT_EQ(trc->trBegin(path.c_str()), 0);
  trc->trPrintBdy(" orphan\n");   // no header parked; the banner still comes first
  trc->trPrintHdr("a.cpp", 1);
  trc->trPrintHdr("a.cpp", 2);
  trc->trPrintBdy(" second\n");   // the later header
  trc->trPrintBdy(" first\n");    // the earlier one was still parked
  trc->trPrintBdy(" orphan again\n");
  // Seven headers at once: more than the first slots hold, so the table
  // grows, and they are used up last first.
  for (unsigned i = 10; i < 17; i++) trc->trPrintHdr("b.cpp", i);
  EXPECT_EQ(trc->slotCount, RMANTRC_FIRST_SLOTS + RMANTRC_GROW_SLOTS);
  // The decrement comes after the comparison, so the body sees 16 first and 10 last, the reverse
  // of the order in which the headers were parked.
  for (unsigned i = 17; i-- > 10;) trc->trPrintBdy(" body %u\n", i);

  std::vector<std::string> lines = linesOf(readFile(path).substr(sizeof kBanner - 1));
  // Four lines from the single calls plus seven from the loop.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "(Lost Message Hdr)  orphan");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(headerPattern("a.cpp", 2) + " second")));
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(headerPattern("a.cpp", 1) + " first")));
  EXPECT_EQ(lines[3], "(Lost Message Hdr)  orphan again");
  for (unsigned k = 0; k < 7; k++) {
    unsigned at = 16 - k;
    EXPECT_TRUE(std::regex_match(lines[4 + k], std::regex(headerPattern("b.cpp", at) + " body " +
                                                          std::to_string(at))))
        << lines[4 + k];
  }
}

TEST_F(SbtTrace, ThreadsNeverGetAnotherThreadsHeader) {
  ASSERT_EQ(trc->trBegin(path.c_str()), 0);
  const int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; i++) {
        trc->trPrintHdr("thr.cpp", 1000 + (unsigned)t);
        trc->trPrintBdy(" thread %d line %d\n", t, i);
      }
    });
  for (auto& th : threads) th.join();

  std::string text = readFile(path);
  EXPECT_EQ(count(text, "Tracing started for:"), 1u);
  std::vector<std::string> lines = linesOf(text.substr(sizeof kBanner - 1));
  // A total of 8 * 200 = 1600 lines shows that none was lost or split.
  ASSERT_EQ(lines.size(), (size_t)(kThreads * kLines));
  const std::regex form("SBT-[0-9]+ [0-9/]+ [0-9:]+ thr\\.cpp\\(10([0-9]{2})\\): thread ([0-9]+) line [0-9]+");
  for (const auto& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, form)) << l;
    EXPECT_EQ(std::stoi(m[1].str()), std::stoi(m[2].str())) << l;
  }
}

TEST_F(SbtTrace, DumpLayouts) {
  ASSERT_EQ(trc->trBegin(path.c_str()), 0);
  line(1, "before the dumps");   // the banner is already in place
  std::vector<unsigned char> seq(80);
  for (size_t i = 0; i < seq.size(); i++) seq[i] = (unsigned char)i;
  auto first = [&](size_t n) { return std::vector<unsigned char>(seq.begin(), seq.begin() + n); };
  std::string hex70;
  for (int i = 0; i < 35; i++) hex70 += (i < 16 ? "0" : "") + [&] {
      char b[3];
      snprintf(b, sizeof b, "%X", i);
      return std::string(b);
    }();

  const struct {
    std::vector<unsigned char> bytes;
    CharForm form;
    std::string expected;
  } rows[] = {
      {first(32), 2, hex70.substr(0, 64) + "\n"},
      {first(36), 2, hex70 + "\n23\n"},
      {first(36), 3,
       "00010203 04050607 08090A0B 0C0D0E0F 10111213 14151617 18191A1B 1C1D1E1F \n20212223\n"},
      // Blanks, a tab among them, are printable; a line feed is not.
      {{'A', 'b', ' ', '\t', '7', '#', 0x01, '\n', 0x7f, 0xff}, 1, "Ab \t7#....\n"},
      {std::vector<unsigned char>(71, 'x'), 0, std::string(70, 'x') + "\nx\n"},
      {std::vector<unsigned char>(71, 'y'), 4, std::string(70, 'y') + "\ny\n"},
      {{}, 2, "\n"},   // an empty dump is an empty line
  };
  for (const auto& row : rows)
    EXPECT_EQ(dump(row.bytes, row.form), row.expected) << "form " << row.form << ", "
                                                      << row.bytes.size() << " bytes";

  // A dump larger than the writer's own buffer.
  std::vector<unsigned char> big(5000, 0xAB);
  std::string out = dump(big, 3);
  EXPECT_EQ(count(out, "ABABABAB"), 1250u);
  EXPECT_EQ(count(out, "\n"), 5000u / 32 + 1);
}

TEST_F(SbtTrace, NameTooLongForTheFieldNamesNoFile) {
  // The refusal is reported through the message catalog, so the message system has to run before
  // trBegin; the option file sends the log to the test directory.
  ASSERT_EQ(startMessages(), 0);
  optionFile("DPAI_LOG " + dir + "\n");
  std::string longName = dir + "/" + std::string(RMANTRC_PATH_SIZE, 'n');
  // A name that does not fit is no failure of the start: the object becomes active with an empty
  // path and drops its lines.
  ASSERT_EQ(trc->trBegin(longName.c_str()), 0);
  EXPECT_EQ(trc->active, 1);
  EXPECT_EQ(trc->fileTracing, 0);
  EXPECT_STREQ(trc->path, "");
  line(1, "dropped");

  std::vector<std::string> logLines = agenttest::ownLines(dir + "/vexoerror.log");
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_NE(logLines[0].find("BKA2630E"), std::string::npos) << logLines[0];
  EXPECT_NE(logLines[0].find("259"), std::string::npos);
  // No file under the name cut to the field's length either.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_TRUE(entry.path().filename() == "vexoerror.log" ||
                entry.path().filename() == "vexo.opt")
        << entry.path();

  // The longest name that fits is used.
  std::string longest = dir + "/" + std::string(RMANTRC_PATH_SIZE - 2 - dir.size(), 'k');
  RMANTrace t;
  ASSERT_EQ(t.trBegin(longest.c_str()), 0);
  EXPECT_EQ(t.fileTracing, 1);
  t.trPrintHdr("f.cpp", 1);
  t.trPrintBdy(" kept\n");
  EXPECT_EQ(count(readFile(longest), " kept\n"), 1u);
}

TEST_F(SbtTrace, FileThatCannotBeOpenedDropsLinesAndRetriesTheBanner) {
  const std::string sub = dir + "/later";
  // The parent directory does not exist yet, so the open fails although the name itself is usable.
  path = sub + "/sbtio.log";
  ASSERT_EQ(trc->trBegin(path.c_str()), 0);
  line(1, "lost");
  trc->trPrintStr((const unsigned char*)"ab", 2, 1);
  // The banner must not be marked as written while no open has succeeded, or the file would later
  // start without it.
  EXPECT_EQ(trc->headerWritten, 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // The same object recovers without a new trBegin. The earlier line is dropped, not queued, as
  // the count of zero below shows.
  line(2, "arrives");
  std::string text = readFile(path);
  ASSERT_EQ(text.rfind(kBanner, 0), 0u);
  EXPECT_EQ(count(text, " lost"), 0u);
  EXPECT_EQ(count(text, " arrives\n"), 1u);
}

// A trace file that cannot be opened gets one error-log line naming it and
// the reason, however many lines are lost, and one again for a new object
// (a new start-up); the lines that do reach another object's file carry on.
TEST_F(SbtTrace, FileThatCannotBeOpenedIsReportedOnce) {
  ASSERT_EQ(startMessages(), 0);
  optionFile("DPAI_LOG " + dir + "\n");
  ASSERT_EQ(mkdir((dir + "/adir").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  struct Case {
    std::string name, reason;
  };
  std::vector<Case> cases = {{dir + "/adir", strerror(EISDIR)},
                             {dir + "/no/such/dir/x.trc", strerror(ENOENT)},
                             {dir + "/fifo", strerror(ENXIO)}};
  if (geteuid() == 0) {
    // A file another user made beforehand in a directory anyone may write.
    const std::string open = dir + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 01777), 0);
    ASSERT_EQ(chmod(open.c_str(), 01777), 0);
    agenttest::writeFile(open + "/planted.trc", "theirs\n");
    ASSERT_EQ(chown((open + "/planted.trc").c_str(), 65534, 65534), 0);
    cases.push_back({open + "/planted.trc", strerror(EACCES)});
  }
  const std::string log = dir + "/vexoerror.log";
  for (const Case& c : cases) {
    size_t before = agenttest::ownLines(log).size();
    for (int round = 0; round < 2; round++) {
      RMANTrace t;
      ASSERT_EQ(t.trBegin(c.name.c_str()), 0) << c.name;
      for (unsigned i = 0; i < 3; i++) {
        t.trPrintHdr("f.cpp", i);
        t.trPrintBdy(" lost %u\n", i);
      }
      t.trPrintStr((const unsigned char*)"ab", 2, 1);
      std::vector<std::string> lines = agenttest::ownLines(log);
      ASSERT_EQ(lines.size(), before + 1 + round) << c.name << "\n" << readFile(log);
      const std::string& last = lines.back();
      EXPECT_NE(last.find("BKA2661E The SBT trace file " + c.name + " could not be opened"),
                std::string::npos)
          << last;
      EXPECT_NE(last.find(c.reason), std::string::npos) << last;
    }
  }
  EXPECT_EQ(readFile(dir + "/open/planted.trc"), geteuid() == 0 ? "theirs\n" : "");
}

TEST_F(SbtTrace, LinksAndNonRegularFilesAreNeverWritten) {
  const std::string target = dir + "/target";
  agenttest::writeFile(target, "precious\n");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  ASSERT_EQ(trc->trBegin(path.c_str()), 0);
  line(1, "through the link");
  EXPECT_EQ(readFile(target), "precious\n");

  // A FIFO without a reader would block a plain open for writing.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RMANTrace t;
  ASSERT_EQ(t.trBegin(fifo.c_str()), 0);
  t.trPrintHdr("f.cpp", 1);
  t.trPrintBdy(" into the fifo\n");
  t.trPrintStr((const unsigned char*)"ab", 2, 1);
  EXPECT_EQ(t.headerWritten, 0);

  // A trace file another user made beforehand in a directory anyone may
  // write.
  if (geteuid() != 0) return;
  const std::string planted = dir + "/planted.log";
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  agenttest::writeFile(planted, "theirs\n");
  ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
  RMANTrace p;
  ASSERT_EQ(p.trBegin(planted.c_str()), 0);
  p.trPrintHdr("f.cpp", 1);
  p.trPrintBdy(" into their file\n");
  EXPECT_EQ(readFile(planted), "theirs\n");
}

TEST_F(SbtTrace, TwoProcessesAppendWholeLinesToOneFile) {
  ASSERT_EQ(trc->trBegin(path.c_str()), 0);
  // Written before the fork, this line puts the banner in place and lets the child inherit an
  // object that has already written it. Without it both processes could write a banner, and the
  // line count below would be off.
  line(1, "parent first");
  const int kLines = 300;
  // Long bodies make a torn or overwritten line visible.
  const std::string parentBody(2000, 'p'), childBody(2000, 'c');
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < kLines; i++) {
      trc->trPrintHdr("child.cpp", 2);
      trc->trPrintBdy(" %s\n", childBody.c_str());
    }
    // Leaves without running destructors or the fixture's TearDown, which would remove the
    // directory while the parent is still writing.
    _exit(0);
  }
  for (int i = 0; i < kLines; i++) {
    trc->trPrintHdr("parent.cpp", 3);
    trc->trPrintBdy(" %s\n", parentBody.c_str());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child makes no checks of its own, so its exit status is what tells the parent that it got
  // through its loop.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::vector<std::string> lines = linesOf(readFile(path).substr(sizeof kBanner - 1));
  // 300 lines from each process and the parent's first one make 601.
  ASSERT_EQ(lines.size(), (size_t)(2 * kLines + 1));
  size_t fromChild = 0;
  // headerPattern would put in the parent's id here, so the child's header is spelled out with the
  // id from fork.
  const std::regex childLine("SBT-" + std::to_string(child) + " .* child\\.cpp\\(2\\): c{2000}");
  const std::regex parentLine(headerPattern("parent.cpp", 3) + " p{2000}");
  // Index 0 is the parent's first line, which has another form. A line that matches neither
  // pattern in full, for example one with mixed letters, fails the test.
  for (size_t i = 1; i < lines.size(); i++) {
    if (std::regex_match(lines[i], childLine))
      fromChild++;
    else
      EXPECT_TRUE(std::regex_match(lines[i], parentLine)) << lines[i].substr(0, 80);
  }
  // With 600 lines checked and 300 of them the child's, the other 300 must be the parent's.
  EXPECT_EQ(fromChild, (size_t)kLines);
}

}  // namespace
