// The read-side open of configured paths: which kinds of file it takes,
// that a FIFO or a device is refused at once instead of waited on, and that
// the descriptor it gives reads the file from its start and blocks as usual.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cu/test/filetest.h"
#include "cu/vxfile.h"

namespace {

// Runs fn in a child that SIGALRM ends after a few seconds, so a hanging
// open fails the test instead of holding it; the child's exit code, or -1
// when it did not exit by itself.
template <typename Fn>
int exitOfBoundedChild(Fn fn)
{
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    _exit(fn());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

TEST(PkOpenReadRegular, TakesRegularFilesOnlyAndNeverWaits)
{
  TempDir dir;
  const std::string file = dir / "plain", link = dir / "link", fifo = dir / "fifo";
  WriteFile(file, "VEXO_NODE n\n");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string path;
    int flags;
    int err;  // 0: opens
  } rows[] = {
      {"regular file", file, 0, 0},
      {"link to a regular file", link, 0, 0},
      {"link refused on request", link, O_NOFOLLOW, ELOOP},
      {"FIFO without a writer", fifo, 0, EINVAL},
      {"character device", "/dev/null", 0, EINVAL},
      {"directory", dir.path(), 0, EINVAL},
      {"missing file", dir / "none", 0, ENOENT},
  };
  for (const auto& r : rows) {
    // 0 opened as expected, 1 opened when it should not, 2 wrong errno.
    int rc = exitOfBoundedChild([&] {
      FILE* f = pkFopenReadRegular(r.path.c_str(), r.flags);
      if (f == nullptr)
        return r.err != 0 && errno == r.err ? 0 : 2;
      fclose(f);
      return r.err == 0 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << r.what;
  }
}

TEST(PkOpenReadRegular, ReadsTheFileFromItsStartAndBlocksAsUsual)
{
  TempDir dir;
  const std::string file = dir / "opt";
  WriteFile(file, "line one\nline two\n");
  int fd = pkOpenReadRegular(file.c_str(), O_NOFOLLOW);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(fd);

  FILE* f = pkFopenReadRegular(file.c_str(), 0);
  ASSERT_NE(f, nullptr);
  char line[32];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "line one\n");
  fclose(f);

  errno = 0;
  EXPECT_EQ(pkFopenReadRegular(nullptr, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
