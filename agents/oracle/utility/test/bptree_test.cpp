/* Tests of dsBPlusTree: agreement with std::set over seeded sequences, the
   shape after the first split, duplicates, refused items, failed copies and
   allocations at every point of a sequence with many splits, and the
   tree's use of memory. Items are NUL-terminated texts of mixed length, so a
   slot sized for another item shows up under AddressSanitizer. */
#include "oracle/utility/bptree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

/* Copy callback; fails with failCode on call number failAt (0 = never). */
long copyCalls = 0;
long copyFailAt = 0;
short copyFailCode = 0;

short copyText(void* source, void* target) {
  if (++copyCalls == copyFailAt) return copyFailCode;
  strcpy(static_cast<char*>(target), static_cast<const char*>(source));
  return 0;
}

compare_t compareText(void* a, void* b) {
  int c = strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  return c == 0 ? bEqualTo : c > 0 ? bGreaterThan : bLessThan;
}

/* Allocation hook; refuses call number allocFailAt (0 = never). */
long allocCalls = 0;
long allocFailAt = 0;
bool refuseAlloc(size_t) { return ++allocCalls == allocFailAt; }

void resetHooks() {
  copyCalls = copyFailAt = 0;
  copyFailCode = 0;
  allocCalls = allocFailAt = 0;
  BTreeMallocRefused = nullptr;
  BTreeChunkLimit = 0;
}

short insert(dsBPlusTree& tree, const std::string& s) {
  return tree.IsertItem(const_cast<char*>(s.c_str()), (int)s.size() + 1, copyText, compareText);
}

const char* search(dsBPlusTree& tree, const std::string& s) {
  return static_cast<const char*>(tree.SearchItem(const_cast<char*>(s.c_str()), compareText));
}

/* Checks every rule of the tree's shape and returns the items in the order
   of the leaf chain. Items lie in (lo, hi]: the left node of a split keeps
   the median that its parent also holds. */
struct Checker {
  std::vector<std::vector<bNodeType_t*>> levels;
  int leafDepth = -1;
  bool damaged = false;   /* a dropped split leaves a null branch after any last item */

  void walk(bNodeType_t* node, int depth, const std::string* lo, const std::string* hi) {
    ASSERT_GE(node->count, 1);
    ASSERT_LE(node->count, BT_MAXKEYS);
    if ((int)levels.size() <= depth) levels.resize(depth + 1);
    levels[depth].push_back(node);
    std::vector<std::string> keys;
    for (int i = 0; i < BT_MAXKEYS; i++) {
      ASSERT_NE(node->key[i], nullptr);
      if (i >= node->count) {
        EXPECT_EQ(node->key[i]->data, nullptr) << "slot " << i << " above count";
        continue;
      }
      ASSERT_NE(node->key[i]->data, nullptr);
      keys.emplace_back(static_cast<const char*>(node->key[i]->data));
      EXPECT_EQ(node->key[i]->size, (int)keys.back().size() + 1);
      if (i > 0) {
        EXPECT_LT(keys[i - 1], keys[i]);
      }
      if (lo) {
        EXPECT_GT(keys[i], *lo);
      }
      if (hi) {
        EXPECT_LE(keys[i], *hi);
      }
    }
    bool leaf = node->branch[0] == nullptr;
    for (int i = 0; i < BT_ORDER; i++) {
      if (leaf || i > node->count) {
        EXPECT_EQ(node->branch[i], nullptr) << "branch " << i;
      } else if (i < node->count) {
        ASSERT_NE(node->branch[i], nullptr) << "branch " << i;
      }
    }
    if (leaf) {
      if (leafDepth < 0) leafDepth = depth;
      EXPECT_EQ(depth, leafDepth) << "leaves at different depths";
      return;
    }
    for (int i = 0; i <= node->count; i++) {
      if (node->branch[i] == nullptr) {
        EXPECT_TRUE(damaged || (hi && keys.back() == *hi))
            << "a null last branch only after a kept median";
        continue;
      }
      walk(node->branch[i], depth + 1, i > 0 ? &keys[i - 1] : lo, i < node->count ? &keys[i] : hi);
    }
  }

