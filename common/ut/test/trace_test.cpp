/* Trace output: targets, line headers, the appending and wrapping trace file
   (layout, offsets, wrap, segments, reopening), unsafe file names, write
   failures, and many threads writing at once. */
#include "ut/dlogfile.h"
#include "cu/vxfile.h"
#include "nls/nls.h"
#include "ut/trace.h"
#include "ut/trclass.h"
#include "ut/vexoIdent.h"
#include "thrd/vxthread.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Sizes in the trace settings are in MB of 1048576 bytes. The tests multiply line counts by line
// widths against this figure to be sure a file wraps or changes segment.
const uint64_t kMB = 1 << 20;
// Marker that follows the newest data in an open wrapping file. A closed file has "\nEND OF DATA -
// close\n\n" instead, which does not match this text because a blank, not a line feed, follows
// DATA, so comparing with kEnd also tells open from closed.
const std::string kEnd = "\nEND OF DATA\n\n";

// Reads through its own stream, often while the trace is still open, so the tests see only bytes
// the trace code has already handed to the system. A file that can't be opened gives an empty
// string, not an error.
std::string readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/* The next-write offset stored at 12 in a wrapping file's header. */
uint64_t storedOffset(const std::string& data)
{
  // The field is 12 wide, left-aligned and blank-padded, and stoull stops at the first blank: "134
  // " gives 134. Data shorter than 12 bytes or a field without digits throws, which fails the
  // calling test.
  return std::stoull(data.substr(12, 12));
}

// Gives each test an empty directory and a new trace object. Class flags, the trace object and the
// size settings are global to the process, so whatever a test leaves in them would reach the next
// one if it were not put back here.
class TraceOutput : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vxtraceXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The table ends at the entry with a null name. Clearing every flag first means a test traces
    // only under the classes it enables itself.
    for (TrClass* r = ClassTable; r->name != nullptr; ++r) *r->flag = false;
    ASSERT_EQ(new_TraceObject(ctUtlAppl, psThreadSelf(), trTIDProc), 0);
  }
  void TearDown() override
  {
    // The argument 1 also drops the size settings, where 0 keeps them. The close comes before the
    // object is deleted and before the directory is removed, while there is still an open file to
    // finish.
    trClose(1);
    delete_TraceObject();
    TR_ERROR = false;
    fs::remove_all(dir_);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  /* Starts a trace file with the given sizes and no line header, so the
     file's content can be compared byte for byte. */
  void startFile(const std::string& file, uint32_t maxMB, uint32_t segMB = 0)
  {
    // Zero means "leave the setting alone", not "set it to zero". A test that wants a size taken
    // back must call the setter itself, and one that runs several cases must reset in between or
    // it inherits the previous sizes.
    if (maxMB) trSetMaxTraceSize(maxMB);
    if (segMB) trSetMaxTraceSegSize(segMB);
    // A failed ASSERT here returns from this helper only; the test that called it goes on.
    ASSERT_EQ(trBegin(file.c_str(), 0), 0);
    ASSERT_EQ(trEnable("GENERAL", 1), 0);
    TR_TIMESTAMP = TR_PREFIX = false;
  }

  std::string dir_;
};

// Builds a line of exactly width bytes, line feed included: n = 7 and width = 1000 give "L000007 "
// (8 bytes), 991 x's and the line feed. Width must be at least 9, since the subtraction is
// unsigned and would wrap round below that.
std::string numberedLine(int n, size_t width)
{
  char head[16];
  snprintf(head, sizeof head, "L%06d ", n);
  std::string line = head;
  line.append(width - line.size() - 1, 'x');
  return line + "\n";
}

TEST_F(TraceOutput, WrappingFileHeaderMarkerAndOffsets)
{
  std::string file = path("wrap.trc");
  startFile(file, 2);
  std::string data = readFile(file);
  std::string header = "DPT Trace   ";
  // Stops the test before the fixed positions below are read from a file that is too short; substr
  // past the end would throw.
  ASSERT_GE(data.size(), 112u);
  EXPECT_EQ(data.substr(0, 12), header);
  EXPECT_EQ(data.substr(24, 10), "2         ");
  EXPECT_EQ(data[34], ' ');
  // 38 characters and the terminator. The format pads a short product text with blanks, and the
  // buffer size cuts a long one, so the field is 38 wide either way.
  char product[39];
  snprintf(product, sizeof product, "%-38s", vexoProductText);
  EXPECT_EQ(data.substr(35, 38), product);
  std::string tail = std::string("Build date: ") + vexoBuildDateText() + "\n\n";
  EXPECT_EQ(data.substr(73, tail.size()), tail);
  // The header has no fixed total length: data begins after the build date and its blank line,
  // wherever that ends.
  size_t dataStart = 73 + tail.size();
  EXPECT_EQ(data.substr(dataStart), "BEGINNING NEW TRACE\n\n");
  // Before the first line there is no end marker, so the stored offset equals the file size.
  EXPECT_EQ(storedOffset(data), data.size());
  char field[13];
  snprintf(field, sizeof field, "%-12lu", (unsigned long)data.size());
  EXPECT_EQ(data.substr(12, 12), field);

  // The stored offset points at the end marker, not behind it, so the next line overwrites the
  // marker and a new one follows. After "one\n" the offset has grown by 4 and the 14 marker bytes
  // lie beyond it; "two two\n" then starts where that marker stood.
  for (const char* text : {"one\n", "two two\n"}) {
    trPrintf(__FILE__, __LINE__, "%s", text);
    data = readFile(file);
    uint64_t at = storedOffset(data);
    EXPECT_EQ(data.substr(at), kEnd) << text;
    EXPECT_EQ(data.substr(at - strlen(text), strlen(text)), text);
  }
}

