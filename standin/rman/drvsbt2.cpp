/* sbtdrive: the SBT 2.0 sequences. The conformance test, and the backup,
   restore, query and deletion of pieces, each in an SBT session of its own:
   sbtinit, a context area of the reported size, sbtinit2, the work, sbtend. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "sbtdrive.h"

namespace {

/* The object list of a backup: the database name, its id, the file type. */
struct drvObjects {
  // items[1] and items[2] point at these two numbers inside the same struct. A filled drvObjects
  // must therefore not be copied or moved, and it has to live until sbtbackup returns.
  uint64_t dbId;
  uint64_t fileType;
  sbtobject items[4];
};

void makeObjects(const drvOptions& o, uint64_t fileType, drvObjects* ob) {
  ob->dbId = o.dbId;
  ob->fileType = fileType;
  // The name is borrowed from the options, not copied; the cast is there only because the item's
  // value pointer is not const.
  ob->items[0] = {SBTOBJ_DBNAME, const_cast<char*>(o.dbName)};
  ob->items[1] = {SBTOBJ_DBID, &ob->dbId};
  ob->items[2] = {SBTOBJ_FILETYPE, &ob->fileType};
  ob->items[3] = {SBTOBJ_END, nullptr};
}

void showTime(const char* label, const void* value, char* out, size_t outSize) {
  // A null value and a time of 0 are both shown as "-", for example ", created -". The leading
  // comma lets showReply append the text directly to its line.
  int64_t t = value ? *static_cast<const int64_t*>(value) : 0;
  if (t == 0) {
    snprintf(out, outSize, ", %s -", label);
    return;
  }
  time_t tt = static_cast<time_t>(t);
  struct tm tmv;
  char when[64] = "?";
  if (localtime_r(&tt, &tmv) != nullptr) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tmv);
  snprintf(out, outSize, ", %s %s", label, when);
}

uint64_t numberOf(const void* value) { return value ? *static_cast<const uint64_t*>(value) : 0; }

/* Prints the reply of sbtinfo2 for the names asked for. false when the reply
   is malformed (no end marker where it must be, a name that was not asked
   for, an item of an unknown type). *missing counts the names not found. */
