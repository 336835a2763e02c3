// The examples of the robot handles, run as a student would: two_robots against two virtual
// robots, and reconnect against a robot whose sim ends and comes back at the same path.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "picture_tools.h"
#include "virtual_robot.h"

using quomc_test::ScratchDir;
using quomc_test::VirtualRobot;

namespace {

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST(TwoRobotsExample, ReadsBothRobotsAndSavesAPictureFromEach) {
  const ScratchDir dir;
  VirtualRobot first({"--fast", "--name", "Left Robot"});
  // The second sim runs the program, with its own device in place of {}.
  VirtualRobot second({"--fast", "--name", "Right Robot", "--", QUOMC_TWO_ROBOTS_PATH,
                       first.device_path(), "{}", dir.file("seen")},
                      false);
  const std::string output = second.output();
  ASSERT_EQ(second.wait(), 0) << output;
  EXPECT_TRUE(contains(output, "robot 1 (Left Robot): light ")) << output;
  EXPECT_TRUE(contains(output, "robot 2 (Right Robot): light ")) << output;
  for (const char *picture : {"seen-1.jpg", "seen-2.jpg"}) {
    EXPECT_TRUE(contains(output, "saved " + dir.file(picture))) << output;
    EXPECT_GT(quomc_test::decode_with_imagemagick(dir.file(picture)).width, 0) << picture;
  }
}

TEST(TwoRobotsExample, EndsWithStatusOneWhenARobotCannotBeOpened) {
  VirtualRobot first({"--fast"});
  VirtualRobot runner(
      {"--fast", "--", QUOMC_TWO_ROBOTS_PATH, first.device_path(), "/nonexistent/robot"}, false);
  const std::string output = runner.output();
  EXPECT_EQ(runner.wait(), 1) << output;
}

TEST(ReconnectExample, ReportsTheBrokenLinkAndGoesOnWithTheRobotThatComesBack) {
  const ScratchDir dir;
  const std::string link = dir.file("robot");
  auto robot = std::make_unique<VirtualRobot>(std::vector<std::string>{"--fast", "--link", link});
  // The program runs under a sim of its own, whose standard output it shares.
  VirtualRobot runner({"--", QUOMC_RECONNECT_PATH, link, "40"});
  std::string seen;
  for (std::string line = runner.read_line(); !line.empty(); line = runner.read_line()) {
    seen += line + "\n";
    if (line.rfind("reading 5:", 0) == 0) {
      break;
    }
  }
  ASSERT_TRUE(contains(seen, "reading 5:")) << seen;
  robot.reset();  // the robot goes away in the middle of the readings
  robot = std::make_unique<VirtualRobot>(std::vector<std::string>{"--fast", "--link", link});
  const std::string rest = runner.output();
  EXPECT_EQ(runner.wait(), 0) << seen << rest;
  EXPECT_TRUE(contains(rest, "lost the robot (")) << rest;
  EXPECT_TRUE(contains(rest, "connected again\n")) << rest;
  EXPECT_TRUE(contains(rest, "reading 40: light ")) << rest;
}

}  // namespace
