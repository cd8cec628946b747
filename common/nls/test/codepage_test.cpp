// Code-page tables and conversions, the EBCDIC tables and the UCS byte-order
// conversions of wide text.
#include <gtest/gtest.h>

#include <string.h>
#include <vector>

#include "nls/vxlocale.h"

namespace {
// The pages nlsGetUCSTable knows. A page added to its switch has to be added here to be covered by
// the loops below.
const int kPages[] = {367, 437, 819, 850};
}

TEST(CodePage, Tables)
{
  EXPECT_EQ(nlsGetUCSTable(367), ucsUSASCII);
  EXPECT_EQ(nlsGetUCSTable(437), ucsKRV437);
  EXPECT_EQ(nlsGetUCSTable(819), ucsISO88591);
  EXPECT_EQ(nlsGetUCSTable(850), ucsKRV850);
  EXPECT_EQ(nlsGetUCSTable(1252), nullptr);

  for (int page : kPages) {
    const uint16_t *t = nlsGetUCSTable(page);
    for (int b = 0; b < 0x20; b++)
      EXPECT_EQ(t[b], VX_UCS_NONE) << page << " " << b;
    EXPECT_EQ(t[0x7F], VX_UCS_NONE) << page;
    // ucsToByte returns values from 0x20 to 0x7E without a table lookup, which is right only while
    // the tables map these bytes to themselves.
    for (int b = 0x20; b < 0x7F; b++)
      EXPECT_EQ(t[b], b) << page << " " << b;
  }
  for (int b = 0x80; b < 0x100; b++) {
    EXPECT_EQ(ucsUSASCII[b], VX_UCS_NONE) << b;
    EXPECT_EQ(ucsISO88591[b], b < 0xA0 ? VX_UCS_NONE : b) << b;
    EXPECT_NE(ucsKRV437[b], VX_UCS_NONE) << b;
    EXPECT_NE(ucsKRV850[b], VX_UCS_NONE) << b;
  }
  // Samples of the PC pages, with 437's own mapping of 0xE6.
  EXPECT_EQ(ucsKRV437[0xE6], 0x03BC);
  EXPECT_EQ(ucsKRV437[0x80], 0x00C7);
  EXPECT_EQ(ucsKRV437[0xE1], 0x00DF);
  EXPECT_EQ(ucsKRV437[0xFF], 0x00A0);
  // 437 maps 0xE6 to 0x03BC and 850 maps it to 0x00B5. UcsToLocalErrors relies on each value
  // having no byte in the other page.
  EXPECT_EQ(ucsKRV850[0xE6], 0x00B5);
  EXPECT_EQ(ucsKRV850[0x9B], 0x00F8);
  EXPECT_EQ(ucsKRV850[0xD5], 0x0131);
}

TEST(CodePage, LocalToUcs)
{
  uint16_t out[8];
  // A start value that no call here returns, so a count that was never stored would show.
  size_t n = 99;
  const unsigned char e9[] = {'a', 0xE9};
  EXPECT_EQ(nlsLocalToUcs(819, e9, 2, out, sizeof out, &n), NLS_CVT_OK);
  EXPECT_EQ(n, 4u);   // output bytes
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 0x00E9);

  // Stops at the first byte without mapping; what came before stays.
  const unsigned char bad[] = {'x', 0x85, 'y'};
  EXPECT_EQ(nlsLocalToUcs(819, bad, 3, out, sizeof out, &n), NLS_CVT_NO_MAP);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(out[0], 'x');

  EXPECT_EQ(nlsLocalToUcs(1252, e9, 2, out, sizeof out, &n), NLS_CVT_BAD_PAGE);

  // The output length is honoured.
  const unsigned char abc[] = {'a', 'b', 'c'};
  // Four bytes hold two values; at 'c' no room is left, and unlike nlsUcsToLocal no terminator is
  // written.
  EXPECT_EQ(nlsLocalToUcs(367, abc, 3, out, 4, &n), NLS_CVT_NO_ROOM);
  EXPECT_EQ(n, 4u);
}

TEST(CodePage, EveryMappedByteRoundTrips)
{
  for (int page : kPages) {
    const uint16_t *t = nlsGetUCSTable(page);
    for (int b = 0; b < 256; b++) {
      if (t[b] == VX_UCS_NONE)
        continue;
      // back[1] starts as 1, so the zero found later must be the written terminator.
      unsigned char in = (unsigned char)b, back[2] = {0, 1};
      uint16_t ucs;
      size_t n;
      ASSERT_EQ(nlsLocalToUcs(page, &in, 1, &ucs, sizeof ucs, &n), 0);
      // For 437 and 850 the upper half is searched for the first byte with the value, so this also
      // fails if two of those bytes share one.
      ASSERT_EQ(nlsUcsToLocal(page, &ucs, sizeof ucs, back, sizeof back, &n), 0)
          << page << " " << b;
      EXPECT_EQ(back[0], b) << page;
      EXPECT_EQ(back[1], 0);
      EXPECT_EQ(n, 1u);
    }
  }
}

