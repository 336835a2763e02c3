#include "robot_object.h"

#include <pybind11/pybind11.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace py = pybind11;

namespace quomc_python {
namespace {

// The last stop waits no longer than this for the robot's answer, whatever the timeout: a robot
// that does not answer must not hold up the end of a block or of the interpreter.
constexpr double kLastStopSeconds = 2.0;

// Every RobotObject that exists. Only changed and read with the GIL held, which is what keeps it
// consistent: constructors, destructors and close_every_robot() all run with it.
std::unordered_set<RobotObject *> &every_robot() {
  static auto *robots = new std::unordered_set<RobotObject *>;  // outlives the interpreter
  return *robots;
}

}  // namespace

RobotObject::RobotObject(quomc_robot *handle, std::string where)
    : handle_(handle), where_(std::move(where)), opener_(getpid()) {
  every_robot().insert(this);
}

RobotObject::RobotObject(RobotObject &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      where_(std::move(other.where_)),
      timeout_(other.timeout_),
      opener_(other.opener_),
      moving_(other.moving_.load()) {
  every_robot().insert(this);
}

RobotObject::~RobotObject() {
  close_holding_gil();
  every_robot().erase(this);
}

RobotObject RobotObject::open(const std::string &where, std::optional<double> timeout, bool greet) {
  quomc_robot *handle = nullptr;
  Failure failure;
  {
    const py::gil_scoped_release released;
    // Finding a board by its serial number takes about 10 s.
    int status = quomc_open(where.c_str(), &handle);
    // A name without a "/" is an address or a serial number to the library; one that is neither
    // but names a file here ("robot.txt") is opened as the path it is, to say what it is.
    if (status == QUOMC_ERR_ARGUMENT && where.find('/') == std::string::npos &&
        access(where.c_str(), F_OK) == 0) {
      const std::string path = "./" + where;
      status = quomc_open(path.c_str(), &handle);
      failure = last_failure(status);
      for (std::size_t at = 0; (at = failure.message.find(path, at)) != std::string::npos;) {
        failure.message.replace(at, path.size(), where);
        at += where.size();
      }
    } else {
      failure = last_failure(status);
    }
  }
  if (handle == nullptr) {
    raise_failure(failure);
  }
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
    timeout_ = timeout;
  }
  if (greet) {
    exchange(quomc_greet);
  }
}

void RobotObject::close() {
  const py::gil_scoped_release released;
  const std::lock_guard lock(mutex_);
  stop_and_close();
}

void RobotObject::close_holding_gil() {
  const std::lock_guard lock(mutex_);
  stop_and_close();
}

void RobotObject::close_every_robot() {
  const std::vector<RobotObject *> robots(every_robot().begin(), every_robot().end());
  for (RobotObject *robot : robots) {
    robot->close_holding_gil();
  }
}

void RobotObject::stop_and_close() {
  if (handle_ == nullptr) {
    return;
  }
  if (moving_ && opener_ == getpid()) {
    if (!(timeout_ > 0.0 && *timeout_ <= kLastStopSeconds)) {
      quomc_set_timeout(handle_, kLastStopSeconds);
    }
    // A link out of step or gone fails at once, and sends nothing.
    quomc_stop(handle_);
  }
  quomc_close(std::exchange(handle_, nullptr));
}

}  // namespace quomc_python
