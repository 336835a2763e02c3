// Several robots in one quomc-sim: a device and a line each, the three ways of running
// programs with their exit-status rules, links by name, and the command lines refused.
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "argument_vector.h"
#include "case_name.h"
#include "run_to_exit.h"
#include "virtual_robot.h"

using quomc_test::VirtualRobot;

namespace {

// The process id keeps test processes that run at the same time apart. Nothing is created here, so
// a file from an earlier process with the same id may exist; tests that append unlink the path
// first.
std::string temporary_path(const std::string &what) {
  return testing::TempDir() + "quomc-arena-" + what + "-" + std::to_string(getpid());
}

// lstat looks at the link itself, so a link whose device is already gone still counts as existing.
// stat would miss just that leftover.
bool exists(const std::string &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// "robot NAME on DEVICE" lines, by name.
std::map<std::string, std::string> devices_of(const std::string &output) {
  static const std::regex kLine(R"(^robot ([A-Za-z0-9_-]+) on (/dev/pts/\d+)$)");
  std::map<std::string, std::string> devices;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // The whole line must match; other lines of the output are skipped. Should a name come twice,
    // the later device wins.
    if (std::regex_match(line, match, kLine)) {
      devices[match[1]] = match[2];
    }
  }
  return devices;
}

// For files that several programs append to at the same time, where the order of the lines is not
// fixed.
std::vector<std::string> sorted_lines(const std::string &path) {
  std::vector<std::string> lines = quomc_test::lines_of(path);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Reads the three announcements first and only then opens each device to ask the robot for its
// name.
TEST(SeveralRobots, EachHasADeviceOfItsOwnAndALineThatNamesIt) {
  VirtualRobot sim({"--robots", "3", "--fast"}, false);
  std::map<std::string, std::string> devices;
  for (int i = 0; i < 3; ++i) {
    const std::string line = sim.read_line();
    const auto one = devices_of(line);
    ASSERT_EQ(one.size(), 1u) << line;
    devices.insert(one.begin(), one.end());
  }
  // insert ignores a name already present, so three entries prove three different names.
  ASSERT_EQ(devices.size(), 3u);
  for (const char *name : {"robot1", "robot2", "robot3"}) {
    ASSERT_TRUE(devices.count(name)) << name;
    quomc_test::RawLine line(devices[name]);
    line.send({0x4E, 0, 0, 0, 0, 0, 0, 0, 0});  // get name 1-8, echoed
    // 17 bytes are the 9 sent, which come back as the echo, and 8 of name. The name therefore
    // starts at offset 9, and its first six characters are compared, as "robot1" has six.
    const quomc_test::Bytes answer = line.receive(17);
    ASSERT_EQ(answer.size(), 17u);
    EXPECT_EQ(std::string(answer.begin() + 9, answer.begin() + 15), name)
        << "the robot's name is its name on the wire";
  }
  EXPECT_EQ(sim.stop(), 0);
}

// ---- The three ways of running programs ------------------------------------------------

// Each program appends "NAME-OR-DEVICES" to a file and ends with a status of its own.
struct ProgramCase {
  const char *what;
  std::vector<std::string> arguments;
  std::vector<std::string> lines;  // what the programs wrote, sorted; DEV(x) is x's device
  int status;
};

class Programs : public testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, RunAsToldAndEndWithTheStatusTheRulesGive) {
  const std::string out = temporary_path("programs");
  // The scripts append, so lines left from an earlier run would be counted as this run's.
  unlink(out.c_str());
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string &argument : arguments) {
    if (argument == "OUT") {
      argument = out;
    }
  }
  VirtualRobot sim(arguments, false);
  // The devices are known only from what the sim printed, so the expected lines can be completed
  // only after the run.
  const std::map<std::string, std::string> devices = devices_of(sim.output());
  EXPECT_EQ(sim.wait(), GetParam().status);
  std::vector<std::string> expected;
  for (std::string line : GetParam().lines) {
    for (const auto &[name, device] : devices) {
      // Replaces each DEV(name) by the device announced for it. The length is the name plus 5, for
      // "DEV(" and ")": "DEV(robot1)" has 6 + 5 = 11 characters. The search starts over each time
      // and ends because a device path contains no "DEV(".
      for (std::size_t at = line.find("DEV(" + name + ")"); at != std::string::npos;
           at = line.find("DEV(" + name + ")")) {
        line.replace(at, name.size() + 5, device);
      }
    }
    expected.push_back(line);
  }
  // Sorted only after the replacement, because the device paths may sort differently from the
  // names they stand for.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted_lines(out), expected);
  unlink(out.c_str());
}

