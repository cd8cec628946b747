/* dsBPlusTree: search, insertion with node splits, and release of the
   in-memory search tree of the catalog synchronisation run, with the tree's
   own memory: each node is one block holding the node, its five key records
   and the storage of its items, cut from chunks the tree owns; freed blocks
   and storage are kept on free lists by size.

   A node that changes is built again as a new block: every item it keeps or
   takes is copied into the new block through copyFn, so a node's items lie
   beside it and the walk within a node reads one block. An insertion first
   walks down to the leaf and notes the path, then builds every new node the
   levels it changes need, and only then links them in (the parent's branch,
   the left neighbour's next) and frees the old ones, with pointer moves and
   frees that cannot fail. A failed allocation or copy therefore frees what
   was built and leaves the tree as it was. */
#include "oracle/utility/bptree.h"

#include "common/agtmem.h"
#include "common/agttrace.h"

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

/* A node and its key records; the storage of its items follows. */
struct bNodeBlock_t {
  bNodeType_t node;
  bData_t record[BT_MAXKEYS];
};

enum {
  GRAIN = 8,                   /* storage comes in multiples of 8 bytes */
  MAX_CLASS = 512,             /* larger items get a block of their own */
  CLASSES = MAX_CLASS / GRAIN,
  NODE_HEAD = sizeof(bNodeBlock_t),
  BLOCK_CLASSES = (NODE_HEAD + BT_MAXKEYS * MAX_CLASS) / GRAIN + 1,
  FIRST_CHUNK = 4096,          /* chunk sizes double from here ... */
  LAST_CHUNK = 256 * 1024,     /* ... up to here */
  MAX_DEPTH = 48,              /* far beyond any tree that fits in memory */
  HALF = 3,                    /* items on each side of a split */
  PREFETCH_LINES = 6           /* cache lines of a node with five items of 32 bytes */
};

/* The head of a chunk; its blocks follow. */
struct bChunk_t {
  bChunk_t* next;
  size_t size;
};

/* Where the next block of a chunk is cut: node blocks and the working
   copies of insertions have one each, so that nodes lie together. */
struct bRegion_t {
  char* next;
  char* end;
  size_t chunkSize;
};

struct dsBPlusTree::Pool {
  bChunk_t* chunks;                /* every chunk, newest first */
  bRegion_t items;
  bRegion_t nodes;
  void* freeItems[CLASSES];        /* freeItems[c]: storage of (c + 1) * GRAIN bytes */
  void* freeBlocks[BLOCK_CLASSES]; /* freeBlocks[c]: node blocks of c * GRAIN bytes */
  long ownBlocks;                  /* items in blocks of their own */
};

static size_t roundedSize(size_t size) { return (size + GRAIN - 1) / GRAIN * GRAIN; }

/* The bytes an item takes in its node's block: none for an item with a
   block of its own. */
static size_t inlineSize(int32_t size) {
  return size > 0 && size <= MAX_CLASS ? roundedSize((size_t)size) : 0;
}

/* The size of a node's block, from the items it holds. */
static size_t blockSize(const bNodeType_t* node) {
  size_t size = NODE_HEAD;
  for (const bData_t* k : node->key)
    if (k->data != nullptr) size += inlineSize(k->size);
  return size;
}

/* A block of size bytes (a multiple of GRAIN) from a free list or from
   region, in a new chunk when the current one has no room; null when no
   chunk can be had. The rest of a full chunk (less than the largest block)
   is left unused. Under AddressSanitizer the block comes back closed. */
