// Helpers of the utilities' tests: a message the programs are expected to
// print, by number and inserts, formatted through the agent's catalog as
// the running message system has it.
#ifndef VX_UTILTEST_H
#define VX_UTILTEST_H

#include <stdlib.h>

#include <string>
#include <vector>

#include "nls.h"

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

}  // namespace utiltest

#endif
