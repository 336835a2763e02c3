#include "host/line_clock.h"

#include <algorithm>
#include <ctime>

namespace sim {
namespace {

// The time left until deadline, for ppoll: paced bytes are due to the microsecond.
timespec time_until(LineClock::TimePoint deadline) {
  const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                             deadline - std::chrono::steady_clock::now());
  const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
}

}  // namespace

int WallLineClock::wait(std::span<pollfd> watched, std::optional<TimePoint> deadline) {
  const timespec left = deadline ? time_until(*deadline) : timespec{};
  return ppoll(watched.data(), watched.size(), deadline ? &left : nullptr, nullptr);
}

}  // namespace sim
