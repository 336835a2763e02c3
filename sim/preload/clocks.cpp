// Reading the world's clock: each reading moves the thread's own time on by one step, so that
// a program that waits by reading the clock in a loop gets there.
#include <ctime>
#include <sys/time.h>

#include "preload/real.h"
#include "preload/state.h"

using world_clock::following;

extern "C" {

__attribute__((visibility("default"))) int clock_gettime(clockid_t clock, timespec *value) {
  if (!world_clock::is_world_clock(clock) || !following()) {
    return REAL(clock_gettime)(clock, value);
  }
  *value = world_clock::clock_value_of(clock, world_clock::read_world_now());
  return 0;
}

__attribute__((visibility("default"))) int gettimeofday(timeval *value, void *zone) {
  if (!following()) {
    return REAL(gettimeofday)(value, zone);
  }
  // Declared never null, but the kernel takes null, and so do some callers.
  timeval *target = value;
  if (target != nullptr) {
    const timespec now = world_clock::clock_value_of(CLOCK_REALTIME, world_clock::read_world_now());
    target->tv_sec = now.tv_sec;
    target->tv_usec = now.tv_nsec / 1000;
  }
  if (zone != nullptr) {
    *static_cast<struct timezone *>(zone) = {};
  }
  return 0;
}

__attribute__((visibility("default"))) time_t time(time_t *where) {
  if (!following()) {
    return REAL(time)(where);
  }
  const time_t now =
      world_clock::clock_value_of(CLOCK_REALTIME, world_clock::read_world_now()).tv_sec;
  if (where != nullptr) {
    *where = now;
  }
  return now;
}

__attribute__((visibility("default"))) int timespec_get(timespec *value, int base) {
  if (base != TIME_UTC || !following()) {
    return REAL(timespec_get)(value, base);
  }
  *value = world_clock::clock_value_of(CLOCK_REALTIME, world_clock::read_world_now());
  return base;
}

}  // extern "C"
