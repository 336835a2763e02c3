/*
 * Opens, prepares and closes a robot handle for Python. Both factories wrap the raw handle in a
 * RobotObject before prepare() runs, so that when a setting or the greeting fails, the destructor
 * closes the link. A null handle marks a closed robot, and run() tests for it under the mutex.
 */
#include <pybind11/pybind11.h>

#include "robot_object.h"

namespace py = pybind11;

namespace quomc_python {

RobotObject::RobotObject(quomc_robot *handle, std::string where)
    : handle_(handle), where_(std::move(where)) {}

RobotObject::RobotObject(RobotObject &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), where_(std::move(other.where_)) {}

RobotObject::~RobotObject() { quomc_close(handle_); }

RobotObject RobotObject::open(const std::string &where, std::optional<double> timeout, bool greet) {
  quomc_robot *handle = nullptr;
  // Finding a board by its serial number takes about 10 s.
  call_without_gil([&] { return quomc_open(where.c_str(), &handle); });
  RobotObject robot(handle, where);
  robot.prepare(timeout, greet);
  return robot;
}

RobotObject RobotObject::from_fd(int fd, std::optional<double> timeout, bool greet) {
  quomc_robot *handle = nullptr;
  check(quomc_open_fd(fd, &handle));
  RobotObject robot(handle, "descriptor " + std::to_string(fd));
  robot.prepare(timeout, greet);
  return robot;
}

void RobotObject::prepare(std::optional<double> timeout, bool greet) {
  check(quomc_set_interruptible(handle_, 1));
  if (timeout) {
    check(quomc_set_timeout(handle_, *timeout));
  }
  if (greet) {
    exchange(quomc_greet);
  }
}

void RobotObject::close() {
  // The GIL goes first: waiting for the mutex with it held would stall the other Python threads
  // until a running exchange ends.
  const py::gil_scoped_release released;
  const std::lock_guard lock(mutex_);
  quomc_close(std::exchange(handle_, nullptr));
}

}  // namespace quomc_python
