// The virtual robot's start: a world that takes long to read and draw is ready before the
// device is offered, signals and the time limit end the robot while it is made, and an
// output that could not be written at the end is refused at the start.
#include <csignal>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "picture_tools.h"
#include "virtual_robot.h"

using quomc_test::Bytes;
using quomc_test::output_of;
using quomc_test::RawLine;
using quomc_test::VirtualRobot;

namespace {

// As many points as a world may hold, zigzagging across the widest arena whose floor map has
// centimetre cells: every point of the floor lies near some piece of line.
std::string heaviest_world() {
  std::string path = testing::TempDir() + "quomc-heavy-world-" + std::to_string(getpid());
  std::ofstream file(path);
  file << R"({"arena": {"width": 14, "depth": 14}, "lines": [)";
  for (int line = 0; line < 1000; ++line) {
    file << (line > 0 ? "," : "") << R"({"width": 0.02, "points": [)";
    for (int point = 0; point < 100; ++point) {
      file << (point > 0 ? "," : "") << "[" << 14 * (point % 2) << ", "
           << 14.0 * ((line * 100 + point) % 997) / 997 << "]";
    }
    file << "]}";
  }
  file << R"(], "robot": {"x": 7, "y": 7, "heading": 0}})";
  return path;
}

// What the command prints on both streams and its exit status; SIGKILL ends it when it takes
// too long.
std::string output_and_status(const std::string &command) {
  return output_of("timeout -s KILL 60 sh -c " + quomc_test::quoted(command + " 2>&1") +
                   "; echo \"status $?\"");
}

class Startup : public testing::Test {
 protected:
  static void SetUpTestSuite() { world_ = new std::string(heaviest_world()); }
  static void TearDownTestSuite() {
    unlink(world_->c_str());
    delete world_;
  }
  static std::string sim() { return quomc_test::quoted(QUOMC_SIM_PATH); }
  static std::string *world_;
};

std::string *Startup::world_ = nullptr;

TEST_F(Startup, TheHeaviestWorldIsReadyWhenTheDeviceIsOffered) {
  VirtualRobot robot({"--world", *world_});
  RawLine line(robot.device_path());
  EXPECT_EQ(line.exchange({0x59}, 2), (Bytes{0x00, 0x9A})) << "answered at once";
}

// Neither offers the device.
TEST_F(Startup, TheTimeLimitEndsTheRobotWhileItsWorldIsMade) {
  EXPECT_EQ(output_and_status(sim() + " --max-seconds 0.01 --world " + quomc_test::quoted(*world_)),
            "quomc-sim: time is up after 0.01 s (--max-seconds)\nstatus 124\n");
}

// True once the process blocks SIGTERM: it watches the signals from then on.
bool watches_sigterm(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
    }
  }
  return false;
}

TEST_F(Startup, SigtermEndsTheRobotWhileItsWorldIsMade) {
  VirtualRobot robot({"--world", *world_}, false);
  for (int attempt = 0; attempt < 10000 && !watches_sigterm(robot.pid()); ++attempt) {
    usleep(1000);
  }
  EXPECT_EQ(robot.stop(SIGTERM), 0);
  EXPECT_EQ(robot.output(), "") << "no device offered";
}

TEST_F(Startup, ATraceThatCannotBeWrittenIsRefusedBeforeTheDevice) {
  const std::string trace = "/nonexistent-folder/run.png";
  EXPECT_EQ(
      output_and_status(sim() + " --trace " + trace + " -- true {}"),
      "quomc-sim: cannot write the trace " + trace + ": No such file or directory\nstatus 1\n");
}

}  // namespace
