// Fuzz target: the catalog query's spool file. The input is the spool's
// content, written to the private directory and loaded into a handle tree as
// the synchronisation run loads it (which removes the file).
#include <stdint.h>
#include <unistd.h>

#include "fuzzenv.h"
#include "vexocatquery.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzenv::privateDir();
  fuzzenv::startMessages(ctCLUtlAppl);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char spool[] = "spool.lst";
  if (!fuzzenv::writeFile(spool, data, size)) return 0;
  dsBPlusTree* tree = new dsBPlusTree(utFreeTree);
  utLoadBTree(spool, &tree);
  delete tree;
  unlink(spool);
  fuzzenv::emptyErrorLog();
  return 0;
}
