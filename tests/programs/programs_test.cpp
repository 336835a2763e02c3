// The example programs and the quomc tool, run as a student would: against the virtual robot
// through its "--" runner.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "case_name.h"
#include "../pictures/picture_tools.h"
#include "virtual_robot.h"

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

// Runs program with arguments against a fresh virtual robot ({} is its device path).
ProgramRun run_against_robot(const std::string &program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--", program});
  VirtualRobot robot(arguments, false);
  ProgramRun run;
  run.output = robot.output();
  run.status = robot.wait();
  return run;
}

// Whether a decoded colour is within tolerance of want in every component.
bool near(const Pixel &got, const Pixel &want, int tolerance) {
  return std::abs(got.red - want.red) <= tolerance &&
         std::abs(got.green - want.green) <= tolerance &&
         std::abs(got.blue - want.blue) <= tolerance;
}

constexpr int kColourTolerance = 12;

TEST(Tour, GreetsDrivesPrintsTheTableAndSavesTheCameraPicture) {
  const ScratchDir dir;
  const std::string picture = dir.file("tour.jpg");
  const ProgramRun run = run_against_robot(QUOMC_TOUR_PATH, {"{}", picture});
  ASSERT_EQ(run.status, 0) << run.output;

  for (const char *line :
       {"Hello, I'm Scribbler Sim\n", "setting scribbler forward\n", "Now called Tourist\n",
        "setting vimbo forward\n", "| light        |     1200 |      950 |     1350 |\n",
        "| obstacle     |      300 |      800 |     3200 |\n",
        "| forwardness  |                  vimbo-forward |\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << run.output;
  }
  EXPECT_NE(run.output.find("Picture saved to " + picture + "\n"), std::string::npos);

  const RgbImage image = decode_with_imagemagick(picture);
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.height, 192);
  EXPECT_TRUE(near(image.at(44, 36), {250, 220, 60}, kColourTolerance)) << "the yellow sun";
  EXPECT_TRUE(near(image.at(200, 115), {200, 40, 40}, kColourTolerance)) << "the red box";
  EXPECT_TRUE(near(image.at(20, 180), {70, 160, 70}, kColourTolerance)) << "the green grass";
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
                    ToolCase{"sensors", {"sensors", "2"}, "light          1200     950    1350\n"},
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
  EXPECT_TRUE(near(image.at(92, 150), {40, 70, 200}, kColourTolerance)) << "the blue ball";
}

struct RefusalCase {
  const char *what;
  std::string arguments;
  std::string message;  // a part of standard error
};

class ToolRefusal : public testing::TestWithParam<RefusalCase> {};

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
        RefusalCase{"nothing", "", "Usage: quomc ROBOT COMMAND"},
        RefusalCase{"no command", "/nonexistent", "quomc: give a command after /nonexistent"},
        RefusalCase{"unknown command", "/nonexistent fly", "quomc: unknown command fly"},
        RefusalCase{"too few arguments", "/nonexistent beep 1", "quomc: beep: HZ is required"},
        RefusalCase{"too many arguments", "/nonexistent stop now", "quomc: stop: "},
        RefusalCase{"not a number", "/nonexistent beep loud 440", "quomc: beep: SECONDS: "},
        RefusalCase{"not a whole number", "/nonexistent sensors 2.5", "quomc: sensors: SAMPLES: "}),
    quomc_test::CaseName());

}  // namespace
