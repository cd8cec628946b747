// Runs a check in a forked child in a process group of its own, for state that
// is process-wide and one-way (modes, signal masks, handlers) and for checks
// whose failure would signal or kill the process.
#pragma once
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs fn in a child; returns the wait status.
template <typename Fn>
int runInChild(Fn fn) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

inline bool exitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}
