#include "host/owner_watch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace sim {

OwnerWatch::OwnerWatch(int fd) : fd_(fd) {
  if (fd_ < 0) {
    return;
  }
  // The programs the robot runs must not hold the pipe.
  const int flags = fcntl(fd_, F_GETFD);
  if (flags < 0 || fcntl(fd_, F_SETFD, flags | FD_CLOEXEC) != 0) {
    throw std::runtime_error("--owner-fd " + std::to_string(fd_) + ": " + std::strerror(errno));
  }
}

bool OwnerWatch::gone(short revents) {
  if (fd_ < 0 || (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) {
    return false;
  }
  // Bytes written by the owner mean nothing; only the end of the pipe does.
  char bytes[256];
  const ssize_t got = read(fd_, bytes, sizeof bytes);
  if (got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN))) {
    return false;
  }
  close(fd_);
  fd_ = -1;
  return true;
}

}  // namespace sim
