/* Test helpers for the file functions: a private temporary directory removed
   with everything in it, small file readers and writers, and a runner that
   calls a function in a forked child whose file size is limited, so that
   writes beyond the limit fail (EFBIG) instead of raising SIGXFSZ. */
#ifndef VX_FILETEST_H
#define VX_FILETEST_H

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

class TempDir {
 public:
  TempDir()
  {
    char name[] = "/tmp/vxfiletestXXXXXX";
    if (mkdtemp(name))
      path_ = name;
  }
  ~TempDir()
  {
    if (!path_.empty())
      nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  static int Remove(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool PathExists(const std::string& path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

/* Runs body in a child process limited to limitBytes of file size, with
   SIGXFSZ ignored; returns the child's exit status (body's result), or -1
   when the child did not exit normally. */
inline int RunWithFileSizeLimit(rlim_t limitBytes, const std::function<int()>& body)
{
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {limitBytes, limitBytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(250);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

#endif