TEST(CodePage, UcsToLocalErrors)
{
  unsigned char out[8];
  size_t n;
  struct { int page; uint16_t v; } noMap[] = {
    {367, 0x00E9}, {367, 0x0A}, {819, 0x7F}, {819, 0x85}, {437, 0x00B5},
    {437, 0x20AC}, {850, 0x03BC}, {850, VX_UCS_NONE},
    {819, 0x0141},   // not cut to 0x41, which is another character
  };
  for (auto &c : noMap) {
    const uint16_t in[] = {'o', 'k', c.v, 'z'};
    // The fill leaves no stray zero, so the string comparison proves that the terminator was
    // written at index 2.
    memset(out, 0x55, sizeof out);
    EXPECT_EQ(nlsUcsToLocal(c.page, in, sizeof in, out, sizeof out, &n), NLS_CVT_NO_MAP)
        << c.page << " " << c.v;
    EXPECT_EQ(n, 2u);
    EXPECT_STREQ((char *)out, "ok");   // terminated after what was converted
  }
  const uint16_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(nlsUcsToLocal(1252, abc, sizeof abc, out, sizeof out, &n), NLS_CVT_BAD_PAGE);
  // Room for two bytes and the terminator only.
  EXPECT_EQ(nlsUcsToLocal(367, abc, sizeof abc, out, 3, &n), NLS_CVT_NO_ROOM);
  // At 'c' count + 1 is 3 and reaches outLength, so index 2 is kept for the terminator, which the
  // count leaves out.
  EXPECT_EQ(n, 2u);
  EXPECT_STREQ((char *)out, "ab");
}

TEST(Ebcdic, TablesAreInverse)
{
  for (int e = 0; e < 256; e++) {
    if (e == 0x25)
      continue;   // a second line feed; 0x0A maps back to 0x15
    EXPECT_EQ(asciitoebcdic[ebcdictoascii[e]], e) << e;
  }
  EXPECT_EQ(ebcdictoascii[0x15], 0x0A);
  EXPECT_EQ(ebcdictoascii[0x25], 0x0A);
  EXPECT_EQ(asciitoebcdic[0x0A], 0x15);
  // The 256 EBCDIC bytes give 255 different results, as 0x15 and 0x25 share 0x0A. That leaves one
  // index of this table over, 0xB4.
  EXPECT_EQ(asciitoebcdic[0xB4], 0x15);   // produced by no EBCDIC byte
  // Printable characters sit where EBCDIC 1047 has them.
  EXPECT_EQ(ebcdictoascii[0xC1], 'A');
  EXPECT_EQ(ebcdictoascii[0x81], 'a');
  EXPECT_EQ(ebcdictoascii[0xF0], '0');
  EXPECT_EQ(ebcdictoascii[0x40], ' ');
  EXPECT_EQ(ebcdictoascii[0xAD], '[');
  EXPECT_EQ(ebcdictoascii[0xBD], ']');
  EXPECT_EQ(ebcdictoascii[0x5F], '^');
}

TEST(Ebcdic, CodeSetTranslation)
{
  unsigned char text[] = {'A', 'B', 'C', 0x18, 0x19, '*'};
  // Code set 21 leaves the buffer as it is; 22 is the one that translates. Bytes 0x18 and 0x19
  // pass unchanged both ways.
  Cvt2ServerCS(21, text, sizeof text);
  const unsigned char same[] = {'A', 'B', 'C', 0x18, 0x19, '*'};
  EXPECT_EQ(memcmp(text, same, sizeof text), 0);

  Cvt2ServerCS(22, text, sizeof text);
  const unsigned char ebcdic[] = {0xC1, 0xC2, 0xC3, 0x18, 0x19, 0x5C};
  EXPECT_EQ(memcmp(text, ebcdic, sizeof text), 0);

  Cvt2ClientCS(21, text, sizeof text);
  EXPECT_EQ(memcmp(text, ebcdic, sizeof text), 0);
  Cvt2ClientCS(22, text, sizeof text);
  EXPECT_EQ(memcmp(text, same, sizeof text), 0);
}

