/* Run-time binding of the storage server's client API library: the entry-point
   name table, one not-loaded stub per entry point (typed with the entry
   point's own signature, so that a call through an unbound pointer is a call
   of the right function type), the static entry-point pointers and
   DDpaApiDL, which loads the library and binds all of them or none. */
#include <dlfcn.h>
#include <errno.h>

#include "common/agtmem.h"
#include "common/agttrace.h"
#include "common/dpaapiobj.h"

static const char* const FILENAME = __FILE__;

#define DDPA_NAME_ROW(name, params, args) #name,
const char dpaFunctionNames[DPA_ENTRY_POINT_COUNT][35] = {DPA_ENTRY_POINTS(DDPA_NAME_ROW)};
#undef DDPA_NAME_ROW

int DepoFunctionNotLoaded() {
  static const char fn[] = "DepoFunctionNotLoaded()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  VEXTRACE(TR_API, "Depo function not loaded\n");
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, DDPA_RC_NOT_LOADED);
  return DDPA_RC_NOT_LOADED;
}

/* The stubs take whatever the call carried and answer 1. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
#define DDPA_STUB(name, params, args) \
  static dsInt16_t notLoaded_##name params { return (dsInt16_t)DepoFunctionNotLoaded(); }
DPA_ENTRY_POINTS(DDPA_STUB)
#undef DDPA_STUB
}
#pragma GCC diagnostic pop

#define DDPA_DEFINE_POINTER(name, params, args) name##_fn DDpaApi::m_fn##name##P = notLoaded_##name;
DPA_ENTRY_POINTS(DDPA_DEFINE_POINTER)
#undef DDPA_DEFINE_POINTER

void* DDpaApiDL::m_hDepoDll = nullptr;

void DDpaApi::ClearPointers() {
  static const char fn[] = "DDpaApi::ClearPointers()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
#define DDPA_RESET_POINTER(name, params, args) m_fn##name##P = notLoaded_##name;
  DPA_ENTRY_POINTS(DDPA_RESET_POINTER)
#undef DDPA_RESET_POINTER
  VEXTRACE(TR_API, "Exit %s\n", fn);
}

/* ---- DDpaApiDL ---- */

DDpaApiDL::DDpaApiDL() : DDpaApi("", "", "", nullptr) {
  VEXTRACE(TR_API, "Enter & Exit %s\n", "DDpaApiDL::DDpaApiDL()");
}

DDpaApiDL::DDpaApiDL(const char* node, const char* password, const char* optFile,
                     dpaPWCallback_t callback)
    : DDpaApi(node, password, optFile, callback) {
  VEXTRACE(TR_API, "Enter & Exit %s\n", "DDpaApiDL::DDpaApiDL()");
}

DDpaApiDL::DDpaApiDL(const char* logDirectory, const char* node, const char* password,
                     const char* optFile, dpaPWCallback_t callback)
    : DDpaApi(logDirectory, node, password, optFile, callback) {
  VEXTRACE(TR_API, "Enter & Exit %s\n", "DDpaApiDL::DDpaApiDL()");
}

DDpaApiDL::~DDpaApiDL() { VEXTRACE(TR_API, "Enter & Exit %s\n", "DDpaApiDL::~DDpaApiDL()"); }

int DDpaApiDL::Setup() {
  static const char fn[] = "DDpaApiDL::Setup()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  if (m_hDepoDll != nullptr) {
    VEXTRACE(TR_API, "DPT API already loaded\n");
    return 0;
  }
  int rc = 0;
  errno = 0;
  VEXTRACE(TR_API, "Calling dlopen()\n");
  /* The plain name: the loader's search path decides where the library is
     found; every symbol is resolved now. */
  m_hDepoDll = dlopen("libApiDP64.so", RTLD_NOW);
  if (m_hDepoDll == nullptr) {
    int err = errno;
    const char* why = dlerror();
    VEXTRACE(TR_API, "ERROR: could not load the DPT API.\nerrno = %d, dlerror() returned\n %s",
             err, why ? why : getNullString(why));
    Cleanup();
    rc = DDPA_RC_BIND_FAILED;
  } else {
    VEXTRACE(TR_API, "DPT API loaded successfully\n");
    void* found[DPA_ENTRY_POINT_COUNT];
    for (int i = 0; i < DPA_ENTRY_POINT_COUNT && rc == 0; i++) {
      found[i] = dlsym(m_hDepoDll, dpaFunctionNames[i]);
      if (found[i] == nullptr) {
        VEXTRACE(TR_API, "ERROR: entry point %s not found in the DPT API\n", dpaFunctionNames[i]);
        Cleanup();
        rc = DDPA_RC_BIND_FAILED;
      }
    }
    if (rc == 0) {
      int i = 0;
#define DDPA_BIND_POINTER(name, params, args) m_fn##name##P = reinterpret_cast<name##_fn>(found[i++]);
      DPA_ENTRY_POINTS(DDPA_BIND_POINTER)
#undef DDPA_BIND_POINTER
    }
  }
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, rc);
  return rc;
}

int DDpaApiDL::Cleanup() {
  static const char fn[] = "DDpaApiDL::Cleanup()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  if (m_hDepoDll == nullptr) {
    VEXTRACE(TR_API, "DPT API is not loaded\n");
  } else {
    dlclose(m_hDepoDll);
    m_hDepoDll = nullptr;
  }
  ClearPointers();
  VEXTRACE(TR_API, "Exit %s, rc = %d\n", fn, 0);
  return 0;
}
