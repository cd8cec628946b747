/* The per-process session table: making, growing and releasing it, finding
   the calling process's entry and the accessors of the SBT 1.x entry
   points. */
#include "oracle/common/vexosess.h"

#include <string.h>

#include "common/agtmem.h"
#include "common/agttrace.h"
#include "nls/nlcheck.h"
#include "nls/nlconv.h"
#include "nls/nls.h"
#include "oracle/unx/psvexo.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexoerr.h"
#include "oracle/common/vexoevtlog.h"
#include "thrd/vxthread.h"

// Holds call state between entry points in one growable array, where an entry belongs to the id
// that psvexoGetID returns and ownerId 0 marks it free. InitOrcBlock has to come first, then
// AddOrcBlock or AdoptOrcBlock claims an entry; the accessors look the caller's entry up again on
// each call, so no pointer into the array is kept while growth may move it. DelOrcBlock gives one
// entry back, FreeOrcBlock drops the whole array. Changes to the array's size and to the stored
// context records are made under orcMutex.
static const char* const FILENAME = __FILE__;

OrcBlock* pOrcBlock = nullptr;
// Counts allocated entries, free ones included, so it is the bound for scans and not the number of
// owners.
int32_t arraySize = 0;
// An error-checking mutex refuses a second lock by its holder, so the functions here do their
// look-ups before locking and write their messages after unlocking.
pthread_mutex_t orcMutex = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;

/* Entry indexes are 16-bit: the table never holds more entries. */
static const int32_t ORC_MAX_ENTRIES = INT16_MAX;

/* Catalog message 2522 to the error log. */
static void logNoMemory()
{
  VEXO_LOG_MSG(vexoErrorMsg, 2522);
}

/* The storage API's text for rc to the error log. */
static void logApiText(short rc)
{
  char text[VEXO_ERRTEXT_SIZE];
  vexoGetApiMsg(0, 0, rc, text);
  vexoErrorMsg(text);
}

// The single zeroed entry starts out free; the caller still needs AddOrcBlock to own it. An
// existing table is left alone and gives -1.
short InitOrcBlock()
{
  if (pOrcBlock != nullptr)
    return -1;
  psMutexLock(&orcMutex);
  OrcBlock* table = static_cast<OrcBlock*>(agtCalloc(FILENAME, __LINE__, 1, sizeof(OrcBlock)));
  if (table != nullptr) {
    pOrcBlock = table;
    arraySize = 1;
  }
  psMutexUnlock(&orcMutex);
  if (table == nullptr) {
    logNoMemory();
    return 2522;
  }
  return 0;
}

// Takes the first free entry before growing by one. With one entry already owned, the array grows
// to two, index 1 is claimed and arraySize becomes 2. It does not look for an entry the caller
// already has; AdoptOrcBlock checks that first.
short AddOrcBlock()
{
  static const char* const fn = "AddOrcBlock()";
  unsigned self = psvexoGetID();
  short rc = 0;
  if (pOrcBlock == nullptr)
    return -1;
  psMutexLock(&orcMutex);
  int32_t i = 0;
  while (i < arraySize && pOrcBlock[i].ownerId != 0)
    i++;
  if (i < arraySize) {
    pOrcBlock[i].ownerId = self;
  } else {
    // Reallocating through a local pointer means pOrcBlock changes only on success.
    OrcBlock* grown = pOrcBlock;
    if (arraySize >= ORC_MAX_ENTRIES ||
        agtRealloc(FILENAME, __LINE__, &grown, ((size_t)arraySize + 1) * sizeof(OrcBlock)) ==
            nullptr) {
      rc = 2522;   /* the table stays as it was */
    } else {
      pOrcBlock = grown;
      // The added entry must start zeroed, because a non-null ctx would later be freed as a real
      // record.
      memset(&pOrcBlock[arraySize], 0, sizeof(OrcBlock));
      pOrcBlock[arraySize].ownerId = self;
      arraySize++;
    }
  }
  psMutexUnlock(&orcMutex);
  if (rc != 0) {
    logNoMemory();
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - No Memory\n\n", fn);
  }
  return rc;
}

// Reports a miss only by -1, which suits callers for whom having no entry is normal. The cast
// holds because the highest index is INT16_MAX - 1.
short FindOrcBlock()
{
  unsigned self = psvexoGetID();
  for (int32_t i = 0; pOrcBlock != nullptr && i < arraySize; i++)
    if (pOrcBlock[i].ownerId == self)
      return (short)i;
  return -1;
}

// traceIt controls just the enter and exit lines; a miss is logged and traced either way.
short SearchOrcBlock(int traceIt)
{
  static const char* const fn = "SearchOrcBlock()";
  if (traceIt)
    VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  short index = FindOrcBlock();
  if (index < 0) {
    logApiText(2014);
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - Can't find the block.  blockID = %u\n\n", fn,
             psvexoGetID());
    return -1;
  }
  if (traceIt)
    VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", fn, index);
  return index;
}

// Without an entry both outputs stay untouched, so the caller should preset them. name needs room
// for ORC_APICALL_SIZE bytes.
void AccessOrcBlock(short* rc, char* name)
{
  short i = SearchOrcBlock(0);
  if (i < 0)
    return;
  if (rc != nullptr)
    *rc = pOrcBlock[i].lastRc;
  if (name != nullptr)
    memcpy(name, pOrcBlock[i].lastApiCall, ORC_APICALL_SIZE);
}

void UpdateOrcBlock(short rc, const char* name)
{
  short i = SearchOrcBlock(0);
  if (i < 0)
    return;
  psMutexLock(&orcMutex);
  pOrcBlock[i].lastRc = rc;
  vexoCopyCut(pOrcBlock[i].lastApiCall, ORC_APICALL_SIZE, name);
  psMutexUnlock(&orcMutex);
}

