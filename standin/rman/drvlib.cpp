/* sbtdrive: loading the media-management library, the init lists of sbtinit
   and sbtinit2, the context area, and reading back SBT errors. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sbtdrive.h"

namespace {

/* Items read from sbtinit's output list before it counts as unterminated. */
constexpr unsigned kMaxOutputItems = 64;
/* The largest context area the driver allocates. */
constexpr uint64_t kMaxCtxSize = 1ull << 30;
/* The client API version the driver reports to sbtinit2: 2.0. */
uint64_t gClientVersion = 0x0200;

// Fills *fn only when the symbol is found; F is deduced from the member that receives it.
template <typename F>
bool resolve(const drvLib& lib, const char* name, F** fn) {
  // Drops any older error, so that the text read after a failed lookup belongs to this one. If the
  // symbol exists but is null, dlerror gives nothing and the message says "null symbol".
  dlerror();
  void* p = dlsym(lib.handle, name);
  if (p == nullptr) {
    const char* e = dlerror();
    drvErr("%s: entry point %s not found: %s", lib.path, name, e ? e : "null symbol");
    return false;
  }
  *fn = reinterpret_cast<F*>(p);
  return true;
}

}  // namespace

// On failure the library is unloaded again and *lib is empty, so the caller has nothing to
// release. The path is set before the lookups because resolve prints it.
bool drvLoad(const drvOptions& o, drvLib* lib, bool sbt1Names) {
  lib->path = o.library;
  lib->handle = dlopen(o.library, RTLD_NOW | (o.rtldGlobal ? RTLD_GLOBAL : RTLD_LOCAL));
  if (lib->handle == nullptr) {
    const char* e = dlerror();
    drvErr("cannot load %s: %s", o.library, e ? e : "unknown reason");
    return false;
  }
  bool ok = resolve(*lib, "sbtinit", &lib->sbtinit);
  // The SBT 2.0 commands need only sbtinit by name, since their other entry points come from the
  // table it hands out. SBT 1.x has each function looked up here.
  if (ok && sbt1Names) {
    ok = resolve(*lib, "sbtopen", &lib->sbtopen) && resolve(*lib, "sbtwrite", &lib->sbtwrite) &&
         resolve(*lib, "sbtread", &lib->sbtread) && resolve(*lib, "sbtclose", &lib->sbtclose) &&
         resolve(*lib, "sbtinfo", &lib->sbtinfo) && resolve(*lib, "sbtremove", &lib->sbtremove);
  }
  if (!ok) drvUnload(lib);
  return ok;
}

// Clearing the record makes a second call harmless and leaves no function pointers into the
// unloaded library.
void drvUnload(drvLib* lib) {
  if (lib->handle != nullptr) dlclose(lib->handle);
  *lib = drvLib{};
}

// The input list has room for the optional trace file and the end item; without a trace file the
// end item moves to index 0.
bool drvInit(const drvOptions& o, const drvLib& lib, drvInitInfo* info, const char* label) {
  sbtInitItem in[2] = {};
  unsigned n = 0;
  if (o.traceFile != nullptr) {
    in[n].type = SBTINIT_IN_TRACE_FILE;
    in[n].value = const_cast<char*>(o.traceFile);
    ++n;
  }
  in[n].type = SBTINIT_IN_END;
  in[n].value = nullptr;

  // The record starts at -1, so a library that fails without filling it shows -1 in the message
  // and not a 0 that looks like success.
  bserc se = {-1, -1};
  sbtInitItem* out = nullptr;
  int rc = lib.sbtinit(&se, in, &out);
  if (rc != 0) {
    drvErr("%s returned %d: SBT error %d, secondary code %d", label, rc, se.code, se.secondary);
    return false;
  }
  return drvParseOutput(out, info, label);
}

