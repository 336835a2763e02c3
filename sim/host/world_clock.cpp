#include "host/world_clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace sim {
namespace {

constexpr WorldNanoseconds kNever = std::numeric_limits<WorldNanoseconds>::max();
constexpr WorldNanoseconds kSecond = 1'000'000'000;
constexpr WorldNanoseconds kTicksPerSecond = 30;  // moments the views can show between events
constexpr auto kLineEventLook = std::chrono::microseconds(50);

WorldNanoseconds nanoseconds_of(double seconds) {
  return static_cast<WorldNanoseconds>(std::llround(seconds * 1e9));
}

double seconds_of(WorldNanoseconds time) { return static_cast<double>(time) / 1e9; }

WorldNanoseconds tick(WorldNanoseconds index) { return index * kSecond / kTicksPerSecond; }

// The first tick after time.
WorldNanoseconds tick_after(WorldNanoseconds time) {
  WorldNanoseconds index = time / kSecond * kTicksPerSecond;
  while (tick(index) <= time) {
    ++index;
  }
  return tick(index);
}

int poll_timeout(std::optional<std::chrono::steady_clock::time_point> until) {
  if (!until) {
    return -1;
  }
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

}  // namespace

// A robot's line in world time. A wait tells the owner that the serving loop is blocked until
// its deadline; the owner wakes it then through wake_.
class WorldClock::WorldLine final : public LineClock {
 public:
  WorldLine(WorldClock &owner, world::RobotIndex robot) : owner_(owner), robot_(robot) {}
  WorldLine(const WorldLine &) = delete;
  WorldLine &operator=(const WorldLine &) = delete;

  TimePoint now() const override { return TimePoint(std::chrono::nanoseconds(owner_.now_)); }
  int wait(std::span<pollfd> watched, std::optional<TimePoint> deadline) override;
  void took(std::size_t count) override { untold_ += count; }
  void wrote(std::size_t count) override {
    if (owner_.programs_ != nullptr) {
      owner_.programs_->robot_wrote(robot_, count);
    }
  }
  void cleared() override {
    if (owner_.programs_ != nullptr) {
      owner_.programs_->robot_line_cleared(robot_);
    }
  }
  void finished() override {
    {
      const std::lock_guard lock(owner_.mutex_);
      gone_ = true;
      blocked_ = true;
      deadline_.reset();
    }
    owner_.line_blocked_.notify_all();
    owner_.notify();
  }

  // Under the owner's mutex.
  bool blocked() const { return blocked_.load(std::memory_order_relaxed); }
  // Without the owner's mutex, for the owner's short look before it sleeps.
  bool seen_blocked() const { return blocked_.load(std::memory_order_acquire); }
  std::optional<WorldNanoseconds> deadline() const {
    return gone_ || !blocked_ ? std::nullopt : deadline_;
  }
  // The owner wakes a line whose deadline has come.
  void wake() {
    blocked_ = false;
    deadline_.reset();
    wake_.give();
    given_.store(true, std::memory_order_release);
  }

