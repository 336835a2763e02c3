// --view on a real X server (Xvfb): the window shows the robot, and a screenshot after it
// has driven shows it moved. Closing the window leaves the robot running. The window is
// found by its title; screenshots are taken with ImageMagick's import.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "picture_tools.h"
#include "case_name.h"
#include "processes.h"
#include "virtual_robot.h"
#include "window_close.h"
#include "x_server.h"

using quomc_test::Bytes;
using quomc_test::RawLine;
using quomc_test::VirtualRobot;

namespace {

constexpr char kTitle[] = "quomc-sim: the arena from above";

struct Centre {
  double column = 0, row = 0;
  int pixels = 0;
};

// Where the robot's body is on the screen: the middle of its orange pixels.
Centre robot_on_screen() {
  const std::string bytes = quomc_test::output_of("import -window root -depth 8 rgb:- 2>/dev/null");
  const int width = 1024;
  Centre centre;
  for (std::size_t at = 0; at + 2 < bytes.size(); at += 3) {
    const auto red = static_cast<unsigned char>(bytes[at]);
    const auto green = static_cast<unsigned char>(bytes[at + 1]);
    const auto blue = static_cast<unsigned char>(bytes[at + 2]);
    if (red > 230 && green > 120 && green < 175 && blue < 60) {
      const int pixel = static_cast<int>(at / 3);
      const int row = pixel / width;  // whole rows: the pixel's own row
      centre.column += pixel % width;
      centre.row += row;
      ++centre.pixels;
    }
  }
  if (centre.pixels > 0) {
    centre.column /= centre.pixels;
    centre.row /= centre.pixels;
  }
  return centre;
}

// The window's id, waiting up to attempts tenths of a second for it to appear.
std::string find_window(int attempts = 200) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const std::string found = quomc_test::output_of(std::string("xdotool search --name '") +
                                                    kTitle + "' 2>/dev/null || true");
    if (!found.empty()) {
      return found.substr(0, found.find('\n'));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

class LiveView : public quomc_test::XServerSuite {};

void motors(RawLine &line, std::uint8_t first, std::uint8_t second) {
  EXPECT_EQ(line.exchange({0x6D, first, second, 0xFF, 0, 0, 0, 0, 0}, 20).size(), 20u);
}

// How long a test waits for the window to show what it should.
constexpr std::chrono::seconds kShowing{30};

bool body_drawn(const Centre &centre) { return centre.pixels > 500; }

TEST_F(LiveView, ShowsTheRobotMoving) {
  VirtualRobot robot({"--view"});
  ASSERT_NE(find_window(), "") << "no window";
  Centre before;
  ASSERT_TRUE(
      quomc_test::eventually([&] { return body_drawn(before = robot_on_screen()); }, kShowing))
      << "the robot's body is drawn";
  Centre after;
  {
    RawLine line(robot.device_path());
    motors(line, 200, 200);  // 0.3 m/s along +x, about 110 pixels a second on this screen
    EXPECT_TRUE(quomc_test::eventually(
        [&] {
          after = robot_on_screen();
          return body_drawn(after) && after.column - before.column > 60;
        },
        kShowing))
        << "it moved to the right";
    motors(line, 100, 100);
  }
  EXPECT_NEAR(after.row, before.row, 15) << "and not up or down";
  EXPECT_EQ(robot.stop(), 0);
}

// The key below the arena: its magenta stall cross, while the robot has never stalled, and
// the cones' colours.
TEST_F(LiveView, ShowsTheKeyOfWhatItDraws) {
  VirtualRobot robot({"--view"});
  ASSERT_NE(find_window(), "") << "no window";
  int stall_mark = 0, lamp = 0;
  quomc_test::eventually(
      [&] {
        const std::string bytes =
            quomc_test::output_of("import -window root -depth 8 rgb:- 2>/dev/null");
        stall_mark = lamp = 0;
        for (std::size_t at = 0; at + 2 < bytes.size(); at += 3) {
          const auto red = static_cast<unsigned char>(bytes[at]);
          const auto green = static_cast<unsigned char>(bytes[at + 1]);
          const auto blue = static_cast<unsigned char>(bytes[at + 2]);
          stall_mark += red > 240 && green < 30 && blue > 240 ? 1 : 0;
          lamp += red > 240 && green > 190 && green < 210 && blue < 50 ? 1 : 0;
        }
        return stall_mark > 10 && lamp > 10;
      },
      kShowing);
  EXPECT_GT(stall_mark, 10) << "the key's stall cross";
  EXPECT_GT(lamp, 10) << "the solid lamp";
  EXPECT_EQ(robot.stop(), 0);
}

// How many pixels of the screen show colour at a quarter over the floor, as a goal's area is
// filled.
int goal_tinted(const std::string &screen, int red, int green, int blue) {
  const auto over_floor = [](int colour, int floor) { return (colour + 3 * floor) / 4; };
  red = over_floor(red, 225);
  green = over_floor(green, 222);
  blue = over_floor(blue, 210);
  int count = 0;
  for (std::size_t at = 0; at + 2 < screen.size(); at += 3) {
    count += std::abs(static_cast<unsigned char>(screen[at]) - red) +
                         std::abs(static_cast<unsigned char>(screen[at + 1]) - green) +
                         std::abs(static_cast<unsigned char>(screen[at + 2]) - blue) <
                     12
                 ? 1
                 : 0;
  }
  return count;
}

// A goal whose second passes while the robot stands still turns from amber to red: the view
// draws again for the time alone.
TEST_F(LiveView, ShowsAGoalMissedOnceItsTimeIsOverWhileNothingMoves) {
  VirtualRobot robot({"--world", quomc_test::world_file("deadline.json"), "--view"});
  ASSERT_NE(find_window(), "") << "no window";
  int missed = 0;
  EXPECT_TRUE(quomc_test::eventually(
      [&] {
        const std::string screen =
            quomc_test::output_of("import -window root -depth 8 rgb:- 2>/dev/null");
        missed = goal_tinted(screen, 210, 40, 40);
        return missed > 2000;
      },
      kShowing))
      << "the goal's area in red: " << missed << " pixels";
  EXPECT_EQ(robot.stop(), 0);
}

struct CloseCase {
  const char *what;
  void (*close)(const std::string &window);
};

class ClosingTheWindow : public LiveView, public testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingTheWindow, LeavesTheRobotRunning) {
  VirtualRobot robot({"--view"});
  const std::string window = find_window();
  ASSERT_NE(window, "");
  GetParam().close(window);
  EXPECT_TRUE(quomc_test::eventually([] { return find_window(1).empty(); }, kShowing))
      << "the window is gone";
  RawLine line(robot.device_path());
  const Bytes stall{0x4F, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(line.exchange(stall, 10).size(), 10u) << "the robot still answers";
  EXPECT_EQ(robot.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClosingTheWindow,
    testing::Values(CloseCase{"the window manager asks", quomc_test::ask_window_to_close},
                    CloseCase{"the window is destroyed",
                              [](const std::string &window) {
                                quomc_test::output_of("xdotool windowclose " + window);
                              }}),
    quomc_test::CaseName());

// An X server of its own, killed while the robot's program runs: the program kills it, then
// asks the robot for its battery and ends the robot with its own status.
TEST(ViewOnADeadXServer, ClosesTheViewAndTheRobotGoesOn) {
  std::string display;
  const pid_t server = quomc_test::start_x_server(display);
  ASSERT_GT(server, 0) << "Xvfb did not start";
  const std::string program =
      "sleep 0.3; kill -9 " + std::to_string(server) +
      R"(; sleep 0.5; exec 3<>"$1"; printf '\131' >&3; od -An -tx1 -N2 <&3 >&2; exit 3)";
  const std::string printed = quomc_test::output_of(
      "DISPLAY=" + display + " " + QUOMC_SIM_PATH + " --view -- sh -c " +
      quomc_test::quoted(program) + " sh {} 2>&1 >/dev/null; echo \"status $?\"");
  waitpid(server, nullptr, 0);
  EXPECT_EQ(printed,
            "quomc-sim: --view: the connection to the X display was lost; the window is gone and "
            "the robot goes on\n 00 9a\nstatus 3\n");
}

TEST(ViewWithoutDisplay, IsRefusedAtStartWithAMessage) {
  const std::string printed = quomc_test::output_of(std::string("DISPLAY= ") + QUOMC_SIM_PATH +
                                                    " --view 2>&1; echo \"status $?\"");
  EXPECT_EQ(printed, "quomc-sim: --view: cannot open the X display (is DISPLAY set?)\nstatus 1\n");
}

}  // namespace