// The description and the table are kept as pointers, not copied, so they must not be used after
// the library is unloaded. After a false return, *info may be partly filled.
bool drvParseOutput(const sbtInitItem* out, drvInitInfo* info, const char* label) {
  if (out == nullptr) {
    drvErr("%s succeeded but gave no output list", label);
    return false;
  }
  *info = drvInitInfo{};
  for (unsigned i = 0;; ++i) {
    // The test comes before the item is read, so indexes 0 to 63 are looked at and out[64] is
    // never touched.
    if (i == kMaxOutputItems) {
      drvErr("%s: the output list has no end item within %u items", label, kMaxOutputItems);
      return false;
    }
    const sbtInitItem& it = out[i];
    if (it.type == SBTINIT_OUT_END) break;
    // For now this is only a cast; the value is read as a number in the second switch, for the
    // types that carry one.
    const uint64_t* num = static_cast<const uint64_t*>(it.value);
    // The proxy item is a bare flag, so its value may be null.
    bool needsValue = it.type != SBTINIT_OUT_PROXY;
    switch (it.type) {
      case SBTINIT_OUT_MAX_FILE_SIZE: info->haveMaxSize = true; break;
      case SBTINIT_OUT_API_VERSION: info->haveVersion = true; break;
      case SBTINIT_OUT_DESCRIPTION: info->haveDesc = true; break;
      case SBTINIT_OUT_FUNCTIONS: info->haveTable = true; break;
      case SBTINIT_OUT_CTX_SIZE: info->haveCtxSize = true; break;
      case SBTINIT_OUT_MMS_VERSION: info->haveMmsVersion = true; break;
      case SBTINIT_OUT_PROXY: info->haveProxy = true; break;
      case SBTINIT_OUT_MAX_PROXY_FILES: info->haveMaxProxy = true; break;
      default: needsValue = false; break;   /* unknown items are skipped */
    }
    // Must stay between the two switches: the second one follows the pointer that is checked here.
    if (needsValue && it.value == nullptr) {
      drvErr("%s: output item of type %llu has no value", label, (unsigned long long)it.type);
      return false;
    }
    switch (it.type) {
      case SBTINIT_OUT_MAX_FILE_SIZE: info->maxSize = *num; break;
      case SBTINIT_OUT_API_VERSION: info->apiVersion = *num; break;
      case SBTINIT_OUT_DESCRIPTION: info->desc = static_cast<const char*>(it.value); break;
      case SBTINIT_OUT_FUNCTIONS: info->table = static_cast<sbt_mms_fptr*>(it.value); break;
      case SBTINIT_OUT_CTX_SIZE: info->ctxSize = *num; break;
      case SBTINIT_OUT_MMS_VERSION: info->mmsVersion = *num; break;
      case SBTINIT_OUT_MAX_PROXY_FILES: info->maxProxyFiles = *num; break;
      default: break;
    }
    ++info->items;
  }
  return true;
}

bool drvBegin(const drvOptions& o, const drvLib& lib, drvSession* s) {
  *s = drvSession{};
  if (!drvInit(o, lib, &s->info, "sbtinit")) return false;
  return drvStart(o, s);
}

