// The thread layer's trace lines, written to a trace file: each appears only
// with its class on, log lines reach the error-log hook, and a log line
// raised while one is being written does not recurse.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ut/dlogfile.h"
#include "nls/nls.h"
#include "ut/trace.h"
#include "ut/trclass.h"
#include "thrd/vxthread.h"

namespace {

class TracePoints : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxthrdtrcXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    file = dir + "/thrd.trc";
    for (TrClass* r = ClassTable; r->name != nullptr; ++r) *r->flag = false;
    ASSERT_EQ(new_TraceObject(ctUtlAppl, psThreadSelf(), trTIDProc), 0);
    ASSERT_EQ(trBegin(file.c_str(), 0), 0);
    TR_TIMESTAMP = TR_PREFIX = false;
  }
  void TearDown() override {
    trClose(1);
    delete_TraceObject();
    for (TrClass* r = ClassTable; r->name != nullptr; ++r) *r->flag = false;
    closeErrorLog();
    std::filesystem::remove_all(dir);
  }
  // The message system's error log, opened as its owner would.
  void openErrorLog() {
    errorLogFile.fileP = std::fopen((dir + "/error.log").c_str(), "a");
    ASSERT_NE(errorLogFile.fileP, nullptr);
    errorLogFile.isOpen = 1;
    nls_mutex = pkCreateMutex();
    ASSERT_NE(nls_mutex, nullptr);
  }
  void closeErrorLog() {
    if (errorLogFile.fileP != nullptr) std::fclose(errorLogFile.fileP);
    errorLogFile.fileP = nullptr;
    errorLogFile.isOpen = 0;
    pkDestroyMutex(nls_mutex);
    nls_mutex = nullptr;
  }
  std::string errorLog() const { return read(dir + "/error.log"); }
  std::string traced() const { return read(file); }
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::string dir, file;
};

TEST_F(TracePoints, DeadlockLineOnlyWithClassThread) {
  pthread_mutex_t m;
  ASSERT_EQ(psMutexInit(&m, nullptr), 0);
  ASSERT_EQ(psMutexLock(&m), 0);
  EXPECT_EQ(psMutexLock(&m), THRD_RC_DEADLOCK);
  EXPECT_EQ(traced().find("Deadlock"), std::string::npos);
  TR_THREAD = true;
  EXPECT_EQ(psMutexLock(&m), THRD_RC_DEADLOCK);
  EXPECT_EQ(occurrences(traced(), "psMutexLock: Deadlock condition\n"), 1u);
  psMutexUnlock(&m);
  psMutexDestroy(&m);
}

TEST_F(TracePoints, LongDelaysAreAnnounced) {
  TR_THREAD_STATUS = true;
  std::string tid = std::to_string(psThreadSelf());
  size_t header = traced().size();
  psThreadDelay(999);
  EXPECT_EQ(traced().size(), header);
  psThreadDelay(1000);
  EXPECT_EQ(traced().substr(header), "Thread " + tid + " delaying for 1000 milliseconds.\nThread " + tid +
                          " awakened.\n");
}

TEST_F(TracePoints, OwnerAndEventLines) {
  TR_THREAD = true;
  MutexDesc* md = pkCreateMutex();
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(pkDoIhaveMutex(md), 0);
  EXPECT_NE(traced().find("Mutex held by no thread.\n"), std::string::npos);

  // Failures of events and MutexDesc always reach the error log; they are
  // trace lines only with GENERAL (or ERROR) on.
  openErrorLog();
  conditionBundle cb;
  ASSERT_EQ(pkInitCb(&cb, nullptr), 0);
  EXPECT_EQ(pkWaitCb(&cb), -1);
  EXPECT_EQ(occurrences(errorLog(), "Mutex not held on condition wait.\n"), 1u);
  EXPECT_EQ(traced().find("Mutex not held on condition wait.\n"), std::string::npos);
  TR_GENERAL = true;
  EXPECT_EQ(pkWaitCb(&cb), -1);
  EXPECT_EQ(occurrences(errorLog(), "Mutex not held on condition wait.\n"), 2u);
  EXPECT_NE(traced().find("Mutex not held on condition wait.\n"), std::string::npos);
  EXPECT_EQ(pkDeleteCb(&cb), 0);
  EXPECT_EQ(pkDestroyMutex(md), 0);
}

// The error log's own mutex failing: its failure line goes to the error log,
// which takes that mutex again and fails again. The second line is dropped
// instead of recursing without end.
TEST_F(TracePoints, LogLinesDoNotRecurse) {
  openErrorLog();
  TR_GENERAL = true;
  // Locked underneath MutexDesc: the owner is not recorded, so the nested
  // acquire locks again and the mutex reports the deadlock.
  ASSERT_EQ(psMutexLock(&nls_mutex->mutex), 0);
  EXPECT_EQ(pkAcquireMutexNested(nls_mutex), THRD_RC_DEADLOCK);
  EXPECT_EQ(occurrences(traced(), "Acquire Mutex failed.\n"), 1u);
  EXPECT_EQ(errorLog(), "") << "the error log could not be taken";
  ASSERT_EQ(psMutexUnlock(&nls_mutex->mutex), 0);
}

TEST_F(TracePoints, SignalAndSharedMemoryLines) {
  TR_THREAD = true;
  EXPECT_EQ(psSignalProcess(7), -1);
  EXPECT_NE(traced().find("Called with invalid signal (7).\n"), std::string::npos);

  TR_COMM = true;
  int id = -1;
  EXPECT_EQ(pkShmMalloc(0, &id), nullptr);
  EXPECT_NE(traced().find("Error allocating Shared Memory block: EINVAL\n"), std::string::npos);
  void* p = pkShmMalloc(64, &id);
  ASSERT_NE(p, nullptr);
  char expect[64];
  std::snprintf(expect, sizeof expect, "Value of shrMemP (sys-client): %p\n", p);
  EXPECT_NE(traced().find(expect), std::string::npos) << "the whole address, as a pointer";
  EXPECT_EQ(pkReleaseShrMem(id, p), 0);
}

}  // namespace
