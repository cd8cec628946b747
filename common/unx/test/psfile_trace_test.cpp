/* Trace lines of the platform file layer: each appears under its class, with
   its text, and nothing is written while the classes are off. */
#include "cu/vxfile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "../../cu/test/filetest.h"
#include "ut/trace.h"
#include "ut/trclass.h"

// Runs file-layer calls with known outcomes and compares the exact trace text they leave in a
// temporary file. The fixture opens the trace on that file with timestamps and prefixes off and
// the class flags cleared, so a test can switch on one class at a time. Written() remembers how
// far the file has been read, so a check sees just the lines added since the previous call. A call
// whose lines are not compared must still be followed by Written(), or they land in the next
// check.
class PsFileTrace : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_EQ(new_TraceObject(ctUtlAppl, 0, nullptr), 0);
    ASSERT_EQ(trBegin(file_.c_str(), 0), 0);
    TR_TIMESTAMP = TR_PREFIX = false;
    for (TrClass* row = ClassTable; row->name; ++row)
      *row->flag = false;
  }
  void TearDown() override
  {
    // Reset in teardown, which runs even when a test body ends early, so the error remapping
    // cannot leak into later tests.
    TEST_CONTINUEWITHUNKNOWNRC.set = 0;
    TEST_CONTINUEWITHUNKNOWNRC.value = 0;
    trClose(1);
    delete_TraceObject();
    TR_ERROR = false;
  }
  /* The trace text written since the last call. */
  std::string Written()
  {
    std::string all = ReadFile(file_);
    // The file may only grow between calls: substr throws when seen_ lies past the end.
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }
  TempDir dir_;
  // Uses dir_, so it must stay declared after it; members are initialized in declaration order.
  std::string file_ = dir_ / "file.trc";
  size_t seen_ = 0;
};

TEST_F(PsFileTrace, LinesUnderTheirClasses)
{
  Written();
  /* All classes off: the failures below trace nothing. */
  char buffer[4];
  int rc = 0;
  psFileRead(-1, buffer, sizeof buffer, &rc);
  psTransErrno(EPROTO, "open");
  psFileCreateDir((dir_ / "d0").c_str(), 0);
  EXPECT_EQ(Written(), "");

  TR_FILEOPS = true;
  psFileRead(-1, buffer, sizeof buffer, &rc);
  EXPECT_EQ(Written(), "psFileRead(): read -1 btes of data on handle -1; errno=9 (Bad file descriptor)\n");
  std::string missing = dir_ / "missing";
  EXPECT_EQ(psFileOpen(missing.c_str(), O_RDONLY, 0, 0, 0, 0), -1);
  EXPECT_EQ(errno, ENOENT) << "tracing keeps errno";
  EXPECT_EQ(Written(), "psFileOpen(): failed to open file '" + missing +
                           "' with oflag=0 mode=0; errno=2 (No such file or directory)\n");
  // /dev/full opens normally but fails writes with ENOSPC (28), which gives a repeatable write
  // error.
  int full = psFileOpen("/dev/full", O_WRONLY, 0, 0, 0, 0);
  Written();
  psFileWrite(full, "ab", 2, &rc);
  EXPECT_EQ(Written(), "TransErrno: Received error from write, errno = 28, rc = 111\n"
                       "psFileWrite(): wrote -1 btes of data on handle " + std::to_string(full) +
                       "; errno=28 (No space left on device)\n");
  psFileClose(full);
  EXPECT_EQ(Written(), "psFileClose(): closing file handle " + std::to_string(full) + "\n");
  EXPECT_EQ(psTransErrno(EPROTO, "open"), 131);
  EXPECT_EQ(Written(), "TransErrno: Unexpected error from open, errno = 71\n"
                       "TransErrno: Received error from open, errno = 71, rc = 131\n");
  // EPROTO above gave two lines; 200 takes the range branch and gives one, with the same result
  // 131.
  EXPECT_EQ(psTransErrno(200, "open"), 131);
  EXPECT_EQ(Written(), "TransErrno: Larger than errno in open, errno = 200\n");
  TR_FILEOPS = false;

  TR_ERROR = true;
  EXPECT_EQ(psTransErrno(ESPIPE, "read"), 815);
  EXPECT_EQ(Written(), "TransErrno: Received error from read, errno = 29, rc = 815\n");
  TR_ERROR = false;

  TR_GENERAL = true;
  // The value picks the wording: EPROTO matches it and is traced as a specific code, EINVAL does
  // not and is traced as unknown. Both end as 106.
  TEST_CONTINUEWITHUNKNOWNRC.set = 1;
  TEST_CONTINUEWITHUNKNOWNRC.value = EPROTO;
  EXPECT_EQ(TransErrno(EPROTO, "open"), 106);
  EXPECT_EQ(Written(), "TransErrno(): Remapped specific error code = 71 from RC 131 to RC 106\n");
  EXPECT_EQ(TransErrno(EINVAL, "open"), 106);
  EXPECT_EQ(Written(), "TransErrno(): Remapped RC 131 to RC 106 (unknown error code = 22)\n");
  std::string file = dir_ / "plain";
  WriteFile(file, "x");
  EXPECT_EQ(psIsFileSymLink((file + "/below").c_str(), nullptr), 106);
  EXPECT_EQ(Written(), "psIsFileSymLink: Error reading symbolic link" + file + "/below, errno = 20\n");
  EXPECT_EQ(psDeleteSymLink((dir_ / "gone").c_str()), 104);
  EXPECT_EQ(Written(), "") << "a missing link is not an error worth a line";
  TR_GENERAL = false;

  TR_ENTER = true;
  std::string sub = dir_ / "d1";
  EXPECT_EQ(psFileCreateDir(sub.c_str(), 0), 0);
  EXPECT_EQ(Written(), "psFileCreateDir(" + sub + "): Entry.\n");
}
