/* Interval timers, the callback-driven wait dpaSleep and the time-of-day
   clock with its microsecond differences. */
#include "cu/vxnumdate.h"

#include <new>
#include <stdio.h>

// Measures time in wall-clock seconds and builds a polling wait on it. A timer is created idle,
// and dsStartTimer gives it an interval and sets it running. dpaSleep owns its timer and lends it
// to the callback at each stage; the loop itself never pauses, so any pause must come from the
// callback.
void GetTod(struct timeval *tv)
{
  time_t s;
  long us;
  psGetTimeOfDay(&s, &us);
  tv->tv_sec = s;
  tv->tv_usec = us;
}

double SubTod(struct timeval *end, const struct timeval *start)
{
  // The microsecond part may be negative: from 1.9 s to 2.1 s is 1000000 - 800000 = 200000.
  double us = ((double)end->tv_sec - (double)start->tv_sec) * 1e6 +
              ((double)end->tv_usec - (double)start->tv_usec);
  // A clock set back between the readings counts as no time passed.
  return us < 0.0 ? 0.0 : us;
}

dsTimer_t *dsCreateTimer()
{
  dsTimer_t *t = new (std::nothrow) dsTimer_t;
  if (t != NULL) {
    t->interval = 0.0;
    t->start = time(NULL);
    t->running = 0;
  }
  return t;
}

void dsDestroyTimer(dsTimer_t *timer)
{
  delete timer;
}

void dsStartTimer(dsTimer_t *timer, unsigned seconds)
{
  if (timer == NULL)
    return;
  timer->start = time(NULL);
  timer->interval = seconds;
  timer->running = 1;
}

void dsStopTimer(dsTimer_t *timer)
{
  if (timer != NULL)
    timer->running = 0;
}

double dsElapsedTime(dsTimer_t *timer)
{
  if (timer == NULL)
    return 0.0;
  return difftime(time(NULL), timer->start);
}

int dsHasTimerPopped(dsTimer_t *timer)
{
  // A zero interval never pops, so dpaSleep with 0 seconds runs until the callback stops it or
  // raises the interval.
  if (timer == NULL || !timer->running || timer->interval <= 0.0)
    return 0;
  if (dsElapsedTime(timer) < timer->interval)
    return 0;
  // Restarts the interval from now, so a running timer pops repeatedly.
  timer->start = time(NULL);
  return 1;
}

double dsTimeRemaining(dsTimer_t *timer)
{
  if (timer == NULL || !timer->running)
    return 0.0;
  double left = timer->interval - dsElapsedTime(timer);
  return left < 0.0 ? 0.0 : left;
}

void dsAdjustTime(dsTimer_t *timer, double delta)
{
  if (timer == NULL)
    return;
  timer->interval += delta;
  if (timer->interval < 0.0)
    timer->interval = 0.0;
  fprintf(stderr, "\npopIncrement is %e \t", timer->interval);
}

void dsFormatTime(double seconds, unsigned *hours, unsigned *minutes, unsigned *secs)
{
  uint32_t s = 0;
  // Bounded first, since converting an out-of-range double to uint32_t is undefined.
  if (seconds >= 4294967295.0)
    s = UINT32_MAX;
  else if (seconds > 0.0)
    s = (uint32_t)seconds;
  // Hours are not wrapped at 24: 90000 seconds give 25:00:00.
  if (hours != NULL)
    *hours = s / 3600;
  if (minutes != NULL)
    *minutes = s / 60 % 60;
  if (secs != NULL)
    *secs = s % 60;
}

int dpaSleep(unsigned seconds, dpaSleepCallback_t callback, void *context)
{
  if (callback == NULL)
    return -1;
  dsTimer_t *timer = dsCreateTimer();
  if (timer == NULL)
    return -1;
  // An interval set during this call is lost, because dsStartTimer overwrites it.
  callback(DPA_SLEEP_CREATED, timer, context);
  dsStartTimer(timer, seconds);
  while (!dsHasTimerPopped(timer)) {
    if (callback(DPA_SLEEP_CHECK, timer, context) == DPA_SLEEP_STOP) {
      callback(DPA_SLEEP_STOPPED, timer, context);
      dsDestroyTimer(timer);
      return 0;
    }
    callback(DPA_SLEEP_CHECKED, timer, context);
    callback(DPA_SLEEP_WAIT, timer, context);
  }
  callback(DPA_SLEEP_CHECKED, timer, context);
  callback(DPA_SLEEP_EXPIRED, timer, context);
  // The callback must not keep the timer pointer beyond its last call.
  dsDestroyTimer(timer);
  return 1;
}
