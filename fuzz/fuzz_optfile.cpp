// Fuzz target: the agent's option file. The input is the file's content: it
// is read into a context record as the start-up reads it, then one keyword
// is looked up in it and the filespace value is checked.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

#include "fuzzenv.h"
#include "vexoopt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzenv::privateDir();
  fuzzenv::startMessages(ctUtlAppl);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;   // fmemopen needs at least one byte
  std::vector<char> text(data, data + size);
  FILE* fp = fmemopen(text.data(), text.size(), "r");
  if (fp == nullptr) return 0;
  orcObj_t* ctx = new (std::nothrow) orcObj_t();
  if (ctx != nullptr) {
    vexoParseOptionFile(ctx, fp, "fuzz.opt", 0, 0);
    vexoCheckFS(ctx);
    for (const char* value : ctx->optValue)
      if (memchr(value, '\0', VEXO_OPT_VALUE_SIZE) == nullptr) __builtin_trap();
    char value[VEXO_OPT_VALUE_SIZE];
    vexoGetOption(fp, "VEXO_NODE", value, 0, 0);
    if (memchr(value, '\0', sizeof value) == nullptr) __builtin_trap();
    delete ctx;
  }
  fclose(fp);
  fuzzenv::emptyErrorLog();
  return 0;
}
