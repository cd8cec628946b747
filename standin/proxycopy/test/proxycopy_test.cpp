/* Tests of the proxy-copy stand-in: each variant exports exactly the names it
   should, the entry points answer their slot numbers, the description texts,
   and the staged copy at the configured path. */
#include <dlfcn.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proxycopy.h"
#include "sbtapi.h"
#include "vexo_build_config.h"

namespace {

struct PcName {
  const char* name;
  int slot;   /* 0 for the description function */
};

// The static list is built on the first call from SBT_PC_ENTRY_POINTS, so an entry point added to
// that macro is tested without a change here. The description function is appended by hand, with
// slot 0 to mark that it has no number to answer.
const std::vector<PcName>& allNames() {
  static const std::vector<PcName> names = {
#define PC_NAME(slot, name) {#name, slot},
      SBT_PC_ENTRY_POINTS(PC_NAME)
#undef PC_NAME
      {SBTPC_DESCRIPTION_NAME, 0}};
  return names;
}

std::string variantPath(const char* variant) {
  return std::string(PC_STANDIN_DIR) + "/" + variant + "/libVexoPC64.so";
}

struct ExportCase {
  const char* variant;
  const char* missing;   /* the one name the variant lacks, or null */
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExportCase; otherwise a failing case is shown as raw bytes.
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.variant; }

class PcStandinExports : public ::testing::TestWithParam<ExportCase> {};

TEST_P(PcStandinExports, ExportsAllNamesButTheMissingOne) {
  const ExportCase& c = GetParam();
  // RTLD_NOW makes an unresolved reference fail here and not at a later call. RTLD_LOCAL keeps the
  // equal names of the variants out of the global symbol scope.
  void* h = dlopen(variantPath(c.variant).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  for (const PcName& n : allNames()) {
    void* sym = dlsym(h, n.name);
    if (c.missing != nullptr && strcmp(c.missing, n.name) == 0) {
      EXPECT_EQ(sym, nullptr) << n.name;
    } else {
      // This must be an ASSERT, since the pointer is called next.
      ASSERT_NE(sym, nullptr) << n.name;
      if (n.slot != 0) {
        EXPECT_EQ(reinterpret_cast<sbtpc_fn*>(sym)(), n.slot) << n.name;
      }
    }
  }
  EXPECT_EQ(dlsym(h, "pcStandinLongChar"), nullptr) << "internal names stay hidden";
  dlclose(h);
}

INSTANTIATE_TEST_SUITE_P(Variants, PcStandinExports,
                         ::testing::Values(ExportCase{"complete", nullptr},
                                           ExportCase{"longdesc", nullptr},
                                           ExportCase{"nodesc", SBTPC_DESCRIPTION_NAME},
                                           ExportCase{"noend", "sbtpcend"}),
                         [](const auto& info) { return std::string(info.param.variant); });

std::string description(const char* variant) {
  void* h = dlopen(variantPath(variant).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return "<not loaded>";
  auto* fn = reinterpret_cast<sbtpcGetDescription_fn*>(dlsym(h, SBTPC_DESCRIPTION_NAME));
  // The caller's buffer keeps the text past dlclose, when pointers into the library are no longer
  // valid.
  std::vector<char> buf(4096, '\0');
  fn(buf.data());
  dlclose(h);
  return std::string(buf.data());
}

TEST(PcStandin, DescriptionTexts) {
  EXPECT_EQ(description("complete"), PC_STANDIN_DESCRIPTION);
  EXPECT_LE(strlen(PC_STANDIN_DESCRIPTION), 473u) << "fits beside the agent's own text";
  std::string longText = description("longdesc");
  // A wrong length has to stop the test here, because the loop below indexes longText up to the
  // expected length.
  ASSERT_EQ(longText.size(), static_cast<size_t>(PC_STANDIN_LONG_LENGTH));
  for (int i = 0; i < PC_STANDIN_LONG_LENGTH; i++) ASSERT_EQ(longText[i], pcStandinLongChar(i)) << i;
}

TEST(PcStandin, NotElfVariantDoesNotLoad) {
  struct stat st;
  // The stat proves that the file is there, so the null from dlopen means refused content and not
  // a wrong path.
  ASSERT_EQ(stat(variantPath("notelf").c_str(), &st), 0);
  EXPECT_EQ(dlopen(variantPath("notelf").c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
}

TEST(PcStandin, StagedOnlyAtTheConfiguredPath) {
#ifdef PC_STAGED
  struct stat st;
  // The compared length includes the slash: with the root "/stage", seven characters are compared
  // and "/stage2/lib.so" does not pass.
  ASSERT_EQ(strncmp(VEXO_PROXYCOPY_LIB, VEXO_STAGE_ROOT "/", strlen(VEXO_STAGE_ROOT) + 1), 0);
  ASSERT_EQ(stat(VEXO_PROXYCOPY_LIB, &st), 0) << VEXO_PROXYCOPY_LIB;
  void* h = dlopen(VEXO_PROXYCOPY_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  EXPECT_NE(dlsym(h, "sbtpcend"), nullptr);
  EXPECT_NE(dlsym(h, SBTPC_DESCRIPTION_NAME), nullptr);
  dlclose(h);
#else
  GTEST_SKIP() << "not a staging build: nothing is installed";
#endif
}

}  // namespace
