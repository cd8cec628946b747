/* Tests of the proxy-copy binding over the stand-in library's variants: the
   result, the loaded flag, the proxy-copy slots (in table order, cleared on
   every failure, slots 0 to 10 untouched), the description (cut, never
   overflowing the caller's buffer) and the refusal of library files others
   could have replaced. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "proxycopy.h"
#include "oracle/unx/psproxy.h"
#include "common/test/tracefile.h"
#include "vexo_build_config.h"

namespace {

/* A table filled with a byte pattern, so a test sees which slots were set,
   cleared or left alone. */
const unsigned char kPattern = 0x5A;

sbt_mms_fptr patternTable() {
  sbt_mms_fptr t;
  memset(static_cast<void*>(&t), kPattern, sizeof t);
  return t;
}

void expectV2SlotsUntouched(const sbt_mms_fptr& t) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&t);
  for (size_t i = 0; i < offsetof(sbt_mms_fptr, sbtpcbackup); i++) {
    ASSERT_EQ(p[i], kPattern) << "byte " << i << " of the SBT 2.0 slots";
  }
}

/* Calls every proxy-copy slot: the stand-in answers each slot's number. */
void expectPcSlotsInOrder(const sbt_mms_fptr& t) {
#define PC_CHECK(slot, name)          \
  ASSERT_NE(t.name, nullptr) << #name; \
  EXPECT_EQ(t.name(), slot) << #name;
  SBT_PC_ENTRY_POINTS(PC_CHECK)
#undef PC_CHECK
}

void expectPcSlotsNull(const sbt_mms_fptr& t) {
#define PC_NULL(slot, name) EXPECT_EQ(t.name, nullptr) << #name;
  SBT_PC_ENTRY_POINTS(PC_NULL)
#undef PC_NULL
}

std::string variantPath(const std::string& variant) {
  return std::string(PC_STANDIN_DIR) + "/" + variant + "/libVexoPC64.so";
}

/* The caller's description buffer, exactly SBT_DESC_SIZE bytes on the heap so
   that the sanitizer build catches a write past it. */
struct DescBuffer {
  std::unique_ptr<char[]> p{new char[SBT_DESC_SIZE]};
  DescBuffer() { memset(p.get(), 0, SBT_DESC_SIZE); }
  char* get() { return p.get(); }
};

struct BindCase {
  const char* variant;
  short rc;
  int pcLoaded;
};

void PrintTo(const BindCase& c, std::ostream* os) { *os << c.variant; }

class PcBind : public ::testing::TestWithParam<BindCase> {};

TEST_P(PcBind, ResultFlagAndSlots) {
  const BindCase& c = GetParam();
  struct stat st;
  ASSERT_EQ(stat(variantPath(c.variant).c_str(), &st) == 0, strcmp(c.variant, "absent") != 0)
      << "the stand-in variant is there, unless the case is about its absence";
  sbt_mms_fptr table = patternTable();
  int pcLoaded = -1;
  DescBuffer desc;
  short rc = psLoadPCFunctionsFrom(variantPath(c.variant).c_str(), &table, &pcLoaded, desc.get());
  EXPECT_EQ(rc, c.rc);
  EXPECT_EQ(pcLoaded, c.pcLoaded);
  expectV2SlotsUntouched(table);
  if (c.rc == 0) {
    expectPcSlotsInOrder(table);
    EXPECT_STREQ(desc.get(), PC_STANDIN_DESCRIPTION);
  } else {
    expectPcSlotsNull(table);
    EXPECT_STREQ(desc.get(), "") << "the description is left alone";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, PcBind,
    ::testing::Values(BindCase{"complete", 0, 1},
                      BindCase{"absent", -1, 0},      /* no such directory */
                      BindCase{"notelf", -1, 0},      /* not a shared object */
                      BindCase{"noend", -1, 0},       /* sbtpcend missing, slots before it filled */
                      BindCase{"nodesc", -1, 0}),     /* all ten, no description function */
    [](const auto& info) { return std::string(info.param.variant); });

TEST(PcBindDescription, OverLongDescriptionIsCutWithoutOverflow) {
  sbt_mms_fptr table = patternTable();
  int pcLoaded = 0;
  DescBuffer desc;
  ASSERT_EQ(psLoadPCFunctionsFrom(variantPath("longdesc").c_str(), &table, &pcLoaded, desc.get()), 0);
  EXPECT_EQ(pcLoaded, 1);
  expectPcSlotsInOrder(table);
  ASSERT_EQ(strlen(desc.get()), static_cast<size_t>(SBT_DESC_SIZE - 1));
  for (int i = 0; i < SBT_DESC_SIZE - 1; i++) ASSERT_EQ(desc.get()[i], pcStandinLongChar(i)) << i;
}

TEST(PcBindArguments, NullArgumentsFailWithoutACrash) {
  sbt_mms_fptr table = patternTable();
  int pcLoaded = -1;
  DescBuffer desc;
  const std::string path = variantPath("complete");
  EXPECT_EQ(psLoadPCFunctionsFrom(nullptr, &table, &pcLoaded, desc.get()), -1);
  EXPECT_EQ(pcLoaded, 0);
  expectPcSlotsNull(table);
  EXPECT_EQ(psLoadPCFunctionsFrom(path.c_str(), nullptr, &pcLoaded, desc.get()), -1);
  EXPECT_EQ(psLoadPCFunctionsFrom(path.c_str(), &table, nullptr, desc.get()), -1);
  pcLoaded = -1;
  EXPECT_EQ(psLoadPCFunctionsFrom(path.c_str(), &table, &pcLoaded, nullptr), -1);
  EXPECT_EQ(pcLoaded, 0);
}

/* A private copy of the complete variant, whose owner and mode a test sets. */
class PcBindFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/psproxy_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    lib_ = dir_ + "/libVexoPC64.so";
    copyFile(variantPath("complete"), lib_);
  }
  void TearDown() override {
    unlink(lib_.c_str());
    rmdir(dir_.c_str());
  }
  static void copyFile(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY);
    ASSERT_GE(in, 0) << from;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
    ASSERT_GE(out, 0) << to;
    char buf[65536];
    ssize_t n;
    while ((n = read(in, buf, sizeof buf)) > 0) ASSERT_EQ(write(out, buf, n), n);
    close(in);
    ASSERT_EQ(fchmod(out, 0755), 0);
    close(out);
  }
  short bind(sbt_mms_fptr* table, int* pcLoaded) {
    DescBuffer desc;
    return psLoadPCFunctionsFrom(lib_.c_str(), table, pcLoaded, desc.get());
  }
  std::string dir_;
  std::string lib_;
};

