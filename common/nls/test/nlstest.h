/* Fixture of the message-system tests: output routines that record what each
   severity receives, and a message system started on the test catalogs. */
#ifndef VX_NLSTEST_H
#define VX_NLSTEST_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "nls/nls.h"

/* (severity, text) of every delivered text, in order. */
inline std::vector<std::pair<int, std::string>> delivered;

template <int S>
void recordOutput(char* text)
{
  delivered.emplace_back(S, text);
}

inline nlsOutput_t recorders[NLS_SEVERITIES] = {
  recordOutput<0>, recordOutput<1>, recordOutput<2>, recordOutput<3>, recordOutput<4>,
  recordOutput<5>, recordOutput<6>, recordOutput<7>, recordOutput<8>,
};

/* Starts the message system on the test catalogs, national language de_DE
   (or the locale given), with a cache of 10. */
class NlsTest : public ::testing::Test {
 protected:
  nlsObject_t* o = nullptr;

  int start(const char* locale = "de_DE", cliType_t type = ctCLUtlAppl,
            const char* repos = "vexo.cat", const char* engRepos = "vexo.cat",
            const char* dir = NLS_TEST_DIR)
  {
    o = newNlsGlobalObject(recorders, 0);
    snprintf(dpaLocale, sizeof dpaLocale, "%s", locale);
    return nlinit(repos, 10, "vexoerror.log", dir, "vexoerror.log", 0, 'D', 100, 'S', type, 1, 1,
                  1, nullptr, engRepos);
  }

  void SetUp() override { delivered.clear(); }

  void TearDown() override
  {
    nlterm();
    destroyNlsGlobalObject();
    getNlsGlobalObjectHandle()->FlushNLSCache(&getNlsGlobalObjectHandle()->natCacheP);
    getNlsGlobalObjectHandle()->FlushNLSCache(&getNlsGlobalObjectHandle()->engCacheP);
    dpaLocale[0] = 0;
    delivered.clear();
  }

  /* The formatted text of a message, "" when there is none; narrow or wide
     (C char or wchar_t). */
  template <class C = char>
  static std::basic_string<C> format(int msgNum, ...)
  {
    va_list args;
    va_start(args, msgNum);
    C* text = nullptr;
    int n = nlvsprintf(text, msgNum, args);
    va_end(args);
    std::basic_string<C> s = text ? text : std::basic_string<C>();
    EXPECT_EQ((size_t)n, s.size());
    free(text);
    return s;
  }

  /* The same from the English catalog. */
  static std::string formatEnglish(int msgNum, ...)
  {
    va_list args;
    va_start(args, msgNum);
    char* text = nullptr;
    int n = nlEngvsprintf(text, msgNum, args);
    va_end(args);
    std::string s = text ? text : "";
    EXPECT_EQ((size_t)n, s.size());
    free(text);
    return s;
  }

  /* The message numbers of a cache ring, newest first. */
  static std::vector<int> ring(nlsMsg* head)
  {
    std::vector<int> nums;
    if (nlsMsg* m = head)
      do {
        nums.push_back(m->msgNum);
        m = m->next;
      } while (m != head && nums.size() < 100);
    return nums;
  }
};

#endif
