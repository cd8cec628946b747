/* dsBPlusTree: search, insertion with node splits, and release of the
   in-memory search tree of the catalog synchronisation run, with the tree's
   own memory: nodes (each with its five key records) and item storage cut
   from chunks, freed storage kept on free lists by size.

   An insertion first walks down to the leaf and notes the path, then makes
   every node and every copy that the new content of the levels it changes
   needs (the stages), and only then rewrites the nodes, with pointer moves
   and frees that cannot fail. A failed allocation or copy therefore gives
   back what was staged and leaves the tree as it was. */
#include "bptree.h"

#include "agtmem.h"
#include "agttrace.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define BT_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define BT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define BT_POISON(p, n) ((void)(p), (void)(n))
#define BT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

static const char* const FILENAME = __FILE__;

bool (*BTreeMallocRefused)(size_t size) = nullptr;
size_t BTreeChunkLimit = 0;

void* BTreeMalloc(const char* file, unsigned line, size_t size) {
  if (size == 0) return nullptr;
  void* p = nullptr;
  if (BTreeMallocRefused == nullptr || !BTreeMallocRefused(size)) p = agtMalloc(file, line, size);
  if (p == nullptr)
    VEXTRACE(TR_ORCLEVEL0, "BTreeMalloc(): NO MEMORY for <%zu> bytes in ==> %s(%u).\n", size,
             file != nullptr ? file : getNullString(file), line);
  return p;
}

void BTreeFree(const char* file, unsigned line, void** p) {
  if (p != nullptr && *p != nullptr) agtFree(p, file, line);
}

/* ---- the tree's memory ---- */

enum {
  GRAIN = 8,                   /* item storage comes in multiples of 8 bytes */
  MAX_CLASS = 512,             /* larger items get a block of their own */
  CLASSES = MAX_CLASS / GRAIN,
  FIRST_CHUNK = 4096,          /* chunk sizes double from here ... */
  LAST_CHUNK = 256 * 1024,     /* ... up to here */
  MAX_DEPTH = 48               /* far beyond any tree that fits in memory */
};

/* A node and its key records, allocated as one piece. */
struct bNodeBlock_t {
  bNodeType_t node;
  bData_t record[BT_MAXKEYS];
};

/* The head of a chunk; its blocks follow. */
struct bChunk_t {
  bChunk_t* next;
  size_t size;
};

/* Where the next block of a chunk is cut: nodes and items have one each, so
   a node's blocks lie together. */
struct bRegion_t {
  char* next;
  char* end;
  size_t chunkSize;
};

struct dsBPlusTree::Pool {
  bChunk_t* chunks;           /* every chunk, newest first */
  bRegion_t items;
  bRegion_t nodes;
  void* freeItems[CLASSES];   /* freeItems[c]: storage of (c + 1) * GRAIN bytes */
  void* freeNodes;
  long ownBlocks;             /* items in blocks of their own */
};

static size_t roundedSize(size_t size) { return (size + GRAIN - 1) / GRAIN * GRAIN; }

/* A block of size bytes (a multiple of GRAIN) from region, in a new chunk
   when the current one has no room; null when no chunk can be had. The rest
   of a full chunk (less than the largest block) is left unused. */
static void* cutBlock(bChunk_t** chunks, bRegion_t* region, size_t size) {
  if ((size_t)(region->end - region->next) < size) {
    size_t chunkSize = region->chunkSize;
    if (BTreeChunkLimit != 0 && chunkSize > BTreeChunkLimit) chunkSize = BTreeChunkLimit;
    if (chunkSize < sizeof(bChunk_t) + size) chunkSize = sizeof(bChunk_t) + size;
    bChunk_t* chunk = static_cast<bChunk_t*>(BTreeMalloc(FILENAME, __LINE__, chunkSize));
    if (chunk == nullptr) {
      VEXTRACE(TR_ORCLEVEL0, "cutBlock(): no memory for a chunk of <%zu> bytes.\n", chunkSize);
      return nullptr;
    }
    chunk->next = *chunks;
    chunk->size = chunkSize;
    *chunks = chunk;
    region->next = reinterpret_cast<char*>(chunk + 1);
    region->end = reinterpret_cast<char*>(chunk) + chunkSize;
    BT_POISON(region->next, (size_t)(region->end - region->next));
    if (region->chunkSize < LAST_CHUNK) region->chunkSize *= 2;
  }
  void* p = region->next;
  region->next += size;
  return p;
}

