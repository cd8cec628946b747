// Test fixtures that run a test under a chosen process locale and put the
// previous one back afterwards, and a helper that builds extra locales with
// localedef for tests that run in a child process.
#ifndef VX_TEST_LOCALE_FIXTURE_H
#define VX_TEST_LOCALE_FIXTURE_H

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

template <const char* Name>
class LocaleTest : public ::testing::Test {
protected:
   void SetUp() override
   {
      saved_ = setlocale(LC_ALL, nullptr);
      ASSERT_NE(setlocale(LC_ALL, Name), nullptr) << Name;
   }
   void TearDown() override { setlocale(LC_ALL, saved_.c_str()); }

private:
   std::string saved_;
};

inline constexpr char kUtf8Locale[] = "C.UTF-8";
inline constexpr char kCLocale[] = "C";
using Utf8Test = LocaleTest<kUtf8Locale>;
using CLocaleTest = LocaleTest<kCLocale>;

// Builds locale `name` from source `source` and charmap `charmap` into a
// directory under the test's temporary directory and returns that directory
// (for LOCPATH), or "" when localedef is not available.
inline std::string BuildTestLocale(const std::string& source, const std::string& charmap,
                                   const std::string& name)
{
   std::string dir = ::testing::TempDir() + "vxlocales";
   std::string cmd = "mkdir -p '" + dir + "' && localedef -i " + source + " -f " + charmap +
                     " '" + dir + "/" + name + "' >/dev/null 2>&1";
   int rc = std::system(cmd.c_str());
   return rc == 0 ? dir : std::string();
}

#endif