static void* takeBlock(bChunk_t** chunks, void** freeList, bRegion_t* region, size_t size) {
  void* p = *freeList;
  if (p != nullptr) {
    BT_UNPOISON(p, sizeof(void*));
    *freeList = *static_cast<void**>(p);
    BT_POISON(p, size);
    return p;
  }
  if ((size_t)(region->end - region->next) < size) {
    size_t chunkSize = region->chunkSize;
    if (BTreeChunkLimit != 0 && chunkSize > BTreeChunkLimit) chunkSize = BTreeChunkLimit;
    if (chunkSize < sizeof(bChunk_t) + size) chunkSize = sizeof(bChunk_t) + size;
    bChunk_t* chunk = static_cast<bChunk_t*>(BTreeMalloc(FILENAME, __LINE__, chunkSize));
    if (chunk == nullptr) {
      VEXTRACE(TR_ORCLEVEL0, "takeBlock(): no memory for a chunk of <%zu> bytes.\n", chunkSize);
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
  p = region->next;
  region->next += size;
  return p;
}

static void giveBlock(void** freeList, void* p, size_t size) {
  BT_UNPOISON(p, sizeof(void*));
  *static_cast<void**>(p) = *freeList;
  *freeList = p;
  BT_POISON(p, size);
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

/* A node with six null branches and five empty key records in a block with
   room for itemBytes of item storage, or null. */
bNodeType_t* dsBPlusTree::NewNode(size_t itemBytes) {
  const size_t size = NODE_HEAD + itemBytes;
  bNodeBlock_t* block =
      static_cast<bNodeBlock_t*>(takeBlock(&pool->chunks, &pool->freeBlocks[size / GRAIN], &pool->nodes, size));
  if (block == nullptr) {
    VEXTRACE(TR_ORCLEVEL0, "NewNode(): no memory for a node.\n");
    return nullptr;
  }
  BT_UNPOISON(block, NODE_HEAD);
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

/* Frees a node's block of size bytes and the items of it that have blocks
   of their own. */
void dsBPlusTree::ReleaseNode(bNodeType_t* node, size_t size) {
  for (bData_t* k : node->key)
    if (k->data != nullptr && inlineSize(k->size) == 0) ReleaseItem(k);
  giveBlock(&pool->freeBlocks[size / GRAIN], node, size);
}

/* Copies source into new storage of its size (an item with a block of its
   own, or the working copy of an insertion), given to target (an empty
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
    data = takeBlock(&pool->chunks, &pool->freeItems[roundedSize(size) / GRAIN - 1], &pool->items,
                     roundedSize(size));
    if (data != nullptr) BT_UNPOISON(data, size);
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

/* Gives back storage that CopyItem made and empties the record. */
void dsBPlusTree::ReleaseItem(bData_t* slot) {
  if (slot->data == nullptr) return;
  const size_t size = (size_t)slot->size;
  if (size > MAX_CLASS) {
    BTreeFree(FILENAME, __LINE__, &slot->data);
    pool->ownBlocks--;
  } else {
    giveBlock(&pool->freeItems[roundedSize(size) / GRAIN - 1], slot->data, roundedSize(size));
    slot->data = nullptr;
  }
  slot->size = 0;
}

/* Builds a node of copies of the n items src (n >= 1) with the nb branches
   br (the rest null) into *out; 0, 10 or the code of copyFn. */
short dsBPlusTree::BuildNode(const bData_t* const* src, int n, bNodeType_t* const* br, int nb,
                             bNodeType_t** out) {
  size_t itemBytes = 0;
  for (int i = 0; i < n; i++) itemBytes += inlineSize(src[i]->size);
  bNodeType_t* node = NewNode(itemBytes);
  if (node == nullptr) return BT_NO_MEMORY;
  char* storage = reinterpret_cast<char*>(reinterpret_cast<bNodeBlock_t*>(node) + 1);
  short rc = BT_OK;
  for (int i = 0; rc == BT_OK && i < n; i++) {
    const size_t bytes = inlineSize(src[i]->size);
    if (bytes == 0) {
      rc = CopyItem(src[i], node->key[i]);
      continue;
    }
    BT_UNPOISON(storage, (size_t)src[i]->size);
    rc = copyFn(src[i]->data, storage);
    if (rc != BT_OK) {
      VEXTRACE(TR_ORCLEVEL0, "BuildNode(): the copy of an item failed with <%d>.\n", (int)rc);
      break;
    }
    node->key[i]->size = src[i]->size;
    node->key[i]->data = storage;
    storage += bytes;
  }
  if (rc != BT_OK) {
    ReleaseNode(node, NODE_HEAD + itemBytes);
    return rc;
  }
  node->count = (int16_t)n;
  for (int i = 0; i < nb; i++) node->branch[i] = br[i];
  *out = node;
  return BT_OK;
}

/* Frees the items of node and its subtrees that have blocks of their own;
   the rest goes with the chunks. */
void dsBPlusTree::FreeMemory(bNodeType_t* node) {
  if (node == nullptr) return;
  for (bNodeType_t* b : node->branch) FreeMemory(b);
  for (bData_t* k : node->key)
    if (k->data != nullptr && inlineSize(k->size) == 0) ReleaseItem(k);
}

/* ---- search ---- */

/* position: the first key that item does not sort after; found when it is
   equal to that key. */
void dsBPlusTree::SearchNode(bData_t* item, bNodeType_t* node, int* found, int* position) {
  /* The key pointers, the key records and the items lie on the lines of
     the node's block after the node itself: ask for those lines at once, so
     that their cache misses overlap instead of following one another. */
  for (int line = 0; line < PREFETCH_LINES; line++)
    __builtin_prefetch(reinterpret_cast<const char*>(node) + line * 64);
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

/* The rightmost child of node, or null for a leaf. */
static bNodeType_t* lastBranch(bNodeType_t* node) {
  for (int i = BT_ORDER - 1; i >= 0; i--)
    if (node->branch[i] != nullptr) return node->branch[i];
  return nullptr;
}

/* The items and branches of node once item goes in at position, with
   newChild in place of the branch at position (when not null) and right
   after it. */
static void mergedContent(const bNodeType_t* node, int position, const bData_t* item,
                          bNodeType_t* newChild, bNodeType_t* right,
                          const bData_t* src[BT_MAXKEYS + 1], bNodeType_t* br[BT_ORDER + 1]) {
  for (int i = 0, k = 0; i <= node->count; i++) src[i] = i == position ? item : node->key[k++];
  for (int i = 0, k = 0; i <= node->count + 1; i++)
    br[i] = i == position + 1 ? right : node->branch[k++];
  if (newChild != nullptr) br[position] = newChild;
}

short dsBPlusTree::InsertNode(bData_t* item) {
  /* Down to the leaf: the node and position on each level. */
  Step path[MAX_DEPTH];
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

  /* Build the new nodes from the leaf up: built[d] replaces path[d].node
     (with split[d] after it when that level splits). */
  const int low = top < 0 ? 0 : top;
  bNodeType_t* built[MAX_DEPTH];
  bNodeType_t* split[MAX_DEPTH];
  bNodeType_t* newRoot = nullptr;
  for (int d = low; d < depth; d++) built[d] = split[d] = nullptr;
  const bData_t* up = item;
  bNodeType_t* upLeft = nullptr;
  bNodeType_t* upRight = nullptr;
  short rc = BT_OK;
  for (int d = depth - 1; rc == BT_OK && d > top; d--) {
    rc = Split(up, upLeft, upRight, path[d].node, path[d].position, &built[d], &split[d]);
    if (rc == BT_OK) {
      up = built[d]->key[HALF - 1];   /* the median */
      upLeft = built[d];
      upRight = split[d];
    }
  }
  if (rc == BT_OK && top >= 0) {
    rc = PushIn(up, upLeft, upRight, path[top].node, path[top].position, &built[top]);
  } else if (rc == BT_OK) {
    bNodeType_t* br[2] = {upLeft, upRight};
    rc = BuildNode(&up, 1, br, 2, &newRoot);
  }
  if (rc != BT_OK) {
    for (int d = low; d < depth; d++) {
      if (built[d] != nullptr) ReleaseNode(built[d], blockSize(built[d]));
      if (split[d] != nullptr) ReleaseNode(split[d], blockSize(split[d]));
    }
    return rc;
  }

  /* Everything is built: link the new nodes in and free the old ones. */
  for (int d = low; d < depth; d++) {
    bNodeType_t* left = LeftNeighbour(path, d);
    if (left != nullptr) left->next = built[d];
  }
  if (top > 0)
    path[top - 1].node->branch[path[top - 1].position] = built[top];
  else
    root = top == 0 ? built[0] : newRoot;
  for (int d = low; d < depth; d++) ReleaseNode(path[d].node, blockSize(path[d].node));
  return BT_OK;
}

/* The node before path[d].node on its level, or null: the rightmost node
   of that level below the nearest branch to the left of the path. */
bNodeType_t* dsBPlusTree::LeftNeighbour(const Step* path, int d) {
  int a = d - 1;
  while (a >= 0 && path[a].position == 0) a--;
  if (a < 0) return nullptr;
  bNodeType_t* node = path[a].node->branch[path[a].position - 1];
  for (int level = a + 1; level < d; level++) node = lastBranch(node);
  return node;
}

/* Builds node again with item at position (and the branches of the level
   below: newChild in place of the one at position, right after it). */
short dsBPlusTree::PushIn(const bData_t* item, bNodeType_t* newChild, bNodeType_t* right,
                          bNodeType_t* node, int position, bNodeType_t** out) {
  const bData_t* src[BT_MAXKEYS + 1];
  bNodeType_t* br[BT_ORDER + 1];
  mergedContent(node, position, item, newChild, right, src, br);
  short rc = BuildNode(src, node->count + 1, br, node->count + 2, out);
  if (rc == BT_OK) (*out)->next = node->next;
  return rc;
}

/* Builds the two halves of a full node while item (with the branches of
   the level below) goes in at position: the left keeps the first three of
   the six items and the first three branches, the right takes the last
   three items and four branches. The third item (the median) stays in the
   left node; the level above takes a copy of it. */
short dsBPlusTree::Split(const bData_t* item, bNodeType_t* newChild, bNodeType_t* right,
                         bNodeType_t* node, int position, bNodeType_t** left,
                         bNodeType_t** rightNode) {
  const bData_t* src[BT_MAXKEYS + 1];
  bNodeType_t* br[BT_ORDER + 1];
  mergedContent(node, position, item, newChild, right, src, br);
  short rc = BuildNode(src, HALF, br, HALF, left);
  if (rc == BT_OK) rc = BuildNode(src + HALF, HALF, br + HALF, HALF + 1, rightNode);
  if (rc != BT_OK) return rc;
  (*left)->next = *rightNode;
  (*rightNode)->next = node->next;
  return BT_OK;
}
