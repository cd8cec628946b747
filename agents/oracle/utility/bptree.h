/* dsBPlusTree: the in-memory search tree of the catalog synchronisation run.
   It holds opaque items of a size given at insertion; the caller's callbacks
   copy and compare them, so the tree never looks inside an item. It only
   grows and is freed as a whole.

   Nodes have order 6 (at most 5 items, 6 branches). A split keeps the median
   as the last item of the left node and sends a copy of it up, so every item
   stays in a leaf and the nodes of one level are chained through next.

   Items are moved between slots by copying them through copyFn into storage
   of the item's size; a pointer returned by SearchItem is therefore valid
   until the next IsertItem (which may move the item) or the end of the
   tree.

   The tree takes its memory in few, large blocks: a node, its five key
   records and the storage of its items are one piece, cut from chunks that
   the tree owns (items of more than 512 bytes get blocks of their own). A
   node that takes an item is built again as a new block with copies of all
   its items. The destructor gives everything back.

   A failed insertion (10, 13 or a code of copyFn) leaves the tree as it
   was: every allocation and copy is made before the first link changes. */
#ifndef VX_BPTREE_H
#define VX_BPTREE_H

#include <stddef.h>
#include <stdint.h>

/* Result of compareFn(a, b), a = the item searched for or inserted, b = an
   item in the tree. */
enum compare_t { bEqualTo = 0, bGreaterThan = 1, bLessThan = 2 };

/* Return codes of the tree. PUSH_UP never reaches the caller. */
enum {
  BT_OK = 0,
  BT_NO_MEMORY = 10,
  DUP_VAL = 11,
  PUSH_UP = 12,
  BT_SLOT_TAKEN = 13 /* the target slot still holds an item: damaged node */
};

enum { BT_ORDER = 6, BT_MAXKEYS = BT_ORDER - 1 };

/* One stored item: the tree's own copy (null when the slot is empty). */
struct bData_t {
  int32_t size;
  void* data;
};

struct bNodeType_t {
  int16_t count;                   /* items in the node, 1 to 5 */
  bNodeType_t* branch[BT_ORDER];   /* branch[i]: items before key[i]; null in a leaf */
  bData_t* key[BT_MAXKEYS];        /* ascending; at and above count data is null */
  bNodeType_t* next;               /* right neighbour on the same level */
};

typedef short (*btCopyFn_t)(void* source, void* target);
typedef compare_t (*btCompareFn_t)(void* a, void* b);
typedef void (*btFreeFn_t)(void* item);

class dsBPlusTree {
public:
  dsBPlusTree();
  explicit dsBPlusTree(void (*freeFn)(void*));
  ~dsBPlusTree();
  dsBPlusTree(const dsBPlusTree&) = delete;
  dsBPlusTree& operator=(const dsBPlusTree&) = delete;

  /* Inserts a copy of the size bytes of item: 0, 10 (no memory, also for a
     size below 1), 11 (an equal item is already there; tree unchanged), 13
     (damaged node or tree) or copyFn's non-zero result. */
  short IsertItem(void* item, int size, short (*copyFn)(void*, void*),
                  compare_t (*compareFn)(void*, void*));
  /* The tree's copy of the item equal to item, or null. */
  void* SearchItem(void* item, compare_t (*compareFn)(void*, void*));

  bNodeType_t* root;
  btCompareFn_t compareFn;
  btCopyFn_t copyFn;
  btFreeFn_t freeFn;   /* kept with the tree; item storage is released by the tree */
  bool damaged;        /* kept for callers; no failed insertion sets it, and while it is set
                          IsertItem refuses with 13 */

private:
  struct Pool;    /* the chunks, free lists and counts of the tree's memory */
  struct Step {   /* one level of the path of an insertion */
    bNodeType_t* node;
    int position;
  };
  void FreeMemory(bNodeType_t* node);
  void* SearchTree(bData_t* item, bNodeType_t* node);
  void SearchNode(bData_t* item, bNodeType_t* node, int* found, int* position);
  short InsertNode(bData_t* item);
  short PushIn(const bData_t* item, bNodeType_t* newChild, bNodeType_t* right, bNodeType_t* node,
               int position, bNodeType_t** out);
  short Split(const bData_t* item, bNodeType_t* newChild, bNodeType_t* right, bNodeType_t* node,
              int position, bNodeType_t** left, bNodeType_t** rightNode);
  static bNodeType_t* LeftNeighbour(const Step* path, int d);
  short BuildNode(const bData_t* const* src, int n, bNodeType_t* const* br, int nb,
                  bNodeType_t** out);
  bNodeType_t* NewNode(size_t itemBytes);
  void ReleaseNode(bNodeType_t* node, size_t size);
  short CopyItem(const bData_t* source, bData_t* target);
  void ReleaseItem(bData_t* slot);

  Pool* pool;     /* null until the first insertion */
};

/* The tree's memory, through the traced allocation functions. A size of 0
   gives null without allocating; BTreeFree frees a non-null *p and sets it
   to null. */
void* BTreeMalloc(const char* file, unsigned line, size_t size);
void BTreeFree(const char* file, unsigned line, void** p);

/* Test seam: when set, BTreeMalloc asks it before each allocation and gives
   null (as for a failed allocation) when it answers true. */
extern bool (*BTreeMallocRefused)(size_t size);
/* Test seam: when not 0, the largest chunk the tree takes; 1 gives every
   node and every item storage a chunk of its own, so that each is an
   allocation that BTreeMallocRefused sees. */
extern size_t BTreeChunkLimit;

#endif
