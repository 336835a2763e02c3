// The example programs and the quomc tool, run as a student would: against the virtual robot
// through its "--" runner.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "case_name.h"
#include "picture_tools.h"
#include "virtual_robot.h"
#include "world/world.h"
#include "world/world_file.h"

using quomc_test::decode_with_imagemagick;
using quomc_test::output_of;
using quomc_test::RgbImage;
using quomc_test::ScratchDir;
using quomc_test::VirtualRobot;

namespace {

struct ProgramRun {
  int status;
  std::string output;
};

// A robot that never moves, with a red box before its board (tests/sim/worlds/fixed.json):
// its readings are the same however a program drives, and the world tells what they are.
const std::string kFixedWorld = quomc_test::world_file("fixed.json");

struct FixedReadings {
  std::array<std::uint16_t, 3> light;
  std::array<std::uint16_t, 3> obstacle;
};

FixedReadings readings_of_fixed_world(std::uint8_t infrared_power) {
  sim::world::World world(sim::world::load_world_file(kFixedWorld));
  world.set_infrared_power(0, infrared_power);
  return {world.light(0), {world.obstacle(0, 0), world.obstacle(0, 1), world.obstacle(0, 2)}};
}

std::string text(const char *pattern, int a, int b, int c) {
  char line[128];
  std::snprintf(line, sizeof line, pattern, a, b, c);
  return line;
}

// The robot's 16-bit reading with its two bytes the other way round, as the brightness
// commands read it.
int swapped(std::uint16_t value) { return (value & 0xFF) << 8 | value >> 8; }

// Runs program with arguments against a fresh virtual robot ({} is its device path) in the
// fixed world. Its beeps are answered at once (--fast): no test here checks how long one takes.
ProgramRun run_against_robot(const std::string &program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--fast", "--world", kFixedWorld, "--", program});
  VirtualRobot robot(arguments, false);
  ProgramRun run;
  run.output = robot.output();
  run.status = robot.wait();
  return run;
}

TEST(Tour, GreetsDrivesPrintsTheTableAndSavesTheCameraPicture) {
  const ScratchDir dir;
  const std::string picture = dir.file("tour.jpg");
  const ProgramRun run = run_against_robot(QUOMC_TOUR_PATH, {"{}", picture});
  ASSERT_EQ(run.status, 0) << run.output;

  const FixedReadings world = readings_of_fixed_world(135);  // the tour's infrared power
  const auto &[light, obstacle] = world;
  for (const std::string &line :
       {std::string("Hello, I'm Scribbler Sim\n"), std::string("setting scribbler forward\n"),
        std::string("Now called Tourist\n"), std::string("setting vimbo forward\n"),
        text("| light        | %8d | %8d | %8d |\n", light[0], light[1], light[2]),
        std::string("| infrared     |        0 |          |        1 |\n"),
        std::string("| line         |        1 |          |        0 |\n"),
        text("| obstacle     | %8d | %8d | %8d |\n", obstacle[0], obstacle[1], obstacle[2]),
        text("| brightness   | %8d | %8d | %8d |\n", swapped(obstacle[0]), swapped(obstacle[1]),
             swapped(obstacle[2])),
        std::string("| stalled      |                              0 |\n"),
        std::string("| battery      |                          734.0 |\n"),
        std::string("| forwardness  |                  vimbo-forward |\n")}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << run.output;
  }
  EXPECT_NE(run.output.find("Picture saved to " + picture + "\n"), std::string::npos);

  const RgbImage image = decode_with_imagemagick(picture);
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.height, 192);
  const Pixel box = image.at(128, 96);
  EXPECT_TRUE(box.red > 140 && box.green < 80 && box.blue < 80) << "the red box in the middle";
}

struct ToolCase {
  const char *what;
  std::vector<std::string> arguments;  // after the device
  std::string expected;                // a part of the output
};

class Tool : public testing::TestWithParam<ToolCase> {};

TEST_P(Tool, AnswersFromTheRobot) {
  std::vector<std::string> arguments{"{}"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const ProgramRun run = run_against_robot(QUOMC_TOOL_PATH, arguments);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(GetParam().expected), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Tool,
    testing::Values(ToolCase{"name", {"name"}, "\nScribbler Sim\n"},
                    ToolCase{"rename", {"name", "Ada"}, "\nAda\n"},
                    ToolCase{"forwardness", {"forwardness", "vimbo-forward"}, "\nvimbo-forward\n"},
                    ToolCase{"info", {"info"}, "battery:     733.99\n"},
                    ToolCase{"sensors", {"sensors", "2"}, "\nstalled           0\n"},
                    ToolCase{"beep", {"beep", "0.1", "440", "660"}, "/dev/"},
                    ToolCase{"drive", {"drive", "left", "0.5", "0.1"}, "/dev/"}),
    quomc_test::CaseName());

TEST(ToolPicture, SavesWhatTheCameraSees) {
  const ScratchDir dir;
  const std::string picture = dir.file("robot.jpg");
  const ProgramRun run = run_against_robot(QUOMC_TOOL_PATH, {"{}", "picture", picture});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("saved " + picture + "\n"), std::string::npos);
  const RgbImage image = decode_with_imagemagick(picture);
  const Pixel box = image.at(128, 96);
  EXPECT_TRUE(box.red > 140 && box.green < 80 && box.blue < 80) << "the red box in the middle";
}

struct UsageRefusalCase {
  const char *what;
  std::string arguments;
  std::string message;  // a part of standard error
};

class ToolRefusal : public testing::TestWithParam<UsageRefusalCase> {};

// Wrong command lines are refused with status 2 before any robot is needed.
TEST_P(ToolRefusal, ExplainsTheUsage) {
  const std::string printed = output_of(std::string(QUOMC_TOOL_PATH) + " " + GetParam().arguments +
                                        " 2>&1 >/dev/null; echo status $?");
  EXPECT_NE(printed.find(GetParam().message), std::string::npos) << printed;
  EXPECT_NE(printed.find("status 2\n"), std::string::npos) << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ToolRefusal,
    testing::Values(
        UsageRefusalCase{"nothing", "", "Usage: quomc ROBOT COMMAND"},
        UsageRefusalCase{"no command", "/nonexistent", "quomc: give a command after /nonexistent"},
        UsageRefusalCase{"unknown command", "/nonexistent fly", "quomc: unknown command fly"},
        UsageRefusalCase{"too few arguments", "/nonexistent beep 1", "quomc: beep: HZ is required"},
        UsageRefusalCase{"too many arguments", "/nonexistent stop now", "quomc: stop: "},
        UsageRefusalCase{"not a number", "/nonexistent beep loud 440", "quomc: beep: SECONDS: "},
        UsageRefusalCase{"not a whole number", "/nonexistent sensors 2.5",
                         "quomc: sensors: SAMPLES: "}),
    quomc_test::CaseName());

}  // namespace
