/* The API base class, the interval timer and the status objects that add up
   the time spent in storage-API calls. */
#include "common/baseapi.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "common/agtmem.h"
#include "common/agttrace.h"

// Times storage-API calls and adds their milliseconds up in status objects that several threads
// may share. StartApiCall marks the call on the status object and starts a timer owned by the
// calling thread; EndApiCall, made on the same thread with the same object, stops that timer and
// hands the result to callEnded, which updates the total under the object's lock. With a timer for
// each thread, overlapping calls on one object cannot overwrite each other's start time. The timer
// class also sleeps and formats local times, and DBaseApi keeps the short API name that the traces
// show.
static const char* const FILENAME = __FILE__;

/* The process-wide status objects (constant-initialised, so usable from the
   first call whatever the order of static construction). */
DDpaApiStatus depoApiStatus;
DDpaApiStatus* DpaApiStatusObjP = &depoApiStatus;
DBaseApiStatus depoBaseApiStatus;
DBaseApiStatus* ApiStatusObjP = &depoBaseApiStatus;

namespace {

/* The call under way on this thread: its own timer and the status object it
   was started on. A thread makes one API call at a time. */
struct ThreadCall {
  DIfcTimeUtil timer;
  DBaseApiStatus* status;
};
// Each thread begins with a null status, meaning that no call is under way.
thread_local ThreadCall tlsCall{};

int readClock(timeval* tv) {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  tv->tv_sec = ts.tv_sec;
  tv->tv_usec = ts.tv_nsec / 1000;
  return 1;
}

const char kUndefinedApi[] = "undefined";

}  // namespace

/* ---- DIfcTimeUtil ---- */

int DIfcTimeUtil::startTimer() { return readClock(&start); }

int DIfcTimeUtil::endTimer() { return readClock(&end); }

timeval DIfcTimeUtil::subtract(const timeval& from, const timeval& to) {
  timeval d;
  d.tv_sec = to.tv_sec - from.tv_sec;
  d.tv_usec = to.tv_usec - from.tv_usec;
  // A smaller microsecond part borrows a second: from 10 s 900000 us to 12 s 100000 us gives 2 s
  // and -800000 us first, then 1 s and 200000 us, which getMsFromCounter turns into 1200.
  if (to.tv_usec < from.tv_usec) {
    d.tv_sec -= 1;
    d.tv_usec += 1000000;
  }
  // Must follow the borrow, which also turns an end earlier within the same second into -1 here.
  // Without the clamp the unsigned conversion to milliseconds would give a huge number.
  if (d.tv_sec < 0) {
    d.tv_sec = 0;
    d.tv_usec = 0;
  }
  return d;
}

unsigned long DIfcTimeUtil::getMsFromCounter(timeval t) {
  return (unsigned long)t.tv_sec * 1000UL + (unsigned long)t.tv_usec / 1000UL;
}

unsigned long DIfcTimeUtil::getElapsedMs() {
  elapsed = subtract(start, end);
  return getMsFromCounter(elapsed);
}

double DIfcTimeUtil::getElapsedSec() { return (double)getElapsedMs() / 1000.0; }

int DIfcTimeUtil::milliSleep(unsigned ms) {
  timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = (long)(ms % 1000) * 1000000L;
  // nanosleep stores the unslept rest in ts, so after a signal the loop sleeps only what is left.
  // Any other error ends the wait, and the result is still 1.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  return 1;
}

int DIfcTimeUtil::formatTimeStamp(IFC_TIMESTAMPFORMAT format, const struct tm& t, char* buf,
                                  size_t size) {
  // struct tm counts years from 1900 and months from 0.
  unsigned year = (unsigned)(t.tm_year + 1900), mon = (unsigned)(t.tm_mon + 1);
  unsigned day = (unsigned)t.tm_mday, hour = (unsigned)t.tm_hour;
  unsigned min = (unsigned)t.tm_min, sec = (unsigned)t.tm_sec;
  char text[64];
  int n;
  switch (format) {
    case IFC_TS_YEAR_TIME:
      n = snprintf(text, sizeof text, "%04u%02u%02u%02u", year, hour, min, sec);
      break;
    case IFC_TS_DATE_TIME:
      n = snprintf(text, sizeof text, "%02u%02u%04u%02u%02u%02u", mon, day, year, hour, min, sec);
      break;
    case IFC_TS_DATE_TIME_SEP:
      n = snprintf(text, sizeof text, "%02u/%02u/%04u %02u:%02u:%02u", mon, day, year, hour, min,
                   sec);
      break;
    case IFC_TS_TIME:
      n = snprintf(text, sizeof text, "%02u:%02u:%02u", hour, min, sec);
      break;
    default:
      return -1;
  }
  // The text is built in a local buffer first, so buf is untouched on every failure. The
  // terminator needs room too: the 19 characters of "03/05/2024 10:20:30" need a size of at least
  // 20.
  if (buf == nullptr || n < 0 || (size_t)n >= size) return 1702;
  memcpy(buf, text, (size_t)n + 1);
  return 0;
}

int DIfcTimeUtil::getTimeStamp(IFC_TIMESTAMPFORMAT format, char* buf, size_t size) {
  time_t now = time(nullptr);
  struct tm t;
  if (localtime_r(&now, &t) == nullptr) return -1;
  return formatTimeStamp(format, t, buf, size);
}

/* ---- status objects ---- */

double DBaseApiStatus::getTotalTime() {
  std::lock_guard<std::mutex> g(lock_);
  return totalTime_;
}

