// Sleeping on the world's clock: nanosleep, clock_nanosleep, usleep and sleep.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

#include "preload/real.h"
#include "preload/state.h"
#include "preload/timers.h"

namespace world_clock {
namespace {

// Negative seconds are refused as well, also for an absolute deadline.
bool valid(const timespec &value) {
  return value.tv_nsec >= 0 && value.tv_nsec < 1000000000 && value.tv_sec >= 0;
}

// Sleeps until deadline (world ns); 0, or EINTR when a signal's handler ran first.
int sleep_until(std::int64_t deadline) {
  Thread &self = thread();
  while (self.now < deadline) {
    // Waits no further than this process's next timer signal, so that its handler runs at its own
    // world time and not at the end of the sleep.
    const Woken woken = wait_until(std::min(deadline, next_signal_due()), nullptr);
    if (fire_due_timers(self.now) || woken.interrupted) {
      // A signal that comes as the deadline is reached does not count as an interruption: the
      // sleep is complete.
      return self.now < deadline ? EINTR : 0;
    }
    // Without the sim's answers self.now stands still and the loop would not end.
    if (!process().joined) {
      return 0;
    }
  }
  return 0;
}

void store_remaining(timespec *remaining, std::int64_t deadline) {
  // The thread's time may have passed the deadline by now; what remains is then 0, not negative.
  if (remaining != nullptr) {
    *remaining = timespec_of(std::max<std::int64_t>(deadline - thread().now, 0));
  }
}

}  // namespace
}  // namespace world_clock

using world_clock::following;
using world_clock::thread;

extern "C" {

__attribute__((visibility("default"))) int nanosleep(const timespec *request, timespec *remaining) {
  if (!following()) {
    return REAL(nanosleep)(request, remaining);
  }
  if (request == nullptr || !world_clock::valid(*request)) {
    errno = request == nullptr ? EFAULT : EINVAL;
    return -1;
  }
  // The deadline is fixed once, from the thread's own time, so waking early for a timer does not
  // lengthen the sleep.
  const std::int64_t deadline = thread().now + world_clock::ns_of(*request);
  if (world_clock::sleep_until(deadline) != 0) {
    world_clock::store_remaining(remaining, deadline);
    errno = EINTR;
    return -1;
  }
  return 0;
}

__attribute__((visibility("default"))) int clock_nanosleep(clockid_t clock, int flags,
                                                           const timespec *request,
                                                           timespec *remaining) {
  if (!world_clock::is_world_clock(clock) || !following()) {
    return REAL(clock_nanosleep)(clock, flags, request, remaining);
  }
  if (request == nullptr || !world_clock::valid(*request)) {
    // clock_nanosleep returns its error number and leaves errno alone, unlike nanosleep above.
    return request == nullptr ? EFAULT : EINVAL;
  }
  const bool absolute = (flags & TIMER_ABSTIME) != 0;
  const std::int64_t deadline = absolute ? world_clock::world_of(clock, *request)
                                         : thread().now + world_clock::ns_of(*request);
  if (world_clock::sleep_until(deadline) != 0) {
    // An absolute sleep leaves remaining untouched: the caller can repeat the call with the same
    // deadline.
    if (!absolute) {
      world_clock::store_remaining(remaining, deadline);
    }
    return EINTR;
  }
  return 0;
}

__attribute__((visibility("default"))) int usleep(useconds_t microseconds) {
  if (!following()) {
    return REAL(usleep)(microseconds);
  }
  // 1500000 microseconds become 1 s and 500000 * 1000 = 500000000 ns, which keeps tv_nsec within
  // the range that valid() asks for.
  const timespec request{static_cast<time_t>(microseconds / 1000000),
                         static_cast<long>(microseconds % 1000000) * 1000};
  return nanosleep(&request, nullptr);
}

__attribute__((visibility("default"))) unsigned int sleep(unsigned int seconds) {
  if (!following()) {
    return REAL(sleep)(seconds);
  }
  const timespec request{static_cast<time_t>(seconds), 0};
  timespec remaining{};
  if (nanosleep(&request, &remaining) != 0) {
    // Rounds up to whole seconds: with 2.3 s left it returns 3, so an interrupted sleep with time
    // left does not look like a finished one.
    return static_cast<unsigned int>(remaining.tv_sec) + (remaining.tv_nsec > 0 ? 1 : 0);
  }
  return 0;
}

}  // extern "C"

namespace world_clock {
namespace {

// Waits for a signal in world time: only a timer of this process or another process's
// signal ends it.
int wait_for_signal(const sigset_t *mask) {
  Thread &self = thread();
  for (;;) {
    // Goes round again when the wait ended with no signal handled. mask holds during the wait and
    // also decides which due timers may fire after it.
    const Woken woken = wait_until(next_signal_due(), mask);
    if (fire_due_timers_under(mask, self.now) || woken.interrupted || !process().joined) {
      errno = EINTR;
      return -1;
    }
  }
}

}  // namespace
}  // namespace world_clock

extern "C" {

__attribute__((visibility("default"))) int pause() {
  if (!following()) {
    return REAL(pause)();
  }
  return world_clock::wait_for_signal(nullptr);
}

__attribute__((visibility("default"))) int sigsuspend(const sigset_t *mask) {
  if (!following()) {
    return REAL(sigsuspend)(mask);
  }
  return world_clock::wait_for_signal(mask);
}

}  // extern "C"
