// The pick list's redraw on a long orphan list: DisplayList, as catprune's
// pick list calls it after each key, for a page at the top, in the middle
// and at the bottom of a list of n entries (names as the orphan search
// builds them), the screen written to /dev/null. Each round draws every
// position once, the positions in turn; the median, min and max over the
// rounds and the ratios to the top are printed.
//
//   picklist_bench [-rounds=21] [-count=1000000] [-rows=24] [-columns=80]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nls.h"
#include "picklist.h"
#include "vxlocale.h"

namespace {

double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long option(int argc, char** argv, const char* name, long dflt) {
  size_t len = strlen(name);
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], name, len) == 0 && argv[i][len] == '=') return atol(argv[i] + len + 1);
  return dflt;
}

struct Spread {
  double median, min, max;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  long rounds = option(argc, argv, "-rounds", 21);
  long count = option(argc, argv, "-count", 1000000);
  long rows = option(argc, argv, "-rows", 24);
  long columns = option(argc, argv, "-columns", 80);
  if (rounds < 1 || count < 1 || count > 100000000 || rows < 10 || columns < 20) {
    fprintf(stderr, "usage: picklist_bench [-rounds=21] [-count=1000000] [-rows=24] [-columns=80]\n");
    return 2;
  }

  snprintf(dpaLocale, sizeof dpaLocale, "%s", "en_US");
  if (newNlsGlobalObject(nullptr, 1) == nullptr ||
      nlinit("vexo.cat", 10, "vexoerror.log", VX_CATALOG_DIR, "vexoerror.log", 0, 'D', 100, 'S',
             ctCLUtlAppl, 1, 1, 1, nullptr, "vexo.cat") != 0) {
    fprintf(stderr, "picklist_bench: no message catalog in %s (build vxcatalogs)\n",
            VX_CATALOG_DIR);
    return 1;
  }

  CLinkedList<utSyncObj_s> list;
  utSyncObj_s e{};
  e.node = "NODE1";
  e.owner = "";
  e.insDate = {2024, 5, 17, 13, 4, 5};
  for (long i = 1; i <= count; ++i) {
    char ll[48];
    snprintf(ll, sizeof ll, "/ORCL_%08lx_1_1", static_cast<unsigned long>(i));
    e.objId = {0, static_cast<uint32_t>(i)};
    e.sizeEstimate = {0, static_cast<uint32_t>(i) * 4096u};
    if (pkAddEntry(&list, e, "/vedivuz", "/ORCL", ll, nullptr) != 0) {
      fprintf(stderr, "picklist_bench: no memory for %ld entries\n", count);
      return 1;
    }
  }

  // The page size DisplayList reports (no owner line), as the pick list
  // gets it from the screen rows less one.
  unsigned drawRows = static_cast<unsigned>(rows - 2);
  int page = static_cast<int>(drawRows) - 9;
  int n = static_cast<int>(count);
  struct Position {
    const char* name;
    int top;
    std::vector<double> ms;
  } positions[] = {{"top", 1, {}},
                   {"middle", n / 2, {}},
                   {"bottom", n - page + 1 > 1 ? n - page + 1 : 1, {}}};

  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  if (saved < 0 || freopen("/dev/null", "w", stdout) == nullptr) return 1;
  for (long r = 0; r < rounds; ++r) {
    for (Position& p : positions) {
      double t0 = now();
      DisplayList(&list, p.top, drawRows, static_cast<unsigned>(columns), 0, n);
      fflush(stdout);
      p.ms.push_back((now() - t0) * 1000.0);
    }
  }
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  clearerr(stdout);

  Spread top = spread(positions[0].ms);
  printf("pick list redraw, %ld entries, %ld x %ld screen, %ld rounds (ms: median [min, max])\n",
         count, columns, rows, rounds);
  for (Position& p : positions) {
    Spread s = spread(p.ms);
    printf("  %-7s entry %9d: %8.3f [%8.3f, %8.3f]  ratio to top %6.2f [%6.2f, %6.2f]\n", p.name,
           p.top, s.median, s.min, s.max, s.median / top.median, s.min / top.max,
           s.max / top.min);
  }
  fflush(stdout);
  return 0;
}
