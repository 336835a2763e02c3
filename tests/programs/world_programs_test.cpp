// Programs driving the virtual robot through its world, judged by the robot's command log,
// whose every line carries the pose after the command. The examples drive on the world's clock
// (--speed max), which gives the same run on a loaded machine as on a quiet one; the tests that
// drive from here keep the wall clock, so they judge with generous tolerances.
#include <chrono>
#include <algorithm>
#include <cmath>
#include <map>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuomC.h"
#include "picture_tools.h"
#include "case_name.h"
#include "virtual_robot.h"
#include "world/geometry.h"
#include "world/world_file.h"

using quomc_test::RawLine;
using quomc_test::ScratchDir;
using quomc_test::VirtualRobot;

namespace {

struct LoggedPose {
  std::string robot;
  std::string command;
  double x, y, heading;
  bool stalled;
};

std::vector<LoggedPose> poses_in(const std::string &log) {
  std::vector<LoggedPose> poses;
  for (const std::string &line : quomc_test::lines_of(log)) {
    const nlohmann::json entry = nlohmann::json::parse(line);
    if (!entry.contains("command")) {
      continue;  // a client opening or closing the device
    }
    const nlohmann::json &pose = entry.at("pose");
    poses.push_back({entry.at("robot"), entry.at("command"), pose.at("x"), pose.at("y"),
                     pose.at("heading"), pose.at("stalled")});
  }
  return poses;
}

// The command line for a shell, every word quoted.
std::string shell_words(const std::string &program, const std::vector<std::string> &arguments) {
  std::string line = program;
  for (const std::string &argument : arguments) {
    line += " '" + argument + "'";
  }
  return line;
}

struct ProgramRun {
  int status;
  std::string output;
};

ProgramRun run_program(std::vector<std::string> arguments) {
  VirtualRobot robot(std::move(arguments), false);
  ProgramRun result;
  result.output = robot.output(120000);  // the examples print when they end
  result.status = robot.wait();
  return result;
}

// ---- A program of the library's, as a student writes it ---------------------------------

// The robot stands with its board facing a green box 0.6 m away (tests/sim/worlds/box_ahead.json).
class LibraryInTheWorld : public testing::Test {
 protected:
  void SetUp() override { rConnect(robot_.device_path().c_str()); }
  void TearDown() override {
    rStop();
    rDisconnect();
  }
  VirtualRobot robot_{{"--world", quomc_test::world_file("box_ahead.json")}};
};

TEST_F(LibraryInTheWorld, DrivingTowardABoxRaisesTheObstacleReadingsUntilItStallsThere) {
  rSetForwardness("vimbo-forward");
  int first = rGetObstacleTxt("middle", 2);
  int last = first;
  EXPECT_EQ(rGetStall(3), 0) << "free at the start";
  rForward(0.5, -1);  // 0.15 m/s towards the box, left running
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int stall = 0;
  while (stall == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int reading = rGetObstacleTxt("middle", 2);
    EXPECT_GE(reading, last) << "coming closer";
    last = reading;
    stall = rGetStall(3);
  }
  EXPECT_EQ(stall, 1) << "it touched the box";
  EXPECT_GT(last, first + 2000);
  rStop();
  EXPECT_EQ(rGetStall(3), 0) << "stopped, the wheels push no more";
  const Picture picture = rTakePicture();
  const Pixel middle = picture.pixels[128][96];
  EXPECT_GT(middle.green, middle.red + 60) << "the picture shows the green box";
  EXPECT_GT(middle.green, middle.blue + 60);
}

TEST_F(LibraryInTheWorld, TurningOnTheSpotChangesTheLightReadings) {
  int before[3], after[3];
  rGetLightsAll(before, 2);  // the body's front faces the lamp's side
  rTurnLeft(0.5, 1.0);       // 2 rad/s for 1 s: the front turns away from the lamp
  rGetLightsAll(after, 2);
  EXPECT_GT(after[1], before[1] + 100) << "less light: a higher reading";
}

// ---- The examples in the world built in -----------------------------------------------

TEST(Avoid, WandersTheArenaForFifteenSecondsWithoutAStall) {
  const ScratchDir dir;
  const std::string log = dir.file("avoid.jsonl");
  const std::string trace = dir.file("avoid.png");
  const ProgramRun result = run_program({"--speed", "max", "--max-seconds", "60", "--log", log,
                                         "--trace", trace, "--", QUOMC_AVOID_PATH, "{}", "15"});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("wandered for 15 s"), std::string::npos) << result.output;
  const std::vector<LoggedPose> poses = poses_in(log);
  ASSERT_GT(poses.size(), 100u);
  double travelled = 0;
  for (std::size_t i = 0; i < poses.size(); ++i) {
    EXPECT_FALSE(poses[i].stalled) << "stalled at " << poses[i].x << ", " << poses[i].y;
    if (i > 0) {
      travelled += std::hypot(poses[i].x - poses[i - 1].x, poses[i].y - poses[i - 1].y);
    }
  }
  EXPECT_GT(travelled, 0.75) << "it wandered, it did not stand still";
  // Its picture from above has no stall mark on the arena (the marks are magenta crosses; the
  // key below the arena shows one).
  const quomc_test::RgbImage image = quomc_test::decode_with_imagemagick(trace);
  int stall_mark = 0;
  for (int row = 0; row < 40 + 600 + 40; ++row) {  // the margin, 1.5 m at 400 pixels a metre
    for (int column = 0; column < image.width; ++column) {
      const Pixel pixel = image.at(column, row);
      stall_mark += pixel.red > 240 && pixel.green < 30 && pixel.blue > 240;
    }
  }
  EXPECT_EQ(stall_mark, 0);
}

