/* The platform clock and the local-time conversion. */
#include "cu/vxnumdate.h"

#include <string.h>

void psGetTimeOfDay(time_t *seconds, long *microseconds)
{
  struct timeval tv;
  if (gettimeofday(&tv, NULL) != 0) {
    tv.tv_sec = time(NULL);
    tv.tv_usec = 0;
  }
  if (seconds != NULL)
    *seconds = tv.tv_sec;
  if (microseconds != NULL)
    *microseconds = (long)tv.tv_usec;
}

struct tm *psLocalTime(const time_t *t, struct tm *tm)
{
  /* localtime_r: the host's threads may convert times at the same moment. */
  if (localtime_r(t, tm) == NULL) {
    memset(tm, 0, sizeof *tm);
    return NULL;
  }
  return tm;
}