  std::vector<std::string> check(const dsBPlusTree& tree) {
    std::vector<std::string> chain;
    if (tree.root == nullptr) return chain;
    damaged = tree.damaged;
    walk(tree.root, 0, nullptr, nullptr);
    for (const std::vector<bNodeType_t*>& level : levels) {
      for (size_t i = 0; i < level.size(); i++)
        EXPECT_EQ(level[i]->next, i + 1 < level.size() ? level[i + 1] : nullptr) << "level chain";
    }
    for (bNodeType_t* n = levels.back().front(); n != nullptr; n = n->next)
      for (int i = 0; i < n->count; i++) chain.emplace_back(static_cast<const char*>(n->key[i]->data));
    return chain;
  }
};

std::vector<std::string> checkTree(const dsBPlusTree& tree) {
  Checker c;
  return c.check(tree);
}

/* Every node, item storage and link, to show that nothing moved. */
std::vector<const void*> snapshot(bNodeType_t* node) {
  std::vector<const void*> out;
  if (node == nullptr) return out;
  out.push_back(node);
  out.push_back(node->next);
  out.push_back(reinterpret_cast<const void*>((intptr_t)node->count));
  for (bData_t* k : node->key) {
    out.push_back(k->data);
    out.push_back(reinterpret_cast<const void*>((intptr_t)k->size));
  }
  for (bNodeType_t* b : node->branch) {
    out.push_back(b);
    std::vector<const void*> sub = snapshot(b);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

std::string numbered(int i) {
  char buf[16];
  snprintf(buf, sizeof buf, "%02d", i);
  return buf;
}

/* Handles of mixed length, with repeats when range is small. */
std::vector<std::string> randomHandles(unsigned seed, int n, unsigned range) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    unsigned v = rng() % range;
    std::string s = "h";
    s += std::to_string(v);
    s.append(v % 37, (char)('a' + v % 26));
    out.push_back(s);
  }
  return out;
}

/* Texts of 600 to 1499 bytes: each has a block of its own. */
std::vector<std::string> largeItems(unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    unsigned v = rng();
    std::string s = "L";
    s += std::to_string(v);
    s.append(600 + v % 900, (char)('a' + v % 26));
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> ascending(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; i++) out.push_back(numbered(i));
  return out;
}

class BPlusTree : public ::testing::Test {
protected:
  void SetUp() override { resetHooks(); }
  void TearDown() override { resetHooks(); }
};

