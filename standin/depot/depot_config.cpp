// Client option file of the storage stand-in: keywords, values, fault rules,
// where the file is found before set-up; and the small text and date helpers
// the library and depotadm share.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "depot.h"
#include "vexo_build_config.h"

const depotKeyword depotKeywords[] = {
    {"STOREDIR", false},       {"SERVERNAME", false},    {"COMMMETHOD", false},
    {"TCPSERVERADDRESS", false}, {"TCPPORT", false},     {"NODENAME", false},
    {"PASSWORDACCESS", false}, {"PASSWORDDIR", false},   {"COMPRESSION", false},
    {"COMPRESSALWAYS", false}, {"MAXOBJPERTXN", true},   {"DEFAULTMC", true},
    {"APILEVEL", true},        {"MEDIACLASS", true},     {"SENDCOMPRESSION", true},
    {"SENDENCRYPTION", true},  {"SENDLANFREE", true},    {"BACKDELETE", true},
    {"GETCHUNK", false},       {"JOURNAL", false},       {"FAULT", false},
};
// Derived from the array, so a new row needs no second edit here. A row alone does not make a
// keyword work: depotApplyOption has its own chain of comparisons and needs a branch too.
const size_t depotKeywordCount = sizeof depotKeywords / sizeof depotKeywords[0];

