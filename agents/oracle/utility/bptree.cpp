/* dsBPlusTree: search, insertion with node splits, and release of the
   in-memory search tree of the catalog synchronisation run. Each change of a
   node first makes every copy it needs and only then rewrites the node, so a
   failed copy or allocation leaves the node as it was. */
#include "bptree.h"

#include "agtmem.h"
#include "agttrace.h"

static const char* const FILENAME = __FILE__;

bool (*BTreeMallocRefused)(size_t size) = nullptr;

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

dsBPlusTree::dsBPlusTree()
    : root(nullptr), compareFn(nullptr), copyFn(nullptr), freeFn(nullptr), damaged(false) {}

dsBPlusTree::dsBPlusTree(void (*freeFn)(void*))
    : root(nullptr), compareFn(nullptr), copyFn(nullptr), freeFn(freeFn), damaged(false) {}

dsBPlusTree::~dsBPlusTree() {
  FreeMemory(root);
  root = nullptr;
}

/* ---- nodes and item storage ---- */

/* A node with six null branches and five empty key records, or null. */
bNodeType_t* dsBPlusTree::NewNode() {
  bNodeType_t* node = static_cast<bNodeType_t*>(BTreeMalloc(FILENAME, __LINE__, sizeof(bNodeType_t)));
  if (node == nullptr) {
    VEXTRACE(TR_ORCLEVEL0, "NewNode(): no memory for a node.\n");
    return nullptr;
  }
  node->count = 0;
  node->next = nullptr;
  for (bNodeType_t*& b : node->branch) b = nullptr;
  for (bData_t*& k : node->key) k = nullptr;
  for (bData_t*& k : node->key) {
    k = static_cast<bData_t*>(BTreeMalloc(FILENAME, __LINE__, sizeof(bData_t)));
    if (k == nullptr) {
      VEXTRACE(TR_ORCLEVEL0, "NewNode(): no memory for a key record.\n");
      FreeMemory(node);
      return nullptr;
    }
    k->size = 0;
    k->data = nullptr;
  }
  return node;
}

/* Copies source into new storage of exactly its size, given to target (an
   empty record) only when the copy succeeded. */
short dsBPlusTree::CopyItem(const bData_t* source, bData_t* target) {
  void* data = source->size > 0 ? BTreeMalloc(FILENAME, __LINE__, (size_t)source->size) : nullptr;
  if (data == nullptr) {
    VEXTRACE(TR_ORCLEVEL0, "CopyItem(): no memory for an item of <%d> bytes.\n", (int)source->size);
    return BT_NO_MEMORY;
  }
  short rc = copyFn(source->data, data);
  if (rc != 0) {
    VEXTRACE(TR_ORCLEVEL0, "CopyItem(): the copy of an item failed with <%d>.\n", (int)rc);
    BTreeFree(FILENAME, __LINE__, &data);
    return rc;
  }
  target->size = source->size;
  target->data = data;
  return BT_OK;
}

void dsBPlusTree::ReleaseItem(bData_t* slot) {
  BTreeFree(FILENAME, __LINE__, &slot->data);
  slot->size = 0;
}

/* Frees the node, its subtrees, every item it holds and its key records. All
   slots and branches are looked at, so a node in any shape is released
   whole. */
void dsBPlusTree::FreeMemory(bNodeType_t* node) {
  if (node == nullptr) return;
  for (bNodeType_t*& b : node->branch) {
    FreeMemory(b);
    b = nullptr;
  }
  for (bData_t*& k : node->key) {
    if (k == nullptr) continue;
    ReleaseItem(k);
    BTreeFree(FILENAME, __LINE__, reinterpret_cast<void**>(&k));
  }
  BTreeFree(FILENAME, __LINE__, reinterpret_cast<void**>(&node));
}

/* The rightmost child of node, or null for a leaf. */
static bNodeType_t* lastBranch(bNodeType_t* node) {
  for (int i = BT_ORDER - 1; i >= 0; i--)
    if (node->branch[i] != nullptr) return node->branch[i];
  return nullptr;
}

/* Gives up right, just split off left, when the level above cannot take it
   in: on every level the chain steps over right's subtree again, which is
   then freed. Its items are lost, so the tree counts as damaged. */
void dsBPlusTree::DropSplit(bNodeType_t* left, bNodeType_t* right) {
  for (bNodeType_t *l = left, *r = right; l != nullptr && r != nullptr;
       l = lastBranch(l), r = lastBranch(r))
    l->next = r->next;
  FreeMemory(right);
  damaged = true;
}

/* ---- search ---- */

/* position: the first key that item does not sort after; found when it is
   equal to that key. */
