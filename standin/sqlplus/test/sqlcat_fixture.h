// Test helpers around the sqlplus stand-in: run a program with extra
// environment and a standard input, capture its output, and make a catalog
// with users and pieces through the sqlcatalog tool.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace sqltest {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
};

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return;
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

// Runs argv[0] (looked up in PATH) with env entries "VAR=value" added or
// replacing inherited ones; standard input from `input`, output captured.
inline RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& scratch, const std::string& input = "") {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string cur = *e;
    bool replaced = false;
    for (const std::string& n : env)
      replaced = replaced || cur.compare(0, n.find('=') + 1, n, 0, n.find('=') + 1) == 0;
    if (!replaced) envs.push_back(cur);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> av, ev;
  for (const std::string& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (const std::string& e : envs) ev.push_back(const_cast<char*>(e.c_str()));
  ev.push_back(nullptr);
  std::string in = scratch + "/run.in", out = scratch + "/run.out";
  writeFile(in, input);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  RunResult r;
  pid_t pid;
  if (posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data()) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = readFile(out);
  return r;
}

// A catalog at `path` with the users (name, password) and pieces (handle,
// completion time) given, made with the sqlcatalog tool at `tool`.
inline bool makeCatalog(const std::string& tool, const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& users,
                        const std::vector<std::pair<std::string, std::string>>& pieces,
                        const std::string& scratch) {
  if (run({tool, "create", path}, {}, scratch).status != 0) return false;
  for (const auto& u : users)
    if (run({tool, "user", path, u.first}, {}, scratch, u.second + "\n").status != 0) return false;
  for (const auto& p : pieces)
    if (run({tool, "piece", path, p.first, p.second}, {}, scratch).status != 0) return false;
  return true;
}

}  // namespace sqltest
