// rConnect against the virtual robot over its pseudo-terminal: the greeting as the user sees
// it, and the commands that made it, as the robot logged them.
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "case_name.h"
#include "virtual_robot.h"

using quomc_test::capture_output;
using quomc_test::VirtualRobot;

namespace {

// The process id keeps test processes that run at the same time apart. Two calls with the same
// word in one process give the same path, so each test here passes a word of its own.
std::string temporary_path(const char *what) {
  return testing::TempDir() + "quomc-sim-" + what + "-" + std::to_string(getpid());
}

// One row of the greeting test: `options` go to the simulator, `robot_name` is what the greeting
// must show, and `through_link` decides whether rConnect gets the link or the device path.
struct GreetingCase {
  const char *what;
  std::vector<std::string> options;
  std::string robot_name;
  bool through_link;
};

class Greeting : public testing::TestWithParam<GreetingCase> {};

TEST_P(Greeting, PrintsTheRobotsNameTheConnectionAndTheForwardness) {
  const GreetingCase &c = GetParam();
  const std::string link = temporary_path("greeting-link");
  std::vector<std::string> options = c.options;
  if (c.through_link) {
    // Added to a copy, as the parameter is const and shared.
    options.insert(options.end(), {"--link", link});
  }
  VirtualRobot robot(options);
  const std::string argument = c.through_link ? link : robot.device_path();

  const auto printed = capture_output([&] { rConnect(argument.c_str()); });
  // The greeting repeats the path as the caller gave it, so through the link it must show the link
  // and not the device behind it.
  EXPECT_EQ(printed.out, "Hello, I'm " + c.robot_name + "\n     Connection established to " +
                             argument + "\nsetting scribbler forward\n");
  EXPECT_EQ(printed.err, "") << "every echo came back as sent";
  EXPECT_STREQ(rGetForwardness(), "scribbler-forward");
  rDisconnect();
}

// The name travels in two packets of eight characters, so sixteen is the limit: "Seventeen
// chars!!" has 17 and loses its last exclamation mark, while "Sixteen chars!!!" has exactly 16 and
// stays whole.
INSTANTIATE_TEST_SUITE_P(
    Connect, Greeting,
    testing::Values(
        GreetingCase{"default name", {}, "Scribbler Sim", false},
        GreetingCase{"name given", {"--name", "Ada"}, "Ada", false},
        GreetingCase{
            "sixteen characters", {"--name", "Sixteen chars!!!"}, "Sixteen chars!!!", false},
        GreetingCase{
            "longer name cut to sixteen", {"--name=Seventeen chars!!"}, "Seventeen chars!", false},
        GreetingCase{"through the link", {}, "Scribbler Sim", true}),
    quomc_test::CaseName());

TEST(Greeting, SetsScribblerForwardEvenWhenTheRobotWasVimboForward) {
  VirtualRobot robot;
  // The line is a temporary that ends with this statement, before rConnect opens the same device.
  quomc_test::RawLine(robot.device_path()).send({0x80, 0x80});
  capture_output([&] { rConnect(robot.device_path().c_str()); });
  EXPECT_STREQ(rGetForwardness(), "scribbler-forward");
  rDisconnect();
}

// "command" and "meaning" of every line of the robot's log.
std::vector<std::string> logged_commands(const std::string &path) {
  // Group 1 is the command and group 2 the meaning. The alternative with the backslash lets an
  // escaped quote pass without ending the string, and the escapes are kept as logged, which is why
  // the expected names below carry backslashes. With no anchor at the end, later fields are
  // ignored.
  static const std::regex kFields(
      R"re(^\{"time":"[0-9T:.-]+Z","robot":"Scribbler Sim","bytes":"[0-9a-f ]+",)re"
      R"re("command":"((?:[^"\\]|\\.)*)","meaning":"((?:[^"\\]|\\.)*)")re");
  std::vector<std::string> commands;
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) {
    // A client mark is not a command and would fail the pattern below.
    if (quomc_test::is_client_mark(line)) {
      continue;
    }
    std::smatch fields;
    // ASSERT_TRUE can't be used in a function that returns a value. After a mismatch the groups
    // are empty, so ": " is added and the comparison in the caller fails too.
    EXPECT_TRUE(std::regex_search(line, fields, kFields)) << line;
    commands.push_back(fields[1].str() + ": " + fields[2].str());
  }
  return commands;
}

TEST(Greeting, TheRobotLogsEachCommandOfTheGreeting) {
  const std::string log = temporary_path("greeting.jsonl");
  VirtualRobot robot({"--log", log});
  capture_output([&] { rConnect(robot.device_path().c_str()); });
  rDisconnect();
  // Stopped before the log is read, so that the robot has finished writing it.
  EXPECT_EQ(robot.stop(), 0);
  EXPECT_EQ(logged_commands(log),
            (std::vector<std::string>{
                "beep: beep for 30 ms at 784 Hz",
                "beep: beep for 30 ms at 880 Hz",
                "beep: beep for 30 ms at 698 Hz",
                "beep: beep for 30 ms at 349 Hz",
                "beep: beep for 30 ms at 523 Hz",
                "get name 1-8: name characters 1-8 of \\\"Scribbler Sim\\\"",
                "get name 9-16: name characters 9-16 of \\\"Scribbler Sim\\\"",
                "set forwardness: forwardness set to scribbler-forward",
            }));
  unlink(log.c_str());
}

}  // namespace
