// Instrumentation: a process-wide collector of elapsed time per thread and
// category. Code brackets work with a category number; each thread keeps a
// stack of open categories and wall-clock time is charged to the innermost
// one; stopping a class of categories writes a table per thread to the
// report file. Inert until instrInit and instrStart are called: every hook
// then returns after a few tests made without the lock.
#pragma once

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>

enum categories : uint32_t {
  instrOther = 0,
  instrQueryServerDirs = 1,
  instrQueryServerFiles = 2,
  instrProcessDirs = 3,
  instrCacheExamine = 4,
  instrSolveTree = 5,
  instrCompute = 6,
  instrBeginTxnVerb = 7,
  instrTransaction = 8,
  instrFileIO = 9,
  instrCompression = 10,
  instrEncryption = 11,
  instrCRC = 12,
  instrDelta = 13,
  instrDataVerb = 14,
  instrConfirmVerb = 15,
  instrEndTxnVerb = 16,
  instrSleep = 17,
  instrThreadWait = 18,
  instrDBQuery = 19,
  instrDBInsUpdate = 20,
  instrDBDelete = 21,
  instrDBTreewalkCallback = 22,
  instrDBTreewalk = 23,
  instrWaitingOnApp = 24,
  instrAPISendData = 25,
  instrAPIQuery = 26,
  instrAPIGetData = 27,
  instrAPIEndTxn = 28,
  instrAPIMisc = 29
};
constexpr int INSTR_CATEGORIES = 30;

// Classes of categories, one bit each.
enum iClass : uint32_t { iClassDetail = 1, iClassAPI = 2, iClassDBOps = 4 };

// A row of the category table: display name padded with blanks to 21
// characters, category number.
struct categoryRow {
  char name[22];
  categories number;
};
extern categoryRow categoryList[INSTR_CATEGORIES];
int categoryCompare(const void* a, const void* b);

struct iClassRow {
  const char* longName;
  const char* shortName;
  iClass bit;
  categories first;
  categories last;
};
extern const iClassRow iClasses[3];

// One entry of a thread's category stack; a zero start means paused.
struct categoryVals {
  categories category;
  struct timeval start;
};

// One record per thread and class.
struct threadList {
  threadList* next = nullptr;
  uint32_t threadId = 0;
  uint32_t cls = 0;               // iClass bit; 0 while not yet assigned
  struct timeval start = {};      // zero after the record was closed
  double elapsed = 0;             // microseconds from start to close
  double times[INSTR_CATEGORIES] = {};
  uint32_t counts[INSTR_CATEGORIES] = {};
  uint16_t depth = 0;             // top of the stack; 0 = only the base entry
  categoryVals stack[INSTR_CATEGORIES] = {};
};

// Completion status of the collector.
enum { INSTR_OK = 0, INSTR_STACK_OVERFLOW = 1, INSTR_INVALID_END = 2, INSTR_NO_MEMORY = 3 };

class instrObject {
 public:
  instrObject();
  ~instrObject();
  instrObject(const instrObject&) = delete;
  instrObject& operator=(const instrObject&) = delete;

  void instrInit(const char* path, int classes, unsigned char logChanges);
  void instrStart(iClass c);
  void instrStop(iClass c);
  void newThread(unsigned tid);
  void endThread(unsigned tid);
  void beginCategory(categories c);
  void endCategory(categories c);
  void chgCategory(categories c);
  void writeToReport(const char* text);
  void addMiscData(const char* text);

  // State, readable by callers that report on it; written under the mutex.
  std::atomic<uint16_t> active{0};      // classes given to instrInit
  std::atomic<uint16_t> started{0};     // classes started and not stopped
  unsigned char logChanges = 0;
  // Error-checking: an operation re-entered on the same thread (from the
  // trace layer, say) is refused instead of deadlocking.
  pthread_mutex_t mutex = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
  struct timeval lastTime = {};
  time_t reportStart = 0;
  threadList* head = nullptr;
  threadList* current = nullptr;
  FILE* report = nullptr;
  char** miscLines = nullptr;
  uint16_t miscCapacity = 0;
  uint16_t miscCount = 0;
  uint16_t status = INSTR_OK;
  std::atomic<uint32_t> suspended{0};
  uint32_t classOfCategory[INSTR_CATEGORIES] = {};

 private:
  bool categoryGate(categories c) const;
  void categoryEvent(categories c, int kind);
  void now();
  void threadChange(unsigned tid, uint32_t cls);
  void enterCategory(categories c);
  void leaveCategory(categories c);
  bool addThread(unsigned tid);
  void stopThread(threadList* record);
  void upliftTime(categoryVals& entry);
  void finalizeThreads(uint32_t cls);
  void logCategoryChange(categories from, categories to, int kind);
  void suspend(uint16_t why);
  void unlink(threadList* record);
  void freeMisc();
  void put(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

extern instrObject instrObj;

// Thread ids as the report prints them.
inline unsigned PrepTID(unsigned tid) { return tid; }
