#include "host/line_clock.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <sys/epoll.h>
#include <unistd.h>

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

bool watch(int epoll, int operation, const pollfd &entry) {
  epoll_event event{};
  event.events = static_cast<std::uint32_t>(entry.events);
  event.data.fd = entry.fd;
  return epoll_ctl(epoll, operation, entry.fd, &event) == 0;
}

}  // namespace

WallLineClock::WallLineClock() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}

WallLineClock::~WallLineClock() {
  if (epoll_ >= 0) {
    close(epoll_);
  }
}

// Brings the epoll instance's set to watched, changing only the entries that differ from the
// last wait's: an entry with a descriptor of -1 is not watched, as with ppoll. false when the
// kernel refused a change (the same descriptor twice, one that epoll does not take); the
// instance then watches nothing.
bool WallLineClock::register_all(std::span<const pollfd> watched) {
  bool taken = true;
  registered_.resize(watched.size(), pollfd{-1, 0, 0});
  for (std::size_t at = 0; taken && at < watched.size(); ++at) {
    pollfd &old = registered_[at];
    const pollfd &now = watched[at];
    if (old.fd == now.fd && old.events == now.events) {
      continue;
    }
    if (old.fd == now.fd) {
      taken = watch(epoll_, EPOLL_CTL_MOD, now);
    } else {
      if (old.fd >= 0) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, old.fd, nullptr);
      }
      taken = now.fd < 0 || watch(epoll_, EPOLL_CTL_ADD, now);
    }
    old = {taken ? now.fd : -1, now.events, 0};
  }
  if (!taken) {
    for (const pollfd &entry : registered_) {
      if (entry.fd >= 0) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, entry.fd, nullptr);
      }
    }
    registered_.clear();
  }
  return taken;
}

int WallLineClock::wait(std::span<pollfd> watched, std::optional<TimePoint> deadline) {
  const timespec left = deadline ? time_until(*deadline) : timespec{};
  const timespec *limit = deadline ? &left : nullptr;
  for (pollfd &entry : watched) {
    entry.revents = 0;
  }
  // The same descriptor twice, or one that epoll does not take, is left to ppoll.
  if (epoll_ < 0 || !register_all(watched)) {
    return ppoll(watched.data(), watched.size(), limit, nullptr);
  }
  constexpr int kMostReady = 16;  // more than a serving loop watches
  epoll_event ready[kMostReady];
  const int count = epoll_pwait2(epoll_, ready, kMostReady, limit, nullptr);
  if (count <= 0) {
    return count;
  }
  int marked = 0;
  for (int k = 0; k < count; ++k) {
    for (pollfd &entry : watched) {
      if (entry.fd == ready[k].data.fd) {
        entry.revents = static_cast<short>(ready[k].events);
        ++marked;
      }
    }
  }
  return marked;
}

}  // namespace sim
