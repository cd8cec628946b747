// Test helpers: standard input read from a pipe holding given data, and
// standard output on a file (so that it counts as redirected), each for the
// life of the object.
#ifndef VX_TEST_STDREDIRECT_H
#define VX_TEST_STDREDIRECT_H

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <string>

// Standard input read from a pipe holding data (then its end).
struct StdinFrom {
  int saved = -1;
  explicit StdinFrom(const std::string& data) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    EXPECT_EQ(write(p[1], data.data(), data.size()), (ssize_t)data.size());
    close(p[1]);
    saved = dup(STDIN_FILENO);
    dup2(p[0], STDIN_FILENO);
    close(p[0]);
    __fpurge(stdin);
    clearerr(stdin);
  }
  ~StdinFrom() {
    __fpurge(stdin);
    clearerr(stdin);
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
};

// Standard output on a file; text() is what was written to it so far.
struct StdoutToFile {
  int saved = -1;
  FILE* file = nullptr;
  StdoutToFile() {
    fflush(stdout);
    saved = dup(STDOUT_FILENO);
    file = tmpfile();
    dup2(fileno(file), STDOUT_FILENO);
  }
  ~StdoutToFile() {
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    fclose(file);
  }
  std::string text() {
    fflush(stdout);
    std::string out;
    char buf[4096];
    for (off_t at = 0;;) {
      ssize_t n = pread(fileno(file), buf, sizeof buf, at);
      if (n <= 0) break;
      out.append(buf, (size_t)n);
      at += n;
    }
    return out;
  }
};

#endif
