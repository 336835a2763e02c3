#include "common/descriptor_io.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sigpipe.h"

namespace quomc {

WriteMethod write_method_of(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return WriteMethod::Masked;
  }
  if (S_ISSOCK(status.st_mode)) {
    return WriteMethod::Send;
  }
  if (S_ISREG(status.st_mode) || (S_ISCHR(status.st_mode) && isatty(fd) == 1)) {
    return WriteMethod::Plain;
  }
  return WriteMethod::Masked;
}

ssize_t masked_write(int fd, const void *data, std::size_t size) {
  const SigpipeHeld held;
  return write(fd, data, size);
}

long long monotonic_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

Deadline Deadline::at(long long milliseconds) {
  Deadline deadline(nullptr, 0);
  deadline.end_ = milliseconds;
  return deadline;
}

int Deadline::remaining() {
  if (end_ < 0) {
    const long long timeout = timeout_ != nullptr ? timeout_() : -1;
    if (timeout < 0) {
      return -1;
    }
    end_ = monotonic_milliseconds() + timeout + extra_;
  }
  const long long left = end_ - monotonic_milliseconds();
  return left <= 0 ? 0 : static_cast<int>(left < 2147483647LL ? left : 2147483647LL);
}

bool wait_until_ready(int fd, short events, Deadline &deadline) {
  for (;;) {
    const int left = deadline.remaining();
    if (left == 0) {
      return false;
    }
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, left);
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return true;
    }
  }
}

}  // namespace quomc