/* ---- nodes and item storage ---- */

dsBPlusTree::dsBPlusTree()
    : root(nullptr), compareFn(nullptr), copyFn(nullptr), freeFn(nullptr), damaged(false),
      pool(nullptr) {}

dsBPlusTree::dsBPlusTree(void (*freeFn)(void*))
    : root(nullptr), compareFn(nullptr), copyFn(nullptr), freeFn(freeFn), damaged(false),
      pool(nullptr) {}

dsBPlusTree::~dsBPlusTree() {
  if (pool != nullptr) {
    if (pool->ownBlocks > 0) FreeMemory(root);
    for (bChunk_t* c = pool->chunks; c != nullptr;) {
      bChunk_t* next = c->next;
      BT_UNPOISON(c, c->size);
      BTreeFree(FILENAME, __LINE__, reinterpret_cast<void**>(&c));
      c = next;
    }
    BTreeFree(FILENAME, __LINE__, reinterpret_cast<void**>(&pool));
  }
  root = nullptr;
}

/* A node with six null branches and five empty key records, or null. */
bNodeType_t* dsBPlusTree::NewNode() {
  bNodeBlock_t* block = static_cast<bNodeBlock_t*>(pool->freeNodes);
  if (block != nullptr) {
    BT_UNPOISON(block, sizeof *block);
    pool->freeNodes = *reinterpret_cast<void**>(block);
  } else {
    block = static_cast<bNodeBlock_t*>(cutBlock(&pool->chunks, &pool->nodes, sizeof *block));
    if (block == nullptr) {
      VEXTRACE(TR_ORCLEVEL0, "NewNode(): no memory for a node.\n");
      return nullptr;
    }
    BT_UNPOISON(block, sizeof *block);
  }
  bNodeType_t* node = &block->node;
  node->count = 0;
  node->next = nullptr;
  for (bNodeType_t*& b : node->branch) b = nullptr;
  for (int i = 0; i < BT_MAXKEYS; i++) {
    block->record[i].size = 0;
    block->record[i].data = nullptr;
    node->key[i] = &block->record[i];
  }
  return node;
}

/* Gives back a node that never joined the tree, with the items it holds. */
void dsBPlusTree::ReleaseNode(bNodeType_t* node) {
  for (bData_t* k : node->key) ReleaseItem(k);
  bNodeBlock_t* block = reinterpret_cast<bNodeBlock_t*>(node);
  *reinterpret_cast<void**>(block) = pool->freeNodes;
  pool->freeNodes = block;
  BT_POISON(block, sizeof *block);
}

/* Copies source into new storage of its size, given to target (an empty
   record) only when the copy succeeded. */
short dsBPlusTree::CopyItem(const bData_t* source, bData_t* target) {
  if (source->size <= 0) {
    VEXTRACE(TR_ORCLEVEL0, "CopyItem(): no memory for an item of <%d> bytes.\n", (int)source->size);
    return BT_NO_MEMORY;
  }
  const size_t size = (size_t)source->size;
  void* data = nullptr;
  if (size > MAX_CLASS) {
    data = BTreeMalloc(FILENAME, __LINE__, size);
    if (data != nullptr) pool->ownBlocks++;
  } else {
    void** head = &pool->freeItems[roundedSize(size) / GRAIN - 1];
    if (*head != nullptr) {
      data = *head;
      BT_UNPOISON(data, sizeof(void*));
      *head = *static_cast<void**>(data);
    } else {
      data = cutBlock(&pool->chunks, &pool->items, roundedSize(size));
    }
    if (data != nullptr) {
      BT_POISON(data, roundedSize(size));
      BT_UNPOISON(data, size);
    }
  }
  if (data == nullptr) {
    VEXTRACE(TR_ORCLEVEL0, "CopyItem(): no memory for an item of <%d> bytes.\n", (int)source->size);
    return BT_NO_MEMORY;
  }
  target->size = source->size;
  target->data = data;
  short rc = copyFn(source->data, data);
  if (rc != 0) {
    VEXTRACE(TR_ORCLEVEL0, "CopyItem(): the copy of an item failed with <%d>.\n", (int)rc);
    ReleaseItem(target);
  }
  return rc;
}