// The line follower keeps its centre within kNearLine of the line loop for a whole lap.
constexpr double kNearLine = 0.05;

// At full speed (0.3 m/s) a lap of the 3.2 m loop takes about 11 s.
TEST(FollowLine, FollowsTheLoopForALapAtFullSpeedWithoutLeavingIt) {
  const ScratchDir dir;
  const std::string log = dir.file("follow.jsonl");
  const ProgramRun result = run_program({"--speed", "max", "--max-seconds", "60", "--log", log,
                                         "--", QUOMC_FOLLOW_LINE_PATH, "{}", "14", "1"});
  ASSERT_EQ(result.status, 0) << result.output;
  const sim::world::Arena arena = sim::world::default_world();
  const sim::world::Polyline &loop = arena.lines.at(0).line;
  const sim::world::Vec centre{arena.width / 2, arena.depth / 2};
  const std::vector<LoggedPose> poses = poses_in(log);
  ASSERT_GT(poses.size(), 100u);
  double around = 0;  // radians round the loop's middle
  double previous = std::atan2(poses[0].y - centre.y, poses[0].x - centre.x);
  for (const LoggedPose &pose : poses) {
    EXPECT_LT(sim::world::distance_to(loop, {pose.x, pose.y}), kNearLine)
        << "off the line at " << pose.x << ", " << pose.y;
    const double angle = std::atan2(pose.y - centre.y, pose.x - centre.x);
    around += sim::world::wrapped(angle - previous);
    previous = angle;
  }
  EXPECT_GT(around, 2 * sim::world::kPi) << "one lap, counter-clockwise";
}

// The tour drives a square of about 0.3 m sides on open floor and comes back to its start.
TEST(TourSquare, SpansAboutThirtyCentimetresEachWayWithoutAStall) {
  const ScratchDir dir;
  const std::string log = dir.file("tour.jsonl");
  const ProgramRun result = run_program({"--speed", "max", "--max-seconds", "60", "--log", log,
                                         "--", QUOMC_TOUR_PATH, "{}", dir.file("tour.jpg")});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<LoggedPose> poses = poses_in(log);
  ASSERT_FALSE(poses.empty());
  const sim::world::Arena arena = sim::world::default_world();
  double low_x = poses[0].x, high_x = poses[0].x, low_y = poses[0].y, high_y = poses[0].y;
  for (const LoggedPose &pose : poses) {
    EXPECT_FALSE(pose.stalled) << "stalled at " << pose.x << ", " << pose.y;
    low_x = std::min(low_x, pose.x);
    high_x = std::max(high_x, pose.x);
    low_y = std::min(low_y, pose.y);
    high_y = std::max(high_y, pose.y);
  }
  EXPECT_NEAR(high_y - low_y, 0.3, 0.06) << "the square's side across";
  EXPECT_GT(high_x - low_x, 0.5) << "a side's length out and the square's side along";
  EXPECT_GT(low_x, 0.1);
  EXPECT_LT(high_x, arena.width - 0.1);
  EXPECT_GT(low_y, 0.1);
  EXPECT_LT(high_y, arena.depth - 0.1);
  EXPECT_NEAR(poses.back().x, poses[0].x, 0.08) << "back at the start";
  EXPECT_NEAR(poses.back().y, poses[0].y, 0.08) << "back at the start";
}

// ---- The examples with several robots --------------------------------------------------

// What the log says of robots sharing an arena: how near any two came, and how far each went.
struct Encounters {
  double nearest = 1e9;  // centre to centre, metres
  std::map<std::string, double> travelled;
  std::map<std::string, int> stalls;
};

