/* sbtdrive: scripted calls for scenario tests. A script names one SBT call
   per line (or a run of writes or reads), so a test can make the library see
   exactly the sequence it needs, also wrong ones; every call prints one line
   with its return code and what the caller reads back (the sbtinit output,
   the sbterror pair after a -1, the bserc pair of the SBT 1.x calls, the
   sbtinfo2 reply). The script goes on after failed calls: judging them is
   the test's job. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "sbtdrive.h"

namespace {

/* What a script keeps from line to line. */
struct Script {
  const drvOptions* o;
  drvLib lib;
  drvSession s;                   /* the table and the context area (freed after sbtend) */
  // Set by a successful init and cleared by load and unload, because the table in s.info belongs
  // to the library that was loaded at the time.
  bool inited = false;
  unsigned char* buf = nullptr;   /* one block */
  unsigned char* scratch = nullptr;
  // The size of both buffers, and with it the number of bytes filled or compared per block. 0
  // means that there are no usable buffers.
  size_t bufSize = 0;
  // Kept from line to line: 'write 2' and then 'write 3' give blocks 0 and 1, then 2 to 4. backup
  // resets written, restore resets read, and v1open resets both.
  uint64_t written = 0, read = 0; /* block numbers of the open piece */
  int fd = -1;                    /* SBT 1.x file number */
  // Turns the final result into DRV_FAILED but lets the script go on, unlike a line that cannot be
  // run.
  bool failed = false;            /* a check of the driver itself failed */
};

/* A word of a line: "key=value" or a plain word. */
struct Words {
  std::vector<std::string> plain;
  std::vector<std::pair<std::string, std::string>> keyed;
  // Gives the first value if a key is repeated. The pointer leads into the stored string, so it
  // holds only while the Words object is unchanged.
  const char* get(const char* key) const {
    for (auto& kv : keyed)
      if (kv.first == key) return kv.second.c_str();
    return nullptr;
  }
};

// An absent key leaves *v alone and counts as success, so callers set the default first. Base 0
// reads 0x10 as 16 and 010 as 8. The minus sign needs its own test because strtoull accepts -1 and
// wraps it to the largest value.
bool num(const Words& w, const char* key, uint64_t* v) {
  const char* t = w.get(key);
  if (t == nullptr) return true;
  errno = 0;
  char* end = nullptr;
  unsigned long long x = strtoull(t, &end, 0);
  if (errno != 0 || *end != 0 || *t == '-') {
    drvErr("script: %s=%s is not a number", key, t);
    return false;
  }
  *v = x;
  return true;
}

/* "null" stands for a null pointer. */
char* arg(std::string& s) { return s == "null" ? nullptr : s.data(); }

bool needTable(Script& sc, const char* call) {
  if (sc.inited && sc.s.info.haveTable) return true;
  drvErr("script: %s needs an sbtinit that gave the entry-point table", call);
  return false;
}

bool ensureBuffer(Script& sc, size_t size) {
  // The size has to match exactly, not just suffice, since bufSize also decides how much of a
  // block is filled and checked.
  if (sc.bufSize == size) return true;
  free(sc.buf);
  free(sc.scratch);
  sc.buf = drvAlloc(size);
  sc.scratch = drvAlloc(size);
  sc.bufSize = size;
  if (sc.buf == nullptr || sc.scratch == nullptr) {
    drvErr("cannot allocate block buffers of %zu bytes", size);
    sc.bufSize = 0;
    return false;
  }
  return true;
}

/* After an SBT 2.0 call: its result and, after a -1, the sbterror pair. */
void result2(Script& sc, const char* call, int rc) {
  drvSbtErr e;
  // sbterror is asked only after a failure and only if there is a context to ask about. If
  // sbterror fails too, that is shown in place of the error text.
  if (rc == 0 || sc.s.ctx == nullptr)
    drvSay("%s: %d", call, rc);
  else if (!drvSbtError(sc.s, &e))
    drvSay("%s: %d (sbterror: -1)", call, rc);
  else
    drvSay("%s: %d error %lu '%.*s'", call, rc, e.code, e.len, e.text);
}

