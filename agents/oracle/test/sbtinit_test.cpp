// The media-management library as the backup tool sees it: libmmlink.so is
// loaded with dlopen and called through its exported names and its
// entry-point table, against the storage stand-in, with a store, option files
// and logs of the test's own. Every test runs as a process of its own.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "proxycopy.h"
#include "sbtapi.h"
#include "starttest.h"
#include "vexo_build_config.h"
#include "vexoctx.h"

namespace {

using agenttest::readFile;

// The exported entry points, looked up by name in the loaded library.
struct Lib {
  void* handle = nullptr;
#define LIB_FN_V2(slot, name, ret, params) name##_fn* name = nullptr;
#define LIB_FN(name, ret, params) name##_fn* name = nullptr;
  SBT_V2_ENTRY_POINTS(LIB_FN_V2)
  SBT_OTHER_ENTRY_POINTS(LIB_FN)
#undef LIB_FN_V2
#undef LIB_FN
};

// The output list of sbtinit as (type, value) pairs up to the end item.
std::vector<sbtInitItem> items(const sbtInitItem* out) {
  std::vector<sbtInitItem> v;
  for (; out->type != SBTINIT_OUT_END && v.size() < 20; ++out) v.push_back(*out);
  return v;
}

const sbtInitItem* find(const sbtInitItem* out, uint64_t type) {
  for (; out->type != SBTINIT_OUT_END; ++out)
    if (out->type == type) return out;
  return nullptr;
}

const char kOwnDesc[] = "Vexo Agent for Oracle: version 5.5.2.1";

class Sbt : public agenttest::StartTest {
 protected:
  Lib lib;
  std::string sbtTrace;
  std::vector<std::vector<unsigned char>> areas;

  void SetUp() override {
    StartTest::SetUp();
    depot();
    agentOptions();
    sbtTrace = dir + "/sbt.trc";
    lib.handle = dlopen(MMLINK_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
#define LIB_SYM_V2(slot, name, ret, params) LIB_SYM(name, ret, params)
#define LIB_SYM(name, ret, params)                                          \
  lib.name = reinterpret_cast<name##_fn*>(dlsym(lib.handle, #name));        \
  ASSERT_NE(lib.name, nullptr) << #name;
    SBT_V2_ENTRY_POINTS(LIB_SYM_V2)
    SBT_OTHER_ENTRY_POINTS(LIB_SYM)
#undef LIB_SYM_V2
#undef LIB_SYM
  }

  void TearDown() override {
    // Unloaded after the test's last sbtend: whatever the library still
    // held would then show as a leak.
    if (lib.handle != nullptr) dlclose(lib.handle);
    StartTest::TearDown();
  }

  // sbtinit with the given trace file name (none when null).
  int init(bserc* se, sbtInitItem** out, const char* traceName = nullptr) {
    sbtInitItem in[] = {{SBTINIT_IN_TRACE_FILE, const_cast<char*>(traceName)},
                        {SBTINIT_IN_END, nullptr}};
    return lib.sbtinit(se, traceName != nullptr ? in : in + 1, out);
  }

  // The output list of a successful sbtinit without a trace file.
  const sbtInitItem* started() {
    bserc se{-1, -1};
    sbtInitItem* out = nullptr;
    EXPECT_EQ(init(&se, &out), 0) << se.code << "/" << se.secondary;
    EXPECT_EQ(se.code, 0);
    EXPECT_EQ(se.secondary, 0);
    return out;
  }

  // A context area as the backup tool gives it: 1 MiB of 0xA5.
  void* area() {
    areas.emplace_back(1048576, 0xA5);
    return areas.back().data();
  }

  int init2(void* ctx, uint64_t level, uint64_t clientVersion = 0x0201) {
    sbtInitItem in[] = {{SBTINIT2_IN_TRACE_LEVEL, &level},
                        {SBTINIT2_IN_CLIENT_VERSION, &clientVersion},
                        {SBTINIT2_IN_OP_NOTIFY, nullptr},
                        {SBTINIT2_IN_END, nullptr}};
    return lib.sbtinit2(ctx, 0, in, nullptr);
  }

  // A started session: sbtinit (trace file sbtTrace) and sbtinit2.
  void* session(uint64_t level) {
    bserc se{-1, -1};
    sbtInitItem* out = nullptr;
    EXPECT_EQ(init(&se, &out, sbtTrace.c_str()), 0) << se.code << "/" << se.secondary;
    void* ctx = area();
    EXPECT_EQ(init2(ctx, level), 0);
    return ctx;
  }

  static orcObj_t* rec(void* ctx) { return static_cast<orcObj_t*>(ctx); }
};

// ---- the output list and the table ----

// The proxy-copy library at the build's path, for the tests that replace or
// hide it (they hold the CTest lock of that path).
class ProxyCopy {
 public:
  // variant: a directory of the stand-in's variants, or "" for none.
  explicit ProxyCopy(const std::string& variant) {
    if (!std::filesystem::exists(path)) return;
    std::filesystem::rename(path, saved);
    moved = true;
    if (!variant.empty())
      std::filesystem::copy_file(std::string(PC_STANDIN_DIR) + "/" + variant + "/libVexoPC64.so",
                                 path);
  }
  ~ProxyCopy() {
    if (!moved) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::rename(saved, path, ec);
  }
  static bool staged() { return std::filesystem::exists(VEXO_PROXYCOPY_LIB); }

