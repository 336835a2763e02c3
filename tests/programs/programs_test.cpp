// The example programs and the quomc tool, run as a student would: against the virtual robot
// through its "--" runner.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "case_name.h"
#include "virtual_robot.h"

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

class ScratchDirectory : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("quomc-programs-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }
  std::string path(const std::string &name) const { return (directory_ / name).string(); }

  std::filesystem::path directory_;
};

// The colour of pixel (x, y) of a decoded row-major RGB buffer.
std::vector<int> pixel_at(const unsigned char *rgb, int width, int x, int y) {
  const unsigned char *p = rgb + (y * width + x) * 3;
  return {p[0], p[1], p[2]};
}

bool near(const std::vector<int> &got, const std::vector<int> &want, int tolerance) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > tolerance) {
      return false;
    }
  }
  return true;
}

using Tour = ScratchDirectory;

TEST_F(Tour, GreetsDrivesPrintsTheTableAndSavesTheCameraPicture) {
  const std::string picture = path("tour.jpg");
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

  int height = 0;
  int width = 0;
  unsigned char *rgb = read_JPEG_file(picture.c_str(), &height, &width);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(width, 256);
  EXPECT_EQ(height, 192);
  EXPECT_TRUE(near(pixel_at(rgb, width, 44, 36), {250, 220, 60}, 12)) << "the yellow sun";
  EXPECT_TRUE(near(pixel_at(rgb, width, 200, 115), {200, 40, 40}, 12)) << "the red box";
  EXPECT_TRUE(near(pixel_at(rgb, width, 20, 180), {70, 160, 70}, 12)) << "the green grass";
  std::free(rgb);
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
                    ToolCase{"forwardness",
                             {"forwardness", "vimbo-forward"},
                             "setting vimbo forward\nvimbo-forward\n"},
                    ToolCase{"info", {"info"}, "battery:     733.99\n"},
                    ToolCase{"sensors", {"sensors", "2"}, "light          1200     950    1350\n"},
                    ToolCase{"beep", {"beep", "0.1", "440", "660"}, "setting scribbler forward\n"},
                    ToolCase{"drive", {"drive", "left", "0.5", "0.1"}, "Connection established"}),
    quomc_test::CaseName());

using ToolPicture = ScratchDirectory;

TEST_F(ToolPicture, SavesWhatTheCameraSees) {
  const std::string picture = path("robot.jpg");
  const ProgramRun run = run_against_robot(QUOMC_TOOL_PATH, {"{}", "picture", picture});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("saved " + picture + "\n"), std::string::npos);
  int height = 0;
  int width = 0;
  unsigned char *rgb = read_JPEG_file(picture.c_str(), &height, &width);
  ASSERT_NE(rgb, nullptr);
  EXPECT_TRUE(near(pixel_at(rgb, width, 92, 150), {40, 70, 200}, 12)) << "the blue ball";
  std::free(rgb);
}

struct RefusalCase {
  const char *what;
  std::string arguments;
  std::string message;  // a part of standard error
};

class ToolRefusal : public testing::TestWithParam<RefusalCase> {};

// Wrong command lines are refused with status 2 before any robot is needed.
TEST_P(ToolRefusal, ExplainsTheUsage) {
  const std::string errors =
      (std::filesystem::temp_directory_path() / ("quomc-refusal-" + std::to_string(getpid())))
          .string();
  const int status = std::system(
      (std::string(QUOMC_TOOL_PATH) + " " + GetParam().arguments + " >/dev/null 2>" + errors)
          .c_str());
  std::ifstream stream(errors);
  std::stringstream text;
  text << stream.rdbuf();
  std::filesystem::remove(errors);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(text.str().find(GetParam().message), std::string::npos) << text.str();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ToolRefusal,
    testing::Values(RefusalCase{"nothing", "", "usage: quomc DEVICE COMMAND"},
                    RefusalCase{"no command", "/nonexistent", "usage: quomc DEVICE COMMAND"},
                    RefusalCase{"unknown command", "/nonexistent fly", "unknown command 'fly'"},
                    RefusalCase{"too few arguments", "/nonexistent beep 1",
                                "usage: quomc DEVICE beep SECONDS HZ [HZ2]"},
                    RefusalCase{"too many arguments", "/nonexistent stop now",
                                "usage: quomc DEVICE stop"}),
    quomc_test::CaseName());

TEST(ToolRefusal, NonNumbersAreRefusedWithStatusTwo) {
  const ProgramRun run = run_against_robot(QUOMC_TOOL_PATH, {"{}", "beep", "loud", "440"});
  EXPECT_EQ(run.status, 2);
}

}  // namespace