void result1(const char* call, long rc, const bserc& se) {
  drvSay("%s: %ld bserc %d %d", call, rc, se.code, se.secondary);
}

void showInit(const drvInitInfo& in) {
  // Lines appear in this fixed order, whatever order the library used, and only for items it gave,
  // so a test can compare the text.
  if (in.haveMaxSize) drvSay("  3 %llu", (unsigned long long)in.maxSize);
  if (in.haveVersion) drvSay("  4 0x%llx", (unsigned long long)in.apiVersion);
  if (in.haveDesc)
    drvSay("  5 '%.*s'", static_cast<int>(strnlen(in.desc, SBT_DESC_SIZE)), in.desc);
  if (in.haveTable) drvSay("  6 table");
  if (in.haveCtxSize) drvSay("  7 %llu", (unsigned long long)in.ctxSize);
  if (in.haveMmsVersion) drvSay("  8 0x%08llx", (unsigned long long)in.mmsVersion);
  if (in.haveProxy) drvSay("  9 null");
  if (in.haveMaxProxy) drvSay("  10 %llu", (unsigned long long)in.maxProxyFiles);
}

/* The sbtinfo2 reply, one entry per line, up to the end marker. */
void showEntries(const sbtbfinfo* r, size_t limit) {
  if (r == nullptr) drvSay("  (no reply)");
  // Unlike showReply, this prints the entries without judging their order. The limit ends the loop
  // when the library sets no end marker.
  for (size_t i = 0; r != nullptr && i < limit; ++i) {
    const void* v = r[i].value;
    unsigned long long type = r[i].type;
    if (type == SBTBFINFO_END) {
      drvSay("  9999");
      return;
    }
    // Tested ahead of the types so that the casts below do not read through a null pointer; such
    // an entry prints as its type alone.
    if (v == nullptr) {
      drvSay("  %llu", type);
    } else if (type == SBTBFINFO_NAME || type == SBTBFINFO_LABEL || type == SBTBFINFO_COMMENT) {
      size_t max = type == SBTBFINFO_NAME ? SBT_BFINFO_NAME_SIZE : type == SBTBFINFO_LABEL ? SBT_BFINFO_LABEL_SIZE : 256;
      const char* t = static_cast<const char*>(v);
      drvSay("  %llu '%.*s'", type, static_cast<int>(strnlen(t, max)), t);
    } else if (type == SBTBFINFO_CREATED || type == SBTBFINFO_EXPIRES) {
      drvSay("  %llu %lld", type, (long long)*static_cast<const int64_t*>(v));
    } else {
      drvSay("  %llu %llu", type, (unsigned long long)*static_cast<const uint64_t*>(v));
    }
  }
  drvSay("  (no end marker)");
}

/* ---- Calls before the entry-point table ---- */

bool runLoad(Script& sc) {
  if (sc.lib.handle != nullptr) drvUnload(&sc.lib);
  sc.inited = false;
  if (!drvLoad(*sc.o, &sc.lib, true)) return sc.failed = true, true;
  drvSay("load: ok");
  return true;
}

bool runUnload(Script& sc) {
  drvUnload(&sc.lib);
  sc.inited = false;
  drvSay("unload: ok");
  return true;
}

/* init: trace=FILE (default: the --trace-file option); junk adds an item of
   an unknown type. */
bool runInit(Script& sc, Words& w) {
  std::vector<sbtInitItem> in;
  static char junk[] = "junk";
  const char* trace = w.get("trace") ? w.get("trace") : sc.o->traceFile;
  if (trace != nullptr) in.push_back({SBTINIT_IN_TRACE_FILE, const_cast<char*>(trace)});
  for (auto& word : w.plain)
    if (word == "junk") in.push_back({99, junk});
  in.push_back({SBTINIT_IN_END, nullptr});
  bserc se = {-1, -1};
  sbtInitItem* out = nullptr;
  int rc = sc.lib.sbtinit(&se, in.data(), &out);
  result1("sbtinit", rc, se);
  if (rc != 0) return true;
  if (!drvParseOutput(out, &sc.s.info, "sbtinit")) {
    sc.failed = true;
    return true;
  }
  showInit(sc.s.info);
  sc.inited = true;
  return true;
}

