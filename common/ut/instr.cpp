// The instrumentation collector: category and class tables, per-thread
// category stacks with time accounting, and the report per class.
#include "ut/instr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "ut/trace.h"
#include "ut/trclass.h"
#include "cu/vxfile.h"
#include "cu/vxnumdate.h"
#include "thrd/vxthread.h"

// Rows in number order; instrInit sorts them all the same, so that row n
// holds category n whatever order they are kept in here.
categoryRow categoryList[INSTR_CATEGORIES] = {
    {"Other                ", instrOther},
    {"Query Server Dirs    ", instrQueryServerDirs},
    {"Query Server Files   ", instrQueryServerFiles},
    {"Process Dirs         ", instrProcessDirs},
    {"Cache Examine        ", instrCacheExamine},
    {"Solve Tree           ", instrSolveTree},
    {"Compute              ", instrCompute},
    {"BeginTxn Verb        ", instrBeginTxnVerb},
    {"Transaction          ", instrTransaction},
    {"File I/O             ", instrFileIO},
    {"Compression          ", instrCompression},
    {"Encryption           ", instrEncryption},
    {"CRC                  ", instrCRC},
    {"Delta                ", instrDelta},
    {"Data Verb            ", instrDataVerb},
    {"Confirm Verb         ", instrConfirmVerb},
    {"EndTxn Verb          ", instrEndTxnVerb},
    {"Sleep                ", instrSleep},
    {"Thread Wait          ", instrThreadWait},
    {"DB Query             ", instrDBQuery},
    {"DB Ins/Update        ", instrDBInsUpdate},
    {"DB Delete            ", instrDBDelete},
    {"DB Treewalk Callback ", instrDBTreewalkCallback},
    {"DB Treewalk          ", instrDBTreewalk},
    {"Waiting on App       ", instrWaitingOnApp},
    {"API Send Data        ", instrAPISendData},
    {"API Query            ", instrAPIQuery},
    {"API Get Data         ", instrAPIGetData},
    {"API End Txn          ", instrAPIEndTxn},
    {"API Misc             ", instrAPIMisc},
};

// Both ends of a category range are included: 1 to 18, 24 to 29 and 19 to 23. The ranges must not
// overlap, because instrInit gives each category one class bit from them, and instrStop prints the
// same ranges. Renumbering a category can move it to another class.
const iClassRow iClasses[3] = {
    {"Client detail", "DETAIL", iClassDetail, instrQueryServerDirs, instrThreadWait},
    {"API", "API", iClassAPI, instrWaitingOnApp, instrAPIMisc},
    {"DB Operations", "DBOPS", iClassDBOps, instrDBQuery, instrDBTreewalk},
};

// The casts come before the subtraction so that a smaller number gives a negative result, as qsort
// expects; unsigned operands would wrap.
int categoryCompare(const void* a, const void* b) {
  return static_cast<int>(static_cast<const categoryRow*>(a)->number) -
         static_cast<int>(static_cast<const categoryRow*>(b)->number);
}

instrObject instrObj;

