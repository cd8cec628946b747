/* Root of the storage-API class tree and the timing of API calls: the interval
   timer DIfcTimeUtil, the status objects that add up the time spent in the API,
   and DBaseApi, whose StartApiCall/EndApiCall bracket every API call. The
   process-wide status object DpaApiStatusObjP is shared by every thread. */
#ifndef VX_BASEAPI_H
#define VX_BASEAPI_H

#include <stddef.h>
#include <sys/time.h>
#include <time.h>
#include <mutex>

/* Where Init failed: 1 a platform path lookup, 2 the API's own set-up call. */
typedef int RC_TYPE;
enum { RC_TYPE_PATH = 1, RC_TYPE_SETUP = 2 };

/* Layouts of getTimeStamp. */
enum IFC_TIMESTAMPFORMAT {
  IFC_TS_YEAR_TIME = 0,     /* yyyyhhmmss */
  IFC_TS_DATE_TIME = 1,     /* mmddyyyyhhmmss */
  IFC_TS_DATE_TIME_SEP = 2, /* mm/dd/yyyy hh:mm:ss */
  IFC_TS_TIME = 3           /* hh:mm:ss */
};

/* An interval timer. The clock is monotonic, so an interval never goes
   backwards when the wall clock is set. */
class DIfcTimeUtil {
public:
  constexpr DIfcTimeUtil() = default;

  int startTimer();   /* 1 on success, 0 when the clock cannot be read */
  int endTimer();
  unsigned long getElapsedMs();   /* elapsed = end - start, in milliseconds */
  double getElapsedSec();
  static unsigned long getMsFromCounter(timeval t);
  /* end - start with a borrowed second when end's microseconds are smaller;
     an end before the start gives 0 0. */
  static timeval subtract(const timeval& start, const timeval& end);
  int milliSleep(unsigned ms);
  /* The current local time in one of the layouts above; 0, 1702 when buf
     cannot hold it, -1 for an unknown layout (buf then unchanged). */
  int getTimeStamp(IFC_TIMESTAMPFORMAT format, char* buf, size_t size);
  static int formatTimeStamp(IFC_TIMESTAMPFORMAT format, const struct tm& t, char* buf,
                             size_t size);

  timeval start{};
  timeval end{};
  timeval elapsed{};
};

/* Time spent in the API's calls. One object may be shared by several threads
   calling the API at once: each call is timed on its own thread and the total
   is added up under the object's lock. */
class DBaseApiStatus : public DIfcTimeUtil {
public:
  constexpr DBaseApiStatus() = default;
  DBaseApiStatus(const DBaseApiStatus&) = delete;
  DBaseApiStatus& operator=(const DBaseApiStatus&) = delete;

  double getTotalTime();   /* milliseconds spent in API calls so far */
  int getInApiCall();      /* 1 while any call on this object is under way */

  /* Bookkeeping of one call, as StartApiCall and EndApiCall use it. */
  void callStarted();
  /* Adds one finished call of ms milliseconds (its timer given for the
     record of the last call); returns the new total. */
  double callEnded(unsigned long ms, const DIfcTimeUtil* timer);

private:
  std::mutex lock_;
  double totalTime_ = 0.0;
  int callsUnderWay_ = 0;
  int inApiCall_ = 0;
};

/* The storage API's status object: the same as its base. */
class DDpaApiStatus : public DBaseApiStatus {
public:
  constexpr DDpaApiStatus() = default;
};

/* The process-wide status objects. */
extern DDpaApiStatus depoApiStatus;
extern DDpaApiStatus* DpaApiStatusObjP;
extern DBaseApiStatus depoBaseApiStatus;
extern DBaseApiStatus* ApiStatusObjP;

/* Abstract root of the API classes: the API's short name and the four
   life-cycle operations a concrete API class provides. */
class DBaseApi {
public:
  DBaseApi();
  explicit DBaseApi(const char* name);   /* at most 23 characters */
  DBaseApi(const DBaseApi&) = delete;
  DBaseApi& operator=(const DBaseApi&) = delete;

  virtual int Setup() = 0;
  virtual int Cleanup() = 0;
  virtual int Init(DBaseApiStatus* status, RC_TYPE* rcType) = 0;
  virtual int Term(DBaseApiStatus* status) = 0;
  /* Declared after the four so that they keep the first slots. */
  virtual ~DBaseApi();

  /* Brackets of one timed API call, made on the calling thread. */
  static void StartApiCall(DBaseApiStatus* status);
  void EndApiCall(DBaseApiStatus* status);
  static void EndApiCall(DBaseApiStatus* status, const char* apiName);   /* seconds form */
  void LogApiStatus(DBaseApiStatus* status);
  const char* GetApiName() const;

protected:
  char apiName[24];
};

/* Answer of an API function that is not bound: traced, 419. */
int FunctionNotLoaded();

#endif
