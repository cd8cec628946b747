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

#include "trace.h"
#include "trclass.h"
#include "vxthread.h"

extern int (*trLogMsgHook)(char* text);

namespace {

int logged = 0;
int countLog(char*) {
  ++logged;
  return 0;
}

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
    logged = 0;
  }
  void TearDown() override {
    trClose(1);
    delete_TraceObject();
    for (TrClass* r = ClassTable; r->name != nullptr; ++r) *r->flag = false;
    trLogMsgHook = nullptr;
    std::filesystem::remove_all(dir);
  }
  std::string traced() const {
    std::ifstream in(file);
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
  trLogMsgHook = countLog;
  conditionBundle cb;
  ASSERT_EQ(pkInitCb(&cb, nullptr), 0);
  EXPECT_EQ(pkWaitCb(&cb), -1);
  EXPECT_EQ(logged, 1);
  EXPECT_EQ(traced().find("Mutex not held on condition wait.\n"), std::string::npos);
  TR_GENERAL = true;
  EXPECT_EQ(pkWaitCb(&cb), -1);
  EXPECT_EQ(logged, 2);
  EXPECT_NE(traced().find("Mutex not held on condition wait.\n"), std::string::npos);
  EXPECT_EQ(pkDeleteCb(&cb), 0);
  EXPECT_EQ(pkDestroyMutex(md), 0);
}

// A log line raised while this thread is writing one (the error log's own
// lock failing, say) is dropped instead of recursing.
conditionBundle* reentered = nullptr;
int reenter(char*) {
  ++logged;
  pkWaitCb(reentered);
  return 0;
}

TEST_F(TracePoints, LogLinesDoNotRecurse) {
  conditionBundle cb;
  ASSERT_EQ(pkInitCb(&cb, nullptr), 0);
  reentered = &cb;
  trLogMsgHook = reenter;
  EXPECT_EQ(pkWaitCb(&cb), -1);
  EXPECT_EQ(logged, 1);
  EXPECT_EQ(pkDeleteCb(&cb), 0);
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