short InsertOrcHandle(unsigned handle)
{
  short i = SearchOrcBlock(0);
  if (i >= 0) {
    psMutexLock(&orcMutex);
    pOrcBlock[i].dpaHandle = handle;
    psMutexUnlock(&orcMutex);
  }
  return 0;
}

short InsertCtxBlock(const orcObj_t* ctx)
{
  if (ctx == nullptr)
    return 2539;
  short i = SearchOrcBlock(0);
  if (i < 0)
    return 0;
  psMutexLock(&orcMutex);
  // Allocating before the old record is released lets a failure leave the previous context and
  // state in place.
  orcObj_t* copy = static_cast<orcObj_t*>(agtMalloc(FILENAME, __LINE__, sizeof(orcObj_t)));
  if (copy != nullptr) {
    memcpy(copy, ctx, sizeof(orcObj_t));
    /* ctx may be the very copy that is replaced: read only the new one. */
    if (pOrcBlock[i].ctx != nullptr)
      agtFree(&pOrcBlock[i].ctx, FILENAME, __LINE__);
    pOrcBlock[i].ctx = copy;
    pOrcBlock[i].state = copy->state;
  }
  psMutexUnlock(&orcMutex);
  if (copy == nullptr) {
    logNoMemory();
    return 2522;
  }
  return 0;
}

void ResetOrcBlockFile()
{
  short i = FindOrcBlock();
  if (i < 0)
    return;
  psMutexLock(&orcMutex);
  OrcBlock& e = pOrcBlock[i];
  e.state = ORC_STATE_SETUP;
  e.dpaHandle = 0;
  e.bytesWritten = 0;
  e.lastRc = 0;
  e.lastApiCall[0] = '\0';
  if (e.ctx != nullptr)
    ClearCtxFile(e.ctx);
  psMutexUnlock(&orcMutex);
}

void ClearCtxFile(orcObj_t* ctx)
{
  ctx->state = ORC_STATE_SETUP;
  ctx->dpaHandle = 0;
  ctx->sendErrorFlag = 0;
}

bool OrcBlockHoldsFile()
{
  short i = FindOrcBlock();
  if (i < 0)
    return false;
  psMutexLock(&orcMutex);
  int32_t state = pOrcBlock[i].state;
  psMutexUnlock(&orcMutex);
  return state == ORC_STATE_BACKUP || state == ORC_STATE_RESTORE ||
         state == ORC_STATE_RESTORE_END;
}

// The entry is cleared where it stands and the array does not shrink, so the indexes of other
// owners stay valid.
short DelOrcBlock()
{
  short i = FindOrcBlock();
  if (i < 0) {
    logApiText(110);
    return 2014;
  }
  psMutexLock(&orcMutex);
  OrcBlock& e = pOrcBlock[i];
  if (e.ctx != nullptr)
    agtFree(&e.ctx, FILENAME, __LINE__);
  /* A free entry is all zero, so the next owner finds no name or failed
     call of the last one. */
  memset(&e, 0, sizeof e);
  psMutexUnlock(&orcMutex);
  return 0;
}

void FreeOrcBlock()
{
  psMutexLock(&orcMutex);
  // Context records go before the array, which holds the pointers to them.
  for (int32_t i = arraySize - 1; pOrcBlock != nullptr && i >= 0; i--)
    if (pOrcBlock[i].ctx != nullptr)
      agtFree(&pOrcBlock[i].ctx, FILENAME, __LINE__);
  if (pOrcBlock != nullptr)
    agtFree(&pOrcBlock, FILENAME, __LINE__);
  arraySize = 0;
  psMutexUnlock(&orcMutex);
}

short psvexoPutNodeName(const char* node)
{
  static const char* const fn = "psvexoPutNodeName()";
  VEXTRACE(TR_ORCLEVEL1, "Enter %s\n", fn);
  short i = SearchOrcBlock(1);
  if (i < 0) {
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - no session-table entry\n", fn);
    return -1;
  }
  if (node == nullptr)
    node = "";
  // The longest accepted name leaves one byte for the terminator. A longer one empties the stored
  // name instead of being cut, and null stores an empty name.
  size_t len = strnlen(node, ORC_NODE_SIZE);
  if (len >= ORC_NODE_SIZE) {
    pOrcBlock[i].nodeName[0] = '\0';
    VEXTRACE(TR_ORCLEVEL0, " %s: Exit - node name longer than %d characters\n", fn,
             ORC_NODE_SIZE - 1);
    return -1;
  }
  memcpy(pOrcBlock[i].nodeName, node, len + 1);
  VEXTRACE(TR_ORCLEVEL1, "Exit %s, rc = %d\n", fn, 0);
  return 0;
}

// Gives a caller without an entry a new one, filled with the node name and context of the first
// owned entry that has a context.
short AdoptOrcBlock()
{
  if (pOrcBlock == nullptr)
    return -1;
  if (FindOrcBlock() >= 0)
    return 0;
  int32_t model = 0;
  while (model < arraySize && (pOrcBlock[model].ownerId == 0 || pOrcBlock[model].ctx == nullptr))
    model++;
  bool haveModel = model < arraySize;
  short rc = AddOrcBlock();
  // With no such entry to copy from, the new one stays zeroed apart from its owner, and that still
  // counts as success.
  if (rc != 0 || !haveModel)
    return rc;
  /* Indexes survive the growth; the record copy is a block of its own. */
  psvexoPutNodeName(pOrcBlock[model].nodeName);
  return InsertCtxBlock(pOrcBlock[model].ctx);
}