 private:
  WorldClock &owner_;
  const world::RobotIndex robot_;
  const Notice wake_;
  std::size_t untold_ = 0;  // bytes read that the programs' side has not been told of
  std::vector<pollfd> watched_;
  std::atomic<bool> blocked_ = false;  // written under the owner's mutex
  std::atomic<bool> given_ = false;    // wake_ was given in this wait
  bool gone_ = false;
  std::optional<WorldNanoseconds> deadline_;
};

int WorldClock::WorldLine::wait(std::span<pollfd> watched, std::optional<TimePoint> deadline) {
  if (untold_ > 0 && owner_.programs_ != nullptr) {
    owner_.programs_->robot_took(robot_, untold_);
  }
  untold_ = 0;
  if (deadline && *deadline <= now()) {
    return poll(watched.data(), watched.size(), 0);
  }
  // Kept between waits: a wait allocates nothing once the list has its size.
  std::vector<pollfd> &all = watched_;
  all.assign(watched.begin(), watched.end());
  all.push_back({wake_.descriptor(), POLLIN, 0});
  bool owner_waits_for_this = false;
  given_.store(false, std::memory_order_relaxed);
  {
    const std::lock_guard lock(owner_.mutex_);
    blocked_ = true;
    deadline_.reset();
    if (deadline) {
      deadline_ = deadline->time_since_epoch().count();
    }
    owner_waits_for_this = owner_.awaited_ == this;
  }
  owner_.line_blocked_.notify_all();
  // The owner that woke this line waits for it to block and looks again once it has; the
  // notice would only wake it once more for nothing.
  if (!owner_waits_for_this) {
    owner_.notify();
  }
  // A line event due mostly comes within microseconds, once the programs wait: looking for it
  // a moment spares this thread being woken. Only the wall time depends on how long it looked.
  if (deadline) {
    const auto until = std::chrono::steady_clock::now() + kLineEventLook;
    while (!given_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
  }
  int ready = 0;
  do {
    ready = poll(all.data(), all.size(), -1);
  } while (ready < 0 && errno == EINTR);
  const bool woken = (all.back().revents & POLLIN) != 0;
  if (woken) {
    wake_.take();
  }
  {
    const std::lock_guard lock(owner_.mutex_);
    blocked_ = false;
    deadline_.reset();
  }
  std::copy(all.begin(), all.end() - 1, watched.begin());
  return ready < 0 ? ready : ready - (woken ? 1 : 0);
}

WorldNanoseconds WorldClock::Timed::due() const {
  if (period <= 0 && count > 0) {
    return kNever;
  }
  return nanoseconds_of(first + static_cast<double>(count) * period);
}

WorldClock::WorldClock(world::World &world, ClockPace pace)
    : world_(world), pace_(pace), start_(std::chrono::steady_clock::now()) {
  for (world::RobotIndex robot = 0; robot < world.robot_count(); ++robot) {
    if (pace_.world) {
      lines_.push_back(std::make_unique<WorldLine>(*this, robot));
    } else {
      lines_.push_back(std::make_unique<WallLineClock>());
    }
  }
  if (pace_.world) {
    notice_.emplace();
  }
}

WorldClock::~WorldClock() { stop(); }

double WorldClock::wall_time() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double WorldClock::time() const { return pace_.world ? seconds_of(now_) : wall_time(); }

// Many robots' threads ask at once. The one that moves the world moves it to the time it
// takes the lock at, which has come for every thread that asked before then: they find the
// world there and go on, rather than each moving it on by a few microseconds.
double WorldClock::settle() {
  if (pace_.world) {
    return time();
  }
  const double wanted = time();
  const std::lock_guard lock(settling_);
  if (world_.time() < wanted) {
    world_.advance(time());
  }
  return wanted;
}

// A robot's thread does not queue behind another that is moving the world: that one moves it
// to a moment just before this one's (by no more than the time one move takes), and the
// reading waits only for it to finish.
double WorldClock::catch_up() {
  if (pace_.world) {
    return time();
  }
  const double wanted = time();
  const std::unique_lock lock(settling_, std::try_to_lock);
  if (lock.owns_lock() && world_.time() < wanted) {
    world_.advance(time());
  }
  return wanted;
}

void WorldClock::settle_at(double time) {
  if (!pace_.world) {
    world_.advance(time);
  }
}

LineClock &WorldClock::line(world::RobotIndex robot) { return *lines_.at(robot); }

void WorldClock::at(double seconds, std::function<void()> action, double period) {
  timed_.push_back({seconds, period, std::move(action)});
}

void WorldClock::freeze() {
  {
    const std::lock_guard lock(mutex_);
    frozen_ = true;
  }
  notify();
}

void WorldClock::start() {
  if (pace_.world && !owner_.joinable()) {
    owner_ = std::thread([this] { run(); });
  }
}

void WorldClock::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  notify();
  if (owner_.joinable()) {
    owner_.join();
  }
}

void WorldClock::notify() {
  if (notice_) {
    notice_->give();
  }
}

bool WorldClock::may_move() const {
  const bool lines_blocked = std::all_of(lines_.begin(), lines_.end(), [](const auto &line) {
    return static_cast<const WorldLine &>(*line).blocked();
  });
  return lines_blocked && (programs_ == nullptr || programs_->all_waiting());
}

// The ticks only fill the time up to an event: without one the clock stands still.
std::optional<WorldNanoseconds> WorldClock::next_event() const {
  WorldNanoseconds next = kNever;
  for (const auto &line : lines_) {
    next = std::min(next, static_cast<const WorldLine &>(*line).deadline().value_or(kNever));
  }
  if (programs_ != nullptr) {
    next = std::min(next, programs_->earliest_deadline().value_or(kNever));
  }
  for (const Timed &timed : timed_) {
    next = std::min(next, timed.due());
  }
  if (next == kNever) {
    return std::nullopt;
  }
  const WorldNanoseconds now = now_;
  return std::max(now, std::min(next, tick_after(now)));
}

std::optional<std::chrono::steady_clock::time_point> WorldClock::wall_due(
    WorldNanoseconds time) const {
  if (pace_.factor <= 0) {
    return std::nullopt;
  }
  return start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(seconds_of(time) / pace_.factor));
}