/* The context area of the size sbtinit gave, filled with a pattern that no
   library should read before it writes; false for a line that cannot be
   run. */
bool allocContext(Script& sc) {
  if (!sc.s.info.haveCtxSize || sc.s.info.ctxSize == 0 || sc.s.info.ctxSize > (1ull << 30)) {
    drvErr("script: init2 needs a context size from sbtinit");
    return false;
  }
  sc.s.ctxSize = sc.s.info.ctxSize;
  sc.s.ctx = drvAlloc(sc.s.ctxSize);
  if (sc.s.ctx == nullptr) sc.failed = true;
  else memset(sc.s.ctx, 0xA5, sc.s.ctxSize);
  return true;
}

/* init2: level=N client=N; "ctx=null" passes no context; "nolevel" leaves
   the level item out. */
bool runInit2(Script& sc, Words& w, sbt_mms_fptr* t) {
  if (!needTable(sc, "init2")) return false;
  uint64_t level = sc.o->traceLevel, client = 0x0200;
  if (!num(w, "level", &level) || !num(w, "client", &client)) return false;
  bool nullCtx = w.get("ctx") && strcmp(w.get("ctx"), "null") == 0;
  if (!nullCtx && sc.s.ctx == nullptr) {
    if (!allocContext(sc)) return false;
    if (sc.s.ctx == nullptr) return true;
  }
  std::vector<sbtInitItem> in;
  bool noLevel = false;
  for (auto& word : w.plain) noLevel |= word == "nolevel";
  if (!noLevel) in.push_back({SBTINIT2_IN_TRACE_LEVEL, &level});
  in.push_back({SBTINIT2_IN_CLIENT_VERSION, &client});
  in.push_back({SBTINIT2_IN_OP_NOTIFY, nullptr});
  in.push_back({SBTINIT2_IN_END, nullptr});
  sbtInitItem* dummy = nullptr;
  int rc = t->sbtinit2(nullCtx ? nullptr : sc.s.ctx, 0, in.data(), &dummy);
  if (nullCtx) {
    drvSay("sbtinit2: %d", rc);
    return true;
  }
  result2(sc, "sbtinit2", rc);
  return true;
}

/* ---- Calls on the table (SBT 2.0) and of SBT 1.x ---- */

/* One line of those calls: the script, the command and its words, the
   table and the context the call passes ("ctx=null": none). */
struct Line {
  Script& sc;
  const drvOptions& o;
  const std::string& cmd;
  Words& w;
  std::vector<std::string>& p;
  sbt_mms_fptr* t;
  void* ctx;
};

/* An SBT 2.0 call's result; without a context only its code. */
void say2(Line& l, const char* call, int rc) {
  if (l.ctx == nullptr)
    drvSay("%s: %d", call, rc);
  else
    result2(l.sc, call, rc);
}

/* A number given as a plain word of the line. */
bool wordNum(const std::string& word, const char* key, uint64_t* v) {
  Words one;
  one.keyed.push_back({key, word});
  return num(one, key, v);
}

bool runBackup(Line& l) {
  const drvOptions& o = l.o;
  uint64_t block = o.blockSize, max = 0, copy = o.copyNumber, pool = o.mediaPool, dbid = o.dbId,
           type = SBTOBJ_FILETYPE_OTHER;
  Words& w = l.w;
  if (!num(w, "block", &block) || !num(w, "max", &max) || !num(w, "copy", &copy) ||
      !num(w, "pool", &pool) || !num(w, "dbid", &dbid) || !num(w, "type", &type))
    return false;
  std::vector<sbtobject> objs;
  for (auto& kv : w.keyed)
    if (kv.first == "db") objs.push_back({SBTOBJ_DBNAME, kv.second.data()});
  objs.push_back({SBTOBJ_DBID, &dbid});
  objs.push_back({SBTOBJ_FILETYPE, &type});
  objs.push_back({SBTOBJ_END, nullptr});
  l.sc.written = 0;
  int rc = l.t->sbtbackup(l.ctx, 0, arg(l.p[0]), objs.data(), block, max,
                          static_cast<unsigned>(copy), static_cast<unsigned>(pool));
  if (rc == 0 && !ensureBuffer(l.sc, block)) return l.sc.failed = true, true;
  say2(l, "sbtbackup", rc);
  return true;
}

