// Fuzz target: the pick list's answer parser and the fitting of an entry
// text to the screen. The first input byte gives the number of entries
// (0 to 63), the rest is the operator's command line.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "fuzzenv.h"
#include "picklist.h"

namespace {

CLinkedList<utSyncObj_s>* gList;
enum { ENTRIES = 63 };

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzenv::privateDir();
  fuzzenv::startMessages(ctCLUtlAppl);
  gList = new CLinkedList<utSyncObj_s>();
  for (int i = 1; i <= ENTRIES; ++i) {
    utSyncObj_s e{};
    char ll[16];
    snprintf(ll, sizeof ll, "/obj%d", i);
    e.node = "NODE1";
    e.owner = "";
    e.objId = {0, (uint32_t)i};
    if (pkAddEntry(gList, e, "/fs", "/hl", ll, nullptr) != 0) __builtin_trap();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int count = data[0] % (ENTRIES + 1);
  char answer[PK_ANSWER_SIZE];
  size_t n = size - 1 < sizeof answer - 1 ? size - 1 : sizeof answer - 1;
  memcpy(answer, data + 1, n);
  answer[n] = '\0';
  pkInitEntries(gList);
  ProcessAnswer(gList, answer, count);
  utSyncObj_s* entry = nullptr;
  for (int i = 1; i <= ENTRIES; ++i) {
    gotoListElement(gList, &entry, i);
    if (entry == nullptr) __builtin_trap();
    // Only entries 1 to count can be picked, and a pick is 0 or 1.
    if (entry->picked != 0 && (entry->picked != 1 || i > count)) __builtin_trap();
  }
  // The answer as an entry text, fitted at an offset and a width from the input.
  char text[PK_ENTRY_TEXT_SIZE];
  int offset = n > 0 ? (unsigned char)answer[0] % (PK_OFFSET_MAX + 1) : 0;
  int width = n > 1 ? (unsigned char)answer[1] : 80;
  FitStringToScreenSize(text, answer, offset, width, sizeof text);
  if (memchr(text, '\0', sizeof text) == nullptr) __builtin_trap();
  return 0;
}