namespace {

// Accepts a whole number within lo to hi, both included, and leaves out untouched on failure.
bool parseLong(const std::string& v, long lo, long hi, long& out) {
  if (v.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose the radix: "0x10" gives 16 and "010" gives 8, not 10. errno is
  // cleared beforehand because strtol sets it on overflow but never resets it.
  long n = strtol(v.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || n < lo || n > hi) return false;
  out = n;
  return true;
}

// The words match in any case. Other text returns false and leaves out as it was.
bool parseYesNo(const std::string& v, int& out) {
  if (strcasecmp(v.c_str(), "yes") == 0 || v == "1") { out = 1; return true; }
  if (strcasecmp(v.c_str(), "no") == 0 || v == "0") { out = 0; return true; }
  return false;
}

// Half-open range b to e: text made up only of blanks ends with b == e and gives an empty string.
// The unsigned char casts are needed because isspace is undefined for negative char values.
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

// Reads four required fields and an optional reason, which stays 0 when absent. The rule f is
// written only after all checks pass, so a refused text leaves it unchanged.
bool depotParseFault(const std::string& text, depotFault& f, std::string& why) {
  char entry[64];
  long first, count, code, reason = 0;
  // The width 63 leaves room for the terminating NUL in entry[64]. The count n must be tested
  // first below, since with fewer than four conversions some of the variables are still unset.
  int n = sscanf(text.c_str(), "%63s %ld %ld %ld %ld", entry, &first, &count, &code, &reason);
  if (n < 4 || strncmp(entry, "dpa", 3) != 0 || first < 1 || count < 0 ||
      code < -32768 || code > 32767 || reason < 0 || reason > 65535) {
    why = "a fault rule is \"entry first count code [reason]\"";
    return false;
  }
  f.entry = entry;
  f.first = first;
  f.count = count;
  f.code = static_cast<int>(code);
  f.reason = static_cast<int>(reason);
  return true;
}

// Writes the fields in the order depotParseFault reads them, with the reason always present: a
// rule given as "dpaX 2 1 -50" comes out as "dpaX 2 1 -50 0".
std::string depotFaultText(const depotFault& f) {
  char buf[128];
  snprintf(buf, sizeof buf, "%s %ld %ld %d %d", f.entry.c_str(), f.first, f.count,
           f.code, f.reason);
  return buf;
}

namespace {

// What applying a keyword came to: not one of this kind, taken, or refused
// (with what the keyword expects, or with the reason already given).
enum class Fit { kNotMine, kTaken, kRefused };

// Keywords of a text of a length range (in capitals where upper is set).
struct TextOption {
  const char* key;
  std::string depotConfig::*field;
  size_t minLen, maxLen;
  bool upper;
  const char* expect;
};
const TextOption kTextOptions[] = {
    {"STOREDIR", &depotConfig::storeDir, 1, DPA_PATH_MAX, false, "a directory"},
    {"SERVERNAME", &depotConfig::serverName, 1, 64, false, "1 to 64 characters"},
    {"TCPSERVERADDRESS", &depotConfig::serverAddress, 1, 1023, false, "an address"},
    {"NODENAME", &depotConfig::nodeName, 0, DPA_NODE_MAX, true, "at most 64 characters"},
    {"PASSWORDDIR", &depotConfig::passwordDir, 1, DPA_PATH_MAX, false, "a directory"},
    {"DEFAULTMC", &depotConfig::defaultMC, 1, DPA_MC_MAX, true, "1 to 30 characters"},
    {"JOURNAL", &depotConfig::journal, 1, DPA_PATH_MAX, false, "a file"},
};

// Keywords of a number of a range.
struct NumberOption {
  const char* key;
  int depotConfig::*field;
  long lo, hi;
  const char* expect;
};
const NumberOption kNumberOptions[] = {
    {"TCPPORT", &depotConfig::tcpPort, 1, 65535, "a port"},
    {"MAXOBJPERTXN", &depotConfig::maxObjPerTxn, 1, 65535, "1 to 65535"},
    {"MEDIACLASS", &depotConfig::mediaClass, 0, 255, "0 to 255"},
    {"SENDCOMPRESSION", &depotConfig::sendCompressPct, 0, 100, "a percentage, 0 for none"},
};

// Keywords of YES or NO.
struct FlagOption {
  const char* key;
  int depotConfig::*field;
  const char* expect = "YES or NO";
};
const FlagOption kFlagOptions[] = {
    {"COMPRESSION", &depotConfig::compression},
    {"COMPRESSALWAYS", &depotConfig::compressAlways},
    {"SENDLANFREE", &depotConfig::sendLanFree},
    {"BACKDELETE", &depotConfig::backDelete},
};

// Keywords of one of a few words (any case), each with its value.
struct WordOption {
  const char* key;
  int depotConfig::*field;
  const char* words[3];
  int values[3];
  const char* expect;
};
const WordOption kWordOptions[] = {
    {"COMMMETHOD", &depotConfig::commMethod, {"TCPIP", "NAMEDPIPE", "SHAREDMEM"},
     {DPA_COMM_TCPIP, DPA_COMM_NAMEDPIPE, DPA_COMM_SHM}, "TCPIP, NAMEDPIPE or SHAREDMEM"},
    {"PASSWORDACCESS", &depotConfig::passwordAccess, {"PROMPT", "GENERATE", nullptr},
     {DPA_PASSWD_PROMPT, DPA_PASSWD_GENERATE, 0}, "PROMPT or GENERATE"},
    {"SENDENCRYPTION", &depotConfig::sendEncryption, {"NONE", "DES", "AES"}, {0, 0x04, 0x08},
     "NONE, DES or AES"},
};

// Each kind's rule: whether the value fits it (then it is stored).
bool take(const TextOption& o, depotConfig& c, const std::string& v) {
  if (v.size() < o.minLen || v.size() > o.maxLen) return false;
  c.*o.field = o.upper ? depotUpper(v) : v;
  return true;
}

bool take(const NumberOption& o, depotConfig& c, const std::string& v) {
  long n = 0;
  if (!parseLong(v, o.lo, o.hi, n)) return false;
  c.*o.field = static_cast<int>(n);
  return true;
}

bool take(const FlagOption& o, depotConfig& c, const std::string& v) {
  return parseYesNo(v, c.*o.field);
}

bool take(const WordOption& o, depotConfig& c, const std::string& v) {
  for (size_t i = 0; i < 3 && o.words[i] != nullptr; ++i) {
    if (strcasecmp(v.c_str(), o.words[i]) == 0) {
      c.*o.field = o.values[i];
      return true;
    }
  }
  return false;
}

// The keyword key if it is one of table: taken, or refused with what its
// rule expects.
template <typename Rule, size_t N>
Fit applyFrom(const Rule (&table)[N], depotConfig& c, const std::string& key, const std::string& v,
              const char*& expect) {
  for (const Rule& o : table) {
    if (key != o.key) continue;
    if (take(o, c, v)) return Fit::kTaken;
    expect = o.expect;
    return Fit::kRefused;
  }
  return Fit::kNotMine;
}

// The keywords of a form of their own: the API level, the get chunk and
// the fault rules.
Fit applyOther(depotConfig& c, const std::string& key, const std::string& v, const char*& expect,
               std::string& why) {
  if (key == "APILEVEL") {
    unsigned a[4];
    char extra;
    if (sscanf(v.c_str(), "%u.%u.%u.%u%c", &a[0], &a[1], &a[2], &a[3], &extra) != 4 ||
        a[0] > 65535 || a[1] > 65535 || a[2] > 65535 || a[3] > 65535) {
      expect = "version.release.level.sublevel";
      return Fit::kRefused;
    }
    memcpy(c.apiLevel, a, sizeof a);
  } else if (key == "GETCHUNK") {
    long n = 0;
    if (!parseLong(v, 0, 1L << 30, n)) {
      expect = "0 to 1073741824, 0 for no limit";
      return Fit::kRefused;
    }
    c.getChunk = static_cast<uint32_t>(n);
  } else if (key == "FAULT") {
    depotFault f;
    if (!depotParseFault(v, f, why)) return Fit::kRefused;
    c.faults.push_back(f);
  } else {
    return Fit::kNotMine;
  }
  return Fit::kTaken;
}

}  // namespace

bool depotApplyOption(depotConfig& c, const std::string& keyIn, const std::string& v,
                      std::string& why) {
  const std::string key = depotUpper(keyIn);
  const char* expect = nullptr;
  Fit fit = applyFrom(kTextOptions, c, key, v, expect);
  if (fit == Fit::kNotMine) fit = applyFrom(kNumberOptions, c, key, v, expect);
  if (fit == Fit::kNotMine) fit = applyFrom(kFlagOptions, c, key, v, expect);
  if (fit == Fit::kNotMine) fit = applyFrom(kWordOptions, c, key, v, expect);
  if (fit == Fit::kNotMine) fit = applyOther(c, key, v, expect, why);
  if (fit == Fit::kNotMine) {
    why = "unknown option " + key;
    return false;
  }
  if (expect != nullptr) why = "option " + key + ": " + expect;
  return fit == Fit::kTaken;
}

// Discards whatever cfg held, even if the file cannot be opened. When a line is refused, cfg keeps
// the options applied before it, so callers must look at the result before using it.
bool depotReadOptions(const std::string& path, depotConfig& cfg, std::string& why) {
  cfg = depotConfig();
  cfg.optFile = path;
  // The "e" asks for close-on-exec, so a program started by this process does not inherit the
  // descriptor.
  FILE* f = fopen(path.c_str(), "re");
  if (f == nullptr) {
    why = "cannot open the client option file " + path + ": " + strerror(errno);
    return false;
  }
  char line[4096];
  int lineNo = 0;
  bool ok = true;
  while (ok && fgets(line, sizeof line, f) != nullptr) {
    ++lineNo;
    size_t len = strlen(line);
    // A full buffer without a newline means that fgets stopped in mid-line. Reading on would treat
    // the remainder as a new option line.
    if (len == sizeof line - 1 && line[len - 1] != '\n') {
      why = path + " line " + std::to_string(lineNo) + ": line too long";
      ok = false;
      break;
    }
    std::string s = trim(line);
    if (s.empty() || s[0] == '*' || s[0] == '#') continue;
    // Only the first blank separates keyword from value, so blanks inside a value survive, as
    // FAULT needs. With no blank, sp is npos, the whole line is the keyword and the value is
    // empty.
    size_t sp = s.find_first_of(" \t");
    std::string key = s.substr(0, sp);
    std::string value = sp == std::string::npos ? "" : trim(s.substr(sp));
    std::string w;
    if (!depotApplyOption(cfg, key, value, w)) {
      why = path + " line " + std::to_string(lineNo) + ": " + w;
      ok = false;
    }
  }
  fclose(f);
  // Done after the loop so that PASSWORDDIR can stand on any line. The default is the option
  // file's own directory: "a/b.opt" gives "a", "b.opt" gives ".", and "/b.opt" gives "/" because
  // the root slash is kept.
  if (ok && cfg.passwordDir.empty()) {
    size_t slash = path.rfind('/');
    cfg.passwordDir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  }
  return ok;
}

// DPAI_CONFIG names the file itself, while DPAI_DIR and the built-in directory only supply its
// folder. A variable set to nothing counts as unset. Whether the file exists is not checked here.
std::string depotDefaultOptFile() {
  const char* c = getenv("DPAI_CONFIG");
  if (c != nullptr && *c != '\0') return c;
  const char* d = getenv("DPAI_DIR");
  std::string dir = (d != nullptr && *d != '\0') ? d : VEXO_API_DIR;
  return dir + "/dpt.opt";
}

// Matches the whole of t, case-sensitively, against p, where '*' stands for any run of characters,
// including none.
bool depotMatch(const char* p, const char* t) {
  // Iterative match with backtracking to the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  // On a mismatch the last '*' swallows one more character and matching restarts behind it. For
  // "a*c" and "abcc", the star first takes "b", the pattern then ends with a "c" left over, and
  // the retry with "bc" succeeds. Testing '*' before equality keeps it a wildcard even where the
  // text holds a '*'.
  while (*t != '\0') {
    if (*p == '*') { star = p++; resume = t; }
    else if (*p == *t) { ++p; ++t; }
    else if (star != nullptr) { p = star + 1; t = ++resume; }
    else return false;
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

// Copies all or nothing: a string that does not fit with its NUL leaves dst empty, not truncated.
// With dstSize 8, seven characters fit and eight fail. A null src counts as an empty string and
// succeeds.
bool depotCopy(char* dst, size_t dstSize, const char* src) {
  if (dstSize == 0) return false;
  size_t n = src == nullptr ? 0 : strnlen(src, dstSize);
  if (n >= dstSize) {
    dst[0] = '\0';
    return false;
  }
  memcpy(dst, src == nullptr ? "" : src, n);
  dst[n] = '\0';
  return true;
}

// Local time, in the same layout as depotDateText. localtime_r fills the caller's struct, which
// avoids the static buffer that localtime shares between threads.
std::string depotNow() {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

namespace {

// The number of the n digits at p, or -1 when one is not a digit.
int fixedDigits(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

}  // namespace

bool depotParseDate(const char* text, dsDate_t& d) {
  unsigned y, mo, da, h = 0, mi = 0, s = 0;
  // The store's own form "YYYY-MM-DD HH:MM:SS" (every stored date) is read
  // by position: a query answers one or two dates per row.
  int fy = fixedDigits(text, 4), fmo = fy < 0 || text[4] != '-' ? -1 : fixedDigits(text + 5, 2);
  int fda = fmo < 0 || text[7] != '-' ? -1 : fixedDigits(text + 8, 2);
  int fh = fda < 0 || text[10] != ' ' ? -1 : fixedDigits(text + 11, 2);
  int fmi = fh < 0 || text[13] != ':' ? -1 : fixedDigits(text + 14, 2);
  int fs = fmi < 0 || text[16] != ':' ? -1 : fixedDigits(text + 17, 2);
  if (fs >= 0 && text[19] == '\0') {
    y = static_cast<unsigned>(fy);
    mo = static_cast<unsigned>(fmo);
    da = static_cast<unsigned>(fda);
    h = static_cast<unsigned>(fh);
    mi = static_cast<unsigned>(fmi);
    s = static_cast<unsigned>(fs);
  } else {
    char extra;
    int n = sscanf(text, "%u-%u-%u %u:%u:%u%c", &y, &mo, &da, &h, &mi, &s, &extra);
    if (n != 3 && n != 6) return false;
  }
  if (y > 65535 || mo < 1 || mo > 12 || da < 1 || da > 31 || h > 23 || mi > 59 || s > 59) return false;
  d.year = static_cast<uint16_t>(y);
  d.month = static_cast<uint8_t>(mo);
  d.day = static_cast<uint8_t>(da);
  d.hour = static_cast<uint8_t>(h);
  d.minute = static_cast<uint8_t>(mi);
  d.second = static_cast<uint8_t>(s);
  return true;
}

// Zero padding makes four-digit years sort as text in date order, and depotParseDate can read the
// result back.
std::string depotDateText(const dsDate_t& d) {
  char buf[32];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month, d.day,
           d.hour, d.minute, d.second);
  return buf;
}

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string depotUpper(const std::string& s) {
  std::string r = s;
  for (char& ch : r) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  return r;
}
