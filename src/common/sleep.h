// Sleeping on the caller's thread for a whole number of microseconds.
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

}  // namespace quomc
