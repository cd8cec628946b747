/* Tests of the stream wrappers, the file copy and formatted output with the
   wide-argument mask. */
#include "vxfile.h"

#include <errno.h>
#include <stdlib.h>
#include <locale.h>
#include <string.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filetest.h"

TEST(PkStreams, WriteAndReadBackNarrowAndWide)
{
  TempDir dir;
  std::string path = dir / "lines.txt";
  FILE* out = pkFopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_GE(pkFputs("first line\n", out), 0);
  EXPECT_GE(pkFputs("second\n", out), 0);
  ASSERT_EQ(fclose(out), 0);

  FILE* in = pkFopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  // Eight elements hold seven characters and the terminator. "first line\n" has 11 characters, so
  // it takes two reads, of 7 and then 4; "second\n" has exactly 7 and comes whole.
  char line[8];
  ASSERT_NE(pkFgets(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "first l");  /* a line longer than the buffer comes in pieces */
  ASSERT_NE(pkFgets(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "ine\n");
  ASSERT_NE(pkFgets(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "second\n");
  EXPECT_EQ(pkFgets(line, sizeof line, in), nullptr);
  fclose(in);

  // The wide text gets streams of its own, because the first read or write fixes a stream as
  // narrow or wide. ReadFile then compares the bytes on disk, one for each of these ASCII
  // characters.
  std::string wpath = dir / "wide.txt";
  FILE* wout = pkFopen(wpath.c_str(), "w");
  ASSERT_NE(wout, nullptr);
  EXPECT_GE(pkFputs(L"wide text\n", wout), 0);
  fclose(wout);
  EXPECT_EQ(ReadFile(wpath), "wide text\n");
  FILE* win = pkFopen(wpath.c_str(), "r");
  ASSERT_NE(win, nullptr);
  wchar_t wline[32];
  ASSERT_NE(pkFgets(wline, 32, win), nullptr);
  EXPECT_STREQ(wline, L"wide text\n");
  EXPECT_EQ(pkFgets(wline, 32, win), nullptr);
  fclose(win);

  EXPECT_EQ(pkFopen((dir / "missing").c_str(), "r"), nullptr);
}

TEST(PkStreams, RemoveAndRenameReportFailure)
{
  TempDir dir;
  std::string a = dir / "a", b = dir / "b";
  WriteFile(a, "x");
  EXPECT_EQ(pkRename(a.c_str(), b.c_str()), 0);
  EXPECT_FALSE(PathExists(a));
  EXPECT_EQ(ReadFile(b), "x");
  EXPECT_NE(pkRename(a.c_str(), b.c_str()), 0);  /* source gone */
  EXPECT_EQ(pkRemove(b.c_str()), 0);
  EXPECT_FALSE(PathExists(b));
  EXPECT_NE(pkRemove(b.c_str()), 0);             /* already removed */
}

/* ---- pkCopyFile --------------------------------------------------------------------- */

TEST(PkCopyFile, MissingSourceCreatesNothing)
{
  TempDir dir;
  std::string to = dir / "copy";
  EXPECT_EQ(pkCopyFile((dir / "missing").c_str(), to.c_str()), 0);
  EXPECT_FALSE(PathExists(to));
}

TEST(PkCopyFile, CopiesEveryByteIntoANewPrivateFile)
{
  TempDir dir;
  /* A line far longer than the 512-byte buffer, an empty line, bytes a line
     reader would stop at, and no final newline. */
  using namespace std::string_literals;
  // The s suffix makes the tail a std::string with its length; as a plain literal it would end at
  // the NUL after "mid" and the bytes behind it would go untested.
  std::string bytes = std::string(1000, 'a') + "\n\nmid\0dle\r\n\xff\xfe end"s;
  std::string from = dir / "from", to = dir / "to";
  WriteFile(from, bytes);
  ASSERT_EQ(pkCopyFile(from.c_str(), to.c_str()), 1);
  EXPECT_EQ(ReadFile(to), bytes);
  struct stat st;
  ASSERT_EQ(stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "a new copy is private to its owner";

  /* An existing, longer destination is replaced, not overlaid. */
  WriteFile(from, "short\n");
  ASSERT_EQ(pkCopyFile(from.c_str(), to.c_str()), 1);
  // The destination held 1017 bytes and the new text has 6, so without truncation 1011 old bytes
  // would follow it.
  EXPECT_EQ(ReadFile(to), "short\n");
}

TEST(PkCopyFile, RefusesDestinationsThatAreNotPlainFiles)
{
  TempDir dir;
  std::string from = dir / "from", victim = dir / "victim", link = dir / "link";
  WriteFile(from, "new content\n");
  WriteFile(victim, "keep me\n");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  EXPECT_EQ(pkCopyFile(from.c_str(), link.c_str()), 0);
  EXPECT_EQ(ReadFile(victim), "keep me\n") << "no write through a symbolic link";

  std::string fifo = dir / "fifo";
  // Nobody reads this FIFO, so a blocking open for writing would wait for a reader and hang the
  // test; the copy has to return 0 at once.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(pkCopyFile(from.c_str(), fifo.c_str()), 0) << "no hang, no copy into a FIFO";
  EXPECT_EQ(pkCopyFile(from.c_str(), dir.path().c_str()), 0);
  EXPECT_EQ(pkCopyFile(from.c_str(), (dir / "no/such/dir").c_str()), 0);
}

TEST(PkCopyFile, FailedWriteIsReportedNotSuccess)
{
  TempDir dir;
  std::string from = dir / "from", to = dir / "to";
  // 20000 bytes cannot fit under the 4096-byte limit used below. With buffered output the error
  // may show up as late as the flush or the close, so those results matter as much as the writes.
  WriteFile(from, std::string(20000, 'x'));
  int result = RunWithFileSizeLimit(4096, [&] { return pkCopyFile(from.c_str(), to.c_str()); });
  EXPECT_EQ(result, 0);
  /* Without the limit the same copy succeeds. */
  EXPECT_EQ(pkCopyFile(from.c_str(), to.c_str()), 1);
  EXPECT_EQ(ReadFile(to).size(), 20000u);
}

/* ---- Formatted output ---------------------------------------------------------------- */

TEST(PkFormat, NarrowFormsIgnoreTheMask)
{
  char buffer[64];
  // If the mask were applied, "%s" would become "%ls" and read "key" as wide characters. The
  // result leaves out the terminator: 3 + 1 + 2 + 1 = 7.
  EXPECT_EQ(pkSprintf(0xFFFFFFFFu, buffer, "%s=%d%c", "key", 42, '!'), 7);
  EXPECT_STREQ(buffer, "key=42!");

  TempDir dir;
  std::string path = dir / "out";
  FILE* out = pkFopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(pkFprintf(1, out, "[%s]\n", "x"), 4);
  fclose(out);
  EXPECT_EQ(ReadFile(path), "[x]\n");
}

TEST(PkFormat, BoundedFormsCutAndTerminate)
{
  char narrow[8];
  // The fill leaves no zero in the buffer, so the terminator at narrow[7] has to come from the
  // call: 7 characters are kept and the result is still 10.
  memset(narrow, 'Z', sizeof narrow);
  EXPECT_EQ(pkSnprintf(0, narrow, sizeof narrow, "%s", "0123456789"), 10) << "the full length tells the cut";
  EXPECT_STREQ(narrow, "0123456");

  wchar_t wide[8];
  EXPECT_EQ(pkSnprintf(0, wide, 8, L"%d", 1234567), 7);
  EXPECT_STREQ(wide, L"1234567");
  // Unlike the narrow form, the wide one does not give the needed length. Seven digits and the
  // terminator filled the 8 elements; an eighth digit would need a ninth.
  EXPECT_EQ(pkSnprintf(0, wide, 8, L"%d", 12345678), -1) << "does not fit";
  EXPECT_EQ(wide[7], L'\0');
}

// In a wide format "%s" still takes a narrow string and "%ls" a wide one; the mask picks between
// them before the text is formatted. A wrong bit would make an argument be read as the other type.
TEST(PkFormat, WideFormsApplyTheMask)
{
  wchar_t buffer[64];
  /* Bit 0: the first conversion takes a wide string; the second stays narrow. */
  EXPECT_EQ(pkSprintf(1, buffer, L"%s/%s", L"wide", "narrow"), 11);
  EXPECT_STREQ(buffer, L"wide/narrow");
  /* "%%" takes a bit of its own: bit 2 marks the "%c" after "%d" and "%%". */
  EXPECT_GT(pkSnprintf(4, buffer, 64, L"%d%%%c", 5, static_cast<wint_t>(L'w')), 0);
  EXPECT_STREQ(buffer, L"5%w");

  TempDir dir;
  std::string path = dir / "wide";
  FILE* out = pkFopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(pkFprintf(2, out, L"%s %s\n", "n", L"w"), 4);
  fclose(out);
  EXPECT_EQ(ReadFile(path), "n w\n");
}

// One scanstr case: expected is the format with "l" put before the letter of each string or
// character conversion whose bit is set in mask.
struct ScanCase {
  uint32_t       mask;
  const wchar_t* format;
  const wchar_t* expected;
};

TEST(PkFormat, ScanstrMarksWideConversions)
{
  const ScanCase cases[] = {
    {0, L"%s and %c", L"%s and %c"},
    {1, L"%s and %s", L"%ls and %s"},
    {2, L"%d then %s", L"%d then %ls"},
    {3, L"%-10s|%5c", L"%-10ls|%5lc"},
    {1, L"%d", L"%d"},                       /* a marked number stays as it is */
    {1, L"%% %s", L"%% %s"},                 /* "%%" uses the first bit */
    {2, L"%% %s", L"%% %ls"},
    {1, L"plain text", L"plain text"},
    {1, L"ends in %", L"ends in %"},         /* no conversion letter follows */
    {4, L"%5.2f %x %s!", L"%5.2f %x %ls!"},
  };
  for (const ScanCase& c : cases) {
    wchar_t* result = scanstr(c.mask, c.format);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, c.expected) << "mask " << c.mask;
    free(result);
  }
  EXPECT_EQ(scanstr(1, nullptr), nullptr);
}

// The mask has 32 bits and the format 40 conversions, so the last 8 must stay as they are.
// Shifting a 32-bit value by 32 or more is undefined in C++ and could mark them by accident.
TEST(PkFormat, ScanstrMarksAllThirtyTwoConversions)
{
  std::wstring format, expected;
  for (int i = 0; i < 40; i++) {
    format += L"%s,";
    expected += i < 32 ? L"%ls," : L"%s,";
  }
  wchar_t* result = scanstr(0xFFFFFFFFu, format.c_str());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(std::wstring(result), expected);
  free(result);
}

/* ---- Wide paths ----------------------------------------------------------------------- */

/* Runs each test under a locale of its own and restores the process locale. */
class PkWidePaths : public ::testing::Test {
 protected:
  // A null locale just queries. The text it returns may be overwritten by the next setlocale call,
  // so it is copied into a string before the test body changes the locale.
  void SetUp() override { saved_ = setlocale(LC_ALL, nullptr); }
  void TearDown() override { setlocale(LC_ALL, saved_.c_str()); }
  // Widens byte by byte, which is right for ASCII alone: a two-byte UTF-8 character would become
  // two wide characters.
  static std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
  std::string saved_;
  TempDir dir_;
};

TEST_F(PkWidePaths, ConvertedInTheProcessLocale)
{
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  std::wstring base = Wide(dir_.path()) + L"/";
  std::wstring name = base + L"caf\u00e9.txt";
  std::string narrow = dir_ / "caf\xc3\xa9.txt";

  FILE* out = pkFopen(name.c_str(), L"w");
  ASSERT_NE(out, nullptr);
  EXPECT_GE(pkFputs("data\n", out), 0);
  fclose(out);
  EXPECT_EQ(ReadFile(narrow), "data\n") << "the name is the path's UTF-8 form";

  std::wstring copy = base + L"copy\u00e9";
  EXPECT_EQ(pkCopyFile(name.c_str(), copy.c_str()), 1);
  EXPECT_EQ(ReadFile(dir_ / "copy\xc3\xa9"), "data\n");
  std::wstring moved = base + L"\u65e5\u672c";
  EXPECT_EQ(pkRename(copy.c_str(), moved.c_str()), 0);
  EXPECT_TRUE(PathExists(dir_ / "\xe6\x97\xa5\xe6\x9c\xac"));
  EXPECT_EQ(pkRemove(moved.c_str()), 0);
  EXPECT_NE(pkRemove(moved.c_str()), 0);
  EXPECT_EQ(pkCopyFile((base + L"missing").c_str(), copy.c_str()), 0);
  EXPECT_EQ(pkFopen(static_cast<const wchar_t*>(nullptr), L"r"), nullptr);

  /* In the C locale a wide value up to 0xFF is one byte of the same value;
     anything larger cannot be converted. */
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  out = pkFopen((base + L"\u00e9").c_str(), L"w");
  ASSERT_NE(out, nullptr);
  fclose(out);
  EXPECT_TRUE(PathExists(dir_ / "\xe9"));
  // Cleared first so that EILSEQ must come from this call. U+0100 is 256, one above the largest
  // value that the C locale turns into a byte.
  errno = 0;
  EXPECT_EQ(pkFopen((base + L"\u0100").c_str(), L"w"), nullptr);
  EXPECT_EQ(errno, EILSEQ);
}

TEST_F(PkWidePaths, PathsThatDoNotFitAreRefused)
{
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  /* Leading slashes spell the same file in any length; each "\u00e9" takes two
     bytes, so the limit is met in bytes, not characters. */
  std::string file = dir_ / "f";
  WriteFile(file, "x");
  // Spells file in the given number of bytes by putting slashes in front. bytes must not be below
  // file.size(), or the unsigned subtraction wraps to a huge count.
  auto spelled = [&](size_t bytes) {
    return std::wstring(bytes - file.size(), L'/') + Wide(file);
  };
  FILE* in = pkFopen(spelled(PK_WIDE_PATH_SIZE - 1).c_str(), L"r");
  ASSERT_NE(in, nullptr) << "1023 bytes fit";
  fclose(in);
  errno = 0;
  // The terminator counts towards the 1024 bytes: 1023 and the terminator just fit, 1024 and the
  // terminator need 1025.
  EXPECT_EQ(pkFopen(spelled(PK_WIDE_PATH_SIZE).c_str(), L"r"), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);

  // 512 characters of two bytes make 1024 bytes for the name alone, before the directory is added.
  std::wstring twoByte = std::wstring(PK_WIDE_PATH_SIZE / 2, L'\u00e9');
  EXPECT_EQ(pkRemove((Wide(dir_.path()) + L"/" + twoByte).c_str()), PS_RC_NAME_TOO_LONG);
  EXPECT_EQ(pkCopyFile(spelled(PK_WIDE_PATH_SIZE).c_str(), (Wide(dir_.path()) + L"/c").c_str()), 0);
  EXPECT_FALSE(PathExists(dir_ / "c"));

  /* Each path of a rename must stay below 257 bytes. */
  std::wstring target = spelled(PK_WIDE_RENAME_SIZE - 1);
  std::wstring renamed = Wide(dir_ / "g");
  EXPECT_EQ(pkRename(spelled(PK_WIDE_RENAME_SIZE).c_str(), renamed.c_str()), PS_RC_NAME_TOO_LONG);
  EXPECT_TRUE(PathExists(file));
  // target is the old path here: the same file spelled in 256 bytes, which with the terminator
  // take the 257 allowed. The spelling refused above needed 258.
  EXPECT_EQ(pkRename(target.c_str(), renamed.c_str()), 0);
  EXPECT_TRUE(PathExists(dir_ / "g"));
}

namespace {

/* A file with text owned by uid in a directory. */
void Plant(const std::string& path, const std::string& text, uid_t uid)
{
  WriteFile(path, text);
  ASSERT_EQ(chown(path.c_str(), uid, uid), 0);
}

/* Opens path with flags through the shared safe open, writes "new" when it
   opened, and closes it: the errno of a refusal, 0 when it opened. */
int OpenAndWrite(const std::string& path, int flags)
{
  errno = 0;
  FILE* f = pkFopenRegular(path.c_str(), flags, (flags & O_ACCMODE) == O_RDONLY ? "r" : "a");
  if (f == nullptr)
    return errno ? errno : -1;
  if ((flags & O_ACCMODE) != O_RDONLY)
    fputs("new", f);
  fclose(f);
  return 0;
}

}  // namespace

/* In a directory anyone may write (sticky, as /tmp), a file that another
   user made beforehand is never written, appended to or cut; it may still
   be read. The effective user's and root's files, and every file of a
   directory not everyone may write, are written as before. */
TEST(PkFopenRegular, FilesPlantedByAnotherUserAreRefused)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a file to another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  const uid_t other = 65534;
  struct Case {
    const char* what;
    int flags;
    int err;   /* 0: opens */
  };
  const Case planted[] = {
    {"append", O_WRONLY | O_APPEND | O_CREAT, EACCES},
    {"truncate", O_WRONLY | O_CREAT | O_TRUNC, EACCES},
    {"update", O_RDWR, EACCES},
    {"write", O_WRONLY, EACCES},
    {"read", O_RDONLY, 0},
  };
  std::string path = dir / "planted";
  Plant(path, "theirs", other);
  for (const Case& c : planted) {
    EXPECT_EQ(OpenAndWrite(path, c.flags), c.err) << c.what;
    EXPECT_EQ(ReadFile(path), "theirs") << c.what;
  }

  std::string mine = dir / "mine";
  Plant(mine, "mine ", 0);
  EXPECT_EQ(OpenAndWrite(mine, O_WRONLY | O_APPEND | O_CREAT), 0);
  EXPECT_EQ(ReadFile(mine), "mine new");
  std::string fresh = dir / "fresh";
  EXPECT_EQ(OpenAndWrite(fresh, O_WRONLY | O_CREAT | O_TRUNC), 0);
  EXPECT_EQ(ReadFile(fresh), "new");

  /* A directory only its owner writes: another user's file there was put
     by someone trusted with the directory. */
  std::string closed = dir / "closed";
  ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
  Plant(closed + "/theirs", "ok ", other);
  EXPECT_EQ(OpenAndWrite(closed + "/theirs", O_WRONLY | O_APPEND), 0);
  EXPECT_EQ(ReadFile(closed + "/theirs"), "ok new");

  /* As an ordinary user: its own files and root's are written, another
     user's is not. */
  Plant(dir / "root", "", 0);
  Plant(dir / "stranger", "", other - 1);
  ASSERT_EQ(chmod((dir / "root").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "stranger").c_str(), 0666), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(other) != 0 || setuid(other) != 0)
      _exit(2);
    int rc = OpenAndWrite(dir / "own", O_WRONLY | O_CREAT | O_APPEND) == 0 &&
                     OpenAndWrite(dir / "own", O_WRONLY | O_APPEND) == 0 &&
                     OpenAndWrite(dir / "root", O_WRONLY | O_APPEND) == 0 &&
                     OpenAndWrite(dir / "stranger", O_WRONLY | O_APPEND) == EACCES
                 ? 0
                 : 1;
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2)
    GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(dir / "own"), "newnew");
  EXPECT_EQ(ReadFile(dir / "root"), "new");
  EXPECT_EQ(ReadFile(dir / "stranger"), "");
}

