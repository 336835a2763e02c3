/*
 * Pushes a whole buffer out through a descriptor under a time limit. write_all repeats write_some
 * and enters wait_until_ready only when a write reports that it would block. That wait takes its
 * poll timeout from the Deadline, which starts its clock on first use and keeps the same end
 * through later waits.
 */
#include "common/descriptor_io.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sigpipe.h"

namespace quomc {
namespace {

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

bool is_non_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

}  // namespace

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
  // The destructor of held runs after the write and restores errno, so callers see the write's own
  // error.
  return write(fd, data, size);
}

long long monotonic_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

Deadline Deadline::at(long long milliseconds) {
  Deadline deadline(-1);
  deadline.end_ = milliseconds;
  return deadline;
}

long long Deadline::end() {
  if (end_ == kNotStarted) {
    // Fixed on the first call: a span of 500 first asked at 10000 ends at 10500 however often it
    // is asked again.
    end_ = span_ < 0 ? -1 : monotonic_milliseconds() + span_;
  }
  if (outer_ == nullptr) {
    return end_;
  }
  const long long outer = outer_->end();
  if (outer < 0) {
    return end_;
  }
  // -1 means no limit, so it must not reach std::min, where it would win as the smaller number.
  return end_ < 0 ? outer : std::min(end_, outer);
}

int Deadline::remaining() {
  const long long until = end();
  if (until < 0) {
    return -1;
  }
  const long long left = until - monotonic_milliseconds();
  // A passed end gives 0, since poll() takes a negative timeout as endless; the cap keeps the
  // value within int.
  return left <= 0 ? 0 : static_cast<int>(std::min(left, 2147483647LL));
}

bool Deadline::outer_passed() { return outer_ != nullptr && outer_->remaining() == 0; }

Waited wait_until_ready(int fd, short events, Deadline &deadline, bool stop_on_signal) {
  for (;;) {
    // Recomputed on every pass, so repeated signals cannot stretch the wait.
    const int left = deadline.remaining();
    if (left == 0) {
      return Waited::TimedOut;
    }
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, left);
    if (ready > 0) {
      return Waited::Ready;
    }
    if (ready < 0 && errno == EINTR) {
      if (stop_on_signal) {
        return Waited::Interrupted;
      }
    } else if (ready < 0) {
      return Waited::Ready;
    }
  }
}

Written write_all(int fd, WriteMethod method, const void *data, std::size_t size,
                  Deadline &deadline, ShortWrite policy, bool stop_on_signal) {
  const auto *bytes = static_cast<const std::uint8_t *>(data);
  while (size > 0) {
    const ssize_t written = write_some(fd, method, bytes, size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
      // With 4 of 10 bytes taken on a blocking pipe, this policy fails with 6 unsent.
      if (size > 0 && policy == ShortWrite::FailWhenBlocking && method != WriteMethod::Send &&
          !is_non_blocking(fd)) {
        errno = EIO;
        return Written::Failed;
      }
      continue;
    }
    if (written == 0) {
      // A write returning 0 sets no errno, so one is supplied here.
      errno = EIO;
      return Written::Failed;
    }
    if (errno == EINTR) {
      if (stop_on_signal) {
        return Written::Interrupted;
      }
      continue;
    }
    if (!would_block(errno)) {
      return Written::Failed;
    }
    switch (wait_until_ready(fd, POLLOUT, deadline, stop_on_signal)) {
      case Waited::Ready:
        break;
      case Waited::TimedOut:
        return Written::TimedOut;
      case Waited::Interrupted:
        return Written::Interrupted;
    }
  }
  return Written::Done;
}

}  // namespace quomc
