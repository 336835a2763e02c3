// Sleeping on the caller's thread for a whole number of microseconds, and the monotonic clock
// that measures such times.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace quomc {

// Sleeps at least count microseconds; a signal that interrupts the sleep does not shorten it.
// A count of 0 or less returns at once.
inline void sleep_microseconds(std::int32_t count) {
  if (count <= 0) {
    return;
  }
  timespec remaining{count / 1000000, (count % 1000000) * 1000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// The monotonic clock in nanoseconds. Only differences of it mean anything; they are whole,
// where differences of readings rounded to microseconds would depend on where the clock started.
inline std::int64_t monotonic_nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace quomc
