// The owner of the world's clock in world time, with programs whose waits are scripted: the
// clock jumps from one event to the next, the world is at an action's time when it runs, and
// nothing moves without an event.
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "grading/goal_check.h"
#include "host/goal_deadlines.h"
#include "host/world_clock.h"
#include "world/world_file.h"

namespace {

using sim::WorldNanoseconds;
constexpr WorldNanoseconds kSecond = 1'000'000'000;

// One program that sleeps until each of its deadlines in turn.
class SleepingProgram : public sim::ProgramWaits {
 public:
  explicit SleepingProgram(std::vector<WorldNanoseconds> deadlines)
      : deadlines_(std::move(deadlines)) {}

  int descriptor() const override { return -1; }
  void service() override {}
  bool all_waiting() const override { return true; }
  std::optional<WorldNanoseconds> earliest_deadline() const override {
    const std::lock_guard lock(mutex_);
    return next_ < deadlines_.size() ? std::optional(deadlines_[next_]) : std::nullopt;
  }
  void advance_to(WorldNanoseconds now) override {
    const std::lock_guard lock(mutex_);
    told_.push_back(now);
    while (next_ < deadlines_.size() && deadlines_[next_] <= now) {
      woken_.push_back(now);
      ++next_;
    }
  }
  void robot_took(sim::world::RobotIndex, std::size_t) override {}
  void robot_wrote(sim::world::RobotIndex, std::size_t) override {}
  void robot_line_cleared(sim::world::RobotIndex) override {}
  std::optional<std::string> never_joined() override { return std::nullopt; }
  std::optional<std::chrono::milliseconds> next_check() const override { return std::nullopt; }

  std::vector<WorldNanoseconds> told() const {
    const std::lock_guard lock(mutex_);
    return told_;
  }
  std::vector<WorldNanoseconds> woken() const {
    const std::lock_guard lock(mutex_);
    return woken_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<WorldNanoseconds> deadlines_;
  std::size_t next_ = 0;
  std::vector<WorldNanoseconds> told_;
  std::vector<WorldNanoseconds> woken_;
};

// A robot's serving loop that has nothing to do until its pipe is written to.
class IdleLine {
 public:
  explicit IdleLine(sim::LineClock &line) {
    EXPECT_EQ(pipe2(ends_, O_CLOEXEC), 0);
    thread_ = std::thread([this, &line] {
      pollfd watched{ends_[0], POLLIN, 0};
      line.wait({&watched, 1}, std::nullopt);
      line.finished();
    });
  }
  ~IdleLine() {
    [[maybe_unused]] const ssize_t written = write(ends_[1], "x", 1);
    thread_.join();
    close(ends_[0]);
    close(ends_[1]);
  }
  IdleLine(const IdleLine &) = delete;
  IdleLine &operator=(const IdleLine &) = delete;