/* One block of a run of writes or reads: SBT 1.x or 2.0; buffer b may be
   NULL. */
int transferBlock(Line& l, bool v1, bool writing, void* b, bserc* se) {
  Script& sc = l.sc;
  if (v1)
    return writing ? sc.lib.sbtwrite(se, sc.fd, static_cast<char*>(b))
                   : sc.lib.sbtread(se, sc.fd, static_cast<char*>(b));
  return writing ? l.t->sbtwrite2(l.ctx, 0, b) : l.t->sbtread2(l.ctx, 0, b);
}

/* write N / read [N] (v1write, v1read: through SBT 1.x): blocks of the
   pattern of --seed (seed=S), numbered on from the piece's open; a read
   without N goes on to the first -1. buf=null hands a null buffer. */
bool runTransfer(Line& l) {
  Script& sc = l.sc;
  uint64_t n = l.p.empty() ? UINT64_MAX : 0, seed = l.o.seed;
  if (!l.p.empty() && !wordNum(l.p[0], "n", &n)) return false;
  if (!num(l.w, "seed", &seed)) return false;
  bool v1 = l.cmd[0] == 'v', writing = l.cmd.find("write") != std::string::npos;
  if (writing && l.p.empty()) return false;
  bool nullBuf = l.w.get("buf") && strcmp(l.w.get("buf"), "null") == 0;
  if (sc.bufSize == 0 && !ensureBuffer(sc, l.o.blockSize)) return sc.failed = true, true;
  uint64_t& counter = writing ? sc.written : sc.read;
  uint64_t done = 0;
  const char* call = v1 ? (writing ? "sbtwrite" : "sbtread") : (writing ? "sbtwrite2" : "sbtread2");
  for (; done < n; ++done) {
    if (writing) drvPatternFill(sc.buf, sc.bufSize, seed, counter);
    bserc se = {0, 0};
    int rc = transferBlock(l, v1, writing, nullBuf ? nullptr : sc.buf, &se);
    if (rc != 0) {
      char label[64];
      snprintf(label, sizeof label, "%s after %llu blocks", call, (unsigned long long)done);
      if (v1)
        result1(label, rc, se);
      else
        say2(l, label, rc);
      return true;
    }
    if (!writing && !nullBuf) {
      size_t at = drvPatternCheck(sc.buf, sc.scratch, sc.bufSize, seed, counter);
      if (at != sc.bufSize) {
        drvSay("%s: block %llu differs from the pattern at byte %zu", call, (unsigned long long)counter, at);
        sc.failed = true;
      }
    }
    ++counter;
  }
  drvSay("%s: %llu blocks, 0", call, (unsigned long long)done);
  return true;
}

bool runClose(Line& l) {
  uint64_t flags = 0;
  if (!num(l.w, "flags", &flags)) return false;
  say2(l, "sbtclose2", l.t->sbtclose2(l.ctx, flags));
  return true;
}

bool runRestore(Line& l) {
  uint64_t block = l.o.blockSize;
  if (!num(l.w, "block", &block)) return false;
  l.sc.read = 0;
  int rc = l.t->sbtrestore(l.ctx, 0, arg(l.p[0]), block);
  if (rc == 0 && !ensureBuffer(l.sc, block)) return l.sc.failed = true, true;
  say2(l, "sbtrestore", rc);
  return true;
}

/* info / remove: the names of the line; "null" alone passes no list at
   all. */
