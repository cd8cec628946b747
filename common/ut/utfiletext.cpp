/* Text utilities on files and streams: significant lines of a text file, the
   checked open, and byte dumps in the CharForm styles to a stream or into a
   buffer. */
#include <cstring>

#include "cu/vxfile.h"
#include "nls/vxlocale.h"
#include "string/vxstring.h"
#include "ut/vxtext.h"

/* ---- Lines and files -------------------------------------------------------- */

char* utGetNextLine(char* buffer, int size, FILE* file, int* lineNo, int, int)
{
   /* A buffer that holds no byte besides the terminator reads nothing, so the
      loop below would never reach the end of the file. */
   if (buffer == nullptr || size < 2)
      return nullptr;
   for (;;) {
      if (pkFgets(buffer, size, file) == nullptr)
         return nullptr;
      if (lineNo != nullptr)
         (*lineNo)++;
      /* A line may start with a zero byte: its length is then 0. */
      size_t len = strlen(buffer);
      if (len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r'))
         buffer[len - 1] = '\0';
      const char* p = buffer;
      while (*p != '\0' && IsSpace(*p))
         p++;
      if (*p != '\0' && *p != '*')
         return buffer;
   }
}

FILE* utFileOpen(const char* path, const char* mode, int* rc, int)
{
   FILE* fp = pkFopen(path, mode);
   if (fp != nullptr && rc != nullptr)
      *rc = 0;
   return fp;
}

/* ---- Byte dumps ------------------------------------------------------------- */

/* The form the bytes are dumped in: 4 becomes 2 for text that is not
   single-byte, else 1; unknown forms are 1. */
static CharForm effectiveForm(const unsigned char* bytes, int length, CharForm form)
{
   if (form == 4)
      return strIsSingleByte(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)) ? 1 : 2;
   return (form >= 0 && form <= 3) ? form : 1;
}

/* Calls put(piece) for each piece of text of the dump, in order. */
template <typename Put>
static void dumpPieces(const void* data, int length, CharForm form, Put put)
{
   const unsigned char* bytes = static_cast<const unsigned char*>(data);
   form = effectiveForm(bytes, length, form);
   char piece[4];
   for (int i = 0; i < length; i++) {
      unsigned char b = bytes[i];
      switch (form) {
      case 3:
         if (i > 0 && i % 4 == 0)
            put(" ");
         if (i > 0 && i % 32 == 0)
            put("\n");
         [[fallthrough]];
      case 2:
         snprintf(piece, sizeof piece, "%.2X", b);
         break;
      default:
         if (form == 0)
            b = ebcdictoascii[b];
         if (IsPrint(static_cast<char>(b)))
            snprintf(piece, sizeof piece, "%c", b);
         else
            snprintf(piece, sizeof piece, ".");
         break;
      }
      put(piece);
   }
}

void PrintStr(FILE* file, const void* bytes, int length, CharForm form)
{
   dumpPieces(bytes, length, form, [&](const char* piece) { pkFprintf(0, file, "%s", piece); });
}

void PrintStrToBuf(char* buffer, const void* bytes, int length, CharForm form)
{
   char* p = buffer;
   *p = '\0';
   dumpPieces(bytes, length, form, [&](const char* piece) { p += pkSprintf(0, p, "%s", piece); });
}

size_t PrintStrBufSize(int length, CharForm form)
{
   if (length < 1)
      return 1;
   size_t n = static_cast<size_t>(length);
   if (form == 4 || (form >= 2 && form <= 3))
      n *= 2;                                   /* hexadecimal: two a byte */
   if (form == 3)
      n += (static_cast<size_t>(length) - 1) / 4 + (static_cast<size_t>(length) - 1) / 32;
   return n + 1;
}