/* The trust rule on a status built here: the owner is checked first, then
   write access for group or others, which the sticky bit excuses only when
   the caller allows it (a shared directory such as /tmp). */
TEST(PkTrustOf, OwnerThenWritersWithOptionalStickyExcuse)
{
  const uid_t me = geteuid();
  const uid_t other = me == 4242 ? 4243 : 4242;
  struct Case {
    uid_t owner;
    mode_t mode;
    PkTrust strict;  /* sticky bit excuses nothing */
    PkTrust sticky;  /* sticky bit excuses write access */
  };
  const Case cases[] = {
    {0, 0644, PK_TRUST_OK, PK_TRUST_OK},
    {0, 0664, PK_TRUST_WRITABLE, PK_TRUST_WRITABLE},
    {0, 0646, PK_TRUST_WRITABLE, PK_TRUST_WRITABLE},
    {0, 01777, PK_TRUST_WRITABLE, PK_TRUST_OK},
    {me, 0644, PK_TRUST_OK, PK_TRUST_OK},
    {me, 0664, PK_TRUST_WRITABLE, PK_TRUST_WRITABLE},
    {me, 0646, PK_TRUST_WRITABLE, PK_TRUST_WRITABLE},
    {me, 01777, PK_TRUST_WRITABLE, PK_TRUST_OK},
    {other, 0644, PK_TRUST_OWNER, PK_TRUST_OWNER},
    {other, 0664, PK_TRUST_OWNER, PK_TRUST_OWNER},
    {other, 0646, PK_TRUST_OWNER, PK_TRUST_OWNER},
    {other, 01777, PK_TRUST_OWNER, PK_TRUST_OWNER},
  };
  for (const Case& c : cases) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_uid = c.owner;
    st.st_mode = c.mode;
    EXPECT_EQ(pkTrustOf(st, false), c.strict) << "uid " << c.owner << " mode " << std::oct << c.mode;
    EXPECT_EQ(pkTrustOf(st, true), c.sticky) << "uid " << c.owner << " mode " << std::oct << c.mode;
  }
}