 private:
  std::string path = VEXO_PROXYCOPY_LIB;
  std::string saved = std::string(VEXO_PROXYCOPY_LIB) + ".saved";
  bool moved = false;
};

// Slots 0 to 10 hold the exported entry points in their order.
void expectV2Slots(const Lib& lib, const sbt_mms_fptr* t) {
#define EXPECT_SLOT(slot, name, ret, params) EXPECT_EQ(t->name, lib.name) << #name;
  SBT_V2_ENTRY_POINTS(EXPECT_SLOT)
#undef EXPECT_SLOT
}

// Slots 11 to 20 are all null.
void expectNoPcSlots(const sbt_mms_fptr* t) {
#define EXPECT_NULL_PC(slot, name) EXPECT_EQ(t->name, nullptr) << #name;
  SBT_PC_ENTRY_POINTS(EXPECT_NULL_PC)
#undef EXPECT_NULL_PC
}

TEST_F(Sbt, OutputListWithoutProxyCopy) {
  ProxyCopy none("");
  const sbtInitItem* out = started();
  ASSERT_NE(out, nullptr);
  std::vector<uint64_t> types;
  for (auto& it : items(out)) types.push_back(it.type);
  EXPECT_EQ(types, (std::vector<uint64_t>{3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(*static_cast<uint64_t*>(find(out, SBTINIT_OUT_MAX_FILE_SIZE)->value), 0u);
  EXPECT_EQ(*static_cast<uint64_t*>(find(out, SBTINIT_OUT_API_VERSION)->value), 0x200u);
  EXPECT_STREQ(static_cast<char*>(find(out, SBTINIT_OUT_DESCRIPTION)->value), kOwnDesc);
  EXPECT_EQ(*static_cast<uint64_t*>(find(out, SBTINIT_OUT_CTX_SIZE)->value), 1048576u);
  EXPECT_EQ(*static_cast<uint64_t*>(find(out, SBTINIT_OUT_MMS_VERSION)->value), 0x05050201u);
  auto* t = static_cast<sbt_mms_fptr*>(find(out, SBTINIT_OUT_FUNCTIONS)->value);
  expectV2Slots(lib, t);
  expectNoPcSlots(t);
  EXPECT_EQ(lib.sbtend(nullptr, 0), 0);
}

TEST_F(Sbt, OutputListWithProxyCopy) {
  if (!ProxyCopy::staged()) GTEST_SKIP() << "no proxy-copy stand-in at " << VEXO_PROXYCOPY_LIB;
  const sbtInitItem* out = started();
  ASSERT_NE(out, nullptr);
  std::vector<uint64_t> types;
  for (auto& it : items(out)) types.push_back(it.type);
  EXPECT_EQ(types, (std::vector<uint64_t>{3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(find(out, SBTINIT_OUT_PROXY)->value, nullptr);
  EXPECT_EQ(*static_cast<uint64_t*>(find(out, SBTINIT_OUT_MAX_PROXY_FILES)->value), 100u);
  EXPECT_EQ(std::string(static_cast<char*>(find(out, SBTINIT_OUT_DESCRIPTION)->value)),
            std::string(kOwnDesc) + " " + PC_STANDIN_DESCRIPTION);
  auto* t = static_cast<sbt_mms_fptr*>(find(out, SBTINIT_OUT_FUNCTIONS)->value);
  expectV2Slots(lib, t);
  // Each stand-in entry point answers its own slot number.
#define EXPECT_PC_SLOT(slot, name)              \
  ASSERT_NE(t->name, nullptr) << #name;         \
  EXPECT_EQ(t->name(), slot) << #name;
  SBT_PC_ENTRY_POINTS(EXPECT_PC_SLOT)
#undef EXPECT_PC_SLOT
  EXPECT_EQ(lib.sbtend(nullptr, 0), 0);
}

// A proxy-copy library lacking one name counts as missing.
TEST_F(Sbt, ProxyCopyLackingANameIsMissing) {
  if (!ProxyCopy::staged()) GTEST_SKIP() << "no proxy-copy stand-in at " << VEXO_PROXYCOPY_LIB;
  ProxyCopy noend("noend");
  const sbtInitItem* out = started();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(find(out, SBTINIT_OUT_MAX_PROXY_FILES), nullptr);
  EXPECT_STREQ(static_cast<char*>(find(out, SBTINIT_OUT_DESCRIPTION)->value), kOwnDesc);
  auto* t = static_cast<sbt_mms_fptr*>(find(out, SBTINIT_OUT_FUNCTIONS)->value);
  expectNoPcSlots(t);
  EXPECT_EQ(lib.sbtend(nullptr, 0), 0);
}

// An over-long proxy-copy description is cut to fit the description of 512
// characters.
TEST_F(Sbt, LongProxyCopyDescriptionIsCut) {
  if (!ProxyCopy::staged()) GTEST_SKIP() << "no proxy-copy stand-in at " << VEXO_PROXYCOPY_LIB;
  ProxyCopy longdesc("longdesc");
  const sbtInitItem* out = started();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(find(out, SBTINIT_OUT_MAX_PROXY_FILES), nullptr);
  std::string desc = static_cast<char*>(find(out, SBTINIT_OUT_DESCRIPTION)->value);
  EXPECT_EQ(desc.size(), 512u);
  EXPECT_EQ(desc.rfind(std::string(kOwnDesc) + " abcdefghijklmnopqrstuvwxyz", 0), 0u) << desc;
  EXPECT_EQ(lib.sbtend(nullptr, 0), 0);
}

struct ApiCase {
  const char* name;
  const char* value;   // null: not set
  uint64_t apivsn;
};
void PrintTo(const ApiCase& c, std::ostream* os) { *os << c.name; }
class ApiVersion : public Sbt, public ::testing::WithParamInterface<ApiCase> {};

TEST_P(ApiVersion, FollowsVexOracle) {
  const ApiCase& c = GetParam();
  if (c.value != nullptr)
    setenv("VEX_ORACLE", c.value, 1);
  else
    unsetenv("VEX_ORACLE");
  const sbtInitItem* out = started();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(*static_cast<uint64_t*>(find(out, SBTINIT_OUT_API_VERSION)->value), c.apivsn);
  EXPECT_EQ(lib.sbtend(nullptr, 0), 0);
  unsetenv("VEX_ORACLE");
}

INSTANTIATE_TEST_SUITE_P(Cases, ApiVersion,
                         ::testing::Values(ApiCase{"Unset", nullptr, 0x200},
                                           ApiCase{"Old", "2.1.10", 0x101},
                                           ApiCase{"Other", "2.1.1", 0x200},
                                           ApiCase{"Longer", "2.1.100", 0x200},
                                           ApiCase{"Empty", "", 0x200}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- start-up ----

struct FailCase {
  const char* name;
  const char* depotExtra;
  bool noOptionFile;
  int32_t secondary;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
class StartFailure : public Sbt, public ::testing::WithParamInterface<FailCase> {};

TEST_P(StartFailure, Gives7011WithTheStartUpCode) {
  const FailCase& c = GetParam();
  depot(c.depotExtra);
  if (c.noOptionFile) setenv("VEXO_OPTFILE", (dir + "/absent.opt").c_str(), 1);
  bserc se{0, 0};
  sbtInitItem* sentinel = reinterpret_cast<sbtInitItem*>(&se);
  sbtInitItem* out = sentinel;
  EXPECT_EQ(init(&se, &out), -1);
  EXPECT_EQ(se.code, 7011);
  EXPECT_EQ(se.secondary, c.secondary);
  EXPECT_EQ(out, sentinel);
  // Nothing stays started: sbtinit2 finds no session-table entry.
  EXPECT_EQ(init2(area(), 0), -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartFailure,
                         ::testing::Values(FailCase{"NoOptionFile", "", true, 2534},
                                           FailCase{"OldApi", "APILEVEL 5.4.9.9\n", false, 2507}),
                         [](const auto& info) { return std::string(info.param.name); });

// Missing out-arguments are refused before anything starts; a missing input
// list counts as an empty one.
TEST_F(Sbt, InitChecksItsArguments) {
  bserc se{-1, -1};
  sbtInitItem* out = nullptr;
  EXPECT_EQ(lib.sbtinit(nullptr, nullptr, &out), -1);
  EXPECT_EQ(lib.sbtinit(&se, nullptr, nullptr), -1);
  EXPECT_TRUE(calls("dpaSetUp").empty());
  ASSERT_EQ(lib.sbtinit(&se, nullptr, &out), 0);
  ASSERT_NE(out, nullptr);
  void* ctx = area();
  EXPECT_EQ(lib.sbtinit2(ctx, 0, nullptr, nullptr), 0);
  EXPECT_EQ(lib.sbtend(ctx, 0), 0);
}

// The backup tool's conformance sequence starts with sbtinit twice: the
// second keeps the first start-up, and one sbtend undoes it.
TEST_F(Sbt, RepeatedInitKeepsTheStartUp) {
  bserc se{-1, -1};
  sbtInitItem* out1 = nullptr;
  sbtInitItem* out2 = nullptr;
  ASSERT_EQ(init(&se, &out1), 0);
  ASSERT_EQ(init(&se, &out2, sbtTrace.c_str()), 0);
  EXPECT_EQ(se.code, 0);
  EXPECT_EQ(out1, out2);
  EXPECT_EQ(calls("dpaSetUp").size(), 1u);
  void* ctx = area();
  ASSERT_EQ(init2(ctx, 1), 0);
  EXPECT_EQ(rec(ctx)->state, ORC_STATE_SETUP);
  EXPECT_STREQ(rec(ctx)->optValue[OPT_VEXO_NODE], "TESTNODE");
  EXPECT_EQ(lib.sbtend(ctx, 0), 0);
  EXPECT_EQ(calls("dpaCleanUp").size(), 1u);
  EXPECT_TRUE(has(sbtTrace, " sbtend(): Exit - OK   Last trace for this session\n"));

  // A new start-up after the end works from scratch.
  ASSERT_EQ(init(&se, &out1), 0);
  EXPECT_EQ(calls("dpaSetUp").size(), 2u);
  ctx = area();
  ASSERT_EQ(init2(ctx, 0), 0);
  EXPECT_EQ(lib.sbtend(ctx, 0), 0);
  EXPECT_EQ(calls("dpaCleanUp").size(), 2u);
}

// A child forked after the start-up gets a session-table entry of its own
// from its sbtinit, so that its sbtinit2 finds its record.
TEST_F(Sbt, ForkedChildGetsItsOwnEntry) {
  void* ctx = session(0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bserc se{-1, -1};
    sbtInitItem* out = nullptr;
    void* childCtx = area();
    int code = init(&se, &out) != 0                     ? 11
               : init2(childCtx, 0) != 0                    ? 12
               : rec(childCtx)->state != ORC_STATE_SETUP    ? 13
               : calls("dpaSetUp").size() != 1              ? 14   // the start-up was kept
                                                            : 0;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(lib.sbtend(ctx, 0), 0);
}

// ---- sbtinit2 ----

// The SBT trace classes follow the trace level and are only ever switched
// on: error lines always, entry and exit lines from level 1, detail lines
// from level 2.
struct LevelCase {
  const char* name;
  uint64_t level;
  bool flow, detail;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
class TraceLevel : public Sbt, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(TraceLevel, EnablesTheSbtTraceClasses) {
  const LevelCase& c = GetParam();
  void* ctx = session(c.level);
  EXPECT_EQ(lib.sbtbackup(ctx, 0, const_cast<char*>("piece"), nullptr, 8192, 0, 0, 0), -1);
  unsigned long err = 0;
  void* native = nullptr;
  void* utf8 = nullptr;
  ASSERT_EQ(lib.sbterror(ctx, 0, &err, &native, &utf8), 0);
  std::string trace = readFile(sbtTrace);
  EXPECT_NE(trace.find(" sbtbackup(): Exit - log-on failed"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(" sbtinit2()\n Rman Trace Level   = " + std::to_string(c.level) +
                       "\n Client API Version = 2.1\n") != std::string::npos,
            c.flow)
      << trace;
  EXPECT_EQ(trace.find(" sbterror(): Enter") != std::string::npos, c.flow) << trace;
  EXPECT_EQ(trace.find(" sbterror():  Error Code = 7501") != std::string::npos, c.detail) << trace;

  // A later sbtinit2 with level 0 switches nothing off.
  void* ctx2 = area();
  ASSERT_EQ(init2(ctx2, 0), 0);
  ASSERT_EQ(lib.sbterror(ctx2, 0, &err, &native, &utf8), 0);
  trace = readFile(sbtTrace);
  EXPECT_EQ(trace.find(" sbterror():  Error Code = 0, Native Message = '', Unicode Message = "
                       "'<NULL>'") != std::string::npos,
            c.detail)
      << trace;
  // Two sessions are open: each has its end.
  EXPECT_EQ(lib.sbtend(ctx2, 0), 0);
  EXPECT_EQ(lib.sbtend(ctx, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, TraceLevel,
                         ::testing::Values(LevelCase{"L0", 0, false, false},
                                           LevelCase{"L1", 1, true, false},
                                           LevelCase{"L2", 2, true, true},
                                           LevelCase{"L5", 5, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An area full of garbage is replaced by the process's record.
TEST_F(Sbt, Init2FillsAPoisonedArea) {
  void* ctx = session(0);
  orcObj_t* r = rec(ctx);
  EXPECT_EQ(r->state, ORC_STATE_SETUP);
  EXPECT_EQ(r->dpaHandle, 0u);
  EXPECT_EQ(r->sbtErrorCode, 0);
  EXPECT_EQ(r->errorText[0], '\0');
  EXPECT_EQ(r->infoReply, nullptr);
  EXPECT_EQ(r->vaoBuffP, nullptr);
  EXPECT_EQ(r->testDataFile, nullptr);
  // Only the record is the library's: the rest of the area is untouched.
  auto* bytes = static_cast<unsigned char*>(ctx);
  EXPECT_EQ(bytes[sizeof(orcObj_t)], 0xA5);
  EXPECT_EQ(lib.sbtend(ctx, 0), 0);
}

// Without a trace file the SBT trace object runs without output.
TEST_F(Sbt, NoTraceFileWritesNoSbtTrace) {
  bserc se{-1, -1};
  sbtInitItem* out = nullptr;
  sbtInitItem in[] = {{SBTINIT_IN_END, const_cast<char*>(sbtTrace.c_str())},
                      {SBTINIT_IN_TRACE_FILE, const_cast<char*>(sbtTrace.c_str())}};
  ASSERT_EQ(lib.sbtinit(&se, in, &out), 0);
  void* ctx = area();
  ASSERT_EQ(init2(ctx, 2), 0);
  EXPECT_EQ(lib.sbtcommand(ctx, 0, const_cast<char*>("x")), 0);
  EXPECT_EQ(lib.sbtend(ctx, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(sbtTrace));
}

// A trace file name longer than the library keeps is refused, never cut
// into another path: no SBT trace file, and the error log says why.
TEST_F(Sbt, OverlongTraceFileNameIsRefused) {
  std::string longName = dir + "/" + std::string(2000, 't');
  std::string cut = longName.substr(0, 1024);
  bserc se{-1, -1};
  sbtInitItem* out = nullptr;
  ASSERT_EQ(init(&se, &out, longName.c_str()), 0);
  void* ctx = area();
  ASSERT_EQ(init2(ctx, 2), 0);
  EXPECT_EQ(lib.sbtcommand(ctx, 0, nullptr), 0);
  EXPECT_NE(readFile(errorLog()).find("BKA2630E"), std::string::npos) << readFile(errorLog());
  EXPECT_EQ(lib.sbtend(ctx, 0), 0);
  for (auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find("ttt"), std::string::npos) << e.path();
}

// A failed sbtinit2 leaves a record that sbterror and sbtend can use, and
// shuts the agent down without ending any session; sbterror hands out that
// record's text while the area holds it, and the library's copy after.
TEST_F(Sbt, Init2WithoutSessionEntryLeavesASoundRecord) {
  void* ctx = area();
  ASSERT_EQ(init2(ctx, 0), -1);
  orcObj_t* r = rec(ctx);
  EXPECT_EQ(r->state, ORC_STATE_NEW);
  EXPECT_EQ(r->dpaHandle, 0u);
  EXPECT_EQ(r->infoReply, nullptr);
  unsigned long err = 0;
  void* native = nullptr;
  void* utf8 = reinterpret_cast<void*>(&err);
  ASSERT_EQ(lib.sbterror(ctx, 0, &err, &native, &utf8), 0);
  EXPECT_EQ(err, 7501u);
  ASSERT_EQ(native, r->errorText);
  EXPECT_EQ(utf8, nullptr);
  std::string text = static_cast<char*>(native);
  EXPECT_NE(text.find("BKA2539E"), std::string::npos) << text;
  EXPECT_NE(text.find("SearchOrcBlock()"), std::string::npos) << text;
  EXPECT_NE(text.find("orcCtxP"), std::string::npos) << text;
  // Written over by the backup tool since: the same answer, from the
  // library's own storage.
  memset(ctx, 0xA5, 1048576);
  ASSERT_EQ(lib.sbterror(ctx, 0, &err, &native, &utf8), 0);
  EXPECT_EQ(err, 7501u);
  EXPECT_TRUE(native < ctx || native >= static_cast<char*>(ctx) + 1048576) << "not the area";
  EXPECT_EQ(static_cast<char*>(native), text);
  EXPECT_EQ(lib.sbtend(ctx, 0), 0);
  EXPECT_TRUE(calls("dpaTerminate").empty());
}

TEST_F(Sbt, Init2WithNullContextShutsDown) {
  bserc se{-1, -1};
  sbtInitItem* out = nullptr;
  ASSERT_EQ(init(&se, &out), 0);
  EXPECT_EQ(lib.sbtinit2(nullptr, 0, nullptr, nullptr), -1);
  std::string log = readFile(errorLog());
  EXPECT_NE(log.find("BKA2539E"), std::string::npos) << log;
  EXPECT_NE(log.find("sbtinit2()"), std::string::npos) << log;
  EXPECT_EQ(calls("dpaCleanUp").size(), 1u);
  EXPECT_TRUE(calls("dpaTerminate").empty());
  // The start-up is gone: a new context finds no entry.
  EXPECT_EQ(init2(area(), 0), -1);
}

// ---- sbterror and sbtcommand ----

TEST_F(Sbt, ErrorHandsOutTheRecordsCodeAndText) {
  void* ctx = session(0);
  orcObj_t* r = rec(ctx);
  unsigned long err = 99;
  void* native = nullptr;
  void* utf8 = &err;
  ASSERT_EQ(lib.sbterror(ctx, 0, &err, &native, &utf8), 0);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(native, r->errorText);
  EXPECT_STREQ(static_cast<char*>(native), "");
  EXPECT_EQ(utf8, nullptr);

  // After a failure: its code and text, the same pair on every call until
  // the next failure.
  // (No password file here: the log-on fails.)
  EXPECT_EQ(lib.sbtrestore(ctx, 0, const_cast<char*>("piece"), 512), -1);
  std::string first;
  for (int call = 0; call < 2; ++call) {
    native = nullptr;
    ASSERT_EQ(lib.sbterror(ctx, 0, &err, &native, &utf8), 0);
    EXPECT_EQ(err, 7501u);
    EXPECT_EQ(native, r->errorText);
    if (call == 0) first = static_cast<char*>(native);
    EXPECT_EQ(static_cast<char*>(native), first);
  }
  EXPECT_NE(first.find("BKA2519E"), std::string::npos) << first;
  // Null out-pointers are skipped.
  EXPECT_EQ(lib.sbterror(ctx, 0, nullptr, nullptr, nullptr), 0);

  for (const char* cmd : {"x", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(lib.sbtcommand(ctx, 0, const_cast<char*>(cmd)), 0) << (cmd ? cmd : "<null>");
  EXPECT_EQ(lib.sbtend(ctx, 0), 0);
}

TEST_F(Sbt, ErrorAndCommandRefuseANullContext) {
  void* ctx = session(0);
  unsigned long err = 5;
  void* native = &err;
  EXPECT_EQ(lib.sbterror(nullptr, 0, &err, &native, nullptr), -1);
  EXPECT_EQ(err, 5u);
  EXPECT_EQ(native, &err);
  EXPECT_EQ(lib.sbtcommand(nullptr, 0, const_cast<char*>("x")), -1);
  std::string log = readFile(errorLog());
  EXPECT_NE(log.find("sbterror()"), std::string::npos) << log;
  EXPECT_NE(log.find("sbtcommand()"), std::string::npos) << log;
  EXPECT_EQ(lib.sbtend(ctx, 0), 0);
}

// ---- the version and the exports ----

TEST_F(Sbt, QueryVersionNeedsNoStartUp) {
  vexoVersion_t v;
  memset(&v, 0x5A, sizeof v);
  lib.vexoQueryVersion(&v);
  EXPECT_EQ(v.version, 5);
  EXPECT_EQ(v.release, 5);
  EXPECT_EQ(v.level, 2);
  EXPECT_EQ(v.sublevel, 1);
  EXPECT_STREQ(v.text, "64bit VEX Oracle SUN");
  EXPECT_EQ(strlen(v.text), 20u);
  lib.vexoQueryVersion(nullptr);
  EXPECT_TRUE(calls("dpaSetUp").empty());
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  pclose(p);
  return out;
}

// The backup-tool stand-in's conformance sequence: the start of it (two
// sbtinit calls, the reports, the table check against the exports, sbtinit2)
// succeeds; what follows either succeeds or fails with the library's own
// error report, never with a crash. Loading with RTLD_GLOBAL shows that the
// library's names do not clash with the driver's.
TEST_F(Sbt, ConformanceSequenceThroughTheBackupToolStandIn) {
  for (const char* how : {"", " --global"}) {
    std::string cmd = std::string(SBTDRIVE_PATH) + how + " -l " + MMLINK_PATH + " -t " + sbtTrace +
                      " -T 1 conformance 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    for (const char* line : {"sbtinit: ok\n", "second sbtinit: ok\n", "SBT version: 2.0 (0x200)\n",
                             "Context size: 1048576 bytes\n",
                             "Media manager version: 5.5.2.1 (0x05050201)\n", "sbtinit2: ok\n"})
      EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_NE(out.find(std::string("Description: ") + kOwnDesc), std::string::npos) << out;
    if (WEXITSTATUS(status) == 0)
      EXPECT_NE(out.find("Conformance test succeeded."), std::string::npos) << out;
    else
      EXPECT_NE(out.find(": SBT error 75"), std::string::npos) << out;
    EXPECT_NE(readFile(sbtTrace).find(" sbtinit2(): Exit - OK\n"), std::string::npos);
  }
}

TEST(MmlinkExports, ExactlyTheSbtNamesAndNoRunPath) {
  std::set<std::string> expected;
#define EXPECT_NAME_V2(slot, name, ret, params) expected.insert(#name);
#define EXPECT_NAME(name, ret, params) expected.insert(#name);
  SBT_V2_ENTRY_POINTS(EXPECT_NAME_V2)
  SBT_OTHER_ENTRY_POINTS(EXPECT_NAME)
#undef EXPECT_NAME_V2
#undef EXPECT_NAME
  ASSERT_EQ(expected.size(), 19u);
  std::string out = run(std::string("nm -D --defined-only ") + MMLINK_PATH);
  ASSERT_FALSE(out.empty());
  std::set<std::string> names;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::string name = line.substr(line.rfind(' ') + 1);
    names.insert(name);
  }
  EXPECT_EQ(names, expected);
  std::string dyn = run(std::string("readelf -d ") + MMLINK_PATH);
  ASSERT_FALSE(dyn.empty());
  EXPECT_EQ(dyn.find("RPATH"), std::string::npos) << dyn;
  EXPECT_EQ(dyn.find("RUNPATH"), std::string::npos) << dyn;
}

}  // namespace
