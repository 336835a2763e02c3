// quomc.Robot: one robot handle, used by one thread at a time. Every exchange runs without the
// GIL, so other Python threads go on meanwhile; a mutex keeps two threads that share one Robot
// from using its handle at once. The handle is interruptible, so that a signal ends a wait and
// its Python handler (Ctrl-C's KeyboardInterrupt) runs at once.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <quomc/robot.h>
#include <string>
#include <sys/types.h>
#include <utility>

#include "exceptions.h"

namespace quomc_python {

class RobotObject {
 public:
  // Opens where (a device path, a Bluetooth address or a serial number) or wraps fd.
  static RobotObject open(const std::string &where, std::optional<double> timeout, bool greet);
  static RobotObject from_fd(int fd, std::optional<double> timeout, bool greet);

  RobotObject(RobotObject &&other) noexcept;
  RobotObject &operator=(RobotObject &&) = delete;
  RobotObject(const RobotObject &) = delete;
  RobotObject &operator=(const RobotObject &) = delete;
  ~RobotObject();

  // Runs operation(handle) without the GIL and raises its failure as a quomc.Error; an echo
  // that differed meanwhile is a quomc.EchoWarning first.
  template <typename Operation>
  void exchange(Operation &&operation) {
    const Failure failure = run(std::forward<Operation>(operation));
    if (!failure.echo_report.empty()) {
      warn_echo(failure.echo_report);
    }
    if (failure.status != QUOMC_OK) {
      raise_failure(failure);
    }
  }

  // Stops the motors where the link still works, then closes it; again does nothing. close()
  // lets other threads run meanwhile; close_holding_gil() keeps the GIL, for the destructor and
  // the interpreter's exit, when no other thread may free a robot in between.
  void close();
  void close_holding_gil();
  // Closes every robot still open, as the interpreter ends (registered with atexit).
  static void close_every_robot();
  bool closed() const { return handle_ == nullptr; }
  // Whether the motors may be running, as far as this object's own commands tell: a robot left
  // so gets a stop when it is closed.
  void set_moving(bool moving) { moving_ = moving; }
  const std::string &where() const { return where_; }

 private:
  RobotObject(quomc_robot *handle, std::string where);

  template <typename Operation>
  Failure run(Operation &&operation);

  // Sets the handle up for Python: interruptible, the timeout, the greeting.
  void prepare(std::optional<double> timeout, bool greet);
  // With mutex_ held.
  void stop_and_close();

  quomc_robot *handle_;
  std::string where_;
  std::optional<double> timeout_;
  // Only the process that opened the link sends on it: a forked child that ends must not stop
  // its parent's robot.
  pid_t opener_;
  std::atomic<bool> moving_ = false;
  std::mutex mutex_;
};

template <typename Operation>
Failure RobotObject::run(Operation &&operation) {
  const pybind11::gil_scoped_release released;
  const std::lock_guard lock(mutex_);
  if (handle_ == nullptr) {
    return Failure{QUOMC_ERR_NO_LINK, "the robot's link is closed: close() was called", 0, ""};
  }
  long long echoes_before = 0;
  static_cast<void>(quomc_get_echo_differences(handle_, &echoes_before));
  const int status = operation(handle_);
  Failure failure = status == QUOMC_OK ? Failure{} : last_failure(status);
  long long echoes_after = 0;
  const char *report = nullptr;
  if (quomc_get_echo_differences(handle_, &echoes_after) == QUOMC_OK &&
      echoes_after > echoes_before &&
      quomc_get_last_echo_difference(handle_, &report) == QUOMC_OK) {
    failure.echo_report = report;
  }
  return failure;
}

}  // namespace quomc_python