// The world first, then the timed actions and the programs; then each robot whose line event
// has come, one after the other in the robots' order.
void WorldClock::move_to(WorldNanoseconds time, std::unique_lock<std::mutex> &lock) {
  now_ = time;
  lock.unlock();
  world_.advance(seconds_of(time));
  for (Timed &timed : timed_) {
    while (timed.due() <= time) {
      ++timed.count;
      timed.action();
    }
  }
  if (programs_ != nullptr) {
    programs_->advance_to(time);
  }
  lock.lock();
  for (const auto &line : lines_) {
    auto &world_line = static_cast<WorldLine &>(*line);
    const auto deadline = world_line.deadline();
    if (deadline && *deadline <= time) {
      awaited_ = &world_line;
      world_line.wake();
      lock.unlock();
      look_a_moment_for(world_line);
      lock.lock();
      line_blocked_.wait(lock, [&] { return world_line.blocked(); });
      awaited_ = nullptr;
    }
  }
}

// A robot's line event is short: its thread mostly blocks again within some microseconds.
// Looking for that a moment, rather than sleeping at once, spares the owner being woken, which
// costs more than the event on a busy machine. Whether it looked long enough changes nothing
// but the wall time.
void WorldClock::look_a_moment_for(const WorldLine &line) {
  const auto until = std::chrono::steady_clock::now() + kLineEventLook;
  while (!line.seen_blocked() && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
}

void WorldClock::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    if (programs_ != nullptr) {
      programs_->service();
      if (const auto message = programs_->never_joined(); message && failure_action_) {
        failure_action_(*message);
        failure_action_ = nullptr;
        freeze();
      }
    }
    lock.lock();
    std::optional<std::chrono::steady_clock::time_point> until;
    if (!frozen_ && !stopping_ && may_move()) {
      if (const auto next = next_event()) {
        const auto due = wall_due(*next);
        if (!due || *due <= std::chrono::steady_clock::now()) {
          move_to(*next, lock);
          continue;
        }
        until = due;
      }
    }
    if (programs_ != nullptr) {
      if (const auto check = programs_->next_check()) {
        const auto at = std::chrono::steady_clock::now() + *check;
        until = until ? std::min(*until, at) : at;
      }
    }
    lock.unlock();
    pollfd watched[2] = {{notice_->descriptor(), POLLIN, 0},
                         {programs_ != nullptr ? programs_->descriptor() : -1, POLLIN, 0}};
    poll(watched, 2, poll_timeout(until));
    notice_->take();
    lock.lock();
  }
}

}  // namespace sim
