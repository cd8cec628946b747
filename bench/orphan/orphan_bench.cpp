// The orphan search of catprune, first half: the handle tree as the
// synchronisation run uses it (dsBPlusTree with utFreeTree, items inserted
// with utInsertFilename and looked up with utFindFilename, item = the handle
// text with its NUL) against a sorted std::vector<std::string> searched with
// binary search, on the same handles in the same run.
//
// For each handle form, order and count, every round runs both structures,
// each in a fresh child process (so neither inherits the other's heap), in
// alternating order. A run inserts n handles (in random or ascending order,
// as a catalog may list them), then looks up n names, nine in ten of them
// known, each once and in name order, as the server answers catprune's
// query, and counts the hits. It reports the insert and look-up times and
// the heap bytes the structure holds after loading (malloc's own count, so
// chunk headers and slack count for both). The median, least and greatest
// value over the rounds of each, and of the ratios (tree / vector) of each
// round's pair, are printed.
//
//   orphan_bench [-rounds=N] [-counts=10000,100000,1000000]
//                [-form=short|long|both] [-order=random|ascending|both] [-shape]
//
// -shape also prints the tree's shape for each configuration: depth, leaves
// and their fill, inner nodes and the median copies they hold, and the bytes
// per handle of node blocks and of item storage.
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchutil.h"
#include "bptree.h"
#include "vexocatquery.h"

namespace {

long heapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return static_cast<long>(mi.uordblks + mi.hblkhd);
}

// The handles of one configuration: the names to insert and the names to
// look up, NUL-terminated in one buffer.
struct Workload {
  std::vector<char> text;
  std::vector<size_t> inserted;   // offsets into text
  std::vector<size_t> looked;     // offsets into text
  long expectedHits = 0;
};

// Eight characters of RMAN's unique-name alphabet (0-9, a-v), most
// significant first, so that the text order is the order of v.
void base32(unsigned long long v, char* out) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
  for (int i = 7; i >= 0; i--) {
    out[i] = digits[v & 31];
    v >>= 5;
  }
  out[8] = '\0';
}

// The handle for value v: "short" is RMAN's default form (8 characters, the
// piece and the copy number: 12 characters, held inside std::string); "long"
// a form with the database name and a time stamp (28 characters).
void handleFor(unsigned long long v, bool longForm, std::vector<char>& text) {
  char u[9];
  base32(v, u);
  char buf[64];
  if (longForm)
    snprintf(buf, sizeof buf, "ORCL_%s_1_1_%010llu", u, 1093456789ull + v % 1000000000ull);
  else
    snprintf(buf, sizeof buf, "%s_1_1", u);
  text.insert(text.end(), buf, buf + strlen(buf) + 1);
}

// Values are distinct by construction: random order multiplies the index by
// an odd constant modulo 2^40 (a permutation), ascending order takes even
// values for known handles and odd ones for unknown names.
Workload makeWorkload(long n, bool longForm, bool ascending) {
  const unsigned long long mask = (1ull << 40) - 1;
  auto value = [&](long i) -> unsigned long long {
    return ascending ? 2ull * (unsigned long long)i
                     : ((unsigned long long)i * 0x9E3779B97Full + 0x5DEECE66Dull) & mask;
  };
  Workload w;
  const long absent = n / 10;
  w.text.reserve((size_t)(n + absent) * 30);
  for (long i = 0; i < n; i++) {
    w.inserted.push_back(w.text.size());
    handleFor(value(i), longForm, w.text);
  }
  std::vector<size_t> unknown;
  for (long i = 0; i < absent; i++) {
    unknown.push_back(w.text.size());
    handleFor(ascending ? value(i) + 1 : value(n + i), longForm, w.text);
  }
  // The server holds nine in ten of the known handles and the unknown
  // names, each once, and answers them in name order: catprune looks them
  // up in that order.
  std::mt19937_64 rng(12345);
  std::vector<size_t> known = w.inserted;
  std::shuffle(known.begin(), known.end(), rng);
  w.looked.assign(known.begin(), known.begin() + (n - absent));
  w.looked.insert(w.looked.end(), unknown.begin(), unknown.end());
  const char* text = w.text.data();
  std::sort(w.looked.begin(), w.looked.end(),
            [text](size_t a, size_t b) { return strcmp(text + a, text + b) < 0; });
  w.expectedHits = n - absent;
  return w;
}

struct Sample {
  double insertSec = -1;
  double lookupSec = -1;
  long heapBytes = 0;
  long hits = 0;
};