// sh -c SCRIPT $0 $1 ...: the script writes "$0 $1" to the file given as $2.
const char kWrite[] =
    R"(echo "$0 $1" >> "$2"; case "$1" in robot2|b) exit 5;; robot3) exit 3;; esac)";
// Status 6 is one that kWrite does not use, so it can only come from the single shared copy.
const char kWriteAll[] = R"(echo "$0 $1" >> "$2"; exit 6)";

// In kWrite robot2 exits 5 and robot3 exits 3. The first case expects 5 since robot2 comes before
// robot3, and the third expects 5 too although --run names robot3 first: the robots' order counts,
// not that of the command line. In the fourth case robot2 has no program, which is no failure. In
// the last, robot1 exits 5 but robot2 sleeps past the limit of 2 seconds, and 124 takes
// precedence.
INSTANTIATE_TEST_SUITE_P(
    ThreeWays, Programs,
    testing::Values(
        ProgramCase{"one copy per robot, the first failure in the world's order",
                    {"--fast", "--robots", "3", "--", "sh", "-c", kWrite, "{}", "{name}", "OUT"},
                    {"DEV(robot1) robot1", "DEV(robot2) robot2", "DEV(robot3) robot3"},
                    5},
        ProgramCase{
            "one copy for all, with each robot's device by name",
            {"--fast", "--robots", "2", "--", "sh", "-c", kWriteAll, "{robot2}", "{robot1}", "OUT"},
            {"DEV(robot2) DEV(robot1)"},
            6},
        ProgramCase{"a program for each robot, ranked by the robots' order",
                    {"--fast", "--robots", "3",  "--run",  "robot3", "--",     "sh",
                     "-c",     kWrite,     "{}", "{name}", "OUT",    "--run",  "robot2",
                     "--",     "sh",       "-c", kWrite,   "{}",     "{name}", "OUT"},
                    {"DEV(robot2) robot2", "DEV(robot3) robot3"},
                    5},
        ProgramCase{"every program succeeds",
                    {"--fast", "--robots", "2", "--run", "robot1", "--", "sh", "-c", kWrite, "{}",
                     "{name}", "OUT"},
                    {"DEV(robot1) robot1"},
                    0},
        ProgramCase{"time is up",
                    {"--speed", "max", "--robots", "2", "--max-seconds", "2", "--", "sh", "-c",
                     R"(echo "$1" >> "$2"; [ "$1" = robot1 ] && exit 5; exec sleep 60)", "{}",
                     "{name}", "OUT"},
                    {"robot1", "robot2"},
                    124}),
    quomc_test::CaseName());

// The second program writes half a second after the first has ended. A sim that ended with the
// first would lose the line "second". The lines are compared unsorted, as their order matters
// here.
TEST(SeveralRobots, TheSimEndsOnlyWhenEveryProgramHasEnded) {
  const std::string out = temporary_path("order");
  unlink(out.c_str());
  VirtualRobot sim(
      {"--fast", "--robots", "2", "--run", "robot1", "--", "sh", "-c", R"(echo first >> "$0")", out,
       "--run", "robot2", "--", "sh", "-c", R"(sleep 0.5; echo second >> "$0")", out},
      false);
  sim.output();
  EXPECT_EQ(sim.wait(), 0);
  EXPECT_EQ(quomc_test::lines_of(out), (std::vector<std::string>{"first", "second"}));
  unlink(out.c_str());
}

// ---- Links ---------------------------------------------------------------------------

