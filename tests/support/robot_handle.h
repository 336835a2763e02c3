// A robot handle for a test, closed at the end of the scope: on the near end of a scripted peer,
// or on the device of a virtual robot.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "quomc/robot.h"
#include "scripted_peer.h"

namespace quomc_test {

struct HandleCloser {
  void operator()(quomc_robot *robot) const { quomc_close(robot); }
};
using RobotHandle = std::unique_ptr<quomc_robot, HandleCloser>;

// A handle made with quomc_open_fd on descriptor; it fails the test when none can be made.
inline RobotHandle handle_on(int descriptor) {
  quomc_robot *robot = nullptr;
  EXPECT_EQ(quomc_open_fd(descriptor, &robot), QUOMC_OK) << quomc_last_error();
  return RobotHandle(robot);
}

// A handle made with quomc_open on where.
inline RobotHandle opened(const std::string &where) {
  quomc_robot *robot = nullptr;
  EXPECT_EQ(quomc_open(where.c_str(), &robot), QUOMC_OK) << quomc_last_error();
  return RobotHandle(robot);
}

// A scripted peer whose near end belongs to a handle.
struct PeerWithHandle {
  ScriptedPeer peer{NearEnd::Handle};
  RobotHandle robot = handle_on(peer.client_descriptor());

  quomc_robot *get() const { return robot.get(); }
};

}  // namespace quomc_test