TEST_F(TraceOutput, WrappingFileStartsOverAfterTheHeader)
{
  std::string file = path("wrap.trc");
  startFile(file, 1);
  // Must be taken before the first line, while the file still ends with the start banner. The
  // banner belongs to the data area and not to the header, so the wrap overwrites it.
  size_t dataStart = readFile(file).size() - strlen("BEGINNING NEW TRACE\n\n");
  const size_t width = 1000;
  // 1100 lines of 1000 bytes are 1100000 bytes against a limit of 1048576, so the file wraps once,
  // after about 1048 lines, and stays far from a second wrap.
  for (int n = 0; n < 1100; ++n) {
    trPrintf(__FILE__, __LINE__, "%s", numberedLine(n, width).c_str());
    /* the wrap test compares bytes: the file stays inside its limit, give or
       take the wrap mark after the last line */
    ASSERT_LE(fs::file_size(file), kMB + width + 17) << n;
  }
  std::string data = readFile(file);
  const std::string wrapped = "\nContinued at beginning of file\n\n";
  size_t mark = data.find(wrapped);
  ASSERT_NE(mark, std::string::npos);
  /* the line before the mark is the last one before the wrap; the first
     line after the header is the next one */
  int before = std::stoi(data.substr(mark - width + 1, 7));
  EXPECT_EQ(data.substr(dataStart, width), numberedLine(before + 1, width));
  uint64_t at = storedOffset(data);
  // Older lines remain behind the marker after a wrap, so only the marker's own length is
  // compared, not the rest of the file.
  EXPECT_EQ(data.substr(at, kEnd.size()), kEnd);
  EXPECT_EQ(data.substr(at - width, width), numberedLine(1099, width));
}

TEST_F(TraceOutput, SegmentsAreWrittenInTurn)
{
  std::string base = path("seg.trc");
  // 3 MB in segments of 1 MB gives three files. With segments the name in use is the given name
  // plus a number, starting at ".1".
  startFile(base, 3, 1);
  EXPECT_EQ(trGetTraceFileName(), base + ".1");
  const size_t width = 1000;
  int n = 0;
  /* fill segments 1, 2 and 3, and go on into a new segment 1 */
  for (; n < 3200; ++n) {
    trPrintf(__FILE__, __LINE__, "%s", numberedLine(n, width).c_str());
    if (n > 3000 && trGetTraceFileName() == base + ".1") break;
  }
  ASSERT_EQ(trGetTraceFileName(), base + ".1");
  for (int s = 1; s <= 3; ++s)
    ASSERT_LE(fs::file_size(base + "." + std::to_string(s)), kMB + width + 17);
  std::string one = readFile(base + ".1"), two = readFile(base + ".2"), three = readFile(base + ".3");
  EXPECT_NE(one.find("\n\nContinued from end of segment 3\n\n"), std::string::npos);
  EXPECT_EQ(one.find("BEGINNING NEW TRACE"), std::string::npos);   /* made anew */
  EXPECT_NE(two.find("\n\nContinued from end of segment 1\n\n"), std::string::npos);
  EXPECT_NE(two.find("\nContinued at beginning of segment 3\n\n"), std::string::npos);
  EXPECT_NE(three.find("\nContinued at beginning of segment 1\n\n"), std::string::npos);
  EXPECT_EQ(one.substr(storedOffset(one) - width, width), numberedLine(n, width));
  EXPECT_FALSE(fs::exists(base + ".4"));
}

/* The room kept after every line holds the longest marker: a line that ends
   just short of the limit makes the wrap come before it, so no marker (the
   wrap marker of one file or of a segment, the close marker) ever passes
   the limit; and a file closed after its wrap is continued by the next
   writer with the same maximum, never made anew. */
TEST_F(TraceOutput, MarkersStayInsideTheLimitAndTheNextWriterContinues)
{
  for (uint32_t seg : {0u, 1u}) {
    SCOPED_TRACE(seg ? "segments" : "one file");
    trClose(1);
    std::string base = path(seg ? "margin-seg.trc" : "margin.trc");
    startFile(base, seg ? 2 : 1, seg);
    std::string file = trGetTraceFileName();
    const size_t width = 1000;
    int n = 0;
    while (storedOffset(readFile(file)) + 2 * width < kMB)
      trPrintf(__FILE__, __LINE__, "%s", numberedLine(n++, width).c_str());
    /* ends 20 bytes short of the limit: room for the end marker, not for a
       wrap marker */
    size_t gap = kMB - storedOffset(readFile(file));
    trPrintf(__FILE__, __LINE__, "%s", numberedLine(n++, gap - 20).c_str());
    for (int k = 0; k < 3; ++k) {
      trPrintf(__FILE__, __LINE__, "%s", numberedLine(n++, width).c_str());
      for (const std::string& f : {base, base + ".1", base + ".2"}) {
        if (fs::exists(f)) {
          EXPECT_LE(fs::file_size(f), kMB) << f << " after line " << n;
        }
      }
    }
    /* a segmented trace has gone on into its second segment */
    std::string current = trGetTraceFileName();
    EXPECT_EQ(current, seg ? base + ".2" : base);
    trClose(1);
    for (const std::string& f : {base, base + ".1", base + ".2"}) {
      if (fs::exists(f)) {
        EXPECT_LE(fs::file_size(f), kMB) << f << " after the close";
      }
    }
    std::string last = numberedLine(n - 1, width);
    ASSERT_NE(readFile(current).find(last), std::string::npos);

    startFile(base, seg ? 2 : 1, seg);
    trPrintf(__FILE__, __LINE__, "the next process\n");
    trClose(1);
    EXPECT_EQ(trGetTraceFileName(), std::string()) << "closed";
    std::string after = readFile(current);
    EXPECT_NE(after.find(last + "BEGINNING NEW TRACE\n\nthe next process\n"), std::string::npos)
        << "made anew";
  }

  /* A file that a writer keeping too little room left a marker over its
     limit still holds lines: it is continued too. */
  std::string file = path("over.trc");
  startFile(file, 1);
  trPrintf(__FILE__, __LINE__, "kept\n");
  trClose(1);
  ASSERT_EQ(truncate(file.c_str(), (off_t)kMB + 21), 0);
  startFile(file, 1);
  trPrintf(__FILE__, __LINE__, "after\n");
  trClose(1);
  EXPECT_NE(readFile(file).find("kept\nBEGINNING NEW TRACE\n\nafter\n"), std::string::npos);
}

