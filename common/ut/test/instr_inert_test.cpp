// Without instrInit the collector is inert: the thread layer's hooks (sleep,
// condition wait, thread creation and exit) and the category events create
// no file and change no state. A program of its own, so that no other test
// has started the collector first.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ut/instr.h"
#include "ut/trclass.h"
#include "thrd/vxthread.h"

namespace {

// Ends through the thread layer instead of returning, so the layer's exit hook runs as well as its
// creation hook.
void* exitAtOnce(void*) { psThreadExit(nullptr, nullptr); }

TEST(InstrInert, HooksChangeNothing) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/instrInertXXXXXX";
  // mkdtemp writes the chosen name over the six X in place, so dir then holds the real path.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // From here the working directory is empty, so a file the hooks made under a relative name would
  // show up in the count of entries below.
  ASSERT_EQ(chdir(dir.c_str()), 0);

  psThreadDelay(1);
  pthread_cond_t c;
  pthread_mutex_t m;
  ASSERT_EQ(psCreateCondition(&c), 0);
  ASSERT_EQ(psMutexInit(&m, nullptr), 0);
  ASSERT_EQ(psMutexLock(&m), 0);
  bool signalled = false;
  // The main thread already holds m, so signalled stays false until psWaitCondition lets go of the
  // mutex. The wait hook is therefore entered at least once, and the loop around the wait also
  // covers a spurious wake-up.
  std::thread signaller([&] {
    psMutexLock(&m);
    signalled = true;
    psSignalCondition(&c);
    psMutexUnlock(&m);
  });
  while (!signalled) ASSERT_EQ(psWaitCondition(&c, &m), 0);
  EXPECT_EQ(psMutexUnlock(&m), 0);
  signaller.join();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ThreadCreate tc;
  pthread_t id;
  tc.threadIdP = &id;
  tc.attrP = &attr;
  tc.startFunc = exitAtOnce;
  ASSERT_EQ(psThreadCreate(&tc), 0);
  EXPECT_EQ(pthread_join(id, nullptr), 0);
  pthread_attr_destroy(&attr);
  for (int k = 0; k < INSTR_CATEGORIES; ++k) {
    instrObj.beginCategory(static_cast<categories>(k));
    instrObj.chgCategory(static_cast<categories>(k));
    instrObj.endCategory(static_cast<categories>(k));
  }
  instrObj.newThread(psThreadSelf());
  instrObj.endThread(psThreadSelf());
  instrObj.instrStart(iClassDetail);
  instrObj.instrStop(iClassDetail);
  instrObj.writeToReport("text\n");
  instrObj.addMiscData("no flag, no line\n");

  EXPECT_EQ(instrObj.active, 0);
  EXPECT_EQ(instrObj.started, 0);
  EXPECT_EQ(instrObj.head, nullptr);
  EXPECT_EQ(instrObj.current, nullptr);
  EXPECT_EQ(instrObj.report, nullptr);
  EXPECT_EQ(instrObj.miscCount, 0);
  EXPECT_EQ(instrObj.status, INSTR_OK);
  EXPECT_EQ(instrObj.suspended, 0u);

  // readdir also returns the directory itself and its parent, so these two names are left out of
  // the count.
  DIR* d = opendir(".");
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++entries;
  }
  closedir(d);
  EXPECT_EQ(entries, 0) << "no report file";
  ASSERT_EQ(chdir(cwd), 0);
  rmdir(dir.c_str());
  psDestroyCondition(&c);
  psMutexDestroy(&m);
}

// With the test flag the misc lines are kept even while inactive.
TEST(InstrInert, MiscLinesNeedTheTestFlagValue) {
  // The value decides, not set alone: set 1 with value 0 keeps nothing. The 250 lines kept below
  // stay in the process-wide collector, so the test above, which expects miscCount 0, has to run
  // first.
  TEST_INSTRUMENT.set = 1;
  TEST_INSTRUMENT.value = 0;
  instrObj.addMiscData("value 0\n");
  EXPECT_EQ(instrObj.miscCount, 0);
  TEST_INSTRUMENT.value = 3;
  for (int i = 0; i < 250; ++i) instrObj.addMiscData("kept\n");
  EXPECT_EQ(instrObj.miscCount, 250);
  EXPECT_EQ(instrObj.miscCapacity, 300);
  EXPECT_STREQ(instrObj.miscLines[249], "kept\n");
  TEST_INSTRUMENT.set = 0;
  TEST_INSTRUMENT.value = 0;
}

}  // namespace
