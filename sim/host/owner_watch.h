// --owner-fd: the read end of a pipe whose other end the program that started quomc-sim holds.
// When every copy of that end is closed (the owner has ended, however it ended), the pipe
// reaches its end and the robot ends as on SIGTERM. It needs no cooperation from the owner's
// last moments, unlike a signal at its parent's death, which follows the parent's thread.
#pragma once

#include <string>

namespace sim {

class OwnerWatch {
 public:
  // fd -1: no owner to watch. A descriptor that is not open throws std::runtime_error.
  explicit OwnerWatch(int fd);

  // The descriptor to poll for POLLIN, or -1 once the owner has gone (or none was given).
  int descriptor() const { return fd_; }
  // After poll() gave revents for descriptor(): whether the owner has gone.
  bool gone(short revents);

 private:
  int fd_;
};

}  // namespace sim
