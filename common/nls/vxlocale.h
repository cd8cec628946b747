/* Process locale state and display formats (date, time and number patterns
   and separators), the single-byte code-page tables to 16-bit UCS, the
   EBCDIC/ASCII tables and the code-page and UCS byte-order conversions. */
#ifndef VEXO_VXLOCALE_H
#define VEXO_VXLOCALE_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

/* Sizes of the locale globals. The pattern arrays hold every pattern the
   validators accept (shorter than VX_FMT_PATTERN_MAX characters). */
enum {
  VX_LOCALE_NAME_SIZE = 1023,
  VX_FMT_PATTERN_MAX = 15,
  VX_FMT_PATTERN_SIZE = 16,
  VX_AMPM_SIZE = 6
};

/* National-language code: 3 for the double-byte Asian languages, 4 for
   Zh_CN, 1 for every other language. */
typedef int dsNLSCode_t;

/* Locale names, written by psEnvInit. */
extern char Locale[VX_LOCALE_NAME_SIZE];    /* as found: LANG, message locale or "C" */
extern char Language[VX_LOCALE_NAME_SIZE];  /* normalised, without code-set suffix */
extern char CodePage[VX_LOCALE_NAME_SIZE];  /* code-set name, "8859-1" when none */
extern char dpaLocale[VX_LOCALE_NAME_SIZE]; /* Language when a catalog language, else "" */

/* Number separators; subsecond_sep always equals decimal_sep. */
extern char thousand_sep;
extern char decimal_sep;
extern char subsecond_sep;

/* The chosen format numbers (0 = the locale's own). This is their only home:
   the message system stores into them before applying them. */
extern int date_fmt;
extern int time_fmt;
extern int number_fmt;

/* The patterns and separators in use. */
extern char date_fmt_str[VX_FMT_PATTERN_SIZE];  /* "%m/%d/%Y" at start */
extern char time_fmt_str[VX_FMT_PATTERN_SIZE];  /* "%H:%M:%S" at start */
extern char date_sep;                           /* third character of date_fmt_str */
extern char time_sep;                           /* third character of time_fmt_str */
extern char am_str[VX_AMPM_SIZE];               /* AM word of 12-hour time, at most 5 bytes */
extern char pm_str[VX_AMPM_SIZE];

/* Locale set-up: mode 1 adopts the environment's locale, any other mode only
   queries the process's current locale. Returns the national-language code. */
dsNLSCode_t psEnvInit(int mode);

/* Apply date_fmt, time_fmt, number_fmt; the forms with an argument store it
   in the format number first. */
void setDateFmt();
void setTimeFmt();
void setNumberFmt();
void setDateFmt(int n);
void setTimeFmt(int n);
void setNumberFmt(int n);

/* 1 when a locale date or time pattern can be used, else 0. */
int validateDateFmtStr(const char *pattern);
int validateTimeFmtStr(const char *pattern);

/* Code-page tables: the UCS value of each byte, 0xFFFF for none. */
enum { VX_UCS_NONE = 0xFFFF };
extern const uint16_t ucsUSASCII[256];   /* code page 367 */
extern const uint16_t ucsISO88591[256];  /* code page 819 */
extern const uint16_t ucsKRV437[256];    /* code page 437 */
extern const uint16_t ucsKRV850[256];    /* code page 850 */

/* EBCDIC and ASCII, each indexed by the byte to translate. */
extern const unsigned char ebcdictoascii[256];
extern const unsigned char asciitoebcdic[256];

/* Results of the code-page conversions. */
enum {
  NLS_CVT_OK = 0,
  NLS_CVT_BAD_PAGE = -1,   /* no table for the code page */
  NLS_CVT_NO_MAP = -2,     /* a character without mapping; conversion stopped */
  NLS_CVT_NO_ROOM = -3     /* the output buffer is full; conversion stopped */
};

/* The table of code page 367, 437, 819 or 850; NULL for any other. */
const uint16_t *nlsGetUCSTable(int codePage);

/* Bytes to 16-bit UCS values in native byte order (2 output bytes per
   input byte). outLength and *outCount are in bytes. */
int nlsLocalToUcs(int codePage, const unsigned char *in, size_t inLength,
                  uint16_t *out, size_t outLength, size_t *outCount);

/* inLength / 2 UCS values to bytes, terminated with a zero byte; outLength
   must leave room for the terminator; *outCount counts the bytes written
   before it. */
int nlsUcsToLocal(int codePage, const uint16_t *in, size_t inLength,
                  unsigned char *out, size_t outLength, size_t *outCount);

/* In-place EBCDIC/ASCII translation of length bytes, only for code set 22;
   bytes 0x18 and 0x19 are never translated. */
enum { NLS_CODESET_EBCDIC = 22 };
void Cvt2ClientCS(int codeSet, unsigned char *buffer, size_t length);
void Cvt2ServerCS(int codeSet, unsigned char *buffer, size_t length);

/* A final "*" that is the whole pattern or follows "/" becomes 0x18, which
   the code-set translation leaves alone. */
void SelectiveEncodePattern(char *pattern, size_t length);

/* UCS byte order of wide text. The NULL text is refused with -1 (nothing
   is done); 0 otherwise. */
int Cvt2LocalUcs(wchar_t *text);
int Cvt2NfUcs(wchar_t *text, uint16_t *out);
int Cvt2NfUcs(wchar_t *text);
int Cvt2PsUcs(void *text);

/* Platform code-page hooks; fixed on this platform. */
void psOEMToAnsi(char *text);
char *psConvertOemString(char *text);
int psSetCodePage(int codePage);
int psNlsInit();
int psNlsTerm();
int psLocalToUcs(const char *in, size_t length, wchar_t *out, size_t outLength);
int psLocalToUcs(const wchar_t *in, size_t length, wchar_t *out, size_t outLength);
int psUcsToLocal(const wchar_t *in, size_t length, wchar_t *out, size_t outLength);
int psUcsToLocal(const wchar_t *in, size_t length, char *out, size_t outLength);
int psDoesWcsMapToMbs(const wchar_t *text);

#endif
