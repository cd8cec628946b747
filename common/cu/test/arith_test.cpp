// Byte order, 64-bit and 160-bit helpers, and the time-of-day difference.
#include <gtest/gtest.h>

#include <string.h>

#include "cu/vxnumdate.h"

// The stores put the high byte first: 2011 is 0x07DB, so b[0] is 0x07 and b[1] is 0xDB. The one
// buffer serves every width, and each check reads only the bytes that the latest store wrote.
TEST(ByteOrder, MostSignificantByteFirst)
{
  unsigned char b[8];
  SetTwo(b, 2011);
  EXPECT_EQ(b[0], 0x07);
  EXPECT_EQ(b[1], 0xDB);
  EXPECT_EQ(GetTwo(b), 2011);

  SetFour(b, 0x01020304u);
  const unsigned char four[] = {1, 2, 3, 4};
  EXPECT_EQ(memcmp(b, four, 4), 0);
  EXPECT_EQ(GetFour(b), 0x01020304u);

  // These values sit on both sides of the 32-bit boundary, and 0x0102030405060708 has eight
  // different bytes, so a swapped half or byte shows up.
  const uint64_t values[] = {0, 1, 0xFFFFFFFFull, 0x100000000ull,
                             0x0102030405060708ull, UINT64_MAX};
  for (uint64_t v : values) {
    SetEight(b, v);
    EXPECT_EQ(GetFour(b), pkGet64Hi(v)) << v;    // high half first
    EXPECT_EQ(GetFour(b + 4), pkGet64Lo(v)) << v;
    EXPECT_EQ(GetEight(b), v) << v;
  }
}

TEST(Arith64, HalvesAndWrapping)
{
  EXPECT_EQ(pkSet64(1, 2), 0x100000002ull);
  EXPECT_EQ(pkMake64(0xFFFFFFFFu), 0xFFFFFFFFull);
  EXPECT_EQ(pkGet64Hi(0x1234567887654321ull), 0x12345678u);
  EXPECT_EQ(pkGet64Lo(0x1234567887654321ull), 0x87654321u);
  EXPECT_EQ(Incr64(0xFFFFFFFFull, 1), 0x100000000ull);   // carry into the high half
  EXPECT_EQ(Decr64(0x100000000ull, 1), 0xFFFFFFFFull);   // borrow from it
  EXPECT_EQ(Incr64(UINT64_MAX, 2), 1u);
  EXPECT_EQ(Sub64(0, 1), UINT64_MAX);
  EXPECT_EQ(Add64(UINT64_MAX, 1), 0u);
  // 1048576 is 2 to the 20th, so the product must equal a shift by 20 bits, which still fits 64
  // bits.
  EXPECT_EQ(Mul64(1048576, 0xFFFFFFFFull, NULL), 0xFFFFFFFFull << 20);
}

TEST(Arith64, DivisionNeverByZero)
{
  // The remainder starts at 99 so that a zero afterwards proves the call stored it, even when the
  // divisor is 0.
  uint64_t r = 99;
  EXPECT_EQ(Div64(7, 0, &r), 0u);
  EXPECT_EQ(r, 0u);
  r = 99;
  EXPECT_EQ(Div64(0, 7, &r), 0u);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(Div64(0x100000005ull, 0x10, &r), 0x10000000ull);
  EXPECT_EQ(r, 5u);
  EXPECT_EQ(Div64byU64(7, 0), 0.0);
  EXPECT_EQ(Div64byU32(0, 7), 0.0);
  // The exact quotient has no double of its own; the literal and the result both round to 2 to the
  // 63rd.
  EXPECT_DOUBLE_EQ(Div64byU32(UINT64_MAX, 2), 9223372036854775807.5);
  EXPECT_DOUBLE_EQ(Div64byU64(3, 2), 1.5);
}

TEST(Arith64, Percent)
{
  // A zero divisor counts as 100 percent, and fractions are cut: 1 of 3 gives 33.
  struct { uint64_t a, b; int32_t pct; } cases[] = {
    {5, 0, 100}, {0, 5, 0}, {1, 3, 33}, {3, 3, 100}, {6, 3, 200},
    // a * 100 would overflow 64 bits; the percentage is still right.
    {(1ull << 62), (1ull << 62) * 2, 50},
  };
  for (auto &c : cases)
    EXPECT_EQ(Percent64(c.a, c.b), c.pct) << c.a << "/" << c.b;
}

TEST(Arith64, TextInEachBase)
{
  char buf[I64_TEXT_SIZE];
  EXPECT_STREQ(I64toCh(255, buf, 16), "FF");
  EXPECT_STREQ(I64toCh(8, buf, 8), "10");
  EXPECT_STREQ(I64toCh(UINT64_MAX, buf, 10), "18446744073709551615");
  // Base 8 gives the longest text here, 22 digits: 21 groups of three bits and one leading bit.
  // I64_TEXT_SIZE must hold that and the terminator.
  EXPECT_STREQ(I64toCh(UINT64_MAX, buf, 8), "1777777777777777777777");
  strcpy(buf, "keep");
  EXPECT_EQ(I64toCh(255, buf, 2), nullptr);
  EXPECT_STREQ(buf, "keep");

  // Reading stops at the first character that is no digit of the base, so "12abc" gives 12 and
  // "abc" gives 0. An unsupported base also gives 0.
  EXPECT_EQ(ChtoI64("18446744073709551615", 10), UINT64_MAX);
  EXPECT_EQ(ChtoI64("ff", 16), 255u);
  EXPECT_EQ(ChtoI64("777", 8), 511u);
  EXPECT_EQ(ChtoI64("12abc", 10), 12u);
  EXPECT_EQ(ChtoI64("abc", 10), 0u);
  EXPECT_EQ(ChtoI64("101", 2), 0u);
  EXPECT_EQ(ChtoI64("99999999999999999999999", 10), UINT64_MAX);  // out of range
}

TEST(Arith160, WordOrder)
{
  dsUint160_t v = Set160(1, 2, 3, 4, 5);
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(v.word[i], (uint32_t)i + 1);
  dsUint160_t m = Make160(9);
  EXPECT_EQ(m.word[0] | m.word[1] | m.word[2] | m.word[3], 0u);
  EXPECT_EQ(m.word[4], 9u);
}

TEST(TimeOfDay, Differences)
{
  // The end has fewer microseconds than the start, so the difference needs a borrow: 102.1 s less
  // 100.9 s is 1.2 s, or 1200000 microseconds.
  struct timeval start = {100, 900000}, end = {102, 100000};
  EXPECT_DOUBLE_EQ(SubTod(&end, &start), 1200000.0);
  // A clock stepped back is no interval, not about a day.
  struct timeval back = {99, 0};
  EXPECT_EQ(SubTod(&back, &start), 0.0);
  EXPECT_EQ(back.tv_sec, 99);

  struct timeval a, b;
  GetTod(&a);
  GetTod(&b);
  // This bound lies in September 2020, so the test needs a machine whose clock is set later than
  // that.
  EXPECT_GT(a.tv_sec, 1600000000);   // seconds since the epoch
  EXPECT_LT(a.tv_usec, 1000000);
  EXPECT_GE(SubTod(&b, &a), 0.0);
}
