// Test helper: a child process on a pseudo-terminal of a given size, whose
// output the test reads and to which it types.
#ifndef VX_TEST_PTYCHILD_H
#define VX_TEST_PTYCHILD_H

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>

// A child on a pseudo-terminal, driven by the test.
class PtyChild {
public:
  PtyChild(unsigned short rows, unsigned short cols, const std::function<void()>& fn) {
    struct winsize ws;
    memset(&ws, 0, sizeof ws);
    ws.ws_row = rows;
    ws.ws_col = cols;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      fn();
      fflush(stdout);
      _exit(0);
    }
  }
  ~PtyChild() {
    if (pid_ > 0) finish();
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }
  // The child's process id, also its process group's (it leads a session).
  pid_t pid() const { return pid_; }

  // Reads the child's output until text appears (or the child ends).
  bool waitFor(const std::string& text) {
    while (out_.find(text) == std::string::npos)
      if (!readSome(10000)) return false;
    return true;
  }
  // Waits until the terminal's echo is off, the sign that the reader is set.
  bool waitEchoOff() {
    for (int i = 0; i < 20000; i++) {
      struct termios t;
      if (tcgetattr(master_, &t) == 0 && !(t.c_lflag & ECHO)) return true;
      readSome(1);
    }
    return false;
  }
  void send(const std::string& s) { ASSERT_EQ(write(master_, s.data(), s.size()), (ssize_t)s.size()); }
  // Collects the rest of the output; the child's exit status.
  int finish() {
    while (readSome(10000)) {
    }
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return st;
  }
  const std::string& output() const { return out_; }

private:
  bool readSome(int timeoutMs) {
    struct pollfd p = {master_, POLLIN, 0};
    int n = poll(&p, 1, timeoutMs);
    if (n <= 0) return n == 0 && timeoutMs < 10000;
    char buf[512];
    ssize_t r = read(master_, buf, sizeof buf);
    if (r <= 0) return false;
    out_.append(buf, (size_t)r);
    return true;
  }
  int master_ = -1;
  pid_t pid_ = -1;
  std::string out_;
};

#endif