int DBaseApiStatus::getInApiCall() {
  std::lock_guard<std::mutex> g(lock_);
  return inApiCall_;
}

void DBaseApiStatus::callStarted() {
  std::lock_guard<std::mutex> g(lock_);
  callsUnderWay_++;
  inApiCall_ = 1;
}

double DBaseApiStatus::callEnded(unsigned long ms, const DIfcTimeUtil* timer) {
  std::lock_guard<std::mutex> g(lock_);
  // An end without a matching start must not take the count below zero, or a later start would
  // leave it at 0 with a call running.
  if (callsUnderWay_ > 0) callsUnderWay_--;
  // With two calls under way, the first end leaves the count at 1 and the flag set; the second
  // clears it.
  inApiCall_ = callsUnderWay_ > 0 ? 1 : 0;
  totalTime_ += (double)ms;
  // Without a timer the record of the last timed call stays as it was.
  if (timer != nullptr) {
    start = timer->start;
    end = timer->end;
    elapsed = timer->elapsed;
  }
  return totalTime_;
}

/* ---- DBaseApi ---- */

DBaseApi::DBaseApi() {
  static const char fn[] = "DBaseApi::DBaseApi()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  memcpy(apiName, kUndefinedApi, sizeof kUndefinedApi);
  VEXTRACE(TR_API, "Exit %s\n", fn);
}

DBaseApi::DBaseApi(const char* name) {
  static const char fn[] = "DBaseApi::DBaseApi()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  // A null name is given the length that does not fit, so it ends as "undefined" like a name of 24
  // or more characters; 23 still leave room for the terminator.
  size_t len = name ? strnlen(name, sizeof apiName) : sizeof apiName;
  if (len < sizeof apiName) {
    memcpy(apiName, name, len);
    apiName[len] = '\0';
  } else {
    /* A name that does not fit is not cut into another one. */
    memcpy(apiName, kUndefinedApi, sizeof kUndefinedApi);
  }
  VEXTRACE(TR_API, "Exit %s\n", fn);
}

DBaseApi::~DBaseApi() { VEXTRACE(TR_API, "Enter & Exit %s\n", "DBaseApi::~DBaseApi()"); }

void DBaseApi::StartApiCall(DBaseApiStatus* status) {
  static const char fn[] = "DBaseApi::StartApiCall()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  if (status != nullptr) {
    status->callStarted();
    tlsCall.status = status;
    // Started last, so that waiting for the object's lock in callStarted is not counted as API
    // time.
    tlsCall.timer.startTimer();
  }
  VEXTRACE(TR_API, "Exit %s\n", fn);
}

/* Ends the call started on this thread on status and adds it to the total
   (0 ms when none was started there); the new total in *total. */
static unsigned long endThreadCall(DBaseApiStatus* status, double* total) {
  unsigned long ms = 0;
  const DIfcTimeUtil* timer = nullptr;
  // A second start on this thread replaces the first: after starts on A and then B, ending A adds
  // 0 ms and ending B adds the time since B's start. Callers have ruled out a null status, which
  // would otherwise match an idle thread.
  if (tlsCall.status == status) {
    tlsCall.timer.endTimer();
    // Also fills the timer's elapsed field, which callEnded copies, so it has to run before that
    // call.
    ms = tlsCall.timer.getElapsedMs();
    timer = &tlsCall.timer;
    // Cleared so that a repeated end cannot add the same interval twice.
    tlsCall.status = nullptr;
  }
  *total = status->callEnded(ms, timer);
  return ms;
}

void DBaseApi::EndApiCall(DBaseApiStatus* status) {
  static const char fn[] = "DBaseApi::EndApiCall()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  if (status == nullptr) return;
  double total;
  unsigned long ms = endThreadCall(status, &total);
  VEXTRACE(TR_PERFORMANCE, "Elapsed milliseconds %lu, for %s Api call \n", ms, GetApiName());
  VEXTRACE(TR_API, "Exit %s, elapsed milliseconds %lu, total time %.0f for %s Apis \n", fn, ms, total,
           GetApiName());
}

void DBaseApi::EndApiCall(DBaseApiStatus* status, const char* name) {
  static const char fn[] = "DBaseApi::EndApiCall()";
  VEXTRACE(TR_API, "Enter %s( %s )\n", fn, name ? name : getNullString(name));
  if (status == nullptr) return;
  double total;
  unsigned long ms = endThreadCall(status, &total);
  VEXTRACE(TR_API, "Exit %s, elapsed seconds %0.f, total time %.0f for %s Apis \n", fn, ms / 1000.0,
           total, name ? name : getNullString(name));
}

void DBaseApi::LogApiStatus(DBaseApiStatus* status) {
  static const char fn[] = "DBaseApi::LogApiStatus()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  if (status != nullptr)
    VEXTRACE(TR_PERFORMANCE, "Performance stats: %.0f seconds spent in %s API calls\n",
             status->getTotalTime(), GetApiName());
  VEXTRACE(TR_API, "Exit %s\n", fn);
}

// The pointer leads into this object and is valid only as long as the object lives.
const char* DBaseApi::GetApiName() const {
  static const char fn[] = "DBaseApi::GetApiName()";
  VEXTRACE(TR_API, "Enter %s\n", fn);
  VEXTRACE(TR_API, "Exit %s, returning api name %s\n", fn, apiName);
  return apiName;
}

int FunctionNotLoaded() {
  VEXTRACE(TR_API, "Function not loaded\n");
  return 419;
}