TEST(Ebcdic, SelectiveEncodePattern)
{
  // A star is replaced when it is the last character and stands alone or follows a slash. Length 0
  // returns before the last byte is looked at.
  struct { const char *in; const char *out; } cases[] = {
    {"/dir/*", "/dir/\x18"}, {"*", "\x18"}, {"a*b", "a*b"}, {"a*", "a*"}, {"", ""},
  };
  for (auto &c : cases) {
    char buf[16];
    strcpy(buf, c.in);
    SelectiveEncodePattern(buf, strlen(buf));
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  // The code-set translation then leaves the marker alone.
  char pat[] = "/dir/*";
  SelectiveEncodePattern(pat, 6);
  // The order matters: translated first, the star would already be 0x5C and SelectiveEncodePattern
  // would find nothing to mark.
  Cvt2ServerCS(22, (unsigned char *)pat, 6);
  EXPECT_EQ(pat[5], 0x18);
  EXPECT_EQ((unsigned char)pat[1], 0x84);
}

TEST(UcsOrder, SwapPackAndWiden)
{
  // The third value needs a 32-bit wchar_t: its low half 0xF600 becomes 0x00F6 while 0x10000
  // stays.
  wchar_t w[] = {0x0041, 0x20AC, 0x1F600, 0};
  ASSERT_EQ(Cvt2LocalUcs(w), 0);
  EXPECT_EQ((uint32_t)w[0], 0x4100u);
  EXPECT_EQ((uint32_t)w[1], 0xAC20u);
  EXPECT_EQ((uint32_t)w[2], 0x100F6u);   // only the two lowest bytes swap
  Cvt2LocalUcs(w);
  EXPECT_EQ((uint32_t)w[1], 0x20ACu);

  wchar_t text[] = L"AB\u00e9";
  uint16_t packed[4];
  // The length is taken before packing, since the packed text can no longer be measured with
  // wcslen. Three characters and the terminator give four values.
  ASSERT_EQ(Cvt2NfUcs(text, packed), 0);
  const uint16_t expect[] = {0x4100, 0x4200, 0xE900, 0};
  EXPECT_EQ(memcmp(packed, expect, sizeof expect), 0);
  EXPECT_EQ(memcmp(text, expect, sizeof expect), 0);   // copied over text

  wchar_t inPlace[] = L"AB\u00e9";
  ASSERT_EQ(Cvt2NfUcs(inPlace), 0);
  EXPECT_EQ(memcmp(inPlace, expect, sizeof expect), 0);
  // A long text packs in place without any temporary limit.
  std::vector<wchar_t> longText(40000, L'x');
  longText.back() = L'\0';
  ASSERT_EQ(Cvt2NfUcs(longText.data()), 0);
  const uint16_t *lp = (const uint16_t *)longText.data();
  EXPECT_EQ(lp[0], 0x7800);
  EXPECT_EQ(lp[39998], 0x7800);
  EXPECT_EQ(lp[39999], 0);

  // And back to wide text.
  ASSERT_EQ(Cvt2PsUcs(inPlace), 0);
  // Widening needs a full wchar_t per value again; inPlace still has its original room for the
  // four values.
  EXPECT_STREQ(inPlace, L"AB\u00e9");

  EXPECT_EQ(Cvt2LocalUcs(NULL), -1);
  EXPECT_EQ(Cvt2NfUcs(NULL), -1);
  EXPECT_EQ(Cvt2NfUcs(NULL, packed), -1);
  EXPECT_EQ(Cvt2PsUcs(NULL), -1);
}

TEST(PlatformHooks, FixedResults)
{
  char t[] = "text";
  psOEMToAnsi(t);
  EXPECT_STREQ(t, "text");
  EXPECT_EQ(psConvertOemString(t), t);
  EXPECT_EQ(psSetCodePage(850), 0);
  EXPECT_EQ(psNlsInit(), 0);
  EXPECT_EQ(psNlsTerm(), 0);
  EXPECT_EQ(psDoesWcsMapToMbs(L"x"), 1);
  wchar_t w[4];
  // The narrow overloads write nothing and return -1, so w may stay uninitialised here; the wide
  // ones copy.
  EXPECT_EQ(psLocalToUcs("ab", 2, w, 4), -1);
  char n[4];
  EXPECT_EQ(psUcsToLocal(L"ab", 2, n, 4), -1);
  // Length 2 takes "ab" of "abc" and adds the terminator, filling three of the four places.
  EXPECT_EQ(psUcsToLocal(L"abc", 2, w, 4), 0);
  EXPECT_STREQ(w, L"ab");
  EXPECT_EQ(psUcsToLocal(L"abcd", 4, w, 4), -1);   // no room for the terminator
}
