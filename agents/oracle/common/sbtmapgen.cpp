/* Build tool: writes the linker version script of the media-management
   library from the entry-point lists of the SBT header, so that the library
   exports exactly those names and nothing else. Usage: sbtmapgen <file>. */
#include <stdio.h>

#include "oracle/common/sbtapi.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <version script>\n", argv[0]);
    return 2;
  }
  FILE* out = fopen(argv[1], "w");
  if (out == nullptr) {
    perror(argv[1]);
    return 1;
  }
  fputs("{\n  global:\n", out);
#define SBT_MAP_V2(slot, name, ret, params) fputs("    " #name ";\n", out);
#define SBT_MAP(name, ret, params) fputs("    " #name ";\n", out);
  SBT_V2_ENTRY_POINTS(SBT_MAP_V2)
  SBT_OTHER_ENTRY_POINTS(SBT_MAP)
#undef SBT_MAP_V2
#undef SBT_MAP
  fputs("  local:\n    *;\n};\n", out);
  return fclose(out) == 0 ? 0 : 1;
}
