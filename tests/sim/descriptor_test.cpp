// Clients connecting to and leaving the virtual robot again and again: neither the client
// nor the robot is left holding descriptors.
#include <algorithm>
#include <dirent.h>
#include <string>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "virtual_robot.h"

using quomc_test::VirtualRobot;

namespace {

constexpr int kCycles = 40;

int open_descriptors(const std::string &process) {
  DIR *directory = opendir(("/proc/" + process + "/fd").c_str());
  if (directory == nullptr) {
    return -1;
  }
  int count = 0;
  while (readdir(directory) != nullptr) {
    ++count;
  }
  closedir(directory);
  return count;
}

// The robot opens its device for a moment itself to clear what a client left unread, so its
// count is the least seen over a while.
int settled_descriptors(const std::string &process) {
  int least = open_descriptors(process);
  for (int i = 0; i < 10; ++i) {
    usleep(20000);
    least = std::min(least, open_descriptors(process));
  }
  return least;
}

TEST(ConnectCycles, LeakNoDescriptorInTheClientOrTheRobot) {
  VirtualRobot robot({"--fast"});  // the greeting's beeps are answered at once
  const std::string robot_process = std::to_string(robot.pid());
  const auto cycle = [&] {
    const auto printed = quomc_test::capture_output([&] {
      rConnect(robot.device_path().c_str());
      rDisconnect();
    });
    EXPECT_EQ(printed.out.rfind("Hello, I'm Scribbler Sim\n", 0), 0u) << printed.out;
  };
  cycle();  // anything opened once, on first use, is open before counting
  const int client_before = open_descriptors("self");
  const int robot_before = settled_descriptors(robot_process);
  for (int i = 0; i < kCycles; ++i) {
    cycle();
  }
  EXPECT_EQ(open_descriptors("self"), client_before);
  EXPECT_EQ(settled_descriptors(robot_process), robot_before);
  EXPECT_EQ(robot.stop(), 0) << "the robot served every cycle and ends cleanly";
}

}  // namespace
