// Fuzz target: the agent's password file. The input is the file's content,
// read from the private directory; the storage API's decipher is replaced
// by a copy of the enciphered block, so no API library is needed.
#include <stdint.h>
#include <string.h>

#include "dpaapiobj.h"
#include "fuzzenv.h"
#include "vexoglob.h"
#include "vexopswd.h"

namespace {

dsInt16_t copyBlock(unsigned*, char* in, char* out) {
  memcpy(out, in, VEXO_PSWD_BLOCK);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzenv::privateDir();
  static DDpaApiDL api;   // never set up: no library is loaded
  DDpaApi::m_fndpaDecryptExP = copyBlock;
  gDpaApiObjP = &api;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "VEXO.N1";
  if (!fuzzenv::writeFile(path, data, size)) return 0;
  char password[VEXO_PSWD_SIZE];
  unsigned key[2] = {1, 2};
  short rc = psvexoReadPswdFromFile(path, password, key);
  // A password handed back is terminated and at most VEXO_PSWD_MAX long;
  // a refused file leaves the buffer cleared.
  size_t len = strnlen(password, sizeof password);
  if (len > VEXO_PSWD_MAX) __builtin_trap();
  if (rc != 0 && len != 0) __builtin_trap();
  return 0;
}