/* Gives an item's storage back and empties its record. */
void dsBPlusTree::ReleaseItem(bData_t* slot) {
  if (slot->data == nullptr) return;
  const size_t size = (size_t)slot->size;
  if (size > MAX_CLASS) {
    BTreeFree(FILENAME, __LINE__, &slot->data);
    pool->ownBlocks--;
  } else {
    void** head = &pool->freeItems[roundedSize(size) / GRAIN - 1];
    BT_UNPOISON(slot->data, sizeof(void*));
    *static_cast<void**>(slot->data) = *head;
    *head = slot->data;
    BT_POISON(slot->data, roundedSize(size));
    slot->data = nullptr;
  }
  slot->size = 0;
}

/* Frees the items of node and its subtrees that have blocks of their own;
   the rest goes with the chunks. All slots and branches are looked at, so a
   node in any shape is released whole. */
void dsBPlusTree::FreeMemory(bNodeType_t* node) {
  if (node == nullptr) return;
  for (bNodeType_t* b : node->branch) FreeMemory(b);
  for (bData_t* k : node->key)
    if (k->data != nullptr && k->size > MAX_CLASS) ReleaseItem(k);
}

/* ---- search ---- */

/* position: the first key that item does not sort after; found when it is
   equal to that key. */
void dsBPlusTree::SearchNode(bData_t* item, bNodeType_t* node, int* found, int* position) {
  /* The items lie apart from the node: ask for all of them at once, so
     their cache misses overlap instead of following one another. */
  for (int i = 0; i < node->count; i++) __builtin_prefetch(node->key[i]->data);
  int pos = 0;
  *found = 0;
  while (pos < node->count) {
    compare_t c = compareFn(item->data, node->key[pos]->data);
    if (c == bEqualTo) {
      *found = 1;
      break;
    }
    if (c != bGreaterThan) break;
    pos++;
  }
  *position = pos;
}

void* dsBPlusTree::SearchTree(bData_t* item, bNodeType_t* node) {
  while (node != nullptr) {
    int found = 0;
    int position = 0;
    SearchNode(item, node, &found, &position);
    if (found) return node->key[position]->data;
    node = node->branch[position];
  }
  return nullptr;
}

void* dsBPlusTree::SearchItem(void* item, compare_t (*compareFn)(void*, void*)) {
  this->compareFn = compareFn;
  bData_t wanted = {0, item};
  return SearchTree(&wanted, root);
}

/* ---- insertion ---- */

/* The new content of one level. PushIn: copy[i] for position <= i <= count
   becomes key[i]. Split: copy[i] (i < 3, null when the item stays where it
   is) becomes key[i] of the node, right is the new right node with its
   three items and four branches, median the copy that goes up. */
struct dsBPlusTree::Stage {
  bData_t copy[BT_MAXKEYS];
  bNodeType_t* right;
  bData_t median;
};

/* The seven branches of a full node once right goes in after position. */
static void mergedBranches(const bNodeType_t* node, int position, bNodeType_t* right,
                           bNodeType_t* br[BT_ORDER + 1]) {
  for (int i = 0, k = 0; i <= BT_ORDER; i++) br[i] = i == position + 1 ? right : node->branch[k++];
}

