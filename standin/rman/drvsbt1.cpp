/* sbtdrive: the SBT 1.x sequences. There is no context area: every
   operation begins with its own sbtinit (the library's closing call of a
   read, a query or a removal ends its start-up), and errors come back in the
   bserc record of each call. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sbtdrive.h"

namespace {

// kCloseNormal is used after a failed transfer too, as there is no closing mode here for giving up
// a piece.
enum { kModeRead = 1, kModeWrite = 2, kCloseNormal = 1 };

/* Loads the library and runs sbtinit; fn then runs the operation. */
template <typename F>
int withInit(const drvOptions& o, F fn) {
  drvLib lib;
  // A failed drvLoad has already unloaded the library, so returning at once leaves nothing open.
  if (!drvLoad(o, &lib, true)) return DRV_FAILED;
  drvInitInfo info;
  // Whatever fn returns becomes the result, and the unload below runs whether sbtinit or the
  // operation failed. Nothing from the library may therefore be kept beyond fn.
  int rc = drvInit(o, lib, &info, "sbtinit") ? fn(lib) : DRV_FAILED;
  drvUnload(&lib);
  return rc;
}

/* Removes a piece left behind by a failed write: SBT 1.x cannot abort a
   piece, so the caller deletes what the close committed. */
void removeIncomplete(const drvOptions& o, const drvLib& lib, char* name) {
  drvInitInfo info;
  // The sbtclose before this call ended the operation, so the removal needs its own sbtinit. A
  // failure here is only reported, since the backup has already failed.
  if (!drvInit(o, lib, &info, "sbtinit before removing the incomplete piece")) return;
  bserc se = {0, 0};
  if (lib.sbtremove(&se, name) != 0)
    drvReportBserc("sbtremove of the incomplete piece", se);
  else
    drvSay("incomplete piece '%s' removed", name);
}

/* The SBT 1.x open of piece name in mode with the options' block size, the
   start of the timing at the call; -1 (reported) when it fails. */
int openPiece(const drvOptions& o, const drvLib& lib, char* name, int mode, double* start) {
  *start = drvNow();
  bserc se = {0, 0};
  int h = lib.sbtopen(&se, name, mode, o.blockSize);
  if (h == -1) drvReportBserc("sbtopen", se);
  return h;
}

}  // namespace

int drvBackup1(const drvOptions& o, const char* file, const char* piece, uint64_t* bytes) {
  return drvBackupFile(o, file, piece, bytes, [&](int fd, uint64_t length, unsigned char* buf,
                                                  char* name, double* start) {
    return withInit(o, [&](const drvLib& lib) {
      int h = openPiece(o, lib, name, kModeWrite, start);
      if (h == -1) return DRV_FAILED;
      bserc se = {0, 0};
      auto put = [&](unsigned char* b) {
        bserc wse = {0, 0};
        if (lib.sbtwrite(&wse, h, reinterpret_cast<char*>(b)) == 0) return true;
        drvReportBserc("sbtwrite", wse);
        return false;
      };
      bool ok = drvSendFile(fd, file, length, buf, o.blockSize, put);
      se = {0, 0};
      bool closed = lib.sbtclose(&se, h, kCloseNormal) == 0;
      if (!closed) drvReportBserc("sbtclose", se);
      if (!ok) {
        removeIncomplete(o, lib, name);
        return DRV_FAILED;
      }
      if (!closed) return DRV_FAILED;
      se = {0, 0};
      char** where = lib.sbtinfo(&se, name);
      if (where == nullptr) {
        drvReportBserc("sbtinfo after the backup", se);
        return DRV_FAILED;
      }
      const char* pool = where[0] ? where[0] : "";
      drvSay("piece '%s': stored in pool '%.*s'", piece, static_cast<int>(strnlen(pool, 256)),
             pool);
      return DRV_OK;
    });
  });
}

int drvRestore1(const drvOptions& o, const char* piece, const char* file, uint64_t* bytes) {
  return drvRestoreFile(o, piece, file, bytes, [&](int fd, unsigned char* buf, char* name,
                                                   uint64_t* length, double* start) {
    return withInit(o, [&](const drvLib& lib) {
      int h = openPiece(o, lib, name, kModeRead, start);
      if (h == -1) return DRV_FAILED;
      bserc se = {0, 0};
      auto get = [&](unsigned char* b) {
        bserc rse = {0, 0};
        if (lib.sbtread(&rse, h, reinterpret_cast<char*>(b)) == 0) return DRV_GOT_BLOCK;
        if (rse.code == SBT_E_READ_EOF) return DRV_GOT_END;
        drvReportBserc("sbtread", rse);
        return DRV_GOT_ERROR;
      };
      bool ok = drvReceiveFile(fd, file, piece, buf, o.blockSize, get, length);
      se = {0, 0};
      if (lib.sbtclose(&se, h, kCloseNormal) != 0) {
        drvReportBserc("sbtclose", se);
        ok = false;
      }
      return ok ? DRV_OK : DRV_FAILED;
    });
  });
}

// Each piece gets its own load and sbtinit, and a failure does not stop the rest. Missing pieces
// are counted apart from errors: with one of three absent, the last message is "1 of 3 pieces not
// found" and the result is DRV_FAILED.
int drvQuery1(const drvOptions& o, char** pieces) {
  int rc = DRV_OK;
  unsigned missing = 0, count = 0;
  for (char** p = pieces; *p != nullptr; ++p, ++count) {
    int one = withInit(o, [&](const drvLib& lib) {
      bserc se = {0, 0};
      char** where = lib.sbtinfo(&se, *p);
      if (where == nullptr) {
        if (se.code == SBT_E_INFO_NOTFOUND) {
          drvSay("piece '%s': not found", *p);
          ++missing;
          // DRV_OK here only means that the query worked; the count after the loop makes the
          // command fail.
          return DRV_OK;
        }
        drvReportBserc("sbtinfo", se);
        return DRV_FAILED;
      }
      const char* pool = where[0] ? where[0] : "";
      drvSay("piece '%s': found in pool '%.*s'", *p, static_cast<int>(strnlen(pool, 256)), pool);
      return DRV_OK;
    });
    if (one != DRV_OK) rc = one;
  }
  if (missing != 0) {
    drvErr("%u of %u pieces not found", missing, count);
    rc = DRV_FAILED;
  }
  return rc;
}

// Unlike the query, a piece that is not found is an error at once, but the remaining pieces are
// still tried.
int drvDelete1(const drvOptions& o, char** pieces) {
  int rc = DRV_OK;
  for (char** p = pieces; *p != nullptr; ++p) {
    int one = withInit(o, [&](const drvLib& lib) {
      bserc se = {0, 0};
      if (lib.sbtremove(&se, *p) != 0) {
        if (se.code == SBT_E_REMOVE_NOTFOUND)
          drvErr("piece '%s': not found (SBT error %d, secondary code %d)", *p, se.code,
                 se.secondary);
        else
          drvReportBserc("sbtremove", se);
        return DRV_FAILED;
      }
      drvSay("piece '%s': deleted", *p);
      return DRV_OK;
    });
    // Only failures are stored, so a later success cannot hide an earlier one.
    if (one != DRV_OK) rc = one;
  }
  return rc;
}