struct FileCase {
  const char* what;
  mode_t mode;
  uid_t owner;   /* as root: the file's owner */
  short rc;
};

TEST_F(PcBindFile, OwnerAndModeDecide) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  const FileCase cases[] = {
      {"root, 0755", 0755, 0, 0},
      {"root, read-only", 0555, 0, 0},
      {"group-writable", 0775, 0, -1},
      {"world-writable", 0757, 0, -1},
      {"another user's", 0755, 54321, -1},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chown(lib_.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(lib_.c_str(), c.mode), 0);
    sbt_mms_fptr table = patternTable();
    int pcLoaded = -1;
    EXPECT_EQ(bind(&table, &pcLoaded), c.rc);
    EXPECT_EQ(pcLoaded, c.rc == 0 ? 1 : 0);
    if (c.rc == 0) {
      expectPcSlotsInOrder(table);
    } else {
      expectPcSlotsNull(table);
    }
  }
}

/* As an ordinary user (a child that drops root): a file of that user is
   accepted, one of yet another user is refused. */
TEST_F(PcBindFile, EffectiveUserOwnsTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an ordinary user";
  const uid_t user = 54321;
  struct Step {
    uid_t owner;
    short rc;
  };
  const Step steps[] = {{user, 0}, {user + 1, -1}};
  for (const Step& s : steps) {
    ASSERT_EQ(chown(lib_.c_str(), s.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(lib_.c_str(), 0755), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setgid(user) != 0 || setuid(user) != 0) _exit(100);
      sbt_mms_fptr table = patternTable();
      int pcLoaded = -1;
      short rc = bind(&table, &pcLoaded);
      bool ok = rc == s.rc && pcLoaded == (rc == 0 ? 1 : 0) &&
                (rc == 0 ? table.sbtpcvalidate != nullptr && table.sbtpcvalidate() == 20
                         : table.sbtpcbackup == nullptr);
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "owner " << s.owner;
  }
}

/* Only the agent trace tells why proxy copy is not offered. */
class PcBindTrace : public AgentTraceFile {};

TEST_F(PcBindTrace, TraceTellsWhy) {
  TR_PROXY0 = true;
  TR_PROXY1 = true;
  TR_ORCLEVEL1 = true;
  struct TraceCase {
    const char* variant;
    const char* says;
  };
  const TraceCase cases[] = {
      {"absent", "No such file or directory"},
      {"noend", "Cannot find address of"},
      {"nodesc", "Cannot find address of"},
      {"complete", "psLoadPCFunctions: Exit - OK"},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.variant);
    sbt_mms_fptr table = patternTable();
    int pcLoaded = -1;
    DescBuffer desc;
    psLoadPCFunctionsFrom(variantPath(c.variant).c_str(), &table, &pcLoaded, desc.get());
    std::string text = newText();
    EXPECT_EQ(count(text, "psLoadPCFunctions: Enter"), 1u) << text;
    EXPECT_EQ(count(text, c.says), 1u) << text;
  }
}

/* The production entry point binds the build-time path; a staging build has
   the complete stand-in there. */
TEST(PcBindBuildPath, BindsTheConfiguredLibrary) {
#ifdef PC_STAGED
  sbt_mms_fptr table = patternTable();
  int pcLoaded = 0;
  DescBuffer desc;
  ASSERT_EQ(psLoadPCFunctions(&table, &pcLoaded, desc.get()), 0) << VEXO_PROXYCOPY_LIB;
  EXPECT_EQ(pcLoaded, 1);
  expectPcSlotsInOrder(table);
  EXPECT_STREQ(desc.get(), PC_STANDIN_DESCRIPTION);
#else
  GTEST_SKIP() << "not a staging build: " VEXO_PROXYCOPY_LIB " is not the stand-in's";
#endif
}

}  // namespace
