// Helpers of the utilities' tests: a message the programs are expected to
// print, by number and inserts, formatted through the agent's catalog as
// the running message system has it; the environment of a program run.
#ifndef VX_UTILTEST_H
#define VX_UTILTEST_H

#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "nls/nls.h"

namespace utiltest {

struct Msg {
  int num;
  const char* s = nullptr;
  int d = -1;
};

inline std::string text(const Msg& m) {
  char* t = nullptr;
  if (m.s != nullptr && m.d >= 0)
    nlsprintf(t, m.num, m.s, m.d);
  else if (m.s != nullptr)
    nlsprintf(t, m.num, m.s);
  else
    nlsprintf(t, m.num);
  std::string out = t != nullptr ? t : "<none>";
  free(t);
  return out;
}

inline std::vector<std::string> texts(const std::vector<Msg>& msgs) {
  std::vector<std::string> out;
  for (const Msg& m : msgs) out.push_back(text(m));
  return out;
}

// The test's environment with the given variables set ("" removes one), as
// "NAME=value" entries for execve.
inline std::vector<std::string> environment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (env.count(entry.substr(0, entry.find('='))) == 0) out.push_back(entry);
  }
  for (auto& [k, v] : env)
    if (!v.empty()) out.push_back(k + "=" + v);
  return out;
}

}  // namespace utiltest

#endif
