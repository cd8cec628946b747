// Fuzz target: the date, time and number parsers. The input is the text;
// it is parsed as a date and a time in the current formats and in a few
// fixed patterns, and as a number in each base. A 64-bit value made of the
// first input bytes must survive its text and back.
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzzenv.h"
#include "vxnumdate.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzenv::privateDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();   // stops at the first zero byte
  static const char* const datePatterns[] = {"%m/%d/%Y", "%d.%m.%Y", "%Y-%m-%d", "%d/%m/%y"};
  static const char* const timePatterns[] = {"%H:%M:%S", "%H.%M.%S", "%I:%M:%S %p"};
  nfDate d;
  memset(&d, 0, sizeof d);
  dateParse(t, &d);
  timeParse(t, &d);
  for (const char* p : datePatterns) strpDate(t, p, &d);
  for (const char* p : timePatterns) strpTime(t, p, &d);
  // The text after the first zero byte, if any, as a pattern of its own.
  size_t cut = strlen(t);
  if (cut + 1 < size) {
    const char* pattern = t + cut + 1;
    strpDate("01/02/2003", pattern, &d);
    strpTime("12:34:56", pattern, &d);
    strpDate(t, pattern, &d);
  }
  for (int base : {8, 10, 16, 2}) ChtoI64(t, base);

  uint64_t v = 0;
  memcpy(&v, data, size < sizeof v ? size : sizeof v);
  for (int base : {8, 10, 16}) {
    char buf[I64_TEXT_SIZE];
    if (I64toCh(v, buf, base) == nullptr) __builtin_trap();
    if (memchr(buf, '\0', sizeof buf) == nullptr || ChtoI64(buf, base) != v) __builtin_trap();
  }
  return 0;
}