TEST_F(TraceOutput, SegmentSizesFollowTheMaximum)
{
  // The last segment takes what the full ones leave: 2500 is 1000 + 1000 + 500, and 10 in segments
  // of 4 is 4 + 4 + 2. With no maximum the count is unlimited and the last segment is as large as
  // the others.
  struct { uint32_t max, seg, count, size, last; } cases[] = {
    {2500, 0, 3, 1000, 500},   /* no segment size: 1000 MB segments above 1000 */
    {3, 1, 3, 1, 1},
    {10, 4, 3, 4, 2},
    {2, 5, 1, 2, 2},            /* a segment never exceeds the maximum */
    {0, 7, TR_SEG_UNLIMITED, 7, 7},
  };
  for (const auto& c : cases) {
    // A zero in the table skips its setter, so without this reset the case would keep the sizes of
    // the one before. No file is opened: the setters alone work out the layout.
    trReset(0);
    if (c.max) trSetMaxTraceSize(c.max);
    if (c.seg) trSetMaxTraceSegSize(c.seg);
    EXPECT_EQ(traceObj->segCount, c.count) << c.max << "/" << c.seg;
    EXPECT_EQ(traceObj->segSize, c.size) << c.max << "/" << c.seg;
    EXPECT_EQ(traceObj->lastSegSize, c.last) << c.max << "/" << c.seg;
    EXPECT_EQ(traceObj->wrapping, 1);
  }
}

TEST_F(TraceOutput, NoSizeLeftMeansNoWrapping)
{
  /* A segment size taken back without a maximum leaves no limit to wrap at:
     the file keeps every line instead of wrapping at each one. */
  trSetMaxTraceSegSize(7);
  trSetMaxTraceSegSize(0);
  std::string file = path("nolimit.trc");
  // The 0 keeps startFile from calling a setter, so the file opens with exactly the settings left
  // by the two calls above.
  startFile(file, 0);
  for (const char* text : {"kept one\n", "kept two\n", "kept three\n"})
    trPrintf(__FILE__, __LINE__, "%s", text);
  std::string data = readFile(file);
  EXPECT_NE(data.find("kept one\nkept two\nkept three\n"), std::string::npos) << data;

  /* The same for a wrapping file that is open when its maximum is taken
     back: it goes on without a limit. */
  trClose(1);
  std::string wrapping = path("unlimited.trc");
  startFile(wrapping, 1);
  trSetMaxTraceSize(0);
  for (const char* text : {"open one\n", "open two\n", "open three\n"})
    trPrintf(__FILE__, __LINE__, "%s", text);
  data = readFile(wrapping);
  // The file keeps its wrapping layout after the limit is gone: an end marker still follows the
  // newest line, and the lines stand in order straight after the banner.
  EXPECT_NE(data.find("BEGINNING NEW TRACE\n\nopen one\nopen two\nopen three\n" + kEnd),
            std::string::npos) << data;
}

TEST_F(TraceOutput, ReopeningAWrappingFile)
{
  std::string file = path("again.trc");
  // A file is continued when the new maximum is equal or larger, and begun anew when it is
  // smaller.
  struct { uint32_t firstMax, secondMax; bool continued; } cases[] = {
    {2, 2, true}, {1, 2, true}, {2, 1, false}};
  for (const auto& c : cases) {
    fs::remove(file);
    startFile(file, c.firstMax);
    trPrintf(__FILE__, __LINE__, "first line\n");
    trClose(1);
    std::string closed = readFile(file);
    EXPECT_EQ(closed.substr(storedOffset(closed)), "\nEND OF DATA - close\n\n");

    startFile(file, c.secondMax);
    trPrintf(__FILE__, __LINE__, "second line\n");
    std::string data = readFile(file);
    EXPECT_EQ(data.substr(24, 10).substr(0, 1), std::to_string(c.secondMax));
    // Reopening writes at the stored offset, so the new banner replaces the close marker and
    // follows the old line directly. Any marker left between the two would break this match.
    size_t first = data.find("first line\nBEGINNING NEW TRACE\n\nsecond line\n" + kEnd);
    EXPECT_EQ(first != std::string::npos, c.continued) << c.firstMax << " " << c.secondMax;
    if (!c.continued) {
      EXPECT_EQ(data.find("first line"), std::string::npos);
    }
    trClose(1);
  }
}

TEST_F(TraceOutput, AppendingFileHeaderEachStart)
{
  std::string file = path("append.trc");
  // The appending header differs from the wrapping one: no offset or size field, two blanks after
  // the product text, and "Build Date" with a capital D. The whole file is compared below, which
  // also shows that closing adds nothing to an appending file.
  std::string header = std::string("DPT Trace   ") + vexoProductText + "  \nBuild Date: " +
                       vexoBuildDateText() + "\nBEGINNING NEW TRACE\n\n";
  startFile(file, 0);
  trPrintf(__FILE__, __LINE__, "a\n");
  trClose(1);
  startFile(file, 0);
  trPrintf(__FILE__, __LINE__, "b\n");
  EXPECT_EQ(readFile(file), header + "a\n" + header + "b\n");
}

/* Every channel process appends to the one trace file and keeps it open:
   after a line the file must be free for the others again, not kept locked
   until the trace is closed. */
