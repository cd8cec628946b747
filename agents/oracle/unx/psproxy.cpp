/* Binding of the proxy-copy library: opened at its build-time path with
   immediate binding, its ten entry points looked up in table order, then its
   description function called with a larger buffer of its own. A missing
   library or name disables proxy copy; only the agent trace says why. */
#include "psproxy.h"

#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agttrace.h"
#include "pssettings.h"
#include "vxfile.h"
#include "vxstring.h"

static const char* const FILENAME = __FILE__;

namespace {

const char* const kFn = "psLoadPCFunctions";

constexpr bool sameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

/* The name a trace line gives an entry point: the trace has always called
   sbtpcend "sbtpend". */
constexpr const char* shownName(const char* symbol) {
  return sameText(symbol, "sbtpcend") ? "sbtpend" : symbol;
}

/* The proxy-copy slots of the table, in table order. */
struct PcSlot {
  const char* symbol;
  const char* shown;
  sbtpc_fn* sbt_mms_fptr::*slot;
};

#define PC_SLOT(slot, name) {#name, shownName(#name), &sbt_mms_fptr::name},
constexpr PcSlot pcSlots[] = {SBT_PC_ENTRY_POINTS(PC_SLOT)};
#undef PC_SLOT
static_assert(sizeof pcSlots / sizeof pcSlots[0] == SBT_PC_SLOTS, "ten proxy-copy slots");

/* The description function gets this much room: the library is not told the
   size of the buffer, so a longer text must not reach the caller's. */
enum { PC_DESC_ROOM = 4096 };

void clearPcSlots(sbt_mms_fptr* table) {
  for (const PcSlot& s : pcSlots) table->*(s.slot) = nullptr;
}

/* A library file may be replaced only by root or by the user the process
   runs as: anything else could put code into the database process. */
bool trustedFile(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    VEXTRACE(TR_PROXY0, " %s: Exit - %s: %s\n\n", kFn, path, strerror(errno));
    return false;
  }
  if (pkTrustOf(st, false) != PK_TRUST_OK) {
    VEXTRACE(TR_PROXY0, " %s: Exit - %s is not owned by root or uid %u, or others may write it\n\n",
             kFn, path, static_cast<unsigned>(geteuid()));
    return false;
  }
  return true;
}

short failed(sbt_mms_fptr* table, int* pcLoaded, void* handle) {
  if (handle != nullptr) dlclose(handle);
  if (table != nullptr) clearPcSlots(table);
  if (pcLoaded != nullptr) *pcLoaded = 0;
  return -1;
}

}  // namespace

short psLoadPCFunctionsFrom(const char* path, sbt_mms_fptr* table, int* pcLoaded, char* pcDesc) {
  VEXTRACE(TR_PROXY1, " %s: Enter\n", kFn);
  if (path == nullptr || table == nullptr || pcLoaded == nullptr || pcDesc == nullptr) {
    VEXTRACE(TR_PROXY0, " %s: Exit - no path, table, flag or description buffer\n\n", kFn);
    return failed(table, pcLoaded, nullptr);
  }
  if (!trustedFile(path)) return failed(table, pcLoaded, nullptr);

  void* handle = dlopen(path, RTLD_NOW);
  if (handle == nullptr) {
    const char* why = dlerror();
    VEXTRACE(TR_PROXY0, " %s: Exit - %s\n\n", kFn, why != nullptr ? why : path);
    return failed(table, pcLoaded, nullptr);
  }

  for (const PcSlot& s : pcSlots) {
    void* sym = dlsym(handle, s.symbol);
    if (sym == nullptr) {
      VEXTRACE(TR_PROXY0, " %s: Exit - Cannot find address of %s()\n\n", kFn, s.shown);
      return failed(table, pcLoaded, handle);
    }
    table->*(s.slot) = reinterpret_cast<sbtpc_fn*>(sym);
  }

  auto* describe = reinterpret_cast<sbtpcGetDescription_fn*>(dlsym(handle, SBTPC_DESCRIPTION_NAME));
  if (describe == nullptr) {
    VEXTRACE(TR_PROXY0, " %s: Exit - Cannot find address of pcGetDescrFuncP)\n\n", kFn);
    return failed(table, pcLoaded, handle);
  }

  char text[PC_DESC_ROOM] = {};
  describe(text);
  text[PC_DESC_ROOM - 1] = '\0';
  size_t n = strFitBytes(text, SBT_DESC_SIZE - 1);
  memcpy(pcDesc, text, n);
  pcDesc[n] = '\0';

  *pcLoaded = 1;
  VEXTRACE(TR_ORCLEVEL1, " %s: Exit - OK\n\n", kFn);
  return 0;
}

short psLoadPCFunctions(sbt_mms_fptr* table, int* pcLoaded, char* pcDesc) {
  return psLoadPCFunctionsFrom(psProxyCopyLib, table, pcLoaded, pcDesc);
}
