/* Conversions between the single-byte code pages and 16-bit UCS, the
   EBCDIC/ASCII code-set translation, the UCS byte-order conversions of wide
   text and the code-page hooks that are fixed on this platform. */
#include "nls/vxlocale.h"

#include <string.h>

const uint16_t *nlsGetUCSTable(int codePage)
{
  switch (codePage) {
  case 367: return ucsUSASCII;
  case 437: return ucsKRV437;
  case 819: return ucsISO88591;
  case 850: return ucsKRV850;
  default:  return NULL;
  }
}

int nlsLocalToUcs(int codePage, const unsigned char *in, size_t inLength,
                  uint16_t *out, size_t outLength, size_t *outCount)
{
  const uint16_t *table = nlsGetUCSTable(codePage);
  if (table == NULL)
    return NLS_CVT_BAD_PAGE;
  size_t count = 0;
  int rc = NLS_CVT_OK;
  for (size_t i = 0; i < inLength; i++) {
    uint16_t v = table[in[i]];
    if (v == VX_UCS_NONE) {
      rc = NLS_CVT_NO_MAP;
      break;
    }
    if (outLength - count < sizeof(uint16_t)) {
      rc = NLS_CVT_NO_ROOM;
      break;
    }
    out[count / sizeof(uint16_t)] = v;
    count += sizeof(uint16_t);
  }
  if (outCount != NULL)
    *outCount = count;
  return rc;
}

namespace {

/* The byte of a UCS value in one code page, or -1 when it has none. */
int ucsToByte(int codePage, const uint16_t *table, uint16_t v)
{
  if (v == VX_UCS_NONE || v < 0x20 || v == 0x7F)
    return -1;
  switch (codePage) {
  case 367:
    return v > 0x7F ? -1 : v;
  case 819:
    /* A value above 0xFF has no byte here: cutting it to its low byte
       would write another character. */
    if ((v >= 0x80 && v <= 0x9F) || v > 0xFF)
      return -1;
    return v;
  default:
    if (v < 0x7F)
      return v;
    for (int b = 128; b < 256; b++)
      if (table[b] == v)
        return b;
    return -1;
  }
}

} // namespace

int nlsUcsToLocal(int codePage, const uint16_t *in, size_t inLength,
                  unsigned char *out, size_t outLength, size_t *outCount)
{
  const uint16_t *table = nlsGetUCSTable(codePage);
  if (table == NULL)
    return NLS_CVT_BAD_PAGE;
  size_t count = 0;
  int rc = NLS_CVT_OK;
  if (outLength == 0) {
    rc = NLS_CVT_NO_ROOM;
  } else {
    for (size_t i = 0; i < inLength / 2; i++) {
      int b = ucsToByte(codePage, table, in[i]);
      if (b < 0) {
        rc = NLS_CVT_NO_MAP;
        break;
      }
      if (count + 1 >= outLength) {
        rc = NLS_CVT_NO_ROOM;
        break;
      }
      out[count++] = (unsigned char)b;
    }
    out[count] = '\0';
  }
  if (outCount != NULL)
    *outCount = count;
  return rc;
}

namespace {

void translate(const unsigned char *table, unsigned char *buffer, size_t length)
{
  for (size_t i = 0; i < length; i++)
    if (buffer[i] != 0x18 && buffer[i] != 0x19)
      buffer[i] = table[buffer[i]];
}

} // namespace

void Cvt2ClientCS(int codeSet, unsigned char *buffer, size_t length)
{
  if (codeSet == NLS_CODESET_EBCDIC && buffer != NULL)
    translate(ebcdictoascii, buffer, length);
}

void Cvt2ServerCS(int codeSet, unsigned char *buffer, size_t length)
{
  if (codeSet == NLS_CODESET_EBCDIC && buffer != NULL)
    translate(asciitoebcdic, buffer, length);
}

void SelectiveEncodePattern(char *pattern, size_t length)
{
  if (pattern == NULL || length == 0 || pattern[length - 1] != '*')
    return;
  if (length == 1 || pattern[length - 2] == '/')
    pattern[length - 1] = 0x18;
}

/* ---- UCS byte order of wide text ---- */

namespace {

uint16_t swap16(uint16_t v)
{
  return (uint16_t)((v << 8) | (v >> 8));
}

} // namespace

int Cvt2LocalUcs(wchar_t *text)
{
  if (text == NULL)
    return -1;
  for (; *text != L'\0'; text++) {
    uint32_t v = (uint32_t)*text;
    v = (v & 0xFFFF0000u) | swap16((uint16_t)v);
    *text = (wchar_t)v;
  }
  return 0;
}

int Cvt2NfUcs(wchar_t *text)
{
  if (text == NULL)
    return -1;
  /* Packing forward in place is safe: value i is written to bytes 2i..2i+1,
     never past the wide character i that is read first. */
  unsigned char *bytes = (unsigned char *)text;
  size_t i = 0;
  for (;; i++) {
    wchar_t w;
    memcpy(&w, bytes + i * sizeof(wchar_t), sizeof w);
    uint16_t v = swap16((uint16_t)(uint32_t)w);
    memcpy(bytes + i * sizeof(uint16_t), &v, sizeof v);
    if (w == L'\0')
      break;
  }
  return 0;
}

int Cvt2NfUcs(wchar_t *text, uint16_t *out)
{
  if (text == NULL || out == NULL)
    return -1;
  size_t n = wcslen(text) + 1;
  Cvt2NfUcs(text);
  memmove(out, text, n * sizeof(uint16_t));
  return 0;
}

int Cvt2PsUcs(void *text)
{
  if (text == NULL)
    return -1;
  unsigned char *bytes = (unsigned char *)text;
  size_t n = 0;
  for (;; n++) {
    uint16_t v;
    memcpy(&v, bytes + n * sizeof v, sizeof v);
    v = swap16(v);
    memcpy(bytes + n * sizeof v, &v, sizeof v);
    if (v == 0)
      break;
  }
  /* Widen backwards so that no value is overwritten before it is read. */
  for (size_t i = n + 1; i-- > 0;) {
    uint16_t v;
    memcpy(&v, bytes + i * sizeof v, sizeof v);
    wchar_t w = (wchar_t)v;
    memcpy(bytes + i * sizeof w, &w, sizeof w);
  }
  return 0;
}

/* ---- Platform hooks ---- */

void psOEMToAnsi(char *) {}
char *psConvertOemString(char *text) { return text; }
int psSetCodePage(int) { return 0; }
int psNlsInit() { return 0; }
int psNlsTerm() { return 0; }
int psLocalToUcs(const char *, size_t, wchar_t *, size_t) { return -1; }
int psUcsToLocal(const wchar_t *, size_t, char *, size_t) { return -1; }
int psDoesWcsMapToMbs(const wchar_t *) { return 1; }

namespace {

/* Copies length wide characters and terminates; -1 when they do not fit. */
int copyWide(const wchar_t *in, size_t length, wchar_t *out, size_t outLength)
{
  if (in == NULL || out == NULL || length >= outLength)
    return -1;
  wmemcpy(out, in, length);
  out[length] = L'\0';
  return 0;
}

} // namespace

int psLocalToUcs(const wchar_t *in, size_t length, wchar_t *out, size_t outLength)
{
  return copyWide(in, length, out, outLength);
}

int psUcsToLocal(const wchar_t *in, size_t length, wchar_t *out, size_t outLength)
{
  return copyWide(in, length, out, outLength);
}
