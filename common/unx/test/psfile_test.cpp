/* Tests of the platform file layer: error translation, descriptors, removal
   and directories, temporary names, record locks, the current-directory path
   and symbolic links. */
#include "cu/vxfile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "../../cu/test/filetest.h"
#include "ut/trclass.h"

/* ---- Error translation ------------------------------------------------------------- */

struct ErrnoCase {
  int         err;
  // Part of the key: ESPIPE gives 815 for a read or write but 131 for "lseek". It may be NULL,
  // which counts as neither read nor write.
  const char* operation;
  int         expected;
};

TEST(PsTransErrno, TranslatesByTable)
{
  const ErrnoCase cases[] = {
    {0, "open", 0},
    /* Every listed number, by name. */
    {EPERM, "open", 106}, {EACCES, "open", 106}, {ENOTDIR, "open", 106}, {EISDIR, "open", 106},
    {EDEADLK, "lock", 106}, {EDEADLOCK, "lock", 106}, {ETIMEDOUT, "open", 106},
    {ENOENT, "open", 104}, {ENODEV, "open", 104},
    {EIO, "open", 164}, {ENFILE, "open", 164}, {EMFILE, "open", 164}, {ENOTEMPTY, "rmdir", 164},
    {EHOSTDOWN, "open", 164}, {EHOSTUNREACH, "open", 164},
    {E2BIG, "exec", 102}, {ENOMEM, "open", 102}, {EAGAIN, "lock", 112}, {EEXIST, "mkdir", 108},
    {ETXTBSY, "open", 116}, {EFBIG, "write", 166}, {ENOSPC, "write", 111}, {EROFS, "open", 158},
    {EDQUOT, "write", 431}, {EREMOTE, "open", 163}, {ENAMETOOLONG, "open", 119},
    {ENOSYS, "open", 198}, {ELOOP, "open", 118}, {ESTALE, "open", 171},
    /* Numbers without an entry, and outside the table. */
    {EPROTO, "open", 131}, {EINVAL, "open", 131}, {151, "open", 131}, {152, "open", 131},
    {100000, "open", 131}, {-1, "open", 131},
    /* Reads and writes only. */
    {ENOENT, "read", 104}, {EBADF, "read", 104}, {EBADF, "write", 104}, {EBADF, "close", 131},
    {ESPIPE, "write", 815}, {ESPIPE, "read", 815}, {ESPIPE, "lseek", 131},
    {ESRCH, "read", 816}, {ECONNABORTED, "write", 816}, {ESRCH, "kill", 131},
    {ENOSPC, "read", 111}, {ESPIPE, nullptr, 131},
  };
  // Both entry points must agree with the table. For TransErrno that holds only while
  // TEST_CONTINUEWITHUNKNOWNRC is off.
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(psTransErrno(c.err, c.operation), c.expected)
        << "errno " << c.err << " (" << (c.err > 0 ? strerror(c.err) : "") << ") for "
        << (c.operation ? c.operation : "NULL");
    // The second check shows that the wrapper passes known codes through and also leaves 131 alone
    // by default.
    EXPECT_EQ(TransErrno(c.err, c.operation), c.expected) << "errno " << c.err;
  }
}

TEST(PsTransErrno, ContinueWithUnknownRcRemapsOnlyUnexpectedErrors)
{
  // The stored value doesn't limit the effect: with EPROTO set, EINVAL and 152 change from 131 to
  // 106 as well, while codes with an entry of their own stay.
  TEST_CONTINUEWITHUNKNOWNRC.set = 1;
  TEST_CONTINUEWITHUNKNOWNRC.value = EPROTO;
  EXPECT_EQ(TransErrno(EPROTO, "open"), 106);
  EXPECT_EQ(TransErrno(EINVAL, "open"), 106);
  EXPECT_EQ(TransErrno(152, "open"), 106);
  EXPECT_EQ(TransErrno(ENOENT, "open"), 104);
  EXPECT_EQ(TransErrno(ENOSPC, "write"), 111);
  EXPECT_EQ(TransErrno(0, "open"), 0);
  EXPECT_EQ(psTransErrno(EPROTO, "open"), 131) << "the platform lookup itself is unchanged";
  // The switch is shared by the whole process; left on, it would turn the 131 cases of other tests
  // into 106. The last check confirms that it is off.
  TEST_CONTINUEWITHUNKNOWNRC.set = 0;
  TEST_CONTINUEWITHUNKNOWNRC.value = 0;
  EXPECT_EQ(TransErrno(EPROTO, "open"), 131);
}