void dsBPlusTree::SearchNode(bData_t* item, bNodeType_t* node, int* found, int* position) {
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
    VEXTRACE(TR_ORCLEVEL0, "IsertItem(): the tree lost items in a failed insertion.\n");
    return BT_SLOT_TAKEN;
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
  bData_t* upItem = nullptr;
  bNodeType_t* upRight = nullptr;
  short rc = PushDown(item, root, &upItem, &upRight);
  if (rc != PUSH_UP) return rc;

  /* The tree grows by one level. */
  bNodeType_t* node = NewNode();
  rc = node == nullptr ? (short)BT_NO_MEMORY : CopyItem(upItem, node->key[0]);
  if (rc != 0) {
    FreeMemory(node);
    if (upRight != nullptr) DropSplit(root, upRight);   /* the old root was split */
    return rc;
  }
  node->count = 1;
  node->branch[0] = root;
  node->branch[1] = upRight;
  root = node;
  return BT_OK;
}

short dsBPlusTree::PushDown(bData_t* item, bNodeType_t* node, bData_t** upItem,
                            bNodeType_t** upRight) {
  if (node == nullptr) {
    *upItem = item;
    *upRight = nullptr;
    return PUSH_UP;
  }
  int found = 0;
  int position = 0;
  SearchNode(item, node, &found, &position);
  if (found) return DUP_VAL;

  short rc = PushDown(item, node->branch[position], upItem, upRight);
  if (rc != PUSH_UP) return rc;
  if (node->count < BT_MAXKEYS) {
    rc = PushIn(*upItem, *upRight, node, position);
  } else {
    rc = Split(*upItem, *upRight, node, position, upItem, upRight);
    if (rc == BT_OK) return PUSH_UP;
  }
  if (rc != BT_OK && *upRight != nullptr) {   /* a split below cannot be taken in */
    DropSplit(node->branch[position], *upRight);
    *upRight = nullptr;
  }
  return rc;
}

/* Puts item, with right as the branch after it, at position of a node that
   has room. */
short dsBPlusTree::PushIn(bData_t* item, bNodeType_t* right, bNodeType_t* node, int position) {
  const int count = node->count;
  if (node->key[count]->data != nullptr) {
    VEXTRACE(TR_ORCLEVEL0, "PushIn(): slot <%d> of a node with <%d> items is not empty.\n", count,
             count);
    return BT_SLOT_TAKEN;
  }
  /* tmp[i] is the new content of key[i] for position <= i <= count. */
  bData_t tmp[BT_MAXKEYS] = {};
  short rc = CopyItem(item, &tmp[position]);
  for (int i = position; rc == BT_OK && i < count; i++) rc = CopyItem(node->key[i], &tmp[i + 1]);
  if (rc != BT_OK) {
    for (bData_t& t : tmp) ReleaseItem(&t);
    return rc;
  }
  for (int i = count; i > position; i--) node->branch[i + 1] = node->branch[i];
  for (int i = position; i <= count; i++) {
    ReleaseItem(node->key[i]);
    *node->key[i] = tmp[i];
  }
  node->branch[position + 1] = right;
  node->count = (int16_t)(count + 1);
  return BT_OK;
}

/* Splits a full node while item (with right after it) goes in at position:
   the node keeps the first three of the six items, a new right node takes
   the last three, and a copy of the third (the median, which also stays in
   the node) goes up in *upItem with the new node in *upRight. */
short dsBPlusTree::Split(bData_t* item, bNodeType_t* right, bNodeType_t* node, int position,
                         bData_t** upItem, bNodeType_t** upRight) {
  enum { HALF = 3 };
  /* The six items and seven branches in order. */
  const bData_t* src[BT_MAXKEYS + 1];
  bNodeType_t* br[BT_ORDER + 1];
  for (int i = 0, k = 0; i <= BT_MAXKEYS; i++) src[i] = i == position ? item : node->key[k++];
  for (int i = 0, k = 0; i <= BT_ORDER; i++) br[i] = i == position + 1 ? right : node->branch[k++];

  bNodeType_t* rightNode = NewNode();
  if (rightNode == nullptr) return BT_NO_MEMORY;
  bData_t left[HALF] = {};
  bData_t median = {0, nullptr};
  short rc = BT_OK;
  for (int i = 0; rc == BT_OK && i < HALF; i++)
    if (src[i] != node->key[i]) rc = CopyItem(src[i], &left[i]);
  for (int j = 0; rc == BT_OK && j < HALF; j++) rc = CopyItem(src[HALF + j], rightNode->key[j]);
  if (rc == BT_OK) rc = CopyItem(src[HALF - 1], &median);
  if (rc != BT_OK) {
    for (bData_t& l : left) ReleaseItem(&l);
    ReleaseItem(&median);
    FreeMemory(rightNode);
    return rc;
  }

  for (int j = 0; j <= HALF; j++) rightNode->branch[j] = br[HALF + j];
  rightNode->count = HALF;
  for (int i = 0; i < HALF; i++) {
    if (left[i].data == nullptr) continue;
    ReleaseItem(node->key[i]);
    *node->key[i] = left[i];
  }
  for (int i = HALF; i < BT_MAXKEYS; i++) ReleaseItem(node->key[i]);
  for (int i = 0; i < BT_ORDER; i++) node->branch[i] = i < HALF ? br[i] : nullptr;
  node->count = HALF;

  rightNode->next = node->next;
  node->next = rightNode;
  ReleaseItem(*upItem);
  **upItem = median;
  *upRight = rightNode;
  return BT_OK;
}
