// Trace points of the thread layer. Each point tests its one-byte class flag
// before anything is formatted; the log form (failures of MutexDesc and
// events) always reaches the trace layer's log writer. A thread that is
// already inside one of these calls writes nothing more, so a failing lock
// inside the trace or message layer cannot recurse back here.
#pragma once

#include "ut/trclass.h"

void thrdTrace(const char* file, unsigned line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void thrdLog(const char* file, unsigned line, bool classFlag, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define THRD_TRACE(flag, ...) \
  do { if (flag) thrdTrace(__FILE__, __LINE__, __VA_ARGS__); } while (0)
#define THRD_LOG(flag, ...) thrdLog(__FILE__, __LINE__, (flag), __VA_ARGS__)