Encounters encounters_in(const std::string &log) {
  Encounters seen;
  std::map<std::string, LoggedPose> last;
  for (const LoggedPose &pose : poses_in(log)) {
    if (const auto before = last.find(pose.robot); before != last.end()) {
      seen.travelled[pose.robot] +=
          std::hypot(pose.x - before->second.x, pose.y - before->second.y);
    }
    seen.stalls[pose.robot] += pose.stalled ? 1 : 0;
    last.insert_or_assign(pose.robot, pose);
    for (const auto &[name, other] : last) {
      if (name != pose.robot) {
        seen.nearest = std::min(seen.nearest, std::hypot(pose.x - other.x, pose.y - other.y));
      }
    }
  }
  return seen;
}

constexpr double kBodiesTouch = 0.18;  // two bodies of radius 0.09 m

// Red chases blue by its camera from 0.9 m away (tests/sim/worlds/chase.json); blue backs
// away by its obstacle sensors. In real time on an unpaced line: the chaser needs a picture
// far sooner than the 4.27 s it takes at 115200 baud, and the other polls without a pause, so
// that on the world's clock with a line fast enough for the chaser every world second costs
// more than a wall second.
TEST(ChaseAndFlee, TheChaserClosesInAndTheOtherKeepsAway) {
  const ScratchDir dir;
  const std::string log = dir.file("chase.jsonl");
  const ProgramRun result =
      run_program({"--max-seconds", "90", "--log", log, "--world",
                   quomc_test::world_file("chase.json"), "--run", "red", "--", QUOMC_CHASE_PATH,
                   "{}", "15", "--run", "blue", "--", QUOMC_FLEE_PATH, "{}", "15"});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("chased for 15 s"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("kept away for 15 s"), std::string::npos) << result.output;
  const Encounters seen = encounters_in(log);
  EXPECT_LT(seen.nearest, 0.5) << "red came after blue";
  EXPECT_GT(seen.nearest, kBodiesTouch + 0.02) << "blue kept away: they never touched";
  EXPECT_GT(seen.travelled.at("red"), 0.4);
  EXPECT_GT(seen.travelled.at("blue"), 0.2) << "blue moved off as red came";
  EXPECT_EQ(seen.stalls.at("red") + seen.stalls.at("blue"), 0);
}

// One copy of swarm.c for each of four robots in the world built in.
TEST(Swarm, FourRobotsWanderAndKeepTheirDistance) {
  const ScratchDir dir;
  const std::string log = dir.file("swarm.jsonl");
  const std::string trace = dir.file("swarm.png");
  const ProgramRun result =
      run_program({"--speed", "max", "--max-seconds", "90", "--robots", "4", "--log", log,
                   "--trace", trace, "--", QUOMC_SWARM_PATH, "{}", "20"});
  ASSERT_EQ(result.status, 0) << result.output;
  std::size_t ended = 0;
  for (std::size_t at = result.output.find("swarmed for 20 s"); at != std::string::npos;
       at = result.output.find("swarmed for 20 s", at + 1)) {
    ++ended;
  }
  EXPECT_EQ(ended, 4u) << result.output;
  const Encounters seen = encounters_in(log);
  ASSERT_EQ(seen.travelled.size(), 4u);
  EXPECT_GT(seen.nearest, kBodiesTouch + 0.02) << "no two bodies ever touched";
  for (const auto &[robot, metres] : seen.travelled) {
    EXPECT_GT(metres, 0.2) << robot << " wandered";
    EXPECT_EQ(seen.stalls.at(robot), 0) << robot;
  }
  // The trace shows each robot's body in its own colour (tests/sim/worlds: the palette's
  // first four: orange, teal, magenta, lime).
  const quomc_test::RgbImage image = quomc_test::decode_with_imagemagick(trace);
  const std::vector<Pixel> colours{{255, 140, 0}, {0, 170, 200}, {220, 30, 120}, {120, 200, 40}};
  for (const Pixel &colour : colours) {
    int found = 0;
    for (int row = 0; row < image.height; ++row) {
      for (int column = 0; column < image.width; ++column) {
        const Pixel pixel = image.at(column, row);
        found += std::abs(pixel.red - colour.red) + std::abs(pixel.green - colour.green) +
                     std::abs(pixel.blue - colour.blue) <
                 30;
      }
    }
    EXPECT_GT(found, 500) << "a body of " << colour.red << " " << colour.green << " "
                          << colour.blue;
  }
}

// ---- The trace ------------------------------------------------------------------------

// The pixel of an arena point in a trace of the world built in: 400 pixels a metre, a margin
// of 40 pixels, y up.
std::pair<int, int> trace_pixel(double x, double y) {
  return {static_cast<int>(std::lround(40 + x * 400)),
          static_cast<int>(std::lround(40 + (1.5 - y) * 400))};
}

// The path's colours are strong hues; the floor, the line and the walls are greys.
bool path_coloured(const Pixel &pixel) {
  const int high = std::max({pixel.red, pixel.green, pixel.blue});
  const int low = std::min({pixel.red, pixel.green, pixel.blue});
  return high - low > 100;
}