TEST(SeveralRobots, LinksByNameAreMadeAndRemovedAtTheEnd) {
  const std::string stem = temporary_path("link");
  const std::string out = stem + "-seen";
  unlink(out.c_str());
  // {name} is replaced both in the link's path and in the program's arguments, so each copy reads
  // the link of its own robot while the sim is running.
  VirtualRobot sim({"--fast", "--robots", "2", "--link", stem + "-{name}", "--", "sh", "-c",
                    R"(readlink "$0" >> "$1")", stem + "-{name}", out},
                   false);
  const std::map<std::string, std::string> devices = devices_of(sim.output());
  EXPECT_EQ(sim.wait(), 0);
  // The links' targets are compared with the devices announced in the output, both sorted because
  // the two copies may finish in either order.
  std::vector<std::string> linked{devices.at("robot1"), devices.at("robot2")};
  std::sort(linked.begin(), linked.end());
  EXPECT_EQ(sorted_lines(out), linked) << "each link led to its robot's device";
  EXPECT_FALSE(exists(stem + "-robot1"));
  EXPECT_FALSE(exists(stem + "-robot2"));
  // The pid file that goes with a link, named after it, must be gone as well.
  EXPECT_FALSE(exists(stem + "-robot1.quomc-sim.pid"));
  unlink(out.c_str());
}

// ---- Command lines refused -----------------------------------------------------------

struct RefusedCase {
  const char *what;
  std::vector<std::string> arguments;
  // Only the part between the "quomc-sim: " prefix and the closing hint; the test adds both.
  std::string message;
};

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, EndsWithStatusTwoAndSaysWhy) {
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string &argument : arguments) {
    // Stands for the path of a world file with two robots, which is looked up when the test runs.
    if (argument == "TWO_ROBOTS") {
      argument = quomc_test::world_file("two_robots.json");
    }
  }
  // The first argument of a process is by convention its own name, so the path goes in front of
  // the options.
  arguments.insert(arguments.begin(), QUOMC_SIM_PATH);
  const quomc_test::Ended ended = quomc_test::run_to_exit([&] {
    std::vector<char *> argv = quomc_test::argument_vector(arguments);
    execv(QUOMC_SIM_PATH, argv.data());
  });
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.out, "") << "no device is announced";
  // The whole of standard error is compared, so a change to the wording of a message has to be
  // made in the table below too.
  EXPECT_EQ(ended.err, "quomc-sim: " + GetParam().message + "\nTry 'quomc-sim --help'.\n");
}

// 0 and 65 are the values just outside the accepted range of 1 to 64. The two --name cases differ
// in where the robots come from, --robots or a world file, and the message must name the right
// source.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Refused,
    testing::Values(
        RefusedCase{
            "no robots", {"--robots", "0"}, "--robots needs a whole number of robots from 1 to 64"},
        RefusedCase{"too many robots",
                    {"--robots", "65"},
                    "--robots needs a whole number of robots from 1 to 64"},
        RefusedCase{"robots and a world file",
                    {"--robots", "2", "--world", "TWO_ROBOTS"},
                    "--robots places robots in the world built in; a world file lists its own "
                    "robots under \"robots\""},
        RefusedCase{"a name for several",
                    {"--robots", "2", "--name", "Zed"},
                    "--name names the one robot; with several robots their names come from "
                    "--robots (robot1, robot2, ...)"},
        RefusedCase{"a name for several in a world file",
                    {"--world", "TWO_ROBOTS", "--name", "Zed"},
                    "--name names the one robot; with several robots their names come from the "
                    "world file"},
        RefusedCase{"a link without a name",
                    {"--robots", "2", "--link", "/tmp/x"},
                    "--link needs {name} in its path with several robots, for example --link "
                    "/tmp/robot-{name}"},
        RefusedCase{"a program for no such robot",
                    {"--robots", "2", "--run", "robot9", "--", "true"},
                    "--run robot9: there is no robot of that name"},
        RefusedCase{
            "the same robot twice",
            {"--robots", "2", "--run", "robot1", "--", "true", "--run", "robot1", "--", "true"},
            "--run robot1 is given twice; give each robot one program"},
        RefusedCase{"run without its separator",
                    {"--robots", "2", "--run", "robot1", "true"},
                    "--run needs a robot's name, then -- and the program: --run NAME -- PROGRAM "
                    "[ARG]..."}),
    quomc_test::CaseName());

}  // namespace