bool showReply(const sbtbfinfo* reply, char** names, unsigned count, unsigned* missing) {
  *missing = 0;
  if (reply == nullptr) {
    drvErr("sbtinfo2 succeeded but gave no reply");
    return false;
  }
  // The most entries a reply may have: SBT_BFINFO_PER_NAME for each name, plus one end marker.
  // Each read of reply[i] is checked against this first, so a reply without an end marker is not
  // followed past it.
  const size_t limit = static_cast<size_t>(count) * SBT_BFINFO_PER_NAME + 1;
  size_t i = 0;
  // The groups of entries must come in the order of the names asked for; each pass consumes one
  // group and leaves i at the start of the next.
  for (unsigned n = 0; n < count; ++n) {
    if (i >= limit || reply[i].type != SBTBFINFO_NAME || reply[i].value == nullptr) {
      drvErr("sbtinfo2 reply: entry %zu should name piece '%s'", i, names[n]);
      return false;
    }
    const char* name = static_cast<const char*>(reply[i].value);
    int nameLen = static_cast<int>(strnlen(name, SBT_BFINFO_NAME_SIZE));
    // A length equal to the field size means that no terminator was found. That test comes first
    // so that strcmp runs only on a terminated string.
    if (nameLen == SBT_BFINFO_NAME_SIZE || strcmp(name, names[n]) != 0) {
      drvErr("sbtinfo2 reply: entry %zu names '%.*s' where '%s' was asked for", i, nameLen, name,
             names[n]);
      return false;
    }
    ++i;
    // A name that was not found has this one entry and no details. It is counted but does not make
    // the reply malformed, so the callers decide what a missing piece means.
    if (i < limit && reply[i].type == SBTBFINFO_NOTFOUND) {
      drvSay("piece '%s': not found", names[n]);
      ++*missing;
      ++i;
      continue;
    }
    char line[1024] = "";
    size_t used = 0;
    // Appends a part only if it fits together with the terminator. One that does not is left out
    // whole, and a shorter one after it can still be added.
    auto add = [&](const char* text) {
      size_t len = strnlen(text, sizeof line);
      if (used + len < sizeof line) {
        memcpy(line + used, text, len);
        used += len;
        line[used] = 0;
      }
    };
    char part[400];
    // Stops without consuming the next name or the end marker, because the outer loop or the final
    // check has to see that entry.
    for (; i < limit && reply[i].type != SBTBFINFO_NAME && reply[i].type != SBTBFINFO_END; ++i) {
      const void* v = reply[i].value;
      switch (reply[i].type) {
        case SBTBFINFO_METHOD:
          snprintf(part, sizeof part, ", method %llu", (unsigned long long)numberOf(v));
          break;
        case SBTBFINFO_SHARE:
          snprintf(part, sizeof part, ", share %llu", (unsigned long long)numberOf(v));
          break;
        case SBTBFINFO_ORDER:
          snprintf(part, sizeof part, ", order %llu", (unsigned long long)numberOf(v));
          break;
        case SBTBFINFO_CREATED: showTime("created", v, part, sizeof part); break;
        case SBTBFINFO_EXPIRES: showTime("expires", v, part, sizeof part); break;
        case SBTBFINFO_LABEL: {
          const char* t = v ? static_cast<const char*>(v) : "";
          // The precision limits how far the text is read, so a label that fills its field without
          // a terminator is still printed within bounds.
          snprintf(part, sizeof part, ", label '%.*s'",
                   static_cast<int>(strnlen(t, SBT_BFINFO_LABEL_SIZE)), t);
          break;
        }
        case SBTBFINFO_COMMENT: {
          const char* t = v ? static_cast<const char*>(v) : "";
          snprintf(part, sizeof part, ", comment '%.*s'", static_cast<int>(strnlen(t, 256)), t);
          break;
        }
        default:
          drvErr("sbtinfo2 reply: entry %zu has the unknown type %llu", i,
                 (unsigned long long)reply[i].type);
          return false;
      }
      add(part);
    }
    drvSay("piece '%s': found%s", names[n], line);
  }
  if (i >= limit || reply[i].type != SBTBFINFO_END) {
    drvErr("sbtinfo2 reply: no end marker after the last piece (entry %zu)", i);
    return false;
  }
  return true;
}

/* The proxy-copy report: the output items and slots 11 to 20 must agree. */
bool proxyReport(const drvInitInfo& in) {
  // The table is dereferenced without a check: confSession comes here only after initReport has
  // found that sbtinit gave one.
  const sbt_mms_fptr* t = in.table;
  unsigned set = 0;
// Expands to one addition per proxy-copy slot, so set ends as the number of non-null pointers
// among them.
#define DRV_COUNT_PC(slot, name) set += t->name != nullptr;
  SBT_PC_ENTRY_POINTS(DRV_COUNT_PC)
#undef DRV_COUNT_PC
  if (in.haveProxy) {
    // An announcement is accepted only with a file limit and all slots filled; a partly filled
    // table fails, and the message gives the count.
    if (!in.haveMaxProxy || set != SBT_PC_SLOTS) {
      drvErr("proxy copy is announced, but %s and %u of %d proxy-copy slots are set",
             in.haveMaxProxy ? "the file limit is given" : "no file limit is given", set,
             SBT_PC_SLOTS);
      return false;
    }
    drvSay("Proxy copy: supported, at most %llu files", (unsigned long long)in.maxProxyFiles);
    return true;
  }
  // The reverse must hold too: without the announcement, even a single filled slot or a file limit
  // is a contradiction.
  if (set != 0 || in.haveMaxProxy) {
    drvErr("proxy copy is not announced, but %u proxy-copy slots are set%s", set,
           in.haveMaxProxy ? " and a file limit is given" : "");
    return false;
  }
  drvSay("Proxy copy: not supported");
  return true;
}

