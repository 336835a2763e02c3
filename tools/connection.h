// The robot the tool talks to, through a handle of quomc/robot.h. Nothing in the library ends
// the tool: a failure comes out of check() as a RobotFailure, for run_on_robot to put the
// terminal back, print its one line and end with status 1.
#pragma once

#include <quomc/robot.h>

#include <stdexcept>
#include <string>

namespace quomc_tool {

// The library's message for a failed call, made one line.
class RobotFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws a RobotFailure for any status but QUOMC_OK. A wrong echo of the connection's robot is
// only reported on standard error, as QuomC.h reports it: the exchange was completed and the
// command goes on.
void check(int status);

// The handle, closed at the end of the scope.
class Connection {
 public:
  // Opens the link to where, in any form quomc_open takes.
  explicit Connection(const std::string &where);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  quomc_robot *handle() const { return handle_; }

  // rConnect's greeting, with its lines on standard error: five beeps, "Hello, I'm NAME", the
  // connection line, and scribbler-forward.
  void greet(const std::string &where);

  // Sets the forwardness, with the library's line on standard error.
  void set_forwardness(const std::string &direction);

  // The robot's name, made safe for a terminal.
  std::string name();

 private:
  quomc_robot *handle_ = nullptr;
};

}  // namespace quomc_tool