bool runInfoOrRemove(Line& l) {
  std::vector<char*> names;
  bool noList = l.p.size() == 1 && l.p[0] == "null";
  for (auto& n : l.p) names.push_back(n.data());
  names.push_back(nullptr);
  if (l.cmd == "remove") {
    say2(l, "sbtremove2", l.t->sbtremove2(l.ctx, 0, noList ? nullptr : names.data()));
    return true;
  }
  sbtbfinfo* reply = nullptr;
  int rc = l.t->sbtinfo2(l.ctx, 0, noList ? nullptr : names.data(), &reply);
  say2(l, "sbtinfo2", rc);
  if (rc == 0) showEntries(reply, (names.size() - 1) * SBT_BFINFO_PER_NAME + 1);
  return true;
}

bool runCommand(Line& l) {
  std::string text;
  for (auto& n : l.p) text += (text.empty() ? "" : " ") + n;
  say2(l, "sbtcommand",
       l.t->sbtcommand(l.ctx, 0, l.p.size() == 1 && l.p[0] == "null" ? nullptr : text.data()));
  return true;
}

bool runError(Line& l) {
  drvSession probe = l.sc.s;
  probe.ctx = static_cast<unsigned char*>(l.ctx);
  drvSbtErr e;
  if (!drvSbtError(probe, &e)) {
    drvSay("sbterror: -1");
    return true;
  }
  drvSay("sbterror: 0 error %lu '%.*s' text %s, utf8 %s", e.code, e.len, e.text,
         !e.textSet ? "null" : e.inside ? "inside the context" : "outside the context",
         e.utf8Null ? "null" : "set");
  return true;
}

bool runEnd(Line& l) {
  int rc = l.t->sbtend(l.ctx, 0);
  drvSay("sbtend: %d", rc);
  if (l.ctx != nullptr) {
    free(l.sc.s.ctx);
    l.sc.s.ctx = nullptr;
  }
  return true;
}

bool runV1Open(Line& l) {
  Script& sc = l.sc;
  uint64_t block = l.o.blockSize, mode = 0;
  if (!wordNum(l.p[1], "mode", &mode) || !num(l.w, "block", &block)) return false;
  bserc se = {0, 0};
  sc.fd = sc.lib.sbtopen(&se, arg(l.p[0]), mode, block);
  sc.written = sc.read = 0;
  if (sc.fd != -1 && !ensureBuffer(sc, block)) return sc.failed = true, true;
  result1("sbtopen", sc.fd, se);
  return true;
}

bool runV1Close(Line& l) {
  uint64_t flags = 0;
  if (!wordNum(l.p[0], "flags", &flags)) return false;
  bserc se = {0, 0};
  result1("sbtclose", l.sc.lib.sbtclose(&se, l.sc.fd, flags), se);
  return true;
}

bool runV1Info(Line& l) {
  bserc se = {0, 0};
  char** r = l.sc.lib.sbtinfo(&se, arg(l.p[0]));
  if (r == nullptr) {
    drvSay("sbtinfo: null bserc %d %d", se.code, se.secondary);
  } else {
    const char* pool = r[0] ? r[0] : "";
    drvSay("sbtinfo: '%.*s' %s bserc %d %d", static_cast<int>(strnlen(pool, 256)), pool,
           r[0] != nullptr && r[1] == nullptr ? "null" : "(no null after it)", se.code, se.secondary);
  }
  return true;
}

bool runV1Remove(Line& l) {
  bserc se = {0, 0};
  result1("sbtremove", l.sc.lib.sbtremove(&se, arg(l.p[0])), se);
  return true;
}

/* The commands on the table and of SBT 1.x, with how many plain words each
   takes. */