/* ---- Descriptors ------------------------------------------------------------------- */

TEST(PsFileIo, OpenWriteReadClose)
{
  TempDir dir;
  std::string path = dir / "data";
  // Flags come in two arguments that are combined: O_CREAT in the second and O_EXCL in the fourth.
  // Only together do they make the repeated open below fail.
  int fd = psFileOpen(path.c_str(), O_WRONLY | O_CREAT, 0, O_EXCL, 0, 0600);
  ASSERT_GE(fd, 0);
  // Preset to a value that is not success, so a 0 afterwards shows that the call stored it.
  int rc = -1;
  EXPECT_EQ(psFileWrite(fd, "hello", 5, &rc), 5);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(psFileClose(fd), 0);
  EXPECT_EQ(psFileOpen(path.c_str(), O_WRONLY | O_CREAT, 0, O_EXCL, 0, 0600), -1) << "both flag arguments count";
  // psFileOpen leaves its reason in errno, whereas psFileRead and psFileWrite store a translated
  // code through their last argument.
  EXPECT_EQ(errno, EEXIST);

  fd = psFileOpen(path.c_str(), O_RDONLY, 0, 0, 0, 0);
  ASSERT_GE(fd, 0);
  char buffer[16];
  rc = -1;
  EXPECT_EQ(psFileRead(fd, buffer, sizeof buffer, &rc), 5);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // End of file and a failed read both return 0 bytes. Only rc tells them apart: 0 here, 104 and
  // 106 in the failing reads below.
  rc = -1;
  EXPECT_EQ(psFileRead(fd, buffer, sizeof buffer, &rc), 0) << "end of file";
  EXPECT_EQ(rc, 0);
  /* Writing to a descriptor open for reading fails with EBADF: 104. */
  EXPECT_EQ(psFileWrite(fd, "x", 1, &rc), 0);
  EXPECT_EQ(rc, 104);
  psFileClose(fd);

  // fd is already closed. This read must come before the next open, which could be given the same
  // descriptor number and make it valid again.
  rc = 0;
  EXPECT_EQ(psFileRead(fd, buffer, sizeof buffer, &rc), 0) << "closed descriptor";
  EXPECT_EQ(rc, 104);
  // A directory can be opened for reading; it is the read that fails.
  int dirFd = psFileOpen(dir.path().c_str(), O_RDONLY, 0, 0, 0, 0);
  ASSERT_GE(dirFd, 0);
  EXPECT_EQ(psFileRead(dirFd, buffer, sizeof buffer, &rc), 0);
  EXPECT_EQ(rc, 106) << "EISDIR";
  psFileClose(dirFd);
}

TEST(PsFileIo, FailedWritesGiveTheirCodes)
{
  int rc = 0;
  // This Linux device refuses written data with ENOSPC, which stands in for a full disk.
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(psFileWrite(full, "abc", 3, &rc), 0);
  EXPECT_EQ(rc, 111) << "ENOSPC";
  /* Nothing written is a failure even without an error number. */
  rc = 0;
  // rc was reset to 0 first, so the next check proves that the call stored a failure. Which code
  // it stores is left open.
  EXPECT_EQ(psFileWrite(full, "abc", 0, &rc), 0);
  EXPECT_NE(rc, 0);
  close(full);

  TempDir dir;
  std::string path = dir / "limited";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The first write fills the limit exactly, 10 of 10 bytes, and must succeed whole; one more byte
  // must fail. The lambda reports by number: 1 for the first write, 2 for the second, 3 for a
  // wrong code.
  int childRc = RunWithFileSizeLimit(10, [&] {
    int r = 0;
    if (psFileWrite(fd, "0123456789", 10, &r) != 10 || r != 0)
      return 1;
    if (psFileWrite(fd, "x", 1, &r) != 0)
      return 2;
    return r == 166 ? 0 : 3;  /* EFBIG */
  });
  EXPECT_EQ(childRc, 0);
  close(fd);
}