// Expects s->info to be filled by sbtinit. On each failure path the context is either not yet
// allocated or already freed by drvEnd, so the caller has nothing to clean up.
bool drvStart(const drvOptions& o, drvSession* s) {
  const drvInitInfo& in = s->info;
  if (!in.haveTable) {
    drvErr("sbtinit gave no SBT 2.0 entry-point table");
    return false;
  }
  s->t = in.table;
#define DRV_CHECK_SLOT(slot, name, ret, params)                                       \
  if (s->t->name == nullptr) {                                                        \
    drvErr("the entry-point table has no " #name " (slot %d)", slot);                 \
    return false;                                                                     \
  }
  // Every listed slot is checked before the first call through the table, so later code can call
  // the entries without testing them.
  SBT_V2_ENTRY_POINTS(DRV_CHECK_SLOT)
#undef DRV_CHECK_SLOT
  if (!in.haveCtxSize || in.ctxSize == 0 || in.ctxSize > kMaxCtxSize) {
    if (!in.haveCtxSize)
      drvErr("sbtinit gave no context size");
    else
      drvErr("sbtinit gave a context size of %llu bytes; sbtdrive accepts 1 to %llu",
             (unsigned long long)in.ctxSize, (unsigned long long)kMaxCtxSize);
    return false;
  }
  // The limit of 1 GiB checked above makes this fit even a 32-bit size_t.
  s->ctxSize = in.ctxSize;
  s->ctx = drvAlloc(s->ctxSize);
  if (s->ctx == nullptr) {
    drvErr("cannot allocate a context area of %zu bytes", s->ctxSize);
    return false;
  }
  /* Poisoned, so that a library that reads a field it never set shows it. */
  memset(s->ctx, 0xA5, s->ctxSize);

  uint64_t level = o.traceLevel;
  // The items carry pointers to 64-bit values, not the values themselves; level is a local
  // variable and ends with this function.
  sbtInitItem in2[] = {{SBTINIT2_IN_TRACE_LEVEL, &level},
                       {SBTINIT2_IN_CLIENT_VERSION, &gClientVersion},
                       {SBTINIT2_IN_OP_NOTIFY, nullptr},
                       {SBTINIT2_IN_END, nullptr}};
  sbtInitItem* dummy = nullptr;
  if (s->t->sbtinit2(s->ctx, 0, in2, &dummy) != 0) {
    // The error has to be fetched first, because sbterror needs the context that drvEnd frees.
    drvReportError(*s, "sbtinit2");
    drvEnd(s);
    return false;
  }
  return true;
}

// The context is freed and both pointers are cleared even when sbtend fails, so a second call does
// nothing and returns true.
bool drvEnd(drvSession* s) {
  bool ok = true;
  if (s->ctx != nullptr && s->t != nullptr) {
    if (s->t->sbtend(s->ctx, 0) != 0) {
      drvReportError(*s, "sbtend");
      ok = false;
    }
  }
  free(s->ctx);
  s->ctx = nullptr;
  s->t = nullptr;
  return ok;
}

// Returns false if sbterror itself fails, and then *e is not written. The text is not copied: it
// may lie in the context area, so it must be used before drvEnd.
bool drvSbtError(const drvSession& s, drvSbtErr* e) {
  unsigned long err = 0;
  void* native = nullptr;
  // A non-null start value separates a library that stores null from one that leaves the argument
  // alone; utf8Null is true only for the first.
  void* utf8 = reinterpret_cast<void*>(1);
  if (s.t->sbterror(s.ctx, 0, &err, &native, &utf8) != 0) return false;
  *e = drvSbtErr{};
  e->code = err;
  e->text = "";
  e->utf8Null = utf8 == nullptr;
  if (native != nullptr) {
    const char* p = static_cast<const char*>(native);
    const char* base = reinterpret_cast<const char*>(s.ctx);
    size_t limit = 4096;
    e->textSet = true;
    // Text inside the context area is read no further than the area's end: with 4096 bytes and
    // text at offset 4000, the limit is 96. Text elsewhere is cut at 4096. As the terminator may
    // lie beyond the limit, e->len has to go with the text when it is printed.
    if (s.ctx != nullptr && p >= base && p < base + s.ctxSize) {
      limit = static_cast<size_t>(base + s.ctxSize - p);
      e->inside = true;
    }
    e->text = p;
    e->len = static_cast<int>(strnlen(p, limit));
  }
  return true;
}

// Returns the SBT error code so that the caller can act on it, or 0 when sbterror gave none.
unsigned long drvReportError(const drvSession& s, const char* call) {
  drvSbtErr e;
  if (!drvSbtError(s, &e)) {
    drvErr("%s failed, and sbterror failed too", call);
    return 0;
  }
  if (e.len > 0)
    drvErr("%s failed: SBT error %lu: %.*s", call, e.code, e.len, e.text);
  else
    drvErr("%s failed: SBT error %lu", call, e.code);
  return e.code;
}

// The silent form of drvReportError, for callers that judge the code themselves; 0 also stands for
// a failed sbterror.
unsigned long drvErrorCode(const drvSession& s) {
  drvSbtErr e;
  return drvSbtError(s, &e) ? e.code : 0;
}

void drvReportBserc(const char* call, const bserc& se) {
  drvErr("%s failed: SBT error %d, secondary code %d", call, se.code, se.secondary);
}
