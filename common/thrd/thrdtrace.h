// Trace points of the thread layer. Each point tests its one-byte class flag
// before anything is formatted; the log form (failures of MutexDesc and
// friends) always reaches the trace layer's log writer. A thread that is
// already inside one of these calls writes nothing more, so a failing lock
// inside the trace or message layer cannot recurse back here.
#pragma once

// Until the trace layer is linked in, the points only check their formats.
inline void thrdNoTrace(const char*, ...) __attribute__((format(printf, 1, 2)));
inline void thrdNoTrace(const char*, ...) {}
#define THRD_TRACE(flag, ...) do { if (false) thrdNoTrace(__VA_ARGS__); } while (0)
#define THRD_LOG(flag, ...) do { if (false) thrdNoTrace(__VA_ARGS__); } while (0)