Sample runTree(Workload& w) {
  Sample s;
  char* text = w.text.data();
  long before = heapInUse();
  double t0 = benchNow();
  dsBPlusTree* tree = new (std::nothrow) dsBPlusTree(utFreeTree);
  if (tree == nullptr) return s;
  for (size_t off : w.inserted) {
    char* word = text + off;
    short rc = tree->IsertItem(word, static_cast<int>(strlen(word)) + 1, utInsertFilename,
                               utFindFilename);
    if (rc != 0 && rc != DUP_VAL) {
      fprintf(stderr, "orphan_bench: tree insert rc = %d\n", rc);
      delete tree;
      return s;
    }
  }
  double t1 = benchNow();
  s.heapBytes = heapInUse() - before;
  for (size_t off : w.looked)
    if (tree->SearchItem(text + off, utFindFilename) != nullptr) s.hits++;
  double t2 = benchNow();
  delete tree;
  s.insertSec = t1 - t0;
  s.lookupSec = t2 - t1;
  return s;
}

Sample runVector(Workload& w) {
  Sample s;
  const char* text = w.text.data();
  long before = heapInUse();
  double t0 = benchNow();
  std::vector<std::string> handles;
  for (size_t off : w.inserted) handles.emplace_back(text + off);
  std::sort(handles.begin(), handles.end());
  handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
  handles.shrink_to_fit();
  double t1 = benchNow();
  s.heapBytes = heapInUse() - before;
  auto less = [](const std::string& a, const char* b) { return strcmp(a.c_str(), b) < 0; };
  for (size_t off : w.looked) {
    const char* name = text + off;
    auto it = std::lower_bound(handles.begin(), handles.end(), name, less);
    if (it != handles.end() && strcmp(it->c_str(), name) == 0) s.hits++;
  }
  double t2 = benchNow();
  s.insertSec = t1 - t0;
  s.lookupSec = t2 - t1;
  return s;
}

// The shape of the tree built from a workload: nodes and items per level,
// and the bytes of node blocks (a node with its five key records) and of
// item storage (each item rounded up to 8 bytes), the content the tree's
// memory holds.
struct Shape {
  long nodes[64] = {};
  long items[64] = {};
  int depth = 0;
  long nodeBytes = 0;
  long itemBytes = 0;
};

void walkShape(const bNodeType_t* node, int level, Shape& sh) {
  if (node == nullptr || level >= 64) return;
  if (level + 1 > sh.depth) sh.depth = level + 1;
  sh.nodes[level]++;
  sh.items[level] += node->count;
  sh.nodeBytes += (long)(sizeof(bNodeType_t) + BT_MAXKEYS * sizeof(bData_t));
  for (int i = 0; i < node->count; i++) sh.itemBytes += (node->key[i]->size + 7) / 8 * 8;
  for (const bNodeType_t* b : node->branch) walkShape(b, level + 1, sh);
}

void printShape(Workload& w, const char* form, const char* order, long n) {
  dsBPlusTree tree(utFreeTree);
  for (size_t off : w.inserted) {
    char* word = w.text.data() + off;
    tree.IsertItem(word, static_cast<int>(strlen(word)) + 1, utInsertFilename, utFindFilename);
  }
  Shape sh;
  walkShape(tree.root, 0, sh);
  long innerNodes = 0, innerItems = 0;
  for (int l = 0; l + 1 < sh.depth; l++) {
    innerNodes += sh.nodes[l];
    innerItems += sh.items[l];
  }
  const int leaf = sh.depth - 1;
  printf("%-5s %-9s %8ld | depth %2d | leaves %7ld, %.2f items each | inner %6ld nodes,"
         " %7ld items | bytes per handle: nodes %5.1f, items %5.1f\n",
         form, order, n, sh.depth, sh.nodes[leaf], (double)sh.items[leaf] / (double)sh.nodes[leaf],
         innerNodes, innerItems, (double)sh.nodeBytes / (double)n, (double)sh.itemBytes / (double)n);
}

// Runs one structure in a child process; a failed child gives insertSec -1.
Sample inChild(Sample (*run)(Workload&), Workload& w) {
  Sample s;
  int fds[2];
  if (pipe(fds) != 0) return s;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return s;
  }
  if (pid == 0) {
    close(fds[0]);
    Sample r = run(w);
    ssize_t n = write(fds[1], &r, sizeof r);
    _exit(n == (ssize_t)sizeof r && r.insertSec >= 0 ? 0 : 1);
  }
  close(fds[1]);
  Sample r;
  bool got = read(fds[0], &r, sizeof r) == (ssize_t)sizeof r;
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (got && WIFEXITED(st) && WEXITSTATUS(st) == 0) s = r;
  return s;
}

struct Config {
  bool longForm;
  bool ascending;
  long n;
  Workload work;
  std::vector<Sample> tree, vec;
};

