// The virtual robot's command line: running a program against it, the device link, the
// command log, pacing, and how it ends.
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "virtual_robot.h"

using quomc_test::Bytes;
using quomc_test::lines_of;
using quomc_test::RawLine;
using quomc_test::VirtualRobot;

namespace {

// The process number keeps test programs running side by side apart. Within one process the tests
// must pass different names or clean up after themselves, as the repeated Ending cases do.
std::string temporary_path(const char *what) {
  return testing::TempDir() + "quomc-sim-" + what + "-" + std::to_string(getpid());
}

// lstat looks at the link itself. With stat, a link left behind would count as gone once its
// device had vanished, and the checks for its removal would pass wrongly.
bool exists(const std::string &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// ---- Running a program ----------------------------------------------------------------

struct RunCase {
  const char *what;
  std::vector<std::string> program;
  // What the virtual robot itself must exit with, not always a status the program chose.
  int status;
};

// The instantiated cases run under the suite name Program/Runner, so the plain tests named Runner
// below do not clash with this fixture.
class Runner : public testing::TestWithParam<RunCase> {};

TEST_P(Runner, EndsWithTheProgramsStatus) {
  std::vector<std::string> arguments{"--"};
  arguments.insert(arguments.end(), GetParam().program.begin(), GetParam().program.end());
  VirtualRobot robot(arguments);
  // The output is read before waiting, since a child blocked on a full pipe would never end.
  robot.output();
  EXPECT_EQ(robot.wait(), GetParam().status);
}

// The statuses follow the shell's convention: a program's own code is passed on, death by signal
// gives 128 plus its number (SIGKILL: 128 + 9 = 137), and 127 means not found. In the last case {}
// becomes the device path, so test -c checks the real device.
INSTANTIATE_TEST_SUITE_P(
    Program, Runner,
    testing::Values(RunCase{"success", {"true"}, 0},
                    RunCase{"exit code", {"sh", "-c", "exit 7"}, 7},
                    RunCase{"killed by a signal", {"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
                    RunCase{"not found", {"quomc-sim-test-no-such-program"}, 127},
                    RunCase{"device is a character device", {"test", "-c", "{}"}, 0}),
    quomc_test::CaseName());

TEST(Runner, ReplacesEveryBracePairInTheArgumentsByTheDevicePath) {
  // The three arguments cover a pair alone, two pairs inside one word, and a single brace that
  // must stay as it is. With the device /dev/pts/5 the second one prints as
  // [dev=/dev/pts/5:/dev/pts/5].
  VirtualRobot robot({"--", "printf", "[%s] [%s] [%s]", "{}", "dev={}:{}", "{"});
  const std::string device = robot.device_path();
  EXPECT_EQ(robot.output(), "[" + device + "] [dev=" + device + ":" + device + "] [{]");
  EXPECT_EQ(robot.wait(), 0);
}

TEST(Runner, TheProgramTalksToTheRobot) {
  // The stall query in octal escapes, then the 10 bytes of its answer in hex.
  const std::string script =
      "exec 3<>\"$1\"; printf '\\117\\0\\0\\0\\0\\0\\0\\0\\0' >&3; "
      "od -An -tx1 -N10 <&3 | tr -d ' \\n'";
  // The second "sh" fills $0, so the device path arrives as $1. The script opens it once for
  // reading and writing, which lets the query and its answer use the same descriptor.
  VirtualRobot robot({"--", "sh", "-c", script, "sh", "{}"});
  // The first nine bytes are the query echoed back, 4f and eight zeros; only the last byte, 01, is
  // the answer proper.
  EXPECT_EQ(robot.output(), "4f000000000000000001");  // the stall byte of a free robot
  EXPECT_EQ(robot.wait(), 0);
}

TEST(Runner, PassesTerminationOnToTheProgram) {
  VirtualRobot robot({"--", "sleep", "30"});
  const auto start = std::chrono::steady_clock::now();
  // The status is that of the terminated program, 128 + 15 = 143, as if it had been killed
  // directly.
  EXPECT_EQ(robot.stop(SIGTERM), 128 + SIGTERM);
  // The limit lies well below the 30 s of sleep, so the test cannot pass just because the program
  // ran out by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// ---- Ending ---------------------------------------------------------------------------

class Ending : public testing::TestWithParam<int> {};

TEST_P(Ending, RemovesTheLinkAndKeepsTheLogComplete) {
  const std::string link = temporary_path("ending-link");
  const std::string log = temporary_path("ending.jsonl");
  VirtualRobot robot({"--link", link, "--log", log});
  {
    // The inner block closes the line before the robot is told to stop.
    RawLine line(link);
    line.exchange({0x59}, 2);
    // Nothing is read back for this command. The exchange after it makes sure it was handled:
    // commands are taken in order, so once 0x4F is answered, this one is done too.
    line.send({0x74});
    line.exchange({0x4F, 0, 0, 0, 0, 0, 0, 0, 0}, 10);
  }
  // Without a program to run, a signal is the normal way to end, hence 0 and not 128 plus the
  // signal.
  EXPECT_EQ(robot.stop(GetParam()), 0);
  EXPECT_FALSE(exists(link));
  // One log line for each of the three commands; a last line still in a buffer at the end would be
  // missing here.
  EXPECT_EQ(quomc_test::command_lines_of(log).size(), 3u);
  unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Signal, Ending, testing::Values(SIGINT, SIGTERM, SIGHUP));

// ---- The device link ------------------------------------------------------------------

TEST(Link, PointsAtTheDevice) {
  const std::string link = temporary_path("link");
  VirtualRobot robot({"--link", link});
  char target[256] = {};
  // readlink adds no terminating zero. The array starts zeroed and its last byte is held back, so
  // the target is a proper string for the comparison below.
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(target, robot.device_path());
}

TEST(Link, ReplacesALinkLeftBehind) {
  const std::string link = temporary_path("stale-link");
  // The link dangles, as one does after a run that could not clean up. Creating it must succeed,
  // or the test would only show that a fresh link works.
  ASSERT_EQ(symlink("/dev/pts/nonexistent", link.c_str()), 0);
  VirtualRobot robot({"--link", link});
  RawLine line(link);
  // An answer through the link proves that it now leads to the new device, not just that some link
  // exists.
  EXPECT_EQ(line.exchange({0x59}, 2), (Bytes{0x00, 0x9A}));
  robot.stop();
  EXPECT_FALSE(exists(link));
}

TEST(Link, LeavesAnOrdinaryFileAloneAndRefusesToStart) {
  const std::string path = temporary_path("not-a-link");
  std::ofstream(path) << "keep me\n";
  // The second argument is false wherever the process is expected to end without offering a
  // device, here and in the command line tests below.
  VirtualRobot robot({"--link", path}, false);
  EXPECT_EQ(robot.output(), "");
  // A refusal at start-up gives 1, while a command line that cannot be understood gives 2.
  EXPECT_EQ(robot.wait(), 1);
  EXPECT_EQ(lines_of(path), std::vector<std::string>{"keep me"});
  unlink(path.c_str());
}

// ---- The command log ------------------------------------------------------------------

TEST(Log, OneJsonLinePerCommandWithItsBytesMeaningAndReply) {
  const std::string log = temporary_path("log.jsonl");
  // The fixed world gives the robot a known pose, and none of the commands below moves it, so one
  // pose pattern serves for every line.
  VirtualRobot robot({"--log", log, "--world", quomc_test::world_file("fixed.json")});
  {
    RawLine line(robot.device_path());
    line.exchange({0x6E, 'A', '"', 0xE9, 0, 0, 0, 0, 0}, 20);
    line.exchange({0x43, 0, 0, 0, 0, 0, 0, 0, 0}, 11);
    // An unknown byte gets no echo or reply, so there is nothing to wait for. Just this one byte
    // is skipped: the camera command right behind it must still be understood.
    line.send({0x99});
    // Reading the whole picture also makes sure that all four commands were handled before the
    // robot is stopped.
    line.exchange({0x53}, 49152);
  }
  robot.stop();
  const std::vector<std::string> lines = quomc_test::command_lines_of(log);
  // The checks below index up to lines[3], so a shorter log has to end the test here.
  ASSERT_EQ(lines.size(), 4u);
  const std::string time =
      R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z","robot":"Scribbler Sim",)";
  // Where the fixed world's robot stands, after every command.
  const std::string kPose =
      R"("pose":\{"x":0\.5000,"y":0\.5000,"heading":0\.0,"stalled":false\}\})";
  // regex_match must cover the whole line, which fixes the order of the fields and rules out extra
  // ones. In the pattern a doubled backslash stands for one in the log.
  EXPECT_TRUE(std::regex_match(
      lines[0],
      std::regex(time +
                 R"("bytes":"6e 41 22 e9 00 00 00 00 00","command":"set name 1-8",)"
                 R"("meaning":"name characters 1-8 set; the name is now \\"A\\"\\u00e9\\"",)"
                 R"("echo":true,"state":"64 64 00 00 ff 00 00 01 01 00 01",)"
                 R"("reply":"","reply_bytes":0,)" +
                 kPose)))
      << lines[0];
  // The light value is left open, and the two reply bytes are checked only for their form. State
  // is null because this command answers with a reading instead.
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(time +
                           R"("bytes":"43 00 00 00 00 00 00 00 00",)"
                           R"("command":"left light sensor","meaning":"left light \d+",)"
                           R"("echo":true,"state":null,"reply":"[0-9a-f]{2} [0-9a-f]{2}",)"
                           R"("reply_bytes":2,)" +
                           kPose)))
      << lines[1];
  EXPECT_TRUE(std::regex_match(
      lines[2], std::regex(time +
                           R"("bytes":"99","command":"unknown",)"
                           R"("meaning":"unknown command byte 0x99, skipped",)"
                           R"("echo":false,"state":null,"reply":"","reply_bytes":0,)" +
                           kPose)))
      << lines[2];
  EXPECT_TRUE(std::regex_search(lines[3], std::regex(R"("command":"camera","meaning":"camera )"
                                                     R"(picture of what the board faces)")))
      << lines[3];
  // A long reply is cut to its first 32 bytes and three dots, but reply_bytes still gives the full
  // length.
  EXPECT_TRUE(std::regex_search(lines[3], std::regex(R"("reply":"([0-9a-f]{2} ){32}\.\.\.",)"
                                                     R"("reply_bytes":49152,)" +
                                                     kPose + "$")))
      << lines[3];
  unlink(log.c_str());
}

// ---- Pacing ---------------------------------------------------------------------------

TEST(Baud, AnswersNoFasterThanTheLine) {
  VirtualRobot robot({"--baud", "2400"});  // 240 bytes a second
  RawLine line(robot.device_path());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(line.exchange({0x50}, 60).size(), 60u);  // 60 bytes: 250 ms
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(250));
  // The upper limit only catches a hang; it is wide so that a busy machine does not fail the test.
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A packet written at once still takes its time on the line before the robot has it all: a
// 9-byte motors packet at 300 baud is 300 ms on the way, and its 20-byte answer 666.7 ms back.
TEST(Baud, APacketReachesTheRobotNoFasterThanTheLine) {
  // The line's pace must hold even with --fast.
  VirtualRobot robot({"--baud", "300", "--fast"});  // 30 bytes a second
  RawLine line(robot.device_path());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(line.exchange({0x6D, 100, 100, 0, 0, 0, 0, 0, 0}, 20).size(), 20u);
  const auto took = std::chrono::steady_clock::now() - start;
  // 29 × 10 / 300 s is 966.67 ms. The bound is rounded down, so an answer that arrives exactly on
  // time still passes.
  EXPECT_GE(took, std::chrono::microseconds(966'600));  // 29 bytes of 10 bits at 300 baud
  EXPECT_LT(took, std::chrono::seconds(10));
}

// ---- The command line -----------------------------------------------------------------

TEST(CommandLine, HelpDescribesEveryOption) {
  VirtualRobot robot({"--help"}, false);
  const std::string help = robot.output();
  // This list is kept by hand: a new option is checked only once it is added here. The texts
  // include the values' names and must match the help exactly.
  for (const char *option : {"--link PATH",
                             "--log FILE",
                             "--baud N",
                             "--name NAME",
                             "--help",
                             "-- PROGRAM",
                             "{}",
                             "--world FILE",
                             "--noise",
                             "--seed N",
                             "--trace FILE",
                             "--view",
                             "--max-seconds S",
                             "--robots N",
                             "--run NAME",
                             "{name}",
                             "{NAME}",
                             "--web [ADDRESS:]PORT",
                             "ssh -L 8080:localhost:8080",
                             "--speed FACTOR|max",
                             "--wall-limit S"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(robot.wait(), 0);
}

struct BadCommandLine {
  const char *what;
  std::vector<std::string> arguments;
};

class RefusedCommandLine : public testing::TestWithParam<BadCommandLine> {};

TEST_P(RefusedCommandLine, EndsWithStatusTwoBeforeOpeningAnything) {
  VirtualRobot robot(GetParam().arguments, false);
  // Nothing may appear on the output, so a script reading it cannot take an error for a device
  // path.
  EXPECT_EQ(robot.output(), "");
  EXPECT_EQ(robot.wait(), 2);
}

// Values come both as a separate word and after an equals sign, so both ways are checked. A number
// must fill its whole value (9600x is refused) and stay in range: 65536 is one above the highest
// port. ::1:8080 is refused because it is itself a valid IPv6 address, which leaves unclear where
// the port begins.
INSTANTIATE_TEST_SUITE_P(
    Usage, RefusedCommandLine,
    testing::Values(BadCommandLine{"unknown option", {"--frobnicate"}},
                    BadCommandLine{"baud zero", {"--baud", "0"}},
                    BadCommandLine{"baud not a number", {"--baud", "fast"}},
                    BadCommandLine{"baud with trailing text", {"--baud=9600x"}},
                    BadCommandLine{"log without file", {"--log"}},
                    BadCommandLine{"world without file", {"--world"}},
                    BadCommandLine{"trace without file", {"--trace="}},
                    BadCommandLine{"seed negative", {"--seed", "-1"}},
                    BadCommandLine{"seed not a number", {"--seed=x"}},
                    BadCommandLine{"noise above ten", {"--noise", "11"}},
                    BadCommandLine{"noise negative", {"--noise=-1"}},
                    BadCommandLine{"noise in words", {"--noise", "loud"}},
                    BadCommandLine{"max seconds zero", {"--max-seconds", "0"}},
                    BadCommandLine{"max seconds not a number", {"--max-seconds", "soon"}},
                    BadCommandLine{"speed zero", {"--speed", "0"}},
                    BadCommandLine{"speed negative", {"--speed=-2"}},
                    BadCommandLine{"speed not a number", {"--speed", "fast"}},
                    BadCommandLine{"wall limit negative", {"--wall-limit", "-1"}},
                    BadCommandLine{"wall limit without seconds", {"--wall-limit"}},
                    BadCommandLine{"web without port", {"--web"}},
                    BadCommandLine{"web port too large", {"--web", "65536"}},
                    BadCommandLine{"web port not a number", {"--web=http"}},
                    BadCommandLine{"web address a name", {"--web", "labhost:8080"}},
                    BadCommandLine{"web address without port", {"--web", "127.0.0.1"}},
                    BadCommandLine{"web IPv6 address without brackets", {"--web", "::1:8080"}},
                    BadCommandLine{"no program after the separator", {"--"}},
                    BadCommandLine{"a flag given a value", {"--fast=1"}},
                    BadCommandLine{"a value for no option", {"--list-worlds", "corridor"}}),
    quomc_test::CaseName());

}  // namespace
