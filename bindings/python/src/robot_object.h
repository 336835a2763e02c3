// quomc.Robot: one robot handle, used by one thread at a time. Every exchange runs without the
// GIL, so other Python threads go on meanwhile; a mutex keeps two threads that share one Robot
// from using its handle at once. The handle is interruptible, so that a signal ends a wait and
// its Python handler (Ctrl-C's KeyboardInterrupt) runs at once.
#pragma once

#include <mutex>
#include <optional>
#include <quomc/robot.h>
#include <string>
#include <utility>

#include "failure.h"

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

  // Runs operation(handle) without the GIL and raises its failure as a quomc.Error.
  template <typename Operation>
  void exchange(Operation &&operation) {
    const Failure failure = run(std::forward<Operation>(operation));
    if (failure.status != QUOMC_OK) {
      raise_failure(failure);
    }
  }

  // Closes the link; again does nothing.
  void close();
  bool closed() const { return handle_ == nullptr; }
  const std::string &where() const { return where_; }

 private:
  RobotObject(quomc_robot *handle, std::string where);

  template <typename Operation>
  Failure run(Operation &&operation);

  // Sets the handle up for Python: interruptible, the timeout, the greeting.
  void prepare(std::optional<double> timeout, bool greet);

  quomc_robot *handle_;
  std::string where_;
  std::mutex mutex_;
};

template <typename Operation>
Failure RobotObject::run(Operation &&operation) {
  const pybind11::gil_scoped_release released;
  const std::lock_guard lock(mutex_);
  if (handle_ == nullptr) {
    return Failure{QUOMC_ERR_NO_LINK, "the robot's link is closed: close() was called", 0};
  }
  const int status = operation(handle_);
  return status == QUOMC_OK ? Failure{} : last_failure(status);
}

}  // namespace quomc_python