TEST_F(BPlusTree, SequencesAgreeWithASet) {
  std::vector<std::string> desc6 = ascending(6), desc5000 = ascending(5000);
  std::reverse(desc6.begin(), desc6.end());
  std::reverse(desc5000.begin(), desc5000.end());
  struct Case {
    const char* name;
    std::vector<std::string> items;
  } cases[] = {
      {"empty", {}},
      {"one", {"only"}},
      {"six ascending", ascending(6)},
      {"six descending", desc6},
      {"50 random", randomHandles(1, 50, 1000000)},
      {"10000 random with repeats", randomHandles(2, 10000, 6000)},
      {"5000 ascending", ascending(5000)},
      {"5000 descending", desc5000},
      {"300 large items", largeItems(9, 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dsBPlusTree tree;
    std::set<std::string> expected;
    for (const std::string& s : c.items) {
      bool fresh = expected.insert(s).second;
      ASSERT_EQ(insert(tree, s), fresh ? 0 : DUP_VAL) << s;
    }
    std::vector<std::string> chain = checkTree(tree);
    EXPECT_EQ(chain, std::vector<std::string>(expected.begin(), expected.end()));
    for (const std::string& s : expected) {
      const char* found = search(tree, s);
      ASSERT_NE(found, nullptr) << s;
      EXPECT_STREQ(found, s.c_str());
    }
    for (const std::string& absent : {std::string(""), std::string("h"), std::string("zz"),
                                      std::string("00"), std::string("h1x")})
      if (!expected.count(absent)) {
        EXPECT_EQ(search(tree, absent), nullptr) << absent;
      }
    if (c.items.empty()) {
      EXPECT_EQ(tree.root, nullptr);
    }
  }
}

TEST_F(BPlusTree, SixItemsSplitTheRootIntoThreeAndThree) {
  std::vector<std::string> desc = ascending(6);
  std::reverse(desc.begin(), desc.end());
  for (const std::vector<std::string>& items : {ascending(6), desc}) {
    SCOPED_TRACE(items.front());
    dsBPlusTree tree;
    for (int i = 0; i < 5; i++) ASSERT_EQ(insert(tree, items[i]), 0);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->count, 5);
    EXPECT_EQ(tree.root->branch[0], nullptr);
    ASSERT_EQ(insert(tree, items[5]), 0);

    bNodeType_t* root = tree.root;
    ASSERT_EQ(root->count, 1);
    EXPECT_STREQ(static_cast<const char*>(root->key[0]->data), "03");
    bNodeType_t* left = root->branch[0];
    bNodeType_t* right = root->branch[1];
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_EQ(left->count, 3);
    ASSERT_EQ(right->count, 3);
    for (int i = 0; i < 3; i++) {
      EXPECT_STREQ(static_cast<const char*>(left->key[i]->data), numbered(i + 1).c_str());
      EXPECT_STREQ(static_cast<const char*>(right->key[i]->data), numbered(i + 4).c_str());
    }
    /* The root holds its own copy of the median. */
    EXPECT_NE(root->key[0]->data, left->key[2]->data);
    EXPECT_EQ(left->next, right);
    EXPECT_EQ(right->next, nullptr);
    EXPECT_EQ(root->next, nullptr);
    /* The median is found in the root, without going down. */
    EXPECT_EQ(search(tree, "03"), root->key[0]->data);
  }
}

TEST_F(BPlusTree, DuplicatesLeaveTheTreeUntouched) {
  std::vector<std::string> items = randomHandles(3, 40, 1000000);
  dsBPlusTree tree;
  std::set<std::string> expected;
  for (const std::string& s : items)
    if (expected.insert(s).second) {
      ASSERT_EQ(insert(tree, s), 0);
    }
  ASSERT_NE(tree.root->branch[0], nullptr) << "the fixture must have inner nodes";
  std::vector<const void*> before = snapshot(tree.root);
  long copiesBefore = copyCalls;
  for (const std::string& s : expected) EXPECT_EQ(insert(tree, s), DUP_VAL) << s;
  EXPECT_EQ(snapshot(tree.root), before);
  /* Only the working copy of each refused item was made. */
  EXPECT_EQ(copyCalls - copiesBefore, (long)expected.size());
}

TEST_F(BPlusTree, RefusedItemsChangeNothing) {
  dsBPlusTree tree(nullptr);
  EXPECT_EQ(search(tree, "x"), nullptr);
  struct Case {
    const char* name;
    int size;
    long failAt;
    short code;
    short rc;
  } cases[] = {
      {"size 0", 0, 0, 0, BT_NO_MEMORY},
      {"negative size", -5, 0, 0, BT_NO_MEMORY},
      {"copy fails with 7", 4, 1, 7, 7},
  };
  for (int filled : {0, 12}) {
    for (int i = 0; i < filled; i++) ASSERT_EQ(insert(tree, numbered(i)), 0);
    std::vector<const void*> before = snapshot(tree.root);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      copyCalls = 0;
      copyFailAt = c.failAt;
      copyFailCode = c.code;
      char item[] = "abc";
      EXPECT_EQ(tree.IsertItem(item, c.size, copyText, compareText), c.rc);
      EXPECT_EQ(snapshot(tree.root), before);
      EXPECT_EQ(search(tree, "abc"), nullptr);
      EXPECT_FALSE(tree.damaged);
    }
    copyFailAt = 0;
  }
}

/* A failed copy or allocation at any step of any insertion of a sequence
   with many splits (random order, then growth on the right, which splits
   every level) gives its code back and leaves the tree exactly as it was:
   the same nodes, item storage and links. The same insertion then goes
   through. Freeing the tree leaks nothing (LSan). Chunk limit 1 makes every
   node and item storage an allocation of its own, so that an allocation
   failure hits every step of a split. */