namespace {

const char divider[] = "\n------------------------------------------------------------------\n";
const char commence[] =
    "=======================> C O M M E N C E  N E W  R E P O R T <=======================";
// Capacity grows in steps of 100 and reaches 65500 exactly after 655 steps. One more step would be
// 65600, which no longer fits in 16 bits.
constexpr uint16_t kMiscGrowth = 100;
constexpr uint16_t kMiscLimit = 65500;  // the counters are 16 bits wide

// Indexing by number relies on the sort in instrInit, which puts category n in row n.
const char* categoryName(uint32_t c) {
  return c < INSTR_CATEGORIES ? categoryList[c].name : "?";
}

// A zero time is the marker for a paused stack entry or a closed record, not a real moment.
bool isZero(const struct timeval& tv) { return tv.tv_sec == 0 && tv.tv_usec == 0; }

// Microseconds from start to end.
double elapsedUs(const struct timeval& end, const struct timeval& start) {
  // SubTod takes its first argument through a non-const pointer. Callers pass lastTime here, which
  // must stay unchanged for the rest of the event, so a copy is handed over.
  struct timeval e = end;
  return SubTod(&e, &start);
}

const char* statusText(uint16_t status) {
  switch (status) {
    case INSTR_OK: return "Success";
    case INSTR_STACK_OVERFLOW: return "Stack overflow";
    case INSTR_INVALID_END: return "Invalid category end call";
    default: return "Unknown error";
  }
}

// The bit must match exactly: 3, two classes combined, finds no row. instrStart and instrStop
// therefore take one class per call.
const iClassRow* classRow(uint32_t bit) {
  for (const iClassRow& row : iClasses) {
    if (row.bit == bit) return &row;
  }
  return nullptr;
}

// Opens the report for appending, unbuffered: never through a link, only a
// regular file (a FIFO is refused, not waited on), created for the owner.
FILE* openReport(const char* name) {
  FILE* f = pkFopenRegular(name, O_WRONLY | O_CREAT | O_APPEND, "a");
  // Without a buffer, lines reach the file as they are written, even if the process ends without
  // fclose.
  if (f != nullptr) setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

// The report cannot be opened: message 476 to the error log (when one is
// open) and shown; the collector stays inactive.
void reportOpenFailed(const char* name, int err) {
  // Returns null for an error number it does not know, hence the fallback texts below.
  const char* reason = strerrordesc_np(err);
  vxTRACE(TR_INSTRUMENT, "instrInit: report %s cannot be opened: %s\n", name, reason ? reason : "?");
  char* text = nullptr;
  NLLOGMESSAGE(text, 476, "Instrumentation", name, reason ? reason : "unknown error");
  if (text != nullptr) {
    msgOut(6, text);
    free(text);
  }
}

}  // namespace

instrObject::instrObject() = default;

// Takes no lock, so no other thread may be using the collector by now.
instrObject::~instrObject() {
  if (report != nullptr) fclose(report);
  report = nullptr;
  while (head != nullptr) {
    threadList* next = head->next;
    delete head;
    head = next;
  }
  current = nullptr;
  freeMisc();
}

void instrObject::put(const char* format, ...) {
  // Lets callers write without testing for an open report themselves.
  if (report == nullptr) return;
  va_list args;
  va_start(args, format);
  vfprintf(report, format, args);
  va_end(args);
}

// One reading serves a whole operation: the entry being paused ends and the next one starts at the
// same lastTime, so no time is lost or counted twice between them. Call it under the mutex before
// any step that charges time.
void instrObject::now() { GetTod(&lastTime); }

// Nothing here clears the flag again, so later category events are ignored. instrStop still prints
// the figures gathered so far, together with this status.
void instrObject::suspend(uint16_t why) {
  status = why;
  suspended.store(1, std::memory_order_relaxed);
}

// ---- Records and time accounting --------------------------------------------

bool instrObject::addThread(unsigned tid) {
  threadList* record = new (std::nothrow) threadList;
  if (record == nullptr) {
    // No record: the collector cannot account any more; it stops, as after
    // any other error, and keeps what it has.
    suspend(INSTR_NO_MEMORY);
    current = nullptr;
    return false;
  }
  // The base entry starts running at once, so time outside any open category is charged to Other.
  // The class stays 0 until the caller or threadChange assigns one.
  record->start = lastTime;
  record->stack[0].category = instrOther;
  record->stack[0].start = lastTime;
  record->threadId = tid;
  record->next = head;
  head = record;
  current = record;
  return true;
}

void instrObject::unlink(threadList* record) {
  // Walks the links rather than the records, so removing the head needs no special case. The
  // record is not deleted; that is left to the caller.
  for (threadList** p = &head; *p != nullptr; p = &(*p)->next) {
    if (*p == record) {
      *p = record->next;
      break;
    }
  }
  // The caller deletes the record next, so current must not keep pointing at it.
  if (current == record) current = nullptr;
}

void instrObject::upliftTime(categoryVals& entry) {
  // A paused entry has nothing to charge. The time goes to current, so the entry must belong to
  // the current record; stopThread and finalizeThreads set current first for that reason.
  if (isZero(entry.start) || current == nullptr) return;
  current->times[entry.category] += elapsedUs(lastTime, entry.start);
  // Marks the entry as paused, so a second call cannot charge the same interval again.
  entry.start = {};
}

// Makes current the record for this thread and class: the one already current, else a matching one
// from the list, else the thread's unassigned record, else a new one. For example, a thread
// announced by newThread adopts its class 0 record at its first File I/O event; a later API Query
// event finds no API record and adds a second. If memory runs out, current is left null.
void instrObject::threadChange(unsigned tid, uint32_t cls) {
  if (current != nullptr && psThreadEqual(current->threadId, tid) && current->cls == cls) return;
  for (threadList* r = head; r != nullptr; r = r->next) {
    if (psThreadEqual(r->threadId, tid) && r->cls == cls) {
      current = r;
      return;
    }
  }
  for (threadList* r = head; r != nullptr; r = r->next) {
    if (psThreadEqual(r->threadId, tid) && r->cls == 0) {
      r->cls = cls;
      current = r;
      return;
    }
  }
  if (addThread(tid)) current->cls = cls;
}

void instrObject::enterCategory(categories c) {
  threadList* r = current;
  // The interrupted entry is charged up to now and paused. If Other has run since 10.0 s and File
  // I/O begins at 12.0 s, Other gains 2,000,000 microseconds and File I/O starts from 12.0 s.
  upliftTime(r->stack[r->depth]);
  // At most INSTR_CATEGORIES - 1 categories above the base entry; the depth
  // never passes the last entry of the stack.
  if (r->depth + 1 >= INSTR_CATEGORIES) {
    suspend(INSTR_STACK_OVERFLOW);
    put("ERROR: Stack overflow detected, Thread: %d, category being entered: %s\n"
        "Instrumentation engine suspends operation.\n",
        static_cast<int>(PrepTID(r->threadId)), categoryName(c));
    return;
  }
  ++r->depth;
  r->stack[r->depth].category = c;
  r->stack[r->depth].start = lastTime;
  // Counted on entry only. Resuming after a nested category is not another use, so the average in
  // the report is per begin.
  ++r->counts[c];
}

// The caller must make sure that depth is above 0, since the unsigned decrement would wrap. Only
// the innermost category can be ended; on a mismatch the stack is left as it is and the collector
// suspends.
void instrObject::leaveCategory(categories c) {
  threadList* r = current;
  categoryVals& top = r->stack[r->depth];
  if (top.category != c) {
    suspend(INSTR_INVALID_END);
    put("ERROR: Invalid category detected, Thread: %d, category being ended: %s\n"
        "Current category is: %s\nInstrumentation engine suspends operation.\n",
        static_cast<int>(PrepTID(r->threadId)), categoryName(c), categoryName(top.category));
    return;
  }
  upliftTime(top);
  --r->depth;
  // The enclosing category resumes at the moment the inner one ended.
  r->stack[r->depth].start = lastTime;
}

void instrObject::stopThread(threadList* record) {
  // Must come before upliftTime, which charges whichever record is current.
  current = record;
  upliftTime(record->stack[record->depth]);
  record->elapsed = elapsedUs(lastTime, record->start);
  // The zero start tells finalizeThreads that elapsed is final and must not be computed again.
  record->start = {};
  record->depth = 0;
  record->stack[0].category = instrOther;
  record->stack[0].start = {};
}

// Charges the still open top entry of each record of the class, so a category that was never ended
// still shows its time. Entries below it were charged when they were paused.
void instrObject::finalizeThreads(uint32_t cls) {
  for (threadList* r = head; r != nullptr; r = r->next) {
    if (r->cls != cls) continue;
    current = r;
    upliftTime(r->stack[r->depth]);
    if (!isZero(r->start)) {
      r->elapsed = elapsedUs(lastTime, r->start);
      r->start = {};
    }
  }
}

void instrObject::logCategoryChange(categories from, categories to, int kind) {
  if (logChanges != 1 || current == nullptr) return;
  nfDate date;
  dateLocal(&date);
  char dateText[DATE_TEXT_SIZE];
  char timeText[DATE_TEXT_SIZE];
  dateFmt(&date, dateText, timeText);
  // Cuts the time at its first blank so that the milliseconds can follow directly.
  char* blank = std::strchr(timeText, ' ');
  if (blank != nullptr) *blank = '\0';
  // Whole milliseconds, cut off rather than rounded: 7,900 microseconds print as .007.
  unsigned long ms = static_cast<unsigned long>(lastTime.tv_usec) / 1000;
  int tid = static_cast<int>(PrepTID(current->threadId));
  // For a begin or an end, to is the category named by the caller and from is the one suspended or
  // resumed; for a replacement, from is the old category and to the new one.
  switch (kind) {
    case 1:
      put("%s %s.%03lu TID: %d, Begin: %s, Suspend: %s\n", dateText, timeText, ms, tid,
          categoryName(to), categoryName(from));
      break;
    case 2:
      put("%s %s.%03lu TID: %d, End: %s, Resume: %s\n", dateText, timeText, ms, tid,
          categoryName(to), categoryName(from));
      break;
    default:
      put("%s %s.%03lu TID: %d, Replace: %s, With: %s\n", dateText, timeText, ms, tid,
          categoryName(from), categoryName(to));
      break;
  }
}

// ---- Category events --------------------------------------------------------

bool instrObject::categoryGate(categories c) const {
  // Must come first, because c is the index into classOfCategory below.
  if (static_cast<uint32_t>(c) >= INSTR_CATEGORIES) return false;
  if (suspended.load(std::memory_order_relaxed) != 0) return false;
  // Acquire pairs with the release store in instrInit: whoever sees the collector active also sees
  // the filled class table.
  if (active.load(std::memory_order_acquire) == 0) return false;
  // Other maps to 0 and never passes, so it exists only as the base entry of a stack.
  return (started.load(std::memory_order_relaxed) & classOfCategory[c]) != 0;
}

// One category event of the calling thread: kind 1 begins c, 2 ends it, 3
// replaces the top category by c (the kinds of the change log).
void instrObject::categoryEvent(categories c, int kind) {
  if (!categoryGate(c)) return;
  if (psMutexLock(&mutex) != 0) return;
  now();
  threadChange(psThreadSelf(), classOfCategory[c]);
  // Checked again under the lock: another thread may have suspended the collector since the gate,
  // and threadChange leaves no current record when memory runs out.
  if (current != nullptr && suspended.load(std::memory_order_relaxed) == 0) {
    categories top = current->stack[current->depth].category;
    if (kind == 2) {
      // At depth 0 only the line is written.
      if (current->depth > 0) leaveCategory(c);
      logCategoryChange(current->stack[current->depth].category, c, 2);
    } else {
      // A change at depth 0 opens c as a begin does.
      logCategoryChange(top, c, kind);
      // Leaving top by its own category cannot mismatch. The enclosing entry resumes here and is
      // paused again by enterCategory at the same lastTime, so it gains no time.
      if (kind == 3 && current->depth > 0) leaveCategory(top);
      enterCategory(c);
    }
  }
  psMutexUnlock(&mutex);
}

void instrObject::beginCategory(categories c) { categoryEvent(c, 1); }
void instrObject::endCategory(categories c) { categoryEvent(c, 2); }
void instrObject::chgCategory(categories c) { categoryEvent(c, 3); }

// ---- Threads ----------------------------------------------------------------

void instrObject::newThread(unsigned tid) {
  if (active.load(std::memory_order_relaxed) == 0) return;
  if (psMutexLock(&mutex) != 0) return;
  now();
  // The record has no class yet; the thread's first category event assigns one in threadChange.
  addThread(tid);
  psMutexUnlock(&mutex);
}

void instrObject::endThread(unsigned tid) {
  if (active.load(std::memory_order_relaxed) == 0) return;
  if (psMutexLock(&mutex) != 0) return;
  now();
  for (threadList* r = head; r != nullptr; r = r->next) {
    if (psThreadEqual(r->threadId, tid)) {
      // The record stays in the list, so the times of a finished thread still appear when
      // instrStop prints its class.
      stopThread(r);
      break;
    }
  }
  psMutexUnlock(&mutex);
}

// ---- Start, stop and the report ---------------------------------------------

void instrObject::instrInit(const char* path, int classes, unsigned char logChangesIn) {
  vxTRACE(TR_INSTRUMENT, "Enter instrInit, classes = %d\n", classes);
  // A second start of an active collector would open a second report and
  // reset state that other threads are using.
  if (active.load(std::memory_order_relaxed) != 0) {
    vxTRACE(TR_INSTRUMENT, "Exit instrInit, already active\n");
    return;
  }
  char* name = new (std::nothrow) char[1280];
  if (name == nullptr) return;
  const char* p = path != nullptr ? path : "";
  const char* slash = std::strrchr(p, '/');
  // Only the directory part of path is used, with its slash: "/tmp/x" gives length 5 and a report
  // in /tmp/. Without a slash the length is 0 and the report goes to the current directory.
  int dirLength = slash != nullptr ? static_cast<int>(slash - p + 1) : 0;
  int length = std::snprintf(name, 1280, "%.*sdpainstr.report.p%d", dirLength, p,
                             static_cast<int>(getpid()));
  // A directory that does not fit is refused: a cut name would be another file.
  if (length < 0 || length >= 1280) {
    vxTRACE(TR_INSTRUMENT, "Exit instrInit, report directory too long\n");
    delete[] name;
    return;
  }
  vxTRACE(TR_INSTRUMENT, "instrInit: report file %s\n", name);

  // Tables first, so that an event that sees the collector active finds
  // the class of its category.
  qsort(categoryList, INSTR_CATEGORIES, sizeof(categoryRow), categoryCompare);
  for (const iClassRow& row : iClasses) {
    for (uint32_t c = row.first; c <= row.last; ++c) classOfCategory[c] = row.bit;
  }
  // A zero mask matches no started class, so categoryGate rejects events for Other.
  classOfCategory[instrOther] = 0;

  report = openReport(name);
  if (report != nullptr) {
    logChanges = logChangesIn;
    // Stored last, after the tables, report and logChanges are in place, since a nonzero value
    // opens the way for other threads. Unknown bits are dropped: 9 becomes 1.
    active.store(static_cast<uint16_t>(classes & (iClassDetail | iClassAPI | iClassDBOps)),
                 std::memory_order_release);
  } else {
    reportOpenFailed(name, errno);
  }
  delete[] name;
  vxTRACE(TR_INSTRUMENT, "Exit instrInit, active = %u\n",
          static_cast<unsigned>(active.load(std::memory_order_relaxed)));
}

void instrObject::instrStart(iClass c) {
  vxTRACE(TR_INSTRUMENT, "Enter instrStart, class = %u\n", static_cast<unsigned>(c));
  if (classRow(c) == nullptr || (active.load(std::memory_order_relaxed) & c) == 0) return;
  if (psMutexLock(&mutex) != 0) return;
  // The banner and start time belong to the first class started; once all classes have stopped,
  // the next start writes them anew.
  if (started.load(std::memory_order_relaxed) == 0) {
    reportStart = time(nullptr);
    put("\n\n%s\n%s\n\n", commence, commence);
  }
  started.fetch_or(static_cast<uint16_t>(c), std::memory_order_relaxed);
  now();
  // Gives the calling thread its record right away, so its elapsed time runs from the start of the
  // class and not from its first event.
  if (addThread(psThreadSelf())) current->cls = c;
  vxTRACE(TR_INSTRUMENT, "Exit instrStart, classes started = %u\n",
          static_cast<unsigned>(started.load(std::memory_order_relaxed)));
  psMutexUnlock(&mutex);
}

void instrObject::instrStop(iClass c) {
  vxTRACE(TR_INSTRUMENT, "Enter instrStop, class = %u\n", static_cast<unsigned>(c));
  const iClassRow* row = classRow(c);
  if (row == nullptr || (active.load(std::memory_order_relaxed) & c) == 0 ||
      (started.load(std::memory_order_relaxed) & c) == 0)
    return;
  if (psMutexLock(&mutex) != 0) return;
  // Cleared before the records are closed, so that categoryGate turns away new events of this
  // class.
  started.fetch_and(static_cast<uint16_t>(~c), std::memory_order_relaxed);
  finalizeThreads(c);

  char startText[32] = "";
  ctime_r(&reportStart, startText);
  put("%s", divider);
  put("DPT Client final instrumentation statistics: %s\nInstrumentation class: %s\n", startText,
      row->longName);
  put("Completion status: %s\n", statusText(status));
  put("%s", divider);

  threadList* r = head;
  while (r != nullptr) {
    // Saved now because r may be deleted below.
    threadList* next = r->next;
    if (r->cls != c) {
      r = next;
      continue;
    }
    put("%s", divider);
    double total = 0;
    bool activity = false;
    for (uint32_t k = row->first; k <= row->last; ++k) {
      total += r->times[k];
      // Sleeping and waiting do not count as activity: a thread that did nothing else gets the
      // one-line notice instead of a table.
      if (k != instrSleep && k != instrThreadWait && r->counts[k] > 0) activity = true;
    }
    int tid = static_cast<int>(PrepTID(r->threadId));
    if (total <= DBL_EPSILON || !activity) {
      put("No instrumented activity reported for thread %d\n", tid);
    } else {
      put("\nDetailed Instrumentation statistics for\n\nThread: %d  Elapsed time = %9.3f sec\n", tid,
          r->elapsed / 1000000.0);
      put("\nSection                  Actual(sec)\t\tAverage(msec)\tFrequency used");
      put("%s", divider);
      auto line = [&](uint32_t k) {
        // Microseconds to milliseconds per use: 2,500,000 over 5 uses gives 500.0. Other is never
        // counted by enterCategory, so the zero test also gives its line an average of 0.0.
        double average = r->counts[k] != 0 ? r->times[k] / 1000.0 / r->counts[k] : 0.0;
        put("%-25s%9.3f\t%9.1f\t\t\t%9u\n", categoryName(k), r->times[k] / 1000000.0, average,
            r->counts[k]);
      };
      for (uint32_t k = row->first; k <= row->last; ++k) line(k);
      // Other lies outside the class range, so it is printed separately and is not part of total.
      line(instrOther);
    }
    // Printed records are dropped, so a class started again begins with fresh figures.
    unlink(r);
    delete r;
    r = next;
  }
  put("%s", divider);

  // When the last class stops, what remains are records without a started class, such as threads
  // announced by newThread that had no event. The collected extra lines belong to no class and are
  // also written only now.
  if (started.load(std::memory_order_relaxed) == 0) {
    while (head != nullptr) {
      threadList* left = head;
      put("No instrumented class associated with thread %d\n",
          static_cast<int>(PrepTID(left->threadId)));
      unlink(left);
      delete left;
    }
    for (uint16_t i = 0; i < miscCount; ++i) put("%s", miscLines[i]);
    freeMisc();
  }
  vxTRACE(TR_INSTRUMENT, "Exit instrStop, classes started = %u\n",
          static_cast<unsigned>(started.load(std::memory_order_relaxed)));
  psMutexUnlock(&mutex);
}

void instrObject::writeToReport(const char* text) {
  if (active.load(std::memory_order_relaxed) == 0 || text == nullptr) return;
  // active becomes nonzero only after the report was opened, so the test above also covers the
  // file pointer. No newline is added to the text.
  fputs(text, report);
}

void instrObject::freeMisc() {
  for (uint16_t i = 0; i < miscCount; ++i) free(miscLines[i]);
  free(miscLines);
  // Back to the empty state, so a later addMiscData can grow the array again and a repeated call
  // frees nothing twice.
  miscLines = nullptr;
  miscCapacity = 0;
  miscCount = 0;
}

void instrObject::addMiscData(const char* text) {
  // Depends on the test switch alone, not on a started class; lines collected earlier wait until
  // the last class stops.
  if (TEST_INSTRUMENT.set == 0 || TEST_INSTRUMENT.value == 0 || text == nullptr) return;
  // Under the mutex: two threads adding, or one adding while the last class
  // stops, would otherwise grow or free the array under each other.
  if (psMutexLock(&mutex) != 0) return;
  if (miscCount >= miscCapacity) {
    if (miscCapacity >= kMiscLimit) {
      psMutexUnlock(&mutex);
      return;
    }
    uint16_t capacity = static_cast<uint16_t>(miscCapacity + kMiscGrowth);
    // Kept in a separate pointer because a failed realloc leaves the old array valid and still
    // owned by miscLines.
    char** grown = static_cast<char**>(realloc(miscLines, capacity * sizeof(char*)));
    if (grown == nullptr) {
      psMutexUnlock(&mutex);
      return;
    }
    std::memset(grown + miscCapacity, 0, kMiscGrowth * sizeof(char*));
    miscLines = grown;
    miscCapacity = capacity;
  }
  char* copy = strdup(text);
  // The count moves only for a successful copy, so instrStop never meets a null line. The copy is
  // freed by freeMisc; the caller keeps its own text.
  if (copy != nullptr) miscLines[miscCount++] = copy;
  psMutexUnlock(&mutex);
}