TEST_F(TraceOutput, AppendingFileIsFreeForOtherProcessesBetweenLines)
{
  std::string file = path("shared.trc");
  startFile(file, 0);
  trPrintf(__FILE__, __LINE__, "first line of this process\n");
  trPrintf(__FILE__, __LINE__, "second line of this process\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(file.c_str(), O_WRONLY | O_APPEND);
    /* Another process's whole-file lock is what the next writer waits for. */
    _exit(fd >= 0 && psFileLockTest(fd, F_WRLCK, 0, SEEK_SET, 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the trace file is still locked by the writer";
}

TEST_F(TraceOutput, LineHeaderParts)
{
  // Stream names are matched without regard to case and reported in capitals.
  ASSERT_EQ(trBegin("StdOut", 0), 0);
  EXPECT_STREQ(trGetTraceFileName(), "STDOUT");
  // Name fields are padded: "trace_test.cpp" has 14 characters and 6 blanks after it, "ctUtlAppl"
  // has 9 and 3. The patterns are anchored at the line start, so they also show that no directory
  // precedes the file name and that no other header part appears.
  struct { const char* classes; std::string pattern; } cases[] = {
    {"TIMESTAMP PID PREFIX",
     R"(^\S+ +\S+\.[0-9]{3} \[[0-9]{6,}\] : trace_test\.cpp {6}\( *[0-9]+\): hello\n$)"},
    {"CLIENTTYPE", R"(^\[ctUtlAppl   \]hello\n$)"},
    {"PREFIX", R"(^trace_test\.cpp {6}\( *[0-9]{2,4}\): hello\n$)"},
    {"TID", "^\\[" + std::to_string(psThreadSelf()) + R"(\] : hello\n$)"},
  };
  for (const auto& c : cases) {
    trReset(0);
    for (TrClass* r = ClassTable; r->name != nullptr; ++r) *r->flag = false;
    ASSERT_EQ(trBegin("stdout", 0), 0);
    ASSERT_EQ(trEnable(c.classes, 1), 0);
    // Runs after trEnable so that these two flags end up off unless the case names them, whatever
    // the calls before did to them.
    for (const char* n : {"TIMESTAMP", "PREFIX"})
      if (!strstr(c.classes, n)) *ClassTable[FindSimple(n, ClassTable)].flag = false;
    // Capturing starts after trBegin so that nothing printed at the start comes before the line,
    // which the patterns expect first.
    testing::internal::CaptureStdout();
    trPrintf(__FILE__, __LINE__, "hello\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(out, std::regex(c.pattern))) << c.classes << ": " << out;
    trClose(0);
  }
}

TEST_F(TraceOutput, ThreadChangeBannerOncePerChange)
{
  std::string file = path("tid.trc");
  startFile(file, 0);
  TR_TID = true;
  auto write = [] { trPrintf(__FILE__, __LINE__, "x\n"); };
  write();
  write();
  // Joining before the last write fixes the order: two lines here, two in the other thread, one
  // here. That makes two changes of thread; the very first line and a repeated writer get no
  // banner.
  std::thread([&] { write(); write(); }).join();
  write();
  std::string data = readFile(file);
  /* "New" right-aligned in 32, the seven-blank label, the number in 2 */
  std::string banner = "\n" + std::string(29, ' ') + "New thread" + std::string(9, ' ') +
                       "0================>\n";
  size_t count = 0;
  for (size_t at = data.find(banner); at != std::string::npos; at = data.find(banner, at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << data;
}

TEST_F(TraceOutput, StandardOutputAndNoStdout)
{
  ASSERT_EQ(trEnable("GENERAL", 1), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(trBegin("stdout", 1), 0);
  TR_TIMESTAMP = TR_PREFIX = false;
  trPrintf(__FILE__, __LINE__, "shown\n");
  trSetNoStdout();
  EXPECT_EQ(trCanOutPut(), 0);
  EXPECT_EQ(trPrintf(__FILE__, __LINE__, "hidden\n"), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Tracing to stdout\n"), std::string::npos);
  EXPECT_NE(out.find("shown\n"), std::string::npos);
  EXPECT_EQ(out.find("hidden"), std::string::npos);
}

TEST_F(TraceOutput, StandardErrorAndStopStart)
{
  ASSERT_EQ(trEnable("GENERAL", 1), 0);
  TR_TIMESTAMP = TR_PREFIX = false;
  testing::internal::CaptureStderr();
  ASSERT_EQ(trBegin("Stderr", 0), 0);
  EXPECT_STREQ(trGetTraceFileName(), "STDERR");
  trPrintf(__FILE__, __LINE__, "first\n");
  // Stopping only pauses: the stream stays chosen, a line written meanwhile returns 0 and is
  // dropped, not kept for later, and starting again prints no second "Tracing to stderr". The
  // exact comparison at the end covers all of this.
  trStopTracing();
  EXPECT_EQ(trGetTraceState(), 0);
  EXPECT_EQ(trPrintf(__FILE__, __LINE__, "stopped\n"), 0);
  trStartTracing();
  EXPECT_EQ(trGetTraceState(), 1);
  trPrintf(__FILE__, __LINE__, "again\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tracing to stderr\nfirst\nagain\n");
}

TEST_F(TraceOutput, SecondBeginAndSecondNameChangeNothing)
{
  std::string first = path("first.trc"), second = path("second.trc");
  startFile(first, 0);
  // Beginning while a trace is open returns 0, as success does, so the return value does not show
  // that the new name was ignored.
  EXPECT_EQ(trBegin(second.c_str(), 1), 0);
  trPrintf(__FILE__, __LINE__, "where\n");
  EXPECT_EQ(trGetTraceFileName(), first);
  EXPECT_FALSE(fs::exists(second));
  EXPECT_NE(readFile(first).find("where\n"), std::string::npos);
  EXPECT_EQ(trIsStarted(), 1);

  /* Nor does a standard stream: the file goes on under its own name. */
  testing::internal::CaptureStdout();
  EXPECT_EQ(trBegin("stdout", 1), 0);
  trPrintf(__FILE__, __LINE__, "still here\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(trGetTraceFileName(), first);
  EXPECT_NE(readFile(first).find("still here\n"), std::string::npos);
}

TEST_F(TraceOutput, RelativeAndQuotedNames)
{
  fs::path old = fs::current_path();
  fs::current_path(dir_);
  // Copied into a string because the setenv below may invalidate the pointer from getenv.
  std::string pwd = getenv("PWD") ? getenv("PWD") : "";
  // Both the working directory and PWD point at dir_, so the expected full name holds whichever of
  // them the name is resolved against.
  setenv("PWD", dir_.c_str(), 1);
  EXPECT_EQ(trSetTraceFileNameNoLink("\"rel.trc\""), 0);
  EXPECT_EQ(trGetTraceFileName(), path("rel.trc"));
  setenv("PWD", pwd.c_str(), 1);
  fs::current_path(old);
}

TEST_F(TraceOutput, InvalidNamesAreRefused)
{
  std::string tooLong(1024, 'a');
  // No name, an empty one, 1024 characters, and a quote that is never closed all give the same
  // result and message.
  for (const char* name : {(const char*)nullptr, "", tooLong.c_str(), "\"open"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(trBegin(name, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid trace file name\n");
  }
  EXPECT_EQ(trCanOutPut(), 0);
}

TEST_F(TraceOutput, UnsafeFilesAreNotOpened)
{
  std::string target = path("target");
  { std::ofstream(target) << "keep"; }
  std::string link = path("link.trc"), fifo = path("fifo.trc"), sub = path("sub.trc");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  std::vector<std::string> names = {link, fifo, sub};
  /* A trace file another user made beforehand in a directory anyone may
     write. */
  std::string planted = path("planted.trc");
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
    { std::ofstream(planted) << "theirs"; }
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    names.push_back(planted);
  }
  for (uint32_t max : {0u, 1u}) {
    for (const std::string& name : names) {
      trReset(0);
      if (max) trSetMaxTraceSize(max);
      testing::internal::CaptureStdout();
      EXPECT_EQ(trBegin(name.c_str(), 0), TR_RC_OPEN_FAILED) << name;
      EXPECT_EQ(testing::internal::GetCapturedStdout(),
                "Unable to open trace output file " + name + "\n");
      EXPECT_EQ(trCanOutPut(), 0);
    }
  }
  EXPECT_EQ(readFile(target), "keep");
  if (geteuid() == 0) {
    EXPECT_EQ(readFile(planted), "theirs");
  }

  mode_t old = umask(0);
  for (uint32_t max : {0u, 1u}) {
    std::string made = path(max ? "made.wrap" : "made.append");
    trReset(0);
    if (max) trSetMaxTraceSize(max);
    EXPECT_EQ(trBegin(made.c_str(), 0), 0);
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << made;
    trClose(1);
  }
  umask(old);
}

/* Runs body in a child process with its standard output in a pipe; returns
   the exit status and what it printed. */
int inChild(const std::function<int()>& body, std::string* out)
{
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // Text still in the buffer would be copied into the child by fork and printed a second time,
  // into the pipe.
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    alarm(60);                 /* a hang shows as a signal, not a stuck test */
    int rc = body();
    // _exit does not flush stdio, so the text must go out first. _exit is used so that the child
    // does not run the exit handlers and static destructors it shares with the test program.
    fflush(stdout);
    _exit(rc);
  }
  // The parent's copy of the write end must be closed, or the read loop would never see end of
  // file.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, n);
  close(fds[0]);
  // Waiting comes after reading: a child blocked on a full pipe would never exit. The value
  // returned is the raw wait status, so callers must take it apart with WIFEXITED and WEXITSTATUS.
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(TraceOutput, WriteFailureStopsTracingWithoutHanging)
{
  for (uint32_t max : {1u, 0u}) {
    std::string file = path(max ? "full.wrap" : "full.append");
    std::string out;
    int status = inChild([&] {
      // The file size limit stands in for a full disk: 65536 bytes hold about 65 lines of 1001
      // bytes, well under the 200 tried. It is set in a child because it applies to the whole
      // process, and the hard limit is lowered with it.
      struct rlimit lim = {64 * 1024, 64 * 1024};
      // By default this signal ends the process; when it is ignored, the write fails with EFBIG
      // and the trace code has to deal with it.
      signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &lim);
      startFile(file, max);
      std::string line(1000, 'z');
      for (int i = 0; i < 200 && trCanOutPut(); ++i)
        trPrintf(__FILE__, __LINE__, "%s\n", line.c_str());
      return trCanOutPut() == 0 && trIsStarted() == 0 ? 0 : 1;
    }, &out);
    // If tracing hangs, the alarm ends the child by a signal and this is false.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(out.find("Unable to write to trace file " + file + ". Tracing disabled.\n"),
              std::string::npos) << out;
  }
}

TEST_F(TraceOutput, WriteFailureOfATextWithoutHeaderNamesTheError)
{
  std::string file = path("full.plain");
  std::string out;
  int status = inChild([&] {
    struct rlimit lim = {64 * 1024, 64 * 1024};
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &lim);
    startFile(file, 1);
    std::string line(1000, 'p');
    for (int i = 0; i < 200 && trCanOutPut(); ++i)
      trPrint("%s\n", line.c_str());
    return trCanOutPut() == 0 ? 0 : 1;
  }, &out);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // trPrint reports the error number and its text, while the trPrintf failure in the test before
  // names only the file.
  EXPECT_NE(out.find("Unable to write to trace file " + file + " error is (" + std::to_string(EFBIG) +
                     ") " + strerror(EFBIG) + ". Tracing disabled.\n"),
            std::string::npos) << out;
}

TEST_F(TraceOutput, NextSegmentIsNotOpenedThroughALink)
{
  std::string base = path("linked.trc"), target = path("victim");
  { std::ofstream(target) << "keep"; }
  // The link is in place before tracing begins. Segment 1 opens normally, and the link is met only
  // at the change of segment, after about 1048 of the 1200 lines.
  ASSERT_EQ(symlink(target.c_str(), (base + ".2").c_str()), 0);
  startFile(base, 2, 1);
  const size_t width = 1000;
  testing::internal::CaptureStdout();
  for (int n = 0; n < 1200 && trCanOutPut(); ++n)
    trPrintf(__FILE__, __LINE__, "%s", numberedLine(n, width).c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(trCanOutPut(), 0) << "tracing stops at the refused segment";
  EXPECT_EQ(readFile(target), "keep");
  EXPECT_NE(out.find("Unable to write to trace file " + base + ".2. Tracing disabled.\n"),
            std::string::npos) << out;
}

/* Splits text into lines, keeping the line feed. */
std::vector<std::string> linesOf(const std::string& text)
{
  std::vector<std::string> lines;
  size_t from = 0;
  // Text after the last line feed is dropped: "a\nb\nc" gives "a\n" and "b\n". A test that finds a
  // line here therefore also knows that it ended properly.
  for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
    lines.push_back(text.substr(from, nl - from + 1));
  return lines;
}

TEST_F(TraceOutput, ManyThreadsOneWrappingFileEveryLineWhole)
{
  std::string file = path("busy.trc");
  startFile(file, 1);
  const int threads = 8, lines = 10000;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([t] {
      // Each line is 46 bytes, so 80000 lines make 3680000 bytes and the 1 MB file wraps about
      // three times while all threads write.
      for (int i = 0; i < lines; ++i)
        trPrintf(__FILE__, __LINE__, "T%d-%05d ....................................\n", t, i);
    });
  for (auto& th : pool) th.join();
  std::string data = readFile(file);
  EXPECT_LE(data.size(), kMB + 64);
  const std::regex whole(R"(T[0-7]-[0-9]{5} \.{36}\n)");
  /* from the data start to the end marker: the newest lines, every one whole
     and each thread's in order; a thread that finished before the last wrap
     has its lines in the older part */
  size_t start = data.find("\nContinued at beginning of file\n\n");
  ASSERT_NE(start, std::string::npos);
  // The first blank line in the file ends the header, so the data begins right after it.
  size_t dataStart = std::string(data, 0, 200).find("\n\n") + 2;
  uint64_t at = storedOffset(data);
  ASSERT_EQ(data.substr(at, kEnd.size()), kEnd);
  std::vector<int> last(threads, -1);
  auto newest = linesOf(data.substr(dataStart, at - dataStart));
  ASSERT_GT(newest.size(), 100u);
  for (const auto& l : newest) {
    ASSERT_TRUE(std::regex_match(l, whole)) << l;
    int t = l[1] - '0', i = std::stoi(l.substr(3, 5));
    EXPECT_GT(i, last[t]);
    last[t] = i;
  }
  /* after the marker: older lines; only the first one may be cut */
  size_t older = at + kEnd.size();
  size_t wrapMark = data.find("\nContinued at beginning of file\n\n", older);
  if (wrapMark != std::string::npos) {
    auto rest = linesOf(data.substr(older, wrapMark - older));
    // Begins at 1 because the end marker may have been written over the start of the first older
    // line.
    for (size_t k = 1; k < rest.size(); ++k) EXPECT_TRUE(std::regex_match(rest[k], whole)) << rest[k];
  }
}

/* Starts procs child processes that all begin together, each running
   body(p) and then ending; their process ids. */
std::vector<pid_t> startTogether(int procs, const std::function<void(int)>& body)
{
  std::vector<pid_t> kids;
  int gate[2];
  if (pipe(gate) != 0)
    return kids;
  fflush(nullptr);
  for (int p = 0; p < procs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);
      body(p);
      _exit(0);
    }
    if (pid > 0)
      kids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  return kids;
}

/* Several processes (the channels of one backup) trace into one wrapping
   file at once, each opening, wrapping and closing it: every process goes on
   where the last writer stopped, so every line of the newest part is whole,
   the header stays intact and the file holds one end marker, where its
   header says. */
TEST_F(TraceOutput, ManyProcessesOneWrappingFileEveryLineWhole)
{
  std::string file = path("channels.trc");
  const int procs = 4, lines = 20000;
  std::vector<pid_t> kids = startTogether(procs, [&](int p) {
    trSetMaxTraceSize(1);
    if (trBegin(file.c_str(), 0) != 0 || trEnable("GENERAL", 1) != 0)
      _exit(1);
    TR_TIMESTAMP = TR_PREFIX = false;
    for (int i = 0; i < lines; ++i)
      trPrintf(__FILE__, __LINE__, "P%d-%05d ....................................\n", p, i);
    trClose(1);
  });
  ASSERT_EQ(kids.size(), (size_t)procs);
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::string data = readFile(file);
  EXPECT_LE(data.size(), kMB + 64);
  std::string tail = std::string("Build date: ") + vexoBuildDateText() + "\n\n";
  size_t dataStart = 73 + tail.size();
  ASSERT_EQ(data.substr(73, tail.size()), tail) << "the header was written over";
  ASSERT_NE(data.find("\nContinued at beginning of file\n\n"), std::string::npos);
  size_t markers = 0;
  for (size_t at = data.find("END OF DATA"); at != std::string::npos;
       at = data.find("END OF DATA", at + 1))
    ++markers;
  EXPECT_EQ(markers, 1u);
  uint64_t at = storedOffset(data);
  ASSERT_EQ(data.substr(at, 22), "\nEND OF DATA - close\n\n");
  const std::regex whole(R"((P[0-3]-[0-9]{5} \.{36}|BEGINNING NEW TRACE)?\n)");
  std::vector<int> last(procs, -1);
  auto newest = linesOf(data.substr(dataStart, at - dataStart));
  ASSERT_GT(newest.size(), 1000u);
  for (const auto& l : newest) {
    ASSERT_TRUE(std::regex_match(l, whole)) << l;
    if (l[0] != 'P')
      continue;
    int p = l[1] - '0', i = std::stoi(l.substr(3, 5));
    EXPECT_GT(i, last[p]) << l;
    last[p] = i;
  }
  /* after the marker: older lines; only the first one may be cut */
  size_t older = at + 22;
  size_t wrapMark = data.find("\nContinued at beginning of file\n\n", older);
  if (wrapMark != std::string::npos) {
    auto rest = linesOf(data.substr(older, wrapMark - older));
    for (size_t k = 1; k < rest.size(); ++k) EXPECT_TRUE(std::regex_match(rest[k], whole)) << rest[k];
  }
}

/* Eight channel processes trace into segment files at once and a ninth
   starts while they write: every process follows the segment in use and
   its next-write offset, so every line of all nine is kept, whole, once. */
TEST_F(TraceOutput, ManyProcessesShareTheSegmentFilesAndKeepEveryLine)
{
  std::string base = path("segs.trc");
  const int procs = 8, lines = 4000, hold = 2800, lateLines = 2000;
  int held[2], resume[2], begun[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(resume), 0);
  ASSERT_EQ(pipe(begun), 0);
  auto writer = [&](int p, int count, int holdAt) {
    trClose(1);
    trSetMaxTraceSize(3);
    trSetMaxTraceSegSize(1);
    if (trBegin(base.c_str(), 0) != 0 || trEnable("GENERAL", 1) != 0)
      _exit(1);
    TR_TIMESTAMP = TR_PREFIX = false;
    for (int i = 0; i < count; ++i) {
      if (i == holdAt) {
        char c;
        if (write(held[1], "h", 1) != 1 || read(resume[0], &c, 1) != 1)
          _exit(2);
      }
      trPrintf(__FILE__, __LINE__, "P%d-%05d ................................................\n",
               p, i);
      if (p == procs && i == 0 && write(begun[1], "b", 1) != 1)
        _exit(3);
    }
    trClose(1);
    _exit(0);
  };
  std::vector<pid_t> kids = startTogether(procs, [&](int p) { writer(p, lines, hold); });
  ASSERT_EQ(kids.size(), (size_t)procs);
  /* The eight stop in the middle, past the first segment together; the
     ninth starts then, and the eight go on once it has written a line. */
  for (int p = 0; p < procs; ++p) {
    char c;
    ASSERT_EQ(read(held[0], &c, 1), 1);
  }
  EXPECT_TRUE(fs::exists(base + ".2")) << "the eight together wrote more than a segment";
  pid_t late = fork();
  ASSERT_GE(late, 0);
  if (late == 0)
    writer(procs, lateLines, -1);
  kids.push_back(late);
  char c;
  ASSERT_EQ(read(begun[0], &c, 1), 1);
  for (int p = 0; p < procs; ++p)
    ASSERT_EQ(write(resume[1], "r", 1), 1);
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::vector<std::vector<int>> seen(procs + 1);
  const std::regex line(R"(P([0-9])-([0-9]{5}) \.{48})");
  for (int s = 1; s <= 3; ++s) {
    std::string f = base + "." + std::to_string(s);
    if (!fs::exists(f))
      continue;
    EXPECT_LE(fs::file_size(f), kMB) << f;
    std::string data = readFile(f);
    std::smatch m;
    for (auto it = std::sregex_iterator(data.begin(), data.end(), line);
         it != std::sregex_iterator(); ++it)
      seen[std::stoi((*it)[1])].push_back(std::stoi((*it)[2]));
  }
  EXPECT_FALSE(fs::exists(base + ".4"));
  for (int p = 0; p <= procs; ++p) {
    std::vector<int>& v = seen[p];
    std::sort(v.begin(), v.end());
    int count = p == procs ? lateLines : lines;
    ASSERT_EQ(v.size(), (size_t)count) << "process " << p;
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(v[i], i) << "process " << p;
  }
}

TEST_F(TraceOutput, CloseWhileOtherThreadsTrace)
{
  /* appending, wrapping, and segmented (switching segments while closing) */
  struct { uint32_t max, seg; } cases[] = {{0, 0}, {1, 0}, {2, 1}};
  const std::string line = std::string(990, 'b') + " busy line\n";
  for (const auto& c : cases) {
    std::string file = path("closing") + std::to_string(c.max) + std::to_string(c.seg);
    trReset(0);
    startFile(file, c.max, c.seg);
    std::atomic<bool> stop{false};
    std::atomic<long> written{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
      pool.emplace_back([&] {
        while (!stop.load()) {
          trPrintf(__FILE__, __LINE__, "%s", line.c_str());
          // Counted whether or not the line was written, so the wait below also ends when the
          // threads run into a closed trace.
          ++written;
        }
      });
    for (int k = 0; k < 30; ++k) {
      /* let some lines through between closes */
      for (long until = written.load() + 200; written.load() < until;) std::this_thread::yield();
      // Closing with 0 keeps the sizes, so trBegin alone opens the file with the same layout.
      trClose(0);
      ASSERT_EQ(trBegin(file.c_str(), 0), 0);
    }
    // Closed before the threads are told to stop, so the last close happens under load as well.
    trClose(1);
    stop = true;
    for (auto& th : pool) th.join();
    for (const char* suffix : {"", ".1", ".2"}) {
      if (!fs::exists(file + suffix)) continue;
      auto lines = linesOf(readFile(file + suffix));
      for (size_t k = 0; k < lines.size(); ++k) {
        /* a wrapped file may hold the tail of an overwritten line */
        if (lines[k].size() > 20 && lines[k].find("busy line") != std::string::npos) {
          // In an appending file every busy line must be whole. In a wrapping one a shorter piece
          // is allowed, but never a longer one, which would mean that two lines ran together.
          EXPECT_TRUE(lines[k] == line || (c.max && lines[k].size() < line.size()))
              << file << suffix << ":" << k << " " << lines[k].size();
        }
      }
    }
  }
}

TEST_F(TraceOutput, ResettingCloseLetsNoLineWrapInBetween)
{
  /* A close that resets clears the size settings and closes in one step: a
     line written by another thread in between would find no size and wrap
     to the data start, over the newest lines. */
  std::string file = path("reset.trc");
  const std::string line = "resetting close busy line\n";
  std::atomic<bool> stop{false};
  std::atomic<long> written{0};
  /* Lines the writers may still write into this file: a file of a few
     hundred lines never reaches its size, however the threads are
     scheduled, so any wrap is the fault this test looks for. */
  std::atomic<long> budget{0};
  std::vector<std::thread> pool;
  startFile(file, 1);
  for (int t = 0; t < 4; ++t)
    pool.emplace_back([&] {
      while (!stop.load()) {
        long b = budget.load();
        if (b <= 0 || !budget.compare_exchange_weak(b, b - 1)) {
          std::this_thread::yield();
          continue;
        }
        trPrintf(__FILE__, __LINE__, "%s", line.c_str());
        ++written;
      }
    });
  int wrapped = 0, unclosed = 0;
  for (int k = 0; k < 40; ++k) {
    /* the close comes while the writers still have lines to write */
    long until = written.load() + 100;
    budget = 200;
    while (written.load() < until) std::this_thread::yield();
    trClose(1);
    std::string data = readFile(file);
    wrapped += data.find("Continued at beginning of file") != std::string::npos;
    unclosed += data.substr(storedOffset(data)) != "\nEND OF DATA - close\n\n";
    fs::remove(file);
    startFile(file, 1);
  }
  stop = true;
  for (auto& th : pool) th.join();
  EXPECT_EQ(wrapped, 0) << "closes whose file wrapped far below its size";
  EXPECT_EQ(unclosed, 0) << "closes that did not end at the close marker";
}

TEST_F(TraceOutput, LongLinesAreCutAndErrnoIsKept)
{
  std::string file = path("long.trc");
  startFile(file, 0);
  // Turned on again to show that the line header counts towards the limit: header and text
  // together are cut to TR_LINE_SIZE - 1.
  TR_PREFIX = true;
  std::string huge(10000, 'h');
  errno = EDOM;
  int n = trPrintf(__FILE__, __LINE__, "%s\n", huge.c_str());
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(n, TR_LINE_SIZE - 1);
  std::string data = readFile(file);
  auto lines = linesOf(data);
  ASSERT_FALSE(lines.empty());
  // linesOf returns only lines that end in a line feed, so a last line of this size shows that the
  // cut line still ends with one.
  EXPECT_EQ(lines.back().size(), (size_t)TR_LINE_SIZE - 1);
  EXPECT_EQ(lines.back().rfind("trace_test.cpp", 0), 0u);
}

TEST_F(TraceOutput, LogLinesGoToTheErrorLogAndTheTraceByClass)
{
  /* the error log, opened as its owner would, with the message system's mutex */
  std::string log = path("error.log");
  // The test owns this stream and the mutex. Both are globals, so they are released and set back
  // to null below, before another test could use them.
  errorLogFile.fileP = fopen(log.c_str(), "a");
  ASSERT_NE(errorLogFile.fileP, nullptr);
  errorLogFile.isOpen = 1;
  nls_mutex = pkCreateMutex();
  ASSERT_NE(nls_mutex, nullptr);

  std::string file = path("log.trc");
  /* without output the line still reaches the error log */
  EXPECT_EQ(trLogPrintf(__FILE__, __LINE__, true, "early %d\n", 1), 0);
  startFile(file, 0);
  // The class is off, so nothing goes to the trace, yet the length of the text is returned; with
  // no trace output at all, as in the call before, the result is 0 although the log got the line.
  EXPECT_EQ(trLogPrintf(__FILE__, __LINE__, false, "class off\n"), (int)strlen("class off\n"));
  EXPECT_GT(trLogPrintf(__FILE__, __LINE__, true, "class on\n"), 0);
  TR_ERROR = true;
  EXPECT_GT(trLogPrintf(__FILE__, __LINE__, false, "error on\n"), 0);

  fclose(errorLogFile.fileP);
  errorLogFile.fileP = nullptr;
  errorLogFile.isOpen = 0;
  pkDestroyMutex(nls_mutex);
  nls_mutex = nullptr;

  auto logged = linesOf(readFile(log));
  ASSERT_EQ(logged.size(), 4u);
  // Only the end of each line is compared, because the log puts something of its own before the
  // text; the leading blank checks that the two are separated.
  const char* texts[] = {" early 1\n", " class off\n", " class on\n", " error on\n"};
  for (size_t k = 0; k < 4; ++k)
    EXPECT_EQ(logged[k].substr(logged[k].size() - strlen(texts[k])), texts[k]) << logged[k];
  std::string data = readFile(file);
  EXPECT_EQ(data.find("class off"), std::string::npos);
  EXPECT_NE(data.find("class on\n"), std::string::npos);
  EXPECT_NE(data.find("error on\n"), std::string::npos);
}

struct ConsoleLog {
  // Returned for every call: 0 accepts, and a nonzero answer to the open call refuses the console.
  int answer = 0;
  std::vector<std::pair<int, std::string>> calls;
};
int console(trConsoleMsg_t kind, const char* text, void* context)
{
  auto* log = static_cast<ConsoleLog*>(context);
  // Copies the text into a string, so the record does not depend on how long the caller's buffer
  // lives.
  log->calls.emplace_back(kind, text);
  return log->answer;
}

TEST_F(TraceOutput, ConsoleCallbackTakesTheText)
{
  ConsoleLog refusing{1, {}};
  trInstallConsoleCallback(console, &refusing);
  // A refused console still gives 0 here; only trCanOutPut shows that nothing was opened. The one
  // recorded call is the open request.
  ASSERT_EQ(trBegin("console", 0), 0);
  EXPECT_EQ(trCanOutPut(), 0);
  ASSERT_EQ(refusing.calls.size(), 1u);

  ConsoleLog log;
  trInstallConsoleCallback(console, &log);
  testing::internal::CaptureStderr();
  ASSERT_EQ(trBegin("CONSOLE", 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tracing to stderr\n");
  trEnable("PID", 1);
  trPrintf(__FILE__, __LINE__, "to the console\n");
  // Closed here and not left to TearDown, because the callback holds a pointer to log, which is
  // gone by then, and because the close call is itself checked.
  trClose(0);
  ASSERT_EQ(log.calls.size(), 3u);
  EXPECT_EQ(log.calls[0].first, trConsoleOpen);
  EXPECT_EQ(log.calls[1].first, trConsoleText);
  EXPECT_NE(log.calls[1].second.find("to the console\n"), std::string::npos);
  EXPECT_EQ(log.calls[1].second.find('['), std::string::npos);   /* no header */
  EXPECT_EQ(log.calls[2].first, trConsoleClose);
}

TEST_F(TraceOutput, DumpsAndWideForms)
{
  std::string file = path("dump.trc");
  startFile(file, 1);
  const unsigned char bytes[] = {0x0A, 0x0B, 0xFF};
  trPrintStr(bytes, 3, (CharForm)2);
  std::string data = readFile(file);
  // Taking everything from 6 bytes before the stored offset to the end shows two things: the
  // offset counts the six hex digits, and nothing lies behind them.
  EXPECT_EQ(data.substr(storedOffset(data) - 6), "0A0BFF");   /* no marker after a dump */
  trPrintf(__FILE__, __LINE__, L"wide %ls %d\n", L"text", 5);
  trPrint(L"plain %d\n", 6);
  data = readFile(file);
  // The dump wrote no line feed, so the next text continues on the same line.
  EXPECT_NE(data.find("0A0BFFwide text 5\n"), std::string::npos);
  EXPECT_EQ(data.substr(storedOffset(data) - 8), "plain 6\n" + kEnd);
}

}  // namespace
