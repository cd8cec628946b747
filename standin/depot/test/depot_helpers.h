// Plain helpers shared by the storage stand-in's tests, the client layer's
// binding tests and the stand-in's benchmark: the entry points of a stand-in
// loaded with dlopen, a run of depotadm on a store, and the records of a
// dpaInitEx log-on.
#ifndef VEXO_DEPOT_HELPERS_H
#define VEXO_DEPOT_HELPERS_H

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <string>

#include "dpaapi.h"

// The entry points of one loaded library.
struct DepotApi {
#define DEPOT_API_FIELD(name, params, args) name##_fn name = nullptr;
  DPA_ENTRY_POINTS(DEPOT_API_FIELD)
#undef DEPOT_API_FIELD
  void* handle = nullptr;

  // Loads the library at path and binds all its entry points; false (see
  // dlerror) when it cannot be loaded or lacks one.
  bool load(const char* path) {
    handle = dlopen(path, RTLD_NOW);
    if (handle == nullptr) return false;
#define DEPOT_API_BIND(name, params, args) \
  name = reinterpret_cast<name##_fn>(dlsym(handle, #name)); \
  if (name == nullptr) return false;
    DPA_ENTRY_POINTS(DEPOT_API_BIND)
#undef DEPOT_API_BIND
    return true;
  }
};

// Runs the depotadm at admPath on store with args (shell words); its exit
// code (-1 when it did not run to an end), its output and errors in out.
inline int depotAdm(const char* admPath, const std::string& store, const std::string& args,
                    std::string* out = nullptr) {
  std::string cmd = std::string(admPath) + " -store=" + store + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int st = pclose(p);
  if (out != nullptr) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The records of a dpaInitEx log-on as the agent fills them: API level
// 5.5, no owner, the agent's application type, options as given (NULL: none).
// Not copied, since the input record points at the level record.
struct DepotLogonRecord {
  dpaApiVersionEx version;
  dpaInitExIn_t in;
  dpaInitExOut_t out;

  DepotLogonRecord(const char* node, const char* password, const char* options = nullptr) {
    memset(&version, 0, sizeof version);
    version.stVersion = 2;
    version.version = 5;
    version.release = 5;
    memset(&in, 0, sizeof in);
    in.stVersion = 4;
    in.apiVersionExP = &version;
    in.node = const_cast<char*>(node);
    in.owner = const_cast<char*>("");
    in.password = const_cast<char*>(password);
    in.applicationType = const_cast<char*>("VEX Oracle SUN");
    in.configFile = const_cast<char*>("");
    in.options = const_cast<char*>(options);
    memset(&out, 0, sizeof out);
    out.stVersion = 2;
  }
  DepotLogonRecord(const DepotLogonRecord&) = delete;
  DepotLogonRecord& operator=(const DepotLogonRecord&) = delete;
};

#endif
