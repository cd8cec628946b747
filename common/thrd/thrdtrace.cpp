// Writers behind the thread layer's trace points, guarded against re-entry:
// the trace and message layers take the layer's own mutexes while they write.
#include "thrd/thrdtrace.h"

#include <cstdarg>
#include <cstdio>

#include "ut/trace.h"

namespace {

thread_local bool tlWriting = false;

// Marks the calling thread as writing for its lifetime; false when it already was.
class WriteGuard {
 public:
  WriteGuard() : entered_(!tlWriting) { tlWriting = true; }
  ~WriteGuard() {
    if (entered_) tlWriting = false;
  }
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

}  // namespace

void thrdTrace(const char* file, unsigned line, const char* format, ...) {
  WriteGuard guard;
  if (!guard.entered()) return;
  va_list args;
  va_start(args, format);
  trVPrintf(file, line, format, args);
  va_end(args);
}

void thrdLog(const char* file, unsigned line, bool classFlag, const char* format, ...) {
  WriteGuard guard;
  if (!guard.entered()) return;
  // The layer's own texts are short; one that does not fit is cut.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  trLogPrintf(file, line, classFlag, "%s", text);
}