bool parseList(const char* s, std::vector<long>& out) {
  out.clear();
  while (*s) {
    char* end = nullptr;
    long v = strtol(s, &end, 10);
    if (end == s || v < 10) return false;
    out.push_back(v);
    s = end;
    if (*s == ',') s++;
    else if (*s) return false;
  }
  return !out.empty();
}

int usage() {
  fprintf(stderr,
          "usage: orphan_bench [-rounds=N] [-counts=N,N,...] [-form=short|long|both]"
          " [-order=random|ascending|both] [-shape]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool shape = false;
  std::vector<long> counts = {10000, 100000, 1000000};
  std::vector<bool> forms = {false, true}, orders = {false, true};
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (strncmp(a, "-rounds=", 8) == 0) {
      rounds = atoi(a + 8);
      if (rounds < 1 || rounds > 99) return usage();
    } else if (strncmp(a, "-counts=", 8) == 0) {
      if (!parseList(a + 8, counts)) return usage();
    } else if (strcmp(a, "-shape") == 0) {
      shape = true;
    } else if (strcmp(a, "-form=short") == 0) {
      forms = {false};
    } else if (strcmp(a, "-form=long") == 0) {
      forms = {true};
    } else if (strcmp(a, "-form=both") == 0) {
      forms = {false, true};
    } else if (strcmp(a, "-order=random") == 0) {
      orders = {false};
    } else if (strcmp(a, "-order=ascending") == 0) {
      orders = {true};
    } else if (strcmp(a, "-order=both") == 0) {
      orders = {false, true};
    } else {
      return usage();
    }
  }

  std::vector<Config> configs;
  for (bool f : forms)
    for (bool o : orders)
      for (long n : counts) configs.push_back({f, o, n, makeWorkload(n, f, o), {}, {}});

  for (int r = 0; r < rounds; r++) {
    for (Config& c : configs) {
      bool treeFirst = (r % 2) == 0;
      for (int k = 0; k < 2; k++) {
        bool tree = (k == 0) == treeFirst;
        Sample s = inChild(tree ? runTree : runVector, c.work);
        if (s.insertSec < 0 || s.hits != c.work.expectedHits) {
          fprintf(stderr, "orphan_bench: %s run failed (hits %ld of %ld)\n",
                  tree ? "tree" : "vector", s.hits, c.work.expectedHits);
          return 1;
        }
        (tree ? c.tree : c.vec).push_back(s);
      }
    }
  }

  printf("%d interleaved rounds, median [min-max]; times in ns per operation (n inserts, then n look-ups\n"
         "in the server's name order); heap = MB held after loading; ratios tree / sorted vector of each round\n\n",
         rounds);
  printf("%-5s %-9s %8s | %-16s %-16s %-16s | %-16s %-16s %-16s | %-16s %-16s %-16s | %s\n", "form", "order", "n",
         "ins tree", "ins vec", "ratio", "look tree", "look vec", "ratio", "heap tree", "heap vec", "ratio",
         "total ratio");
  for (Config& c : configs) {
    // One measure of every round of a structure: 0 insert, 1 look-up, 2 both, 3 heap.
    auto series = [&](std::vector<Sample>& v, int what) {
      std::vector<double> x;
      for (const Sample& s : v)
        x.push_back(what == 0 ? s.insertSec : what == 1 ? s.lookupSec
                    : what == 2 ? s.insertSec + s.lookupSec : (double)s.heapBytes);
      return x;
    };
    const double perOp = 1e9 / (double)c.n;
    std::string cells[10];
    for (int what = 0; what < 3; what++) {
      std::vector<double> t = series(c.tree, what == 2 ? 3 : what), v = series(c.vec, what == 2 ? 3 : what);
      double scale = what == 2 ? 1e-6 : perOp;
      cells[3 * what] = benchShow(t, what == 2 ? 1 : 0, scale);
      cells[3 * what + 1] = benchShow(v, what == 2 ? 1 : 0, scale);
      cells[3 * what + 2] = benchShow(benchRatios(t, v), 2);
    }
    cells[9] = benchShow(benchRatios(series(c.tree, 2), series(c.vec, 2)), 2);
    printf("%-5s %-9s %8ld |", c.longForm ? "long" : "short", c.ascending ? "ascending" : "random", c.n);
    for (int k = 0; k < 9; k++) printf(" %-16s%s", cells[k].c_str(), k % 3 == 2 ? " |" : "");
    printf(" %s\n", cells[9].c_str());
  }
  if (shape) {
    printf("\nshape of the tree\n");
    for (Config& c : configs)
      printShape(c.work, c.longForm ? "long" : "short", c.ascending ? "ascending" : "random", c.n);
  }
  return 0;
}
