/* The stand-in proxy-copy library libVexoPC64.so, for tests only: the ten
   proxy-copy entry points, each answering its own slot number (11 to 20) so
   a test can prove the order of the entry-point table, and the description
   function. The variants that lack a name are made by the export list of
   their build; the long-description variant by PC_LONG_DESCRIPTION. */
#include "proxycopy.h"
#include "sbtapi.h"

#define PC_EXPORT extern "C" __attribute__((visibility("default")))

#define PC_ENTRY(slot, name) \
  PC_EXPORT int name(void) { return slot; }
SBT_PC_ENTRY_POINTS(PC_ENTRY)
#undef PC_ENTRY

PC_EXPORT void sbtpcGetDescription(char* buffer) {
#ifdef PC_LONG_DESCRIPTION
  for (int i = 0; i < PC_STANDIN_LONG_LENGTH; i++) buffer[i] = pcStandinLongChar(i);
  buffer[PC_STANDIN_LONG_LENGTH] = '\0';
#else
  static const char text[] = PC_STANDIN_DESCRIPTION;
  for (unsigned i = 0; i < sizeof text; i++) buffer[i] = text[i];
#endif
}
