// What every fuzz target shares: a private temporary directory that the
// target works in (and removes at exit), so that nothing is written outside
// it, and the message system started on the build's catalogs with its
// output thrown away.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "nls.h"
#include "trace.h"
#include "vexo_build_config.h"
#include "vxlocale.h"

namespace fuzzenv {

inline char gDir[4096];

inline int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

inline void removeDir() {
  if (gDir[0] != '\0') nftw(gDir, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Makes "<TMPDIR or /tmp>/vexofuzz.XXXXXX", changes into it and points
// TMPDIR at it; exits when that fails. Returns the directory.
inline const char* privateDir() {
  const char* tmp = getenv("TMPDIR");
  snprintf(gDir, sizeof gDir, "%s/vexofuzz.XXXXXX", tmp != nullptr && *tmp ? tmp : "/tmp");
  if (mkdtemp(gDir) == nullptr || chdir(gDir) != 0) {
    perror("fuzz: private directory");
    exit(1);
  }
  setenv("TMPDIR", gDir, 1);
  atexit(removeDir);
  return gDir;
}

// Writes size bytes to name (in the private directory); false on failure.
inline bool writeFile(const char* name, const uint8_t* data, size_t size) {
  FILE* f = fopen(name, "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

inline void discard(char*) {}

// Empties the error log that the readers' messages go to, so that a long run
// does not fill the disk.
inline void emptyErrorLog() {
  if (truncate("vexoerror.log", 0) != 0) {
    /* not there yet */
  }
}

// Starts the message system on the build tree's catalogs, every severity
// discarded. Exits when the catalogs are not there.
inline void startMessages(cliType_t applType) {
  static nlsOutput_t outputs[NLS_SEVERITIES];
  for (auto& o : outputs) o = discard;
  snprintf(dpaLocale, sizeof dpaLocale, "%s", "en_US");
  if (newNlsGlobalObject(outputs, 0) == nullptr ||
      nlinit("vexo.cat", 10, "vexoerror.log", VEXO_INSTALL_DIR, "vexoerror.log", 0, 'D', 100,
             'S', applType, 1, 1, 1, nullptr, "vexo.cat") != 0) {
    fprintf(stderr, "fuzz: no message catalog in %s (build vxcatalogs)\n", VEXO_INSTALL_DIR);
    exit(1);
  }
}

}  // namespace fuzzenv