 private:
  int ends_[2] = {-1, -1};
  std::thread thread_;
};

// A robot at 0.15 m/s along the middle of the arena.
class DrivingWorld : public sim::world::World {
 public:
  DrivingWorld()
      : World(sim::world::parse_world(
            R"({"arena": {"width": 3, "depth": 2}, "robot": {"x": 0.5, "y": 1, "heading": 0}})",
            "test world")) {
    set_drive(0, {150, 150, false});
  }
};

// Until the clock has stood at seconds for a moment, or a generous while has passed.
void wait_for_world_time(const sim::WorldClock &clock, double seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (clock.time() < seconds && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(WorldClockOwner, JumpsFromEventToEventAndStandsStillWithoutOne) {
  DrivingWorld world;
  SleepingProgram program({kSecond / 2, 2 * kSecond});
  sim::WorldClock clock(world, {true, 0});
  clock.set_programs(&program);
  double time_at_action = -1;
  clock.at(1.0, [&] { time_at_action = world.time(); });
  const IdleLine idle(clock.line(0));
  clock.start();
  wait_for_world_time(clock, 2.0);
  clock.stop();
  EXPECT_EQ(program.woken(), (std::vector<WorldNanoseconds>{kSecond / 2, 2 * kSecond}));
  EXPECT_EQ(time_at_action, 1.0);
  EXPECT_EQ(clock.time(), 2.0) << "nothing after the last deadline moves the clock";
  const auto told = program.told();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), 2 * kSecond);
  for (std::size_t i = 1; i < told.size(); ++i) {
    EXPECT_LT(told[i - 1], told[i]) << "the clock never goes back nor stands on one instant";
    EXPECT_LE(told[i] - told[i - 1], kSecond / 30 + 1) << "a tick at least every 1/30 s";
  }
}

TEST(WorldClockOwner, GivesTheSameWorldAtEverySpeed) {
  std::vector<sim::world::Pose> ends;
  for (const double factor : {0.0, 8.0}) {
    DrivingWorld world;
    SleepingProgram program({kSecond / 3, kSecond});
    sim::WorldClock clock(world, {true, factor});
    clock.set_programs(&program);
    clock.at(0.7, [&] { world.set_drive(0, {100, 200, false}); });
    const IdleLine idle(clock.line(0));
    clock.start();
    wait_for_world_time(clock, 1.0);
    clock.stop();
    EXPECT_EQ(clock.time(), 1.0);
    ends.push_back(world.pose(0));
  }
  EXPECT_EQ(ends[0].x, ends[1].x);
  EXPECT_EQ(ends[0].y, ends[1].y);
  EXPECT_EQ(ends[0].heading, ends[1].heading);
}

TEST(WorldClockOwner, MovesNoMoreOnceFrozen) {
  DrivingWorld world;
  SleepingProgram program({kSecond, 2 * kSecond});
  sim::WorldClock clock(world, {true, 0});
  clock.set_programs(&program);
  clock.at(1.5, [&] { clock.freeze(); });
  const IdleLine idle(clock.line(0));
  clock.start();
  wait_for_world_time(clock, 1.5);
  clock.stop();
  EXPECT_EQ(clock.time(), 1.5);
  EXPECT_EQ(program.woken(), (std::vector<WorldNanoseconds>{kSecond}));
}

// The robot drives at 0.3 m/s from x = 0.5 m; its centre crosses x = 1.005 m, the near edge of
// the region, at 1.68333 s, between two of the world's steps. A goal within 1.684 s is met, one
// within 1.683 s is not: each is decided at its own instant, not at the next step or tick.
TEST(WorldClockOwner, DecidesAGoalAtItsDeadlineExactly) {
  sim::world::World world(sim::world::parse_world(R"({
      "arena": {"width": 3, "depth": 2}, "robot": {"x": 0.5, "y": 1, "heading": 0},
      "goals": [
        {"name": "in time", "reach": {"x": 1.105, "y": 1, "width": 0.2, "depth": 0.5},
         "within": 1.684},
        {"name": "just late", "reach": {"x": 1.105, "y": 1, "width": 0.2, "depth": 0.5},
         "within": 1.683}]})",
                                                  "test world"));
  world.set_drive(0, {200, 200, false});
  SleepingProgram program({2 * kSecond});
  sim::WorldClock clock(world, {true, 0});
  clock.set_programs(&program);
  sim::time_goal_deadlines(clock);
  const IdleLine idle(clock.line(0));
  clock.start();
  wait_for_world_time(clock, 2.0);
  clock.stop();
  const auto results =
      sim::grading::judge(world, world.arena().goals, "Scribbler Sim", world.journey(0));
  ASSERT_EQ(results.size(), 2U);
  EXPECT_TRUE(results[0].met) << "in time";
  EXPECT_FALSE(results[1].met) << "just late";
  EXPECT_TRUE(results[1].late.has_value()) << "it got there after its deadline";
}

}  // namespace