/* What sbtinit reported, as the conformance test shows it. */
bool initReport(const drvInitInfo& in) {
  // Picks the first required item that is absent, so one failure names one item. The maximum piece
  // size and the proxy-copy items are optional and not part of this chain.
  const char* missing = !in.haveVersion    ? "the SBT version"
                        : !in.haveDesc     ? "a description"
                        : !in.haveTable    ? "the entry-point table"
                        : !in.haveCtxSize  ? "the context size"
                        : !in.haveMmsVersion ? "the media-manager version"
                                           : nullptr;
  if (missing != nullptr) {
    drvErr("sbtinit did not report %s", missing);
    return false;
  }
  // SBT_DESC_SIZE counts the terminator, so a text that reaches the full size has none and must
  // not be printed as a string.
  size_t descLen = strnlen(in.desc, SBT_DESC_SIZE);
  if (descLen == SBT_DESC_SIZE) {
    drvErr("the description is not terminated within %d characters", SBT_DESC_SIZE - 1);
    return false;
  }
  // The low byte is the minor version and the bits above it the major one: 0x200 is shown as 2.0.
  drvSay("SBT version: %llu.%llu (0x%llx)", (unsigned long long)(in.apiVersion >> 8),
         (unsigned long long)(in.apiVersion & 0xff), (unsigned long long)in.apiVersion);
  drvSay("Description: %.*s", static_cast<int>(descLen), in.desc);
  drvSay("Context size: %llu bytes", (unsigned long long)in.ctxSize);
  // Four parts of one byte each, the highest first: 0x08010203 is shown as 8.1.2.3.
  drvSay("Media manager version: %llu.%llu.%llu.%llu (0x%08llx)",
         (unsigned long long)((in.mmsVersion >> 24) & 0xff),
         (unsigned long long)((in.mmsVersion >> 16) & 0xff),
         (unsigned long long)((in.mmsVersion >> 8) & 0xff),
         (unsigned long long)(in.mmsVersion & 0xff), (unsigned long long)in.mmsVersion);
  if (in.haveMaxSize) {
    if (in.maxSize == 0)
      drvSay("Maximum piece size: no limit");
    else
      drvSay("Maximum piece size: %llu bytes", (unsigned long long)in.maxSize);
  }
  return true;
}

/* Every slot of the SBT 2.0 table must be the entry point exported under its
   name. */
