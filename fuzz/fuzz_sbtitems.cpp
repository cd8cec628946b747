// Fuzz target: the SBT 2.0 item lists and names. The agent is started once
// as the backup tool starts it (sbtinit, and a session that stays open so
// the start-up stays), against the storage stand-in's library with a store
// that does not exist; every input then gives a further sbtinit its item
// list (a trace file name in the private directory, unknown types, missing
// values), a session of its own sbtinit2's list (trace level, client
// version, notification) and sbtbackup its piece name, object list
// (database names, id, file type) and numbers, and ends it (sbtend). The
// open fails at the log-on, after everything the input carries was read.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzzenv.h"
#include "sbtapi.h"
#include "sbtint.h"

namespace {

std::string gDir;
std::vector<unsigned char> gKeeper(SBT_CTX_SIZE);   // the session that keeps the start-up
std::vector<unsigned char> gArea(SBT_CTX_SIZE);

void writeText(const std::string& path, const std::string& text) {
  if (!fuzzenv::writeFile(path.c_str(), reinterpret_cast<const uint8_t*>(text.data()),
                          text.size())) {
    perror(path.c_str());
    exit(1);
  }
}

// A text without "/" and zero bytes: a file name inside the private directory.
std::string plainName(FuzzedDataProvider& in, size_t max) {
  std::string s = in.ConsumeRandomLengthString(max);
  for (char& c : s)
    if (c == '/' || c == '\0') c = '_';
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gDir = fuzzenv::privateDir();
  writeText(gDir + "/client.opt",
            "STOREDIR " + gDir + "/nostore\nJOURNAL " + gDir + "/journal\n");
  writeText(gDir + "/vexo.opt", "DPAI_DIR " + gDir + "\nDPAI_LOG " + gDir + "\nDPAI_ORC_DIR " +
                                    VEXO_INSTALL_DIR + "\nDPAI_ORC_CONFIG " + gDir +
                                    "/client.opt\n");
  setenv("VEXO_OPTFILE", (gDir + "/vexo.opt").c_str(), 1);
  setenv("DPAI_CONFIG", (gDir + "/client.opt").c_str(), 1);
  unsetenv("VEX_ORACLE");
  bserc se{0, 0};
  sbtInitItem none[] = {{SBTINIT_IN_END, nullptr}};
  sbtInitItem* out = nullptr;
  if (sbtinit(&se, none, &out) != 0) {
    fprintf(stderr, "fuzz: sbtinit failed (%d/%d): is the storage stand-in's library on "
                    "LD_LIBRARY_PATH?\n", se.code, se.secondary);
    exit(1);
  }
  sbtInitItem none2[] = {{SBTINIT2_IN_END, nullptr}};
  if (sbtinit2(gKeeper.data(), 0, none2, nullptr) != 0) {
    fprintf(stderr, "fuzz: sbtinit2 failed\n");
    exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  // sbtinit: up to four items; a trace file name of up to 1100 bytes.
  std::string trace = gDir + "/rt_" + plainName(in, 1100);
  std::vector<sbtInitItem> items;
  for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
    uint64_t type = in.ConsumeIntegralInRange<uint64_t>(0, 4);
    void* value = in.ConsumeBool() ? const_cast<char*>(trace.c_str()) : nullptr;
    items.push_back({type == SBTINIT_IN_END ? SBTINIT_IN_TRACE_FILE : type, value});
  }
  items.push_back({SBTINIT_IN_END, nullptr});
  bserc se{0, 0};
  sbtInitItem* out = nullptr;
  if (sbtinit(&se, items.data(), &out) != 0 || out == nullptr) __builtin_trap();
  int k = 0;
  while (out[k].type != SBTINIT_OUT_END)
    if (++k > 16) __builtin_trap();

  // sbtinit2 on a context area as the backup tool hands it over: never
  // cleared, and no longer (or never) an open session's.
  uint64_t level = in.ConsumeIntegral<uint64_t>();
  uint64_t client = in.ConsumeIntegral<uint64_t>();
  std::vector<sbtInitItem> items2;
  for (int n = in.ConsumeIntegralInRange(0, 5); n > 0; --n) {
    uint64_t type = in.ConsumeIntegralInRange<uint64_t>(0, 4);
    void* value = in.ConsumeBool() ? (type == SBTINIT2_IN_CLIENT_VERSION ? &client : &level)
                                   : nullptr;
    items2.push_back({type, value});
  }
  items2.push_back({SBTINIT2_IN_END, nullptr});
  memset(gArea.data(), 0xA5, gArea.size());
  void* ctx = gArea.data();
  if (sbtinit2(ctx, 0, items2.data(), nullptr) == 0) {
    // sbtbackup: database names, id, file type and unknown items, then the name.
    std::vector<std::string> names;
    for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
      names.push_back(in.ConsumeRandomLengthString(600));
    uint64_t dbid = in.ConsumeIntegral<uint64_t>();
    uint64_t ftype = in.ConsumeIntegralInRange<uint64_t>(0, 4);
    std::vector<sbtobject> objects;
    size_t next = 0;
    for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) {
      switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:
          objects.push_back({SBTOBJ_DBNAME, next < names.size() ? names[next++].data() : nullptr});
          break;
        case 1: objects.push_back({SBTOBJ_DBID, in.ConsumeBool() ? &dbid : nullptr}); break;
        case 2: objects.push_back({SBTOBJ_FILETYPE, in.ConsumeBool() ? &ftype : nullptr}); break;
        default: objects.push_back({in.ConsumeIntegralInRange<uint64_t>(0, 40), nullptr}); break;
      }
    }
    objects.push_back({SBTOBJ_END, nullptr});
    unsigned long block = in.ConsumeIntegral<uint32_t>();
    unsigned long max = in.ConsumeIntegral<uint64_t>();
    unsigned copy = in.ConsumeIntegral<uint32_t>();
    unsigned pool = in.ConsumeIntegral<uint32_t>();
    std::string piece = in.ConsumeRemainingBytesAsString();
    if (sbtbackup(ctx, 0, piece.data(), objects.data(), block, max, copy, pool) == 0)
      __builtin_trap();   // there is no store: the open cannot succeed
    sbtend(ctx, 0);
  }
  unlink(trace.c_str());
  fuzzenv::emptyErrorLog();
  return 0;
}
