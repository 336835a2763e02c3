// Which wheel is which, through both C interfaces and in both forwardnesses: the left wheel
// alone driving forward turns the robot clockwise, seen from above, as the robot's command log
// shows in the heading of its poses (degrees, counter-clockwise).
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuomC.h"
#include "case_name.h"
#include "picture_tools.h"
#include "processes.h"
#include "quomc/robot.h"
#include "robot_handle.h"
#include "virtual_robot.h"

namespace quomc_test {
namespace {

constexpr double kTurned = 10.0;  // degrees: well past any noise, well before a half turn

// The headings the log gives after each command, from the motor command that started the
// turn on; empty until that command is logged.
std::vector<double> headings_since_motors(const std::string &log) {
  std::vector<double> headings;
  for (const std::string &line : lines_of(log)) {
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_discarded() || !entry.contains("meaning")) {
      continue;  // a client opening or closing the device, or a line being written
    }
    if (headings.empty() && entry.at("meaning").get<std::string>().rfind("motors", 0) != 0) {
      continue;
    }
    headings.push_back(entry.at("pose").at("heading").get<double>());
  }
  return headings;
}

// The change of heading since the turn began, in degrees from -180 to 180.
std::optional<double> turned_since_motors(const std::string &log) {
  const std::vector<double> headings = headings_since_motors(log);
  if (headings.empty()) {
    return std::nullopt;
  }
  return std::remainder(headings.back() - headings.front(), 360.0);
}

// One interface's way of driving the left wheel alone, forward at half speed, and of asking the
// robot something that logs its pose, until done() holds; then it stops.
struct WheelCase {
  const char *what;
  bool vimbo_forward;
  std::function<void(const std::string &device, bool vimbo, const std::function<bool()> &done)>
      left_wheel_alone;
};

void PrintTo(const WheelCase &c, std::ostream *os) { *os << c.what; }

void through_quomc_h(const std::string &device, bool vimbo, const std::function<bool()> &done) {
  rConnect(device.c_str());
  if (vimbo) {
    rSetForwardness("vimbo-forward");
  }
  rMotors(0.0, 0.5);  // the second byte: the left wheel
  EXPECT_TRUE(eventually(
      [&] {
        rGetStall(1);
        return done();
      },
      std::chrono::seconds(30)));
  rStop();
  rDisconnect();
}

void through_robot_h(const std::string &device, bool vimbo, const std::function<bool()> &done) {
  const RobotHandle robot = opened(device);
  ASSERT_NE(robot, nullptr);
  if (vimbo) {
    ASSERT_EQ(quomc_set_forwardness(robot.get(), "vimbo-forward"), QUOMC_OK) << quomc_last_error();
  }
  ASSERT_EQ(quomc_motors(robot.get(), 0.5, 0.0), QUOMC_OK) << quomc_last_error();
  int stall = 0;
  EXPECT_TRUE(eventually(
      [&] {
        EXPECT_EQ(quomc_get_stall(robot.get(), 1, &stall), QUOMC_OK) << quomc_last_error();
        return done();
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(quomc_stop(robot.get()), QUOMC_OK) << quomc_last_error();
}

class LeftWheelAlone : public testing::TestWithParam<WheelCase> {};

TEST_P(LeftWheelAlone, TurnsTheRobotClockwise) {
  const ScratchDir dir;
  const std::string log = dir.file("wheels.jsonl");
  VirtualRobot robot({"--fast", "--log", log});
  GetParam().left_wheel_alone(robot.device_path(), GetParam().vimbo_forward, [&] {
    const std::optional<double> turned = turned_since_motors(log);
    return turned && std::abs(*turned) > kTurned;
  });
  const std::optional<double> turned = turned_since_motors(log);
  ASSERT_TRUE(turned.has_value()) << "no motor command in the log";
  EXPECT_LT(*turned, -kTurned) << "the heading grew: it turned counter-clockwise";
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, LeftWheelAlone,
    testing::Values(WheelCase{"QuomC_h_scribbler_forward", false, through_quomc_h},
                    WheelCase{"QuomC_h_vimbo_forward", true, through_quomc_h},
                    WheelCase{"robot_h_scribbler_forward", false, through_robot_h},
                    WheelCase{"robot_h_vimbo_forward", true, through_robot_h}),
    CaseName());

}  // namespace
}  // namespace quomc_test
