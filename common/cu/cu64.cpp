/* Big-endian packing of 16-, 32- and 64-bit values and the 64-bit and
   160-bit helpers used for byte counts, sizes and object ids. */
#include "cu/vxnumdate.h"

#include <stdio.h>
#include <stdlib.h>

// Stores integers as bytes, most significant first, whatever the host's byte order. The wider
// forms are built from two calls of the next narrower one, high half first. Callers supply 2, 4 or
// 8 bytes of room, and no function keeps state.
void SetTwo(unsigned char *bytes, uint16_t value)
{
  bytes[0] = (unsigned char)(value >> 8);
  bytes[1] = (unsigned char)value;
}

uint16_t GetTwo(const unsigned char *bytes)
{
  return (uint16_t)((bytes[0] << 8) | bytes[1]);
}

void SetFour(unsigned char *bytes, uint32_t value)
{
  SetTwo(bytes, (uint16_t)(value >> 16));
  SetTwo(bytes + 2, (uint16_t)value);
}

uint32_t GetFour(const unsigned char *bytes)
{
  // The cast comes before the shift because a uint16_t promotes to int, where a high half of
  // 0x8000 or more would overflow.
  return ((uint32_t)GetTwo(bytes) << 16) | GetTwo(bytes + 2);
}

void SetEight(unsigned char *bytes, uint64_t value)
{
  SetFour(bytes, pkGet64Hi(value));
  SetFour(bytes + 4, pkGet64Lo(value));
}

uint64_t GetEight(const unsigned char *bytes)
{
  return pkSet64(GetFour(bytes), GetFour(bytes + 4));
}

uint64_t pkMake64(uint32_t lo) { return lo; }
uint64_t pkSet64(uint32_t hi, uint32_t lo) { return ((uint64_t)hi << 32) | lo; }
uint32_t pkGet64Hi(uint64_t v) { return (uint32_t)(v >> 32); }
uint32_t pkGet64Lo(uint64_t v) { return (uint32_t)v; }
uint64_t Incr64(uint64_t v, uint32_t n) { return v + n; }
// Wraps below zero: 0 less 1 gives the largest 64-bit value.
uint64_t Decr64(uint64_t v, uint32_t n) { return v - n; }
uint64_t Add64(uint64_t a, uint64_t b) { return a + b; }
uint64_t Sub64(uint64_t a, uint64_t b) { return a - b; }

uint64_t Mul64(uint64_t a, uint64_t b, int * /*overflow*/)
{
  return a * b;
}

uint64_t Div64(uint64_t a, uint64_t b, uint64_t *remainder)
{
  uint64_t q = 0, r = 0;
  // A zero divisor yields quotient and remainder 0 instead of trapping.
  if (a != 0 && b != 0) {
    q = a / b;
    r = a % b;
  }
  if (remainder != NULL)
    *remainder = r;
  return q;
}

double Div64byU64(uint64_t a, uint64_t b)
{
  if (a == 0 || b == 0)
    return 0.0;
  return (double)a / (double)b;
}

double Div64byU32(uint64_t a, uint32_t b)
{
  return Div64byU64(a, b);
}

int32_t Percent64(uint64_t a, uint64_t b)
{
  // Tested before a, so 0 of 0 counts as 100 percent.
  if (b == 0)
    return 100;
  if (a == 0)
    return 0;
  /* 128-bit product: byte counts near 2^63 would overflow a * 100. */
  unsigned __int128 p = (unsigned __int128)a * 100u / b;
  // The fraction is dropped and nothing caps the result at 100: 2 of 3 gives 66, 3 of 2 gives 150.
  return (int32_t)(uint32_t)p;
}

char *I64toCh(uint64_t v, char *buffer, int base)
{
  unsigned long long x = v;
  switch (base) {
  case 10: snprintf(buffer, I64_TEXT_SIZE, "%llu", x); break;
  case 16: snprintf(buffer, I64_TEXT_SIZE, "%llX", x); break;
  case 8:  snprintf(buffer, I64_TEXT_SIZE, "%llo", x); break;
  // The buffer stays untouched for an unsupported base.
  default: return NULL;
  }
  return buffer;
}

uint64_t ChtoI64(const char *text, int base)
{
  if (text == NULL || (base != 10 && base != 16 && base != 8))
    return 0;
  /* strtoull reads what the scan formats read and, unlike them, defines an
     out-of-range value (the largest value). */
  char *end = NULL;
  // Parsing stops at the first character that is no digit of the base, so "12x" in base 10 gives
  // 12.
  unsigned long long v = strtoull(text, &end, base);
  if (end == text)
    return 0;
  return v;
}

dsUint160_t Set160(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e)
{
  dsUint160_t v = {{a, b, c, d, e}};
  return v;
}

dsUint160_t Make160(uint32_t x)
{
  return Set160(0, 0, 0, 0, x);
}