bool tableMatchesExports(const drvLib& lib, const sbt_mms_fptr* t) {
  bool ok = true;
// The braces give each expansion its own sym. A mismatch only clears ok, so one run reports all
// the wrong slots and not just the first.
#define DRV_CHECK_EXPORT(slot, name, ret, params)                                       \
  {                                                                                     \
    void* sym = dlsym(lib.handle, #name);                                              \
    if (sym == nullptr) {                                                               \
      drvErr(#name " (slot %d of the table) is not exported by name", slot);           \
      ok = false;                                                                       \
    } else if (reinterpret_cast<void*>(t->name) != sym) {                               \
      drvErr("slot %d of the table is not the exported " #name, slot);                 \
      ok = false;                                                                       \
    }                                                                                   \
  }
  SBT_V2_ENTRY_POINTS(DRV_CHECK_EXPORT)
#undef DRV_CHECK_EXPORT
  return ok;
}

/* Backs up the conformance piece: N blocks of the seeded pattern. */
bool confBackup(const drvOptions& o, drvSession& s, char* piece, unsigned char* buf) {
  drvObjects ob;
  makeObjects(o, SBTOBJ_FILETYPE_OTHER, &ob);
  // The size estimate is in MiB: 100 blocks of 262144 bytes are 26214400 bytes and give 25.
  if (s.t->sbtbackup(s.ctx, 0, piece, ob.items, o.blockSize,
                     drvSizeEstimate(o.blocks * o.blockSize), o.copyNumber, o.mediaPool) != 0) {
    drvReportError(s, "sbtbackup");
    return false;
  }
  drvSay("sbtbackup '%s': ok", piece);
  double start = drvNow();
  for (uint64_t b = 0; b < o.blocks; ++b) {
    // The contents depend only on the seed, the block number and the block size, so confRestore
    // can make them again and no copy has to be kept.
    drvPatternFill(buf, o.blockSize, o.seed, b);
    if (s.t->sbtwrite2(s.ctx, 0, buf) != 0) {
      char call[64];
      snprintf(call, sizeof call, "sbtwrite2 of block %llu", (unsigned long long)b);
      // Reported before the close, since the close is another library call on the same context.
      // Flag 1 abandons the piece, where 0 completes it.
      drvReportError(s, call);
      s.t->sbtclose2(s.ctx, 1);
      return false;
    }
  }
  if (s.t->sbtclose2(s.ctx, 0) != 0) {
    drvReportError(s, "sbtclose2 after the backup");
    return false;
  }
  drvSay("sbtwrite2: %llu blocks of %llu bytes written", (unsigned long long)o.blocks,
         (unsigned long long)o.blockSize);
  drvSay("sbtclose2: ok");
  // The time is taken after sbtclose2, so work that the library puts off until the close counts
  // towards the throughput.
  drvThroughput("backup", o.blocks * o.blockSize, drvNow() - start);
  return true;
}

/* Restores the conformance piece and checks every block against the pattern. */
bool confRestore(const drvOptions& o, drvSession& s, char* piece, unsigned char* buf,
                 unsigned char* scratch) {
  if (s.t->sbtrestore(s.ctx, 0, piece, o.blockSize) != 0) {
    drvReportError(s, "sbtrestore");
    return false;
  }
  drvSay("sbtrestore '%s': ok", piece);
  double start = drvNow();
  uint64_t b = 0;
  // A good piece takes o.blocks + 1 reads, the last of which must fail with SBT_E_EOF. At that
  // point b is the number of blocks delivered.
  for (;; ++b) {
    // After a backup of one block, buf still holds exactly the pattern expected here, so without
    // this fill a read that stores nothing would pass the check.
    memset(buf, 0x5A, o.blockSize);   /* a block the library does not fill shows */
    if (s.t->sbtread2(s.ctx, 0, buf) != 0) {
      unsigned long code = drvErrorCode(s);
      if (code == SBT_E_EOF) break;
      char call[64];
      snprintf(call, sizeof call, "sbtread2 of block %llu", (unsigned long long)b);
      drvReportError(s, call);
      return false;
    }
    // Tested before the comparison, so a library that never reports the end is stopped at the
    // first surplus block.
    if (b >= o.blocks) {
      drvErr("sbtread2 delivered block %llu, but the piece has only %llu blocks",
             (unsigned long long)b, (unsigned long long)o.blocks);
      return false;
    }
    size_t at = drvPatternCheck(buf, scratch, o.blockSize, o.seed, b);
    if (at != o.blockSize) {
      drvErr("block %llu differs from what was written, first at byte %zu",
             (unsigned long long)b, at);
      return false;
    }
  }
  // The loop also ends when SBT_E_EOF comes too early, so the count has to be compared here.
  if (b != o.blocks) {
    drvErr("sbtread2 reported the end of the piece after %llu of %llu blocks",
           (unsigned long long)b, (unsigned long long)o.blocks);
    return false;
  }
  drvSay("sbtread2: %llu blocks read and verified", (unsigned long long)b);
  if (s.t->sbtclose2(s.ctx, 0) != 0) {
    drvReportError(s, "sbtclose2 after the restore");
    return false;
  }
  drvSay("sbtclose2: ok");
  drvThroughput("restore", o.blocks * o.blockSize, drvNow() - start);
  return true;
}

/* The steps after the second sbtinit, in the order of the conformance test. */
bool confSession(const drvOptions& o, const drvLib& lib, drvSession& s, char* piece,
                 uint64_t* bytes) {
  // If the start fails there is nothing to release here: the buffers are allocated afterwards and
  // drvEnd is not called.
  if (!drvStart(o, &s)) return false;
  drvSay("sbtinit2: ok");
  unsigned char* buf = drvAlloc(o.blockSize);
  unsigned char* scratch = drvAlloc(o.blockSize);
  // From here on a failed step clears ok and the later steps are skipped, but control still
  // reaches the two free calls and drvEnd. An early return in between would leak the buffers and
  // leave the session open.
  bool ok = buf != nullptr && scratch != nullptr;
  if (!ok) drvErr("cannot allocate block buffers of %llu bytes", (unsigned long long)o.blockSize);

  ok = ok && confBackup(o, s, piece, buf);
  // Backup and restore are each added, so a full run reports twice the size of the piece: 10
  // blocks of 1000 bytes give 20000.
  if (ok) *bytes += o.blocks * o.blockSize;
  if (ok) {
    char* names[] = {piece, nullptr};
    sbtbfinfo* reply = nullptr;
    unsigned missing = 0;
    if (s.t->sbtinfo2(s.ctx, 0, names, &reply) != 0) {
      drvReportError(s, "sbtinfo2");
      ok = false;
    } else if (!showReply(reply, names, 1, &missing)) {
      ok = false;
    } else if (missing != 0) {
      // showReply accepts a "not found" entry as well formed, so the absence of the new piece has
      // to be judged here.
      drvErr("sbtinfo2 does not find the piece just written");
      ok = false;
    }
  }
  ok = ok && confRestore(o, s, piece, buf, scratch);
  if (ok) *bytes += o.blocks * o.blockSize;
  if (ok) {
    char* names[] = {piece, nullptr};
    if (s.t->sbtremove2(s.ctx, 0, names) != 0) {
      drvReportError(s, "sbtremove2");
      ok = false;
    } else {
      drvSay("sbtremove2 '%s': ok", piece);
    }
  }
  if (ok) {
    // A writable array, because sbtcommand takes a pointer to non-const characters.
    char command[] = "sbtdrive conformance";
    if (s.t->sbtcommand(s.ctx, 0, command) != 0) {
      drvReportError(s, "sbtcommand");
      ok = false;
    } else {
      drvSay("sbtcommand: ok");
    }
  }
  ok = ok && proxyReport(s.info);
  free(buf);
  free(scratch);
  // The session is ended after a failed step as well, and a failing end fails the test even if all
  // the steps passed.
  if (!drvEnd(&s)) return false;
  if (ok) drvSay("sbtend: ok");
  return ok;
}

}  // namespace

int drvConformance(const drvOptions& o, const char* piece, uint64_t* bytes) {
  drvLib lib;
  if (!drvLoad(o, &lib, false)) {
    drvErr("Conformance test failed.");
    return DRV_FAILED;
  }
  drvSession s;
  char name[512];
  // The SBT calls take the name as a non-const pointer, so they get a writable copy.
  snprintf(name, sizeof name, "%s", piece);
  bool ok = drvInit(o, lib, &s.info, "sbtinit");
  if (ok) {
    drvSay("sbtinit: ok");
    // Repeats sbtinit on the same loaded library, to check that it can be called again. Both calls
    // are given s.info, and the checks below look at it after the second one.
    ok = drvInit(o, lib, &s.info, "the second sbtinit");
  }
  if (ok) drvSay("second sbtinit: ok");
  // This must come before the next two steps: it establishes that the table and the context size
  // were reported, and tableMatchesExports reads the table without a check.
  ok = ok && initReport(s.info);
  ok = ok && tableMatchesExports(lib, s.info.table);
  ok = ok && confSession(o, lib, s, name, bytes);
  if (ok)
    drvSay("Conformance test succeeded.");
  else
    drvErr("Conformance test failed.");
  drvUnload(&lib);
  return ok ? DRV_OK : DRV_FAILED;
}

/* ---- commands for real use ---- */

namespace {

/* Runs fn inside an SBT 2.0 session of the library; the session is ended
   whatever fn returns. */
template <typename F>
int inSession(const drvOptions& o, F fn) {
  drvLib lib;
  if (!drvLoad(o, &lib, false)) return DRV_FAILED;
  drvSession s;
  // Stays the result when drvBegin fails, in which case fn is not run and drvEnd is not called.
  int rc = DRV_FAILED;
  if (drvBegin(o, lib, &s)) {
    rc = fn(s);
    // A failing sbtend turns a success of fn into a failure. The library is unloaded only
    // afterwards, since ending the session still calls into it.
    if (!drvEnd(&s)) rc = DRV_FAILED;
  }
  drvUnload(&lib);
  return rc;
}

}  // namespace

int drvBackup2(const drvOptions& o, const char* file, const char* piece, uint64_t* bytes) {
  return drvBackupFile(o, file, piece, bytes, [&](int fd, uint64_t length, unsigned char* buf,
                                                  char* name, double* start) {
    return inSession(o, [&](drvSession& s) {
      drvObjects ob;
      makeObjects(o, SBTOBJ_FILETYPE_DATAFILE, &ob);
      *start = drvNow();
      // The estimate is made for the piece, not the file, as the piece also has the header block
      // and a padded last block: a 10 MiB file in blocks of 1 MiB gives 11.
      if (s.t->sbtbackup(s.ctx, 0, name, ob.items, o.blockSize,
                         drvSizeEstimate(drvFilePieceBytes(length, o.blockSize)), o.copyNumber,
                         o.mediaPool) != 0) {
        drvReportError(s, "sbtbackup");
        return DRV_FAILED;
      }
      // Hands one block to the library for drvSendFile; false tells it that the write failed, and
      // the error has been reported by then.
      auto put = [&](unsigned char* b) {
        if (s.t->sbtwrite2(s.ctx, 0, b) == 0) return true;
        drvReportError(s, "sbtwrite2");
        return false;
      };
      if (!drvSendFile(fd, file, length, buf, o.blockSize, put)) {
        // The abort flag drops the unfinished piece, so no removal follows as it does in
        // drvBackup1. The result is a failure whether or not the abort works.
        if (s.t->sbtclose2(s.ctx, 1) != 0) drvReportError(s, "sbtclose2 (abort)");
        return DRV_FAILED;
      }
      if (s.t->sbtclose2(s.ctx, 0) != 0) {
        drvReportError(s, "sbtclose2");
        return DRV_FAILED;
      }
      return DRV_OK;
    });
  });
}

int drvRestore2(const drvOptions& o, const char* piece, const char* file, uint64_t* bytes) {
  return drvRestoreFile(o, piece, file, bytes, [&](int fd, unsigned char* buf, char* name,
                                                   uint64_t* length, double* start) {
    return inSession(o, [&](drvSession& s) {
      *start = drvNow();
      if (s.t->sbtrestore(s.ctx, 0, name, o.blockSize) != 0) {
        drvReportError(s, "sbtrestore");
        return DRV_FAILED;
      }
      auto get = [&](unsigned char* b) {
        if (s.t->sbtread2(s.ctx, 0, b) == 0) return DRV_GOT_BLOCK;
        // The end of the piece also arrives as a failed call, so the code must be looked at before
        // anything is reported as an error.
        if (drvErrorCode(s) == SBT_E_EOF) return DRV_GOT_END;
        drvReportError(s, "sbtread2");
        return DRV_GOT_ERROR;
      };
      bool ok = drvReceiveFile(fd, file, piece, buf, o.blockSize, get, length);
      // The close also runs after a failed transfer, and a failing close makes the restore fail
      // even if all the data arrived.
      if (s.t->sbtclose2(s.ctx, 0) != 0) {
        drvReportError(s, "sbtclose2");
        ok = false;
      }
      return ok ? DRV_OK : DRV_FAILED;
    });
  });
}

int drvQuery2(const drvOptions& o, char** pieces) {
  // sbtinfo2 finds the end of the list by its null entry, but showReply needs the count to bound
  // its reading of the reply. All names are asked for in one session, where drvQuery1 starts one
  // per piece.
  unsigned count = 0;
  while (pieces[count] != nullptr) ++count;
  return inSession(o, [&](drvSession& s) {
    sbtbfinfo* reply = nullptr;
    if (s.t->sbtinfo2(s.ctx, 0, pieces, &reply) != 0) {
      drvReportError(s, "sbtinfo2");
      return DRV_FAILED;
    }
    unsigned missing = 0;
    if (!showReply(reply, pieces, count, &missing)) return DRV_FAILED;
    // Every piece has had its line printed by now; a single missing one still makes the whole
    // command fail.
    if (missing != 0) {
      drvErr("%u of %u pieces not found", missing, count);
      return DRV_FAILED;
    }
    return DRV_OK;
  });
}

int drvDelete2(const drvOptions& o, char** pieces) {
  return inSession(o, [&](drvSession& s) {
    // The whole list goes into one call, so an error is reported for the call and not for a
    // particular piece.
    if (s.t->sbtremove2(s.ctx, 0, pieces) != 0) {
      drvReportError(s, "sbtremove2");
      return DRV_FAILED;
    }
    drvSay("sbtremove2: ok (pieces the library does not hold are skipped)");
    return DRV_OK;
  });
}
