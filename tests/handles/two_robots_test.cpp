// Two robot handles on two virtual robots, used from two threads at once: each thread reads its
// robot's sensors and takes pictures while the other does the same. Run under ThreadSanitizer by
// make check (the tsan preset). When one robot's sim ends, every later call on its handle fails
// with a message, and the other handle goes on.
#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quomc/robot.h"
#include "robot_handle.h"
#include "virtual_robot.h"

namespace quomc_test {
namespace {

constexpr int kRounds = 10;

struct RoundsDone {
  int ok = 0;
  std::string failure;  // the first failure's message, empty when none
};

// Reads every kind of sensor and takes a picture, kRounds times over.
RoundsDone drive_rounds(quomc_robot *robot, const std::string &expected_name) {
  RoundsDone done;
  const auto check = [&](int status) {
    if (status != QUOMC_OK && done.failure.empty()) {
      done.failure = std::string(quomc_status_name(status)) + ": " + quomc_last_error();
    }
    return status == QUOMC_OK;
  };
  auto picture = std::make_unique<Picture>();
  for (int round = 0; round < kRounds; ++round) {
    char *name = nullptr;
    std::array<int, 3> lights{};
    std::array<int, 3> obstacles{};
    int stall = -1;
    double battery = 0;
    const bool all_ok = check(quomc_get_name(robot, &name)) &&
                        check(quomc_get_lights_all(robot, 2, lights.data())) &&
                        check(quomc_get_obstacle_all(robot, 1, obstacles.data())) &&
                        check(quomc_get_stall(robot, 1, &stall)) &&
                        check(quomc_get_battery(robot, &battery)) &&
                        check(quomc_take_picture(robot, picture.get()));
    if (all_ok && name != nullptr && expected_name == name && picture->width == 256) {
      ++done.ok;
    }
    std::free(name);
  }
  return done;
}

TEST(TwoRobots, TwoThreadsDriveTheirOwnRobotAtOnce) {
  VirtualRobot first({"--fast", "--name", "Scribbler One"});
  VirtualRobot second({"--fast", "--name", "Scribbler Two"});
  RobotHandle one = opened(first.device_path());
  RobotHandle two = opened(second.device_path());
  ASSERT_TRUE(one && two);

  RoundsDone done_one;
  RoundsDone done_two;
  std::thread a([&] { done_one = drive_rounds(one.get(), "Scribbler One"); });
  std::thread b([&] { done_two = drive_rounds(two.get(), "Scribbler Two"); });
  a.join();
  b.join();
  EXPECT_EQ(done_one.ok, kRounds) << done_one.failure;
  EXPECT_EQ(done_two.ok, kRounds) << done_two.failure;
}

TEST(TwoRobots, WhenOneSimEndsItsHandleFailsAndTheOtherGoesOn) {
  VirtualRobot first({"--fast"});
  auto second = std::make_unique<VirtualRobot>(std::vector<std::string>{"--fast"});
  RobotHandle one = opened(first.device_path());
  RobotHandle two = opened(second->device_path());
  ASSERT_TRUE(one && two);
  ASSERT_EQ(quomc_set_timeout(two.get(), 2), QUOMC_OK);
  ASSERT_EQ(quomc_beep(two.get(), 0.01, 440), QUOMC_OK) << quomc_last_error();
  second.reset();  // ends the sim

  int stall = 0;
  const int failed = quomc_get_stall(two.get(), 1, &stall);
  EXPECT_LT(failed, 0);
  EXPECT_STRNE(quomc_last_error(), "");
  double battery = 0;
  EXPECT_EQ(quomc_get_battery(two.get(), &battery), failed);

  EXPECT_EQ(drive_rounds(one.get(), "Scribbler Sim").ok, kRounds);
}

}  // namespace
}  // namespace quomc_test
