// Many robots' threads read one world at once while it moves: each robot's readings are those
// it would have given had every robot been read one after the other. Also run under
// ThreadSanitizer (the tsan preset), which finds what the move and the readings share unguarded.
#include <array>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "world/world.h"
#include "world/world_file.h"

namespace {

using sim::world::RobotIndex;
using sim::world::World;

constexpr int kRobots = 16;
constexpr int kSteps = 60;
constexpr double kStepSeconds = 0.05;

// Everything one robot's sensors read at one moment, and whether it was stalled.
struct Readings {
  std::array<std::uint16_t, 3> light;
  std::array<bool, 2> infrared;
  std::array<bool, 2> line;
  std::array<std::uint16_t, 3> obstacle;
  std::uint16_t battery;
  bool stalled;
  bool operator==(const Readings &) const = default;
};

Readings read_all(World &world, RobotIndex robot) {
  return {world.light(robot),
          world.infrared(robot),
          world.line(robot),
          {world.obstacle(robot, 0), world.obstacle(robot, 1), world.obstacle(robot, 2)},
          world.battery(robot),
          world.stalled(robot)};
}

// The world built in with its robots along the loop, each driving its own curve, and noise on
// the readings, so that every reading draws from its robot's own stream.
class DrivingWorld : public World {
 public:
  DrivingWorld() : World(sim::world::default_world(kRobots), {true, 5, 1}) {
    for (RobotIndex robot = 0; robot < kRobots; ++robot) {
      set_drive(robot, {static_cast<std::uint8_t>(150 + 3 * robot), 160, robot % 2 == 0});
    }
  }
};

using Log = std::vector<std::vector<Readings>>;  // by robot, then step

Log read_one_after_the_other() {
  DrivingWorld world;
  Log log(kRobots);
  for (int step = 1; step <= kSteps; ++step) {
    world.advance(step * kStepSeconds);
    for (RobotIndex robot = 0; robot < kRobots; ++robot) {
      log[robot].push_back(read_all(world, robot));
    }
  }
  return log;
}

// A thread a robot, all reading at each step at once; the world moves between the steps,
// while the views read what it drew.
Log read_side_by_side() {
  DrivingWorld world;
  Log log(kRobots);
  std::barrier moved(kRobots + 1);
  std::barrier read(kRobots + 1);
  std::vector<std::thread> readers;
  readers.reserve(kRobots);
  for (RobotIndex robot = 0; robot < kRobots; ++robot) {
    readers.emplace_back([&, robot] {
      for (int step = 1; step <= kSteps; ++step) {
        moved.arrive_and_wait();
        log[robot].push_back(read_all(world, robot));
        read.arrive_and_wait();
      }
    });
  }
  for (int step = 1; step <= kSteps; ++step) {
    world.advance(step * kStepSeconds);
    moved.arrive_and_wait();
    for (RobotIndex robot = 0; robot < kRobots; ++robot) {
      (void)world.journey(robot);  // as the views do, with the latest readings
    }
    (void)world.others(0);
    (void)world.changes();
    read.arrive_and_wait();
  }
  for (std::thread &reader : readers) {
    reader.join();
  }
  return log;
}

TEST(WorldThreads, ReadingsTakenSideBySideAreThoseTakenOneAfterTheOther) {
  const Log alone = read_one_after_the_other();
  const Log together = read_side_by_side();
  for (RobotIndex robot = 0; robot < kRobots; ++robot) {
    for (int step = 0; step < kSteps; ++step) {
      ASSERT_TRUE(alone[robot][step] == together[robot][step])
          << "robot " << robot + 1 << " at step " << step + 1;
    }
  }
}

// The world moves on while the robots' threads read it, as in real time: every reading is
// of one moment, and the world ends where it would have without them.
TEST(WorldThreads, ReadersDoNotChangeWhereTheWorldMoves) {
  DrivingWorld quiet;
  DrivingWorld busy;
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  readers.reserve(kRobots);
  for (RobotIndex robot = 0; robot < kRobots; ++robot) {
    readers.emplace_back([&, robot] {
      while (!done) {
        (void)busy.infrared(robot);
        (void)busy.obstacle(robot, 1);
        (void)busy.journey(robot, 1000000);
      }
    });
  }
  for (int step = 1; step <= kSteps; ++step) {
    quiet.advance(step * kStepSeconds);
    busy.advance(step * kStepSeconds);
  }
  done = true;
  for (std::thread &reader : readers) {
    reader.join();
  }
  for (RobotIndex robot = 0; robot < kRobots; ++robot) {
    const sim::world::Pose a = quiet.pose(robot), b = busy.pose(robot);
    EXPECT_EQ(a.x, b.x) << "robot " << robot + 1;
    EXPECT_EQ(a.y, b.y) << "robot " << robot + 1;
    EXPECT_EQ(a.heading, b.heading) << "robot " << robot + 1;
  }
}

}  // namespace