TEST(Trace, ThePathLiesWhereTheLoggedPosesSay) {
  const ScratchDir dir;
  const std::string log = dir.file("trace.jsonl");
  const std::string trace = dir.file("trace.png");
  {
    VirtualRobot robot({"--log", log, "--trace", trace});
    RawLine line(robot.device_path());
    const auto motors = [&line](std::uint8_t first, std::uint8_t second) {
      line.exchange({0x6D, first, second, 0xFF, 0, 0, 0, 0, 0}, 20);
    };
    motors(150, 150);  // along the line at 0.15 m/s
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    motors(150, 50);  // turning left on the spot
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    motors(150, 150);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    motors(100, 100);
    EXPECT_EQ(robot.stop(), 0);
  }
  const std::vector<LoggedPose> poses = poses_in(log);
  ASSERT_EQ(poses.size(), 4u);
  const quomc_test::RgbImage image = quomc_test::decode_with_imagemagick(trace);
  ASSERT_EQ(image.width, 880);
  ASSERT_EQ(image.height, 755);
  // Between the start and the turn, at the turn, and half way on from it: where the body
  // drawn at the end pose does not cover the path.
  const LoggedPose &start = poses[0], &turn = poses[1], &end = poses[3];
  for (auto [x, y] :
       {std::pair{(start.x + turn.x) / 2, (start.y + turn.y) / 2}, std::pair{turn.x, turn.y},
        std::pair{(turn.x * 3 + end.x) / 4, (turn.y * 3 + end.y) / 4}}) {
    const auto [column, row] = trace_pixel(x, y);
    EXPECT_TRUE(path_coloured(image.at(column, row))) << "no path at " << x << ", " << y;
  }
  // A hand's breadth to the side of the first stretch, there is none.
  const auto [column, row] = trace_pixel((start.x + turn.x) / 2, start.y + 0.05);
  EXPECT_FALSE(path_coloured(image.at(column, row)));
  // Blue at the start, red towards the end.
  const Pixel early = image.at(trace_pixel((start.x + turn.x) / 2, start.y).first,
                               trace_pixel((start.x + turn.x) / 2, start.y).second);
  EXPECT_GT(early.blue, early.red);
}

// ---- The log's poses and the time limit --------------------------------------------------

TEST(LogPose, ATimedRunShowsInThePoseOfTheStop) {
  const ScratchDir dir;
  const std::string log = dir.file("poses.jsonl");
  VirtualRobot robot({"--log", log});
  {
    RawLine line(robot.device_path());
    line.exchange({0x6D, 150, 150, 0xFF, 0, 0, 0, 0, 0}, 20);  // 0.15 m/s
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    line.exchange({0x6D, 100, 100, 0xFF, 0, 0, 0, 0, 0}, 20);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    robot.stop();
    const std::vector<LoggedPose> poses = poses_in(log);
    ASSERT_EQ(poses.size(), 2u);
    EXPECT_NEAR(poses[0].x, 1.0, 0.01) << "it starts where the world says";
    EXPECT_NEAR(poses[1].x - poses[0].x, 0.15 * took, 0.03);
    EXPECT_NEAR(poses[1].y, poses[0].y, 1e-3);
  }
}

struct LimitCase {
  const char *what;
  std::vector<std::string> program;  // empty: none; no word may hold a single quote
  int least_milliseconds;            // until the robot has ended
};

class MaxSeconds : public testing::TestWithParam<LimitCase> {};

TEST_P(MaxSeconds, EndsTheRobotAndItsProgramWithStatus124) {
  std::vector<std::string> arguments{"--max-seconds", "1"};
  if (!GetParam().program.empty()) {
    arguments.emplace_back("--");
    arguments.insert(arguments.end(), GetParam().program.begin(), GetParam().program.end());
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string command =
      shell_words(QUOMC_SIM_PATH, arguments) + " 2>&1 >/dev/null; echo \"status $?\"";
  const std::string printed = quomc_test::output_of(command);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(printed.find("quomc-sim: time is up after 1 s (--max-seconds)"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("status 124\n"), std::string::npos) << printed;
  EXPECT_GE(took, std::chrono::milliseconds(GetParam().least_milliseconds));
  EXPECT_LT(took, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(Limits, MaxSeconds,
                         testing::Values(LimitCase{"no program", {}, 900},
                                         LimitCase{"an endless program", {"sleep", "60"}, 900},
                                         // SIGKILL follows 2 s after SIGTERM.
                                         LimitCase{"a program that ignores SIGTERM",
                                                   {"sh", "-c", "trap \"\" TERM; exec sleep 60"},
                                                   2900}),
                         quomc_test::CaseName());

}  // namespace