struct Command {
  const char* name;
  size_t minWords, maxWords;
  bool (*run)(Line&);
};
const size_t kAny = SIZE_MAX;
const Command kCommands[] = {
  /* SBT 2.0, on the table */
  {"backup", 1, 1, runBackup}, {"restore", 1, 1, runRestore},
  {"write", 0, 1, runTransfer}, {"read", 0, 1, runTransfer},
  {"close", 0, 0, runClose}, {"end", 0, 0, runEnd}, {"error", 0, 0, runError},
  {"info", 0, kAny, runInfoOrRemove}, {"remove", 0, kAny, runInfoOrRemove},
  {"command", 0, kAny, runCommand},
  /* SBT 1.x */
  {"v1open", 2, 2, runV1Open}, {"v1close", 1, 1, runV1Close},
  {"v1write", 0, 1, runTransfer}, {"v1read", 0, 1, runTransfer},
  {"v1info", 1, 1, runV1Info}, {"v1remove", 1, 1, runV1Remove},
};

/* One line of the script; false for a line that cannot be run. */
bool runLine(Script& sc, const std::string& cmd, Words& w) {
  sbt_mms_fptr* t = sc.inited && sc.s.info.haveTable ? sc.s.info.table : nullptr;
  sc.s.t = t;
  if (cmd == "load") return runLoad(sc);
  if (sc.lib.handle == nullptr) {
    drvErr("script: %s before load", cmd.c_str());
    return false;
  }
  if (cmd == "unload") return runUnload(sc);
  if (cmd == "init") return runInit(sc, w);
  if (cmd == "init2") return runInit2(sc, w, t);
  if (cmd.rfind("v1", 0) != 0 && t == nullptr) return needTable(sc, cmd.c_str());
  void* ctx = sc.s.ctx;
  if (w.get("ctx") && strcmp(w.get("ctx"), "null") == 0) ctx = nullptr;
  Line l = {sc, *sc.o, cmd, w, w.plain, t, ctx};
  for (const Command& c : kCommands)
    if (cmd == c.name && l.p.size() >= c.minWords && l.p.size() <= c.maxWords) return c.run(l);
  drvErr("script: cannot run '%s' with these arguments", cmd.c_str());
  return false;
}

}  // namespace

int drvScript(const drvOptions& o, const char* path) {
  FILE* f = strcmp(path, "-") == 0 ? stdin : fopen(path, "r");
  if (f == nullptr) {
    drvErr("cannot open %s: %s", path, strerror(errno));
    return DRV_FAILED;
  }
  Script sc;
  sc.o = &o;
  int rc = DRV_OK;
  char line[4096];
  for (unsigned no = 1; fgets(line, sizeof line, f) != nullptr; ++no) {
    size_t len = strlen(line);
    // A missing newline is accepted on the last line of the file. Elsewhere it means that the line
    // did not fit: 4096 bytes hold 4094 characters, the newline and the terminator.
    if (len > 0 && line[len - 1] == '\n') line[--len] = 0;
    else if (!feof(f)) {
      drvErr("%s:%u: the line is too long", path, no);
      rc = DRV_USAGE;
      break;
    }
    Words w;
    std::string cmd;
    for (char* tok = strtok(line, " \t"); tok != nullptr; tok = strtok(nullptr, " \t")) {
      if (cmd.empty()) {
        // A # starts a comment only at the beginning of the first word; further on it is part of a
        // word.
        if (*tok == '#') break;
        cmd = tok;
        continue;
      }
      char* eq = strchr(tok, '=');
      // Splits at the first '=', so db=a=b has the value a=b. A word that begins with '=' stays
      // plain; a piece name with '=' further in is taken as a keyed word.
      if (eq != nullptr && eq != tok)
        w.keyed.push_back({std::string(tok, eq), std::string(eq + 1)});
      else
        w.plain.push_back(tok);
    }
    if (cmd.empty()) continue;
    // A line that cannot be run ends the script with DRV_USAGE, which the check at the end does
    // not replace by DRV_FAILED.
    if (!runLine(sc, cmd, w)) {
      drvErr("%s:%u: cannot run this line", path, no);
      rc = DRV_USAGE;
      break;
    }
  }
  if (f != stdin) fclose(f);
  // Covers scripts that stop before end or have none; the pointer is null if end has already freed
  // the context.
  free(sc.s.ctx);
  free(sc.buf);
  free(sc.scratch);
  drvUnload(&sc.lib);
  if (rc == DRV_OK && sc.failed) rc = DRV_FAILED;
  return rc;
}