TEST(PsFileIo, OverLongPathsAreRefusedNotCut)
{
  TempDir dir;
  /* Leading slashes make a long spelling of an existing file's path. */
  std::string shortPath = dir / "f";
  WriteFile(shortPath, "x");
  // The padding brings the total to exactly PS_PATH_SIZE characters, one too many once the
  // terminator is counted. With a 20-character path, PS_PATH_SIZE - 20 slashes are added.
  std::string longPath = std::string(PS_PATH_SIZE - shortPath.size(), '/') + shortPath;
  ASSERT_EQ(longPath.size(), PS_PATH_SIZE);
  // Cleared so that the number checked below can't be left over from an earlier call.
  errno = 0;
  EXPECT_EQ(psFileOpen(longPath.c_str(), O_RDONLY, 0, 0, 0, 0), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  // This call has no error code to return: a path that is too long looks the same as a missing
  // file.
  EXPECT_EQ(psFileExists(longPath.c_str()), 0);
  EXPECT_EQ(psFileRemove(longPath.c_str(), 0), 119);
  EXPECT_EQ(psFileCreateDir(longPath.c_str(), 0), 119);
  EXPECT_EQ(psIsFileSymLink(longPath.c_str(), nullptr), 119);
  EXPECT_EQ(psDeleteSymLink(longPath.c_str()), 119);
  EXPECT_TRUE(PathExists(shortPath)) << "nothing acted on a cut path";
  // One slash less gives PS_PATH_SIZE - 1 characters, the longest accepted path. That it is found
  // also proves that the padded spelling names the real file, so the refusals above were due to
  // length alone.
  std::string fits = longPath.substr(1);
  EXPECT_EQ(psFileExists(fits.c_str()), 1);
}

/* ---- Names, directories, temporary files --------------------------------------------- */

TEST(PsFileNames, RemoveCreateDirAndExists)
{
  TempDir dir;
  std::string file = dir / "file", sub = dir / "sub";
  WriteFile(file, "x");
  EXPECT_EQ(psFileExists(nullptr), 0);
  EXPECT_EQ(psFileExists(""), 0);
  EXPECT_EQ(psFileExists(file.c_str()), 1);
  // Directories count as existing, not only regular files.
  EXPECT_EQ(psFileExists(dir.path().c_str()), 1);
  EXPECT_EQ(psFileRemove(file.c_str(), 0), 0);
  EXPECT_EQ(psFileExists(file.c_str()), 0);
  EXPECT_EQ(psFileRemove(file.c_str(), 0), 104);

  EXPECT_EQ(psFileCreateDir(sub.c_str(), 0), 0);
  struct stat st;
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(psFileCreateDir(sub.c_str(), 0), 108) << "EEXIST";
  // Missing parents are not created; the ENOENT from the system comes back as 104.
  EXPECT_EQ(psFileCreateDir((dir / "no/parent").c_str(), 0), 104);
  EXPECT_EQ(psFileRemove(sub.c_str(), 0), 106) << "a directory is not unlinked (EISDIR)";
}

TEST(PsFileNames, TempNamesAreFreshPrivateFiles)
{
  EXPECT_EQ(psFileTempName(nullptr), -1);
  // L_tmpnam is the room the functions may rely on, so the names they return must fit in it with
  // the terminator.
  char first[L_tmpnam], second[L_tmpnam];
  ASSERT_EQ(psFileTempName(first), 0);
  ASSERT_EQ(psFileTempNameEx(second, 0), 0);
  EXPECT_STRNE(first, second);
  for (const char* name : {first, second}) {
    struct stat st;
    // lstat doesn't follow links, so a symbolic link placed under the name would fail the
    // regular-file check. The file already exists when the name is returned, and the caller has to
    // remove it.
    ASSERT_EQ(lstat(name, &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_uid, getuid());
    unlink(name);
  }
  char third[L_tmpnam];
  // Null and zero arguments are accepted in place of a directory and prefix, and the file is
  // created here too.
  ASSERT_EQ(psGetAccessibleTempName(nullptr, nullptr, 0, third), 0);
  EXPECT_TRUE(PathExists(third));
  unlink(third);
}

/* ---- Record locks ------------------------------------------------------------------------ */

TEST(PsFileLock, TestNamesTheHolder)
{
  TempDir dir;
  std::string path = dir / "lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The answer has three forms: 0 when the lock could be had, the holder's process id on a
  // conflict, and -1 on an error such as the bad descriptor further down. Length 0 means up to the
  // end of the file.
  EXPECT_EQ(psFileLockTest(fd, F_WRLCK, 0, SEEK_SET, 0), 0) << "nobody holds it";

  // One pipe tells the parent that the lock is taken, the other keeps the child alive while the
  // parent looks. Without them the checks would race with the child.
  int locked[2], release[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  // Record locks belong to a process, and its own locks don't conflict with its own requests, so
  // the holder has to be a second process.
  pid_t child = fork();
  if (child == 0) {
    char c = 0;
    // Start 0 and length 10 lock bytes 0 to 9, the range that the parent's checks are built
    // around.
    int r = psFileLock(fd, F_SETLK, F_WRLCK, 0, SEEK_SET, 10);
    c = r == 0 ? 'y' : 'n';
    (void)!write(locked[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit leaves without destructors or exit handlers, so the child doesn't run the parent's
    // cleanup, that of dir included.
    _exit(0);
  }
  ASSERT_GT(child, 0);
  char answer = 0;
  ASSERT_EQ(read(locked[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(psFileLockTest(fd, F_WRLCK, 0, SEEK_SET, 0), child);
  // A shared lock on byte 5 still conflicts, because the child holds an exclusive one.
  EXPECT_EQ(psFileLockTest(fd, F_RDLCK, 5, SEEK_SET, 1), child);
  // Bytes 10 to 14 start right after the held range, which catches a length that is off by one.
  EXPECT_EQ(psFileLockTest(fd, F_WRLCK, 10, SEEK_SET, 5), 0) << "outside the held range";
  EXPECT_EQ(psFileLock(fd, F_SETLK, F_WRLCK, 0, SEEK_SET, 1), -1) << "conflicts with the child";
  char go = 'g';
  ASSERT_EQ(write(release[1], &go, 1), 1);
  int status = 0;
  // Waiting for the child's end guarantees that the kernel has dropped its lock before the next
  // check.
  waitpid(child, &status, 0);
  EXPECT_EQ(psFileLockTest(fd, F_WRLCK, 0, SEEK_SET, 0), 0) << "released when the holder exits";
  EXPECT_EQ(psFileLockTest(-1, F_WRLCK, 0, SEEK_SET, 0), -1);
  for (int p : {locked[0], locked[1], release[0], release[1], fd})
    close(p);
}

/* ---- Current-directory path ----------------------------------------------------------------- */

/* Runs each test in a directory of its own and restores the working directory
   and PWD afterwards. */
class PsBuildCurrentPath : public ::testing::Test {
 protected:
  void SetUp() override
  {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedCwd_ = cwd;
    // PWD is remembered only if it is set, so TearDown can tell an unset variable from an empty
    // one.
    if (const char* pwd = getenv("PWD"))
      savedPwd_ = pwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Members are destroyed after TearDown, so the process has left the directory by the time dir_
  // goes away.
  void TearDown() override
  {
    EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
    if (savedPwd_)
      setenv("PWD", savedPwd_->c_str(), 1);
    else
      unsetenv("PWD");
  }
  /* The real path of the test directory (/tmp may be a link). */
  std::string Here()
  {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
  }
  TempDir dir_;
  std::string savedCwd_;
  std::optional<std::string> savedPwd_;
};

TEST_F(PsBuildCurrentPath, NameWithSlashLeavesTheBuffer)
{
  // A name with a slash is complete as it stands: the call returns 0 and writes nothing. A caller
  // must therefore put its own text in the buffer beforehand or use the name itself.
  char buffer[PS_PATH_SIZE] = "caller's text";
  EXPECT_EQ(psBuildCurrentPath(buffer, "sub/trace.out"), 0);
  EXPECT_STREQ(buffer, "caller's text");
  EXPECT_EQ(psBuildCurrentPath(buffer, "/abs/trace.out"), 0);
  EXPECT_STREQ(buffer, "caller's text");
  EXPECT_EQ(psBuildCurrentPath(nullptr, "x"), -1);
  EXPECT_EQ(psBuildCurrentPath(buffer, nullptr), -1);
}

TEST_F(PsBuildCurrentPath, PwdIsUsedOnlyWhenItNamesTheCurrentDirectory)
{
  char buffer[PS_PATH_SIZE];
  /* PWD is a different spelling of the current directory: it is kept. */
  std::string viaLink = dir_ / "alias";
  // The link sits inside the directory it points to, so PWD names the current directory under
  // another spelling. The result must keep "/alias" and drop the blanks before the name.
  ASSERT_EQ(symlink(Here().c_str(), viaLink.c_str()), 0);
  setenv("PWD", viaLink.c_str(), 1);
  EXPECT_EQ(psBuildCurrentPath(buffer, "  trace.out"), 0);
  EXPECT_EQ(std::string(buffer), viaLink + "/trace.out");

  /* PWD names another directory, is relative, or is unset: getcwd counts. */
  struct {
    // "/" exists but is a different directory, the next two cannot be matched, and nullptr stands
    // for an unset PWD, apart from the empty one.
    const char* pwd;
  } cases[] = {{"/"}, {"relative/dir"}, {"/no/such/directory"}, {""}, {nullptr}};
  for (const auto& c : cases) {
    if (c.pwd)
      setenv("PWD", c.pwd, 1);
    else
      unsetenv("PWD");
    // A leading tab is skipped just like the blanks above.
    EXPECT_EQ(psBuildCurrentPath(buffer, "\ttrace.out"), 0);
    EXPECT_EQ(std::string(buffer), Here() + "/trace.out") << "PWD " << (c.pwd ? c.pwd : "unset");
  }
}

TEST_F(PsBuildCurrentPath, PlainCaseAndRootDirectory)
{
  char buffer[PS_PATH_SIZE];
  ASSERT_EQ(chdir("/tmp"), 0);
  setenv("PWD", "/tmp", 1);
  EXPECT_EQ(psBuildCurrentPath(buffer, "  trace.out"), 0);
  EXPECT_STREQ(buffer, "/tmp/trace.out");
  // The root already ends in a slash, so no second one may be added: "/trace.out", not
  // "//trace.out".
  ASSERT_EQ(chdir("/"), 0);
  setenv("PWD", "/", 1);
  EXPECT_EQ(psBuildCurrentPath(buffer, "trace.out"), 0);
  EXPECT_STREQ(buffer, "/trace.out");
}

TEST_F(PsBuildCurrentPath, ResultThatDoesNotFitIsRefused)
{
  // With PWD gone the directory part is what getcwd returns, so its length matches Here() and the
  // sums below hold.
  unsetenv("PWD");
  // The name leaves room for one slash and the terminator. If the limit were 100 and the directory
  // 20 characters, the name would have 78: 20 + 1 + 78 = 99, plus the terminator 100.
  std::string here = Here();
  /* The exact fit and one byte more, in the default and the sized form. */
  std::string name(PS_PATH_SIZE - 1 - here.size() - 1, 'n');
  // Without a size argument the limit is PS_PATH_SIZE, whatever the array holds. The 8 spare bytes
  // keep a result that is one too long inside the array, where the checks can see it.
  char buffer[PS_PATH_SIZE + 8];
  EXPECT_EQ(psBuildCurrentPath(buffer, name.c_str()), 0);
  EXPECT_EQ(strlen(buffer), PS_PATH_SIZE - 1);
  strcpy(buffer, "unchanged");
  EXPECT_EQ(psBuildCurrentPath(buffer, (name + "n").c_str()), 119);
  EXPECT_STREQ(buffer, "unchanged");

  char small[16] = "unchanged";
  // Makes sure that the case is a real overflow: "/trace.out" has 10 characters and the buffer
  // takes 15, so the directory needs at least 6.
  ASSERT_GT(here.size() + strlen("/trace.out"), sizeof small - 1);
  EXPECT_EQ(psBuildCurrentPath(small, sizeof small, "trace.out"), 119);
  EXPECT_STREQ(small, "unchanged");
}

/* ---- Symbolic links ------------------------------------------------------------------------ */

TEST(PsSymLink, DetectReadAndDelete)
{
  TempDir dir;
  std::string file = dir / "file", link = dir / "link", dangling = dir / "dangling";
  WriteFile(file, "x");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink("no-such-target", dangling.c_str()), 0);

  char target[PS_PATH_SIZE];
  // readlink adds no terminator. With the buffer full of X, a missing one would show up as extra
  // characters after the target.
  memset(target, 'X', sizeof target);
  // A regular file, a directory and a missing path all give 104, so the code says "no link here"
  // and not whether something exists.
  EXPECT_EQ(psIsFileSymLink(file.c_str(), target), 104) << "a regular file";
  EXPECT_EQ(psIsFileSymLink((dir / "missing").c_str(), target), 104);
  EXPECT_EQ(psIsFileSymLink(dir.path().c_str(), target), 104);
  EXPECT_EQ(psIsFileSymLink((file + "/below").c_str(), target), 106) << "ENOTDIR is translated";
  EXPECT_EQ(target[0], 'X') << "target untouched when there is no link";

  EXPECT_EQ(psIsFileSymLink(link.c_str(), target), 0);
  EXPECT_EQ(std::string(target), file) << "terminated right after the target";
  // The link itself is read and its target isn't looked up, so a link to nothing succeeds and
  // returns its text as stored.
  EXPECT_EQ(psIsFileSymLink(dangling.c_str(), target), 0);
  EXPECT_STREQ(target, "no-such-target");
  // A null buffer asks only whether the path is a link.
  EXPECT_EQ(psIsFileSymLink(link.c_str(), nullptr), 0);

  EXPECT_EQ(psDeleteSymLink(link.c_str()), 0);
  EXPECT_FALSE(PathExists(link));
  EXPECT_TRUE(PathExists(file)) << "the target stays";
  EXPECT_EQ(psIsFileSymLink(link.c_str(), target), 104);
  EXPECT_EQ(psDeleteSymLink(link.c_str()), 104);
}

TEST(PsSymLink, TargetTooLongForTheBufferIsRefused)
{
  TempDir dir;
  std::string link = dir / "long";
  std::string longTarget(PS_PATH_SIZE + 10, 'a');
  // Slashes at 200, 400 and so on keep each component to at most 200 characters, under the usual
  // limit of 255 for a name.
  for (size_t i = 200; i < longTarget.size(); i += 200)
    longTarget[i] = '/';
  ASSERT_EQ(symlink(longTarget.c_str(), link.c_str()), 0);
  char target[PS_PATH_SIZE];
  // Refused as a whole with 119 rather than cut, since a shortened target would name some other
  // path.
  EXPECT_EQ(psIsFileSymLink(link.c_str(), target), 119);
  EXPECT_EQ(psIsFileSymLink(link.c_str(), nullptr), 0) << "still a link";
}

/* ---- Placeholders and the comparison callback ------------------------------------------------ */

TEST(PsFilePlaceholders, UnsupportedOperationsNeverClaimSuccess)
{
  TempDir dir;
  std::string a = dir / "a", b = dir / "b";
  WriteFile(a, "x");
  // Each call here must report failure and leave its objects as they were; the checks after it
  // look at the file, the directory and the preset size.
  EXPECT_EQ(psFileRename(a.c_str(), b.c_str()), 906);
  EXPECT_TRUE(PathExists(a));
  EXPECT_EQ(psFileRemoveDir(dir.path().c_str()), 906);
  EXPECT_TRUE(PathExists(dir.path()));
  // A recognizable preset: 77 must still be there afterwards, which shows that a failed query
  // doesn't write its result.
  uint64_t size = 77;
  EXPECT_EQ(psFileGetFileSize(0, &size), 906);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(psFileMap(0, 0, 10), nullptr);
  EXPECT_EQ(psCreateFileMap(0, 10), -1);

  // The callback tells only equal from different, 0 or 2, and gives no order by sign. A null
  // second name counts as different.
  EXPECT_EQ(sourceCmp("abc", "abc"), 0);
  EXPECT_EQ(sourceCmp("abc", "abd"), 2);
  EXPECT_EQ(sourceCmp("abc", nullptr), 2);
}