short dsBPlusTree::IsertItem(void* item, int size, short (*copyFn)(void*, void*),
                             compare_t (*compareFn)(void*, void*)) {
  this->copyFn = copyFn;
  this->compareFn = compareFn;
  if (damaged) {
    VEXTRACE(TR_ORCLEVEL0, "IsertItem(): the tree is marked damaged.\n");
    return BT_SLOT_TAKEN;
  }
  if (pool == nullptr) {
    pool = static_cast<Pool*>(BTreeMalloc(FILENAME, __LINE__, sizeof(Pool)));
    if (pool == nullptr) {
      VEXTRACE(TR_ORCLEVEL0, "IsertItem(): no memory for the tree's pool.\n");
      return BT_NO_MEMORY;
    }
    *pool = Pool{};
    pool->items.chunkSize = FIRST_CHUNK;
    pool->nodes.chunkSize = FIRST_CHUNK;
  }
  bData_t source = {size, item};
  bData_t work = {0, nullptr};
  short rc = CopyItem(&source, &work);
  if (rc != 0) return rc;
  rc = InsertNode(&work);
  ReleaseItem(&work);
  return rc;
}

short dsBPlusTree::InsertNode(bData_t* item) {
  /* Down to the leaf: the node and position on each level. */
  struct Step {
    bNodeType_t* node;
    int position;
  } path[MAX_DEPTH];
  int depth = 0;
  for (bNodeType_t* node = root; node != nullptr; node = node->branch[path[depth - 1].position]) {
    if (depth == MAX_DEPTH) {
      VEXTRACE(TR_ORCLEVEL0, "InsertNode(): the tree is deeper than <%d> levels.\n", MAX_DEPTH);
      return BT_NO_MEMORY;
    }
    int found = 0;
    SearchNode(item, node, &found, &path[depth].position);
    if (found) return DUP_VAL;
    path[depth].node = node;
    depth++;
  }

  /* The full levels from the leaf up split; the level above them (top)
     takes the item that comes up, or the tree grows by one level. */
  int top = depth - 1;
  while (top >= 0 && path[top].node->count >= BT_MAXKEYS) top--;
  if (top >= 0 && path[top].node->key[path[top].node->count]->data != nullptr) {
    VEXTRACE(TR_ORCLEVEL0, "PushIn(): slot <%d> of a node with <%d> items is not empty.\n",
             (int)path[top].node->count, (int)path[top].node->count);
    return BT_SLOT_TAKEN;
  }

  const int low = top < 0 ? 0 : top;
  Stage stage[MAX_DEPTH];
  for (int d = low; d < depth; d++) stage[d] = Stage{};
  Stage rootStage = {};
  bNodeType_t* newRoot = nullptr;

  const bData_t* up = item;
  bNodeType_t* upRight = nullptr;
  short rc = BT_OK;
  for (int d = depth - 1; rc == BT_OK && d > top; d--) {
    rc = Split(up, upRight, path[d].node, path[d].position, &stage[d]);
    up = &stage[d].median;
    upRight = stage[d].right;
  }
  if (rc == BT_OK && top >= 0) {
    rc = PushIn(up, path[top].node, path[top].position, &stage[top]);
  } else if (rc == BT_OK) {
    newRoot = NewNode();
    rc = newRoot == nullptr ? (short)BT_NO_MEMORY : CopyItem(up, &rootStage.copy[0]);
  }
  if (rc != BT_OK) {
    for (int d = low; d < depth; d++) Unstage(&stage[d]);
    Unstage(&rootStage);
    if (newRoot != nullptr) ReleaseNode(newRoot);
    return rc;
  }

  /* Everything is made: rewrite the levels. */
  for (int d = depth - 1; d > top; d--) {
    CommitSplit(d + 1 < depth ? stage[d + 1].right : nullptr, path[d].node, path[d].position,
                &stage[d]);
  }
  if (top >= 0) {
    CommitPushIn(upRight, path[top].node, path[top].position, &stage[top]);
  } else {
    *newRoot->key[0] = rootStage.copy[0];
    newRoot->count = 1;
    newRoot->branch[0] = root;
    newRoot->branch[1] = upRight;
    root = newRoot;
  }
  /* The medians were copied into the level above. */
  for (int d = depth - 1; d > top; d--) ReleaseItem(&stage[d].median);
  return BT_OK;
}