TEST_F(BPlusTree, FailuresAtEveryStepLeaveTheTreeAsItWas) {
  std::vector<std::string> handles = randomHandles(4, 120, 1000000);
  for (size_t i = 0; i < 40; i++) handles.push_back(std::string("z").append(numbered((int)i)));
  std::vector<std::string> large = largeItems(6, 60);
  for (size_t i = 0; i < 20; i++) large.push_back("zz" + numbered((int)i) + std::string(700, 'q'));
  struct Case {
    const char* name;
    const std::vector<std::string>* items;
    size_t chunkLimit;
  } cases[] = {
      {"handles", &handles, 0},
      {"handles, a chunk per block", &handles, 1},
      {"large items", &large, 0},
  };
  for (const Case& c : cases) {
    for (bool allocation : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (allocation ? ", allocations" : ", copies"));
      resetHooks();
      BTreeChunkLimit = c.chunkLimit;
      BTreeMallocRefused = refuseAlloc;
      dsBPlusTree tree;
      std::set<std::string> stored;
      long failures = 0;
      for (const std::string& s : *c.items) {
        if (stored.count(s)) continue;
        SCOPED_TRACE(s.substr(0, 20));
        std::vector<const void*> before = snapshot(tree.root);
        short rc = 0;
        for (long n = 1;; n++) {
          copyCalls = allocCalls = 0;
          (allocation ? allocFailAt : copyFailAt) = n;
          copyFailCode = 5;
          rc = insert(tree, s);
          if (rc == 0) break;
          failures++;
          ASSERT_EQ(rc, allocation ? BT_NO_MEMORY : 5) << "step " << n;
          ASSERT_EQ(snapshot(tree.root), before) << "step " << n;
          ASSERT_FALSE(tree.damaged);
          ASSERT_EQ(search(tree, s), nullptr);
        }
        stored.insert(s);
      }
      copyFailAt = allocFailAt = 0;
      /* Every insertion copies at least twice; allocations happen where a
         chunk or a large item is needed. */
      EXPECT_GE(failures, allocation ? 1L : 2L * (long)stored.size());
      EXPECT_EQ(checkTree(tree), std::vector<std::string>(stored.begin(), stored.end()));
      for (const std::string& s : stored) EXPECT_STREQ(search(tree, s), s.c_str());
    }
  }
}

/* Counts the bytes that BTreeMalloc is asked for. */
long allocBytes = 0;
bool countAlloc(size_t size) {
  allocCalls++;
  allocBytes += (long)size;
  return false;
}

/* The bytes the tree's content needs: every node with its key records, and
   each item's storage rounded up to 8 bytes. */
long contentBytes(const bNodeType_t* node) {
  if (node == nullptr) return 0;
  long bytes = (long)(sizeof(bNodeType_t) + BT_MAXKEYS * sizeof(bData_t));
  for (const bData_t* k : node->key)
    if (k->data != nullptr) bytes += (k->size + 7) / 8 * 8;
  for (const bNodeType_t* b : node->branch) bytes += contentBytes(b);
  return bytes;
}

/* Many items come from few, large allocations, and the storage that moves
   leave behind is used again: what the tree asks for stays close to what
   its content needs, in random and in ascending order. */
TEST_F(BPlusTree, ManyItemsTakeFewAllocationsAndReuseFreedStorage) {
  std::vector<std::string> random = randomHandles(7, 200000, 1u << 30);
  std::vector<std::string> ascend;
  for (int i = 0; i < 200000; i++) ascend.push_back(std::string("a").append(std::to_string(1000000 + i)));
  for (const std::vector<std::string>* items : {&random, &ascend}) {
    SCOPED_TRACE(items == &random ? "random" : "ascending");
    resetHooks();
    allocBytes = 0;
    BTreeMallocRefused = countAlloc;
    dsBPlusTree tree;
    std::set<std::string> expected;
    for (const std::string& s : *items) {
      bool fresh = expected.insert(s).second;
      ASSERT_EQ(insert(tree, s), fresh ? 0 : DUP_VAL) << s;
    }
    BTreeMallocRefused = nullptr;
    EXPECT_LE(allocCalls, 200);
    /* Beyond the content: the copies of one insertion in flight and the
       open chunks of nodes and of items, at most 256 KiB each. */
    long live = contentBytes(tree.root);
    EXPECT_LE(allocBytes, live + live / 20 + 2 * 256 * 1024) << "content " << live;
    EXPECT_EQ(checkTree(tree), std::vector<std::string>(expected.begin(), expected.end()));
  }
}

#if defined(__SANITIZE_ADDRESS__)
/* Item storage is cut from shared chunks; only the item's own bytes are
   open to the caller, so a copy callback that writes past the size it was
   given is caught as it would be with a block of its own. */
/* Copies 6 bytes on call number overrunAt, the item's 5 bytes otherwise. */
long overrunAt = 0;
short copyFiveOrSix(void* source, void* target) {
  memcpy(target, source, ++copyCalls == overrunAt ? 6 : 5);
  return 0;
}

TEST_F(BPlusTree, ACopyPastTheItemsSizeIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  /* Call 1 makes the working copy, call 2 the copy in the node's block. */
  for (long at : {1L, 2L}) {
    SCOPED_TRACE(at);
    EXPECT_DEATH(
        {
          overrunAt = at;
          dsBPlusTree tree;
          char item[] = "abcdef";
          tree.IsertItem(item, 5, copyFiveOrSix, compareText);
        },
        "AddressSanitizer");
  }
}
#endif

}  // namespace
