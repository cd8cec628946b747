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

// Standard output on a file.
struct StdoutToFile {
  int saved = -1;
  StdoutToFile() {
    fflush(stdout);
    saved = dup(STDOUT_FILENO);
    FILE* f = tmpfile();
    dup2(fileno(f), STDOUT_FILENO);
    fclose(f);
  }
  ~StdoutToFile() {
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
};

#endif