/* Gives back what a level's stage holds. */
void dsBPlusTree::Unstage(Stage* stage) {
  for (bData_t& c : stage->copy) ReleaseItem(&c);
  ReleaseItem(&stage->median);
  if (stage->right != nullptr) ReleaseNode(stage->right);
  stage->right = nullptr;
}

/* Stages item going in at position of a node that has room: copies of the
   item and of every item that moves one slot to the right. */
short dsBPlusTree::PushIn(const bData_t* item, bNodeType_t* node, int position, Stage* stage) {
  short rc = CopyItem(item, &stage->copy[position]);
  for (int i = position; rc == BT_OK && i < node->count; i++)
    rc = CopyItem(node->key[i], &stage->copy[i + 1]);
  return rc;
}

void dsBPlusTree::CommitPushIn(bNodeType_t* right, bNodeType_t* node, int position,
                               Stage* stage) {
  const int count = node->count;
  for (int i = count; i > position; i--) node->branch[i + 1] = node->branch[i];
  for (int i = position; i <= count; i++) {
    ReleaseItem(node->key[i]);
    *node->key[i] = stage->copy[i];
  }
  node->branch[position + 1] = right;
  node->count = (int16_t)(count + 1);
}

/* Stages the split of a full node while item (with right after it) goes in
   at position: the node keeps the first three of the six items, a new right
   node takes the last three, and a copy of the third (the median, which
   also stays in the node) goes up. */
short dsBPlusTree::Split(const bData_t* item, bNodeType_t* right, bNodeType_t* node, int position,
                         Stage* stage) {
  enum { HALF = 3 };
  /* The six items and seven branches in order. */
  const bData_t* src[BT_MAXKEYS + 1];
  bNodeType_t* br[BT_ORDER + 1];
  for (int i = 0, k = 0; i <= BT_MAXKEYS; i++) src[i] = i == position ? item : node->key[k++];
  mergedBranches(node, position, right, br);

  bNodeType_t* rightNode = NewNode();
  if (rightNode == nullptr) return BT_NO_MEMORY;
  stage->right = rightNode;
  short rc = BT_OK;
  for (int i = 0; rc == BT_OK && i < HALF; i++)
    if (src[i] != node->key[i]) rc = CopyItem(src[i], &stage->copy[i]);
  for (int j = 0; rc == BT_OK && j < HALF; j++) rc = CopyItem(src[HALF + j], rightNode->key[j]);
  if (rc == BT_OK) rc = CopyItem(src[HALF - 1], &stage->median);
  if (rc != BT_OK) return rc;
  for (int j = 0; j <= HALF; j++) rightNode->branch[j] = br[HALF + j];
  rightNode->count = HALF;
  return BT_OK;
}

void dsBPlusTree::CommitSplit(bNodeType_t* right, bNodeType_t* node, int position, Stage* stage) {
  enum { HALF = 3 };
  bNodeType_t* br[BT_ORDER + 1];
  mergedBranches(node, position, right, br);
  for (int i = 0; i < HALF; i++) {
    if (stage->copy[i].data == nullptr) continue;
    ReleaseItem(node->key[i]);
    *node->key[i] = stage->copy[i];
  }
  for (int i = HALF; i < BT_MAXKEYS; i++) ReleaseItem(node->key[i]);
  for (int i = 0; i < BT_ORDER; i++) node->branch[i] = i < HALF ? br[i] : nullptr;
  node->count = HALF;
  stage->right->next = node->next;
  node->next = stage->right;
}
