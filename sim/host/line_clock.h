// The clock a robot's serving loop keeps its line's times on and waits by. In real time it is
// the steady clock; in world time the owner of the world's clock gives it (world_clock.h), and
// a wait tells the owner that this robot has nothing to do until its deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <poll.h>
#include <span>
#include <vector>

namespace sim {

class LineClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  LineClock() = default;
  virtual ~LineClock() = default;
  LineClock(const LineClock &) = delete;
  LineClock &operator=(const LineClock &) = delete;

  virtual TimePoint now() const = 0;
  // Whether now() is the wall clock's time, where waits and pseudo-terminals take their own.
  virtual bool real_time() const { return false; }
  // As ppoll on watched until deadline (none: no limit): the number of descriptors ready, 0
  // once the deadline has come, or -1 with errno set.
  virtual int wait(std::span<pollfd> watched, std::optional<TimePoint> deadline) = 0;
  // The serving loop has read count bytes from its line, or written count bytes to it.
  virtual void took(std::size_t /*count*/) {}
  virtual void wrote(std::size_t /*count*/) {}
  // What the serving loop wrote and no client read has been thrown away.
  virtual void cleared() {}
  // The serving loop has ended; it waits no more.
  virtual void finished() {}
};

// Real time: the steady clock, and waits as ppoll's. A serving loop waits on the same few
// descriptors time after time: they stay registered with an epoll instance between waits, so
// that a wait looks at none of them until one is ready. A descriptor stays open as long as it
// is watched.
class WallLineClock final : public LineClock {
 public:
  WallLineClock();
  ~WallLineClock() override;
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  bool real_time() const override { return true; }
  int wait(std::span<pollfd> watched, std::optional<TimePoint> deadline) override;

 private:
  bool register_all(std::span<const pollfd> watched);

  int epoll_ = -1;  // -1: waits are ppoll's
  std::vector<pollfd> registered_;
};

}  // namespace sim
