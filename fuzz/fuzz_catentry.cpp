// Fuzz target: a message catalog entry and its formatting. The input is an
// entry's stored body (a template, a compiled body or any other form, with
// pseudo-nulls): it is checked as the catalog cache checks every entry it
// loads, and a body that passes is formatted, narrow and wide, with inserts.
//
// The inserts: the formatter takes each argument by the type the checked
// body names. The call below passes eight doubles and then only one value,
// the address of a mapped page whose low 32 bits are small: as a pointer it
// points at the text "a" (narrow and wide), as an int it is a small width
// or number. On x86-64 (arguments by class, in registers then on the stack)
// every argument the body asks for is thus a valid one of its type.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <vector>

#include "fuzzenv.h"
#include "nlsintern.h"

namespace {

uintptr_t gInsert;   // 0 when the page could not be mapped: check only

void mapInsertPage() {
#if defined(__x86_64__)
  const uintptr_t base = (uintptr_t)0x200000000000ULL;   // clear of the sanitizers' ranges
  void* page = mmap((void*)base, 4096, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (page != (void*)base) return;
  char* p = static_cast<char*>(page) + 0x20;
  wchar_t a = L'a';
  memcpy(p, &a, sizeof a);   // "a" narrow (then zero bytes) and L"a" wide
  gInsert = (uintptr_t)p;
#endif
}

template <class C>
int format(C* out, size_t size, const char* body, uint32_t len, ...) {
  va_list args;
  va_start(args, len);
  int n = getNlsGlobalObjectHandle()->nlOrderInsert(out, size, body, len, args);
  va_end(args);
  return n;
}

// A checked template takes at most 63 arguments (a compiled body 33): 8
// doubles in registers and 72 values (4 in registers, 68 on the stack) serve
// any mix of them.
#define I gInsert
#define I8 I, I, I, I, I, I, I, I
#define ARGS 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, I8, I8, I8, I8, I8, I8, I8, I8, I8

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzenv::privateDir();
  fuzzenv::startMessages(ctUtlAppl);
  mapInsertPage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  ReplacePseudoNull(text.data(), (uint32_t)size);
  if (!nlCheckBody(text.data(), (uint32_t)size) || gInsert == 0) return 0;
  char narrow[1024];
  wchar_t wide[1024];
  int n = format(narrow, sizeof narrow, text.data(), (uint32_t)size, ARGS);
  if (n < 0 || (size_t)n >= sizeof narrow || strlen(narrow) != (size_t)n) __builtin_trap();
  n = format(wide, sizeof wide / sizeof wide[0], text.data(), (uint32_t)size, ARGS);
  if (n < 0 || (size_t)n >= sizeof wide / sizeof wide[0] || wcslen(wide) != (size_t)n)
    __builtin_trap();
  return 0;
}
