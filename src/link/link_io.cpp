#include "link/link_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sigpipe.h"
#include "link/timeout.h"

namespace quomc {
namespace {

struct LinkKind {
  int fd = -1;  // the descriptor this was learnt for; -1 before
  bool socket = false;
};

LinkKind known_link;

bool is_socket(int fd) {
  if (known_link.fd != fd) {
    struct stat status {};
    known_link.fd = fd;
    known_link.socket = fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
  }
  return known_link.socket;
}

long long now_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// When a wait that started at its first call gives up; the clock is only read once a call
// would block, so bytes that are already there cost nothing extra.
class Deadline {
 public:
  explicit Deadline(long long extra_milliseconds) : extra_(extra_milliseconds) {}

  // Milliseconds left for poll(), -1 for no limit; 0 once the time is up.
  int remaining() {
    const long long timeout = link_timeout().milliseconds;
    if (timeout < 0) {
      return -1;
    }
    if (end_ < 0) {
      end_ = now_milliseconds() + timeout + extra_;
    }
    const long long left = end_ - now_milliseconds();
    return left <= 0 ? 0 : static_cast<int>(left < 2147483647LL ? left : 2147483647LL);
  }

 private:
  long long extra_;
  long long end_ = -1;
};

// Waits until fd is ready for events; false when the deadline passed first.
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
      return true;  // the next read or write reports what is wrong
    }
  }
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

bool is_non_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

ssize_t write_some(int fd, bool socket, const std::uint8_t *data, std::size_t size) {
  if (socket) {
    return send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  const SigpipeHeld held;
  return write(fd, data, size);
}

[[noreturn]] void fail_with_timeout(void (*fail)(const char *)) {
  char reason[64];
  std::snprintf(reason, sizeof reason, "no answer for %s", link_timeout().text);
  fail(reason);
  std::abort();
}

}  // namespace

void forget_link_kind() { known_link = LinkKind{}; }

void fail_sending(const char *reason) {
  std::fprintf(stderr, "Error in sending command over Bluetooth\n: %s\n", reason);
  std::exit(1);
}

void fail_receiving(const char *reason) {
  std::fprintf(stderr, "Error in receiving from the robot: %s\n", reason);
  std::exit(1);
}

void write_all_or_exit(int fd, const std::uint8_t *data, std::size_t size) {
  link_timeout();  // a setting that is not a number is warned about on first use
  const bool socket = is_socket(fd);
  Deadline deadline(0);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t written = write_some(fd, socket, data + sent, size - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      if (sent < size && !socket && !is_non_blocking(fd)) {
        fail_sending(std::strerror(EIO));  // a blocking write that fell short
      }
      continue;
    }
    if (written == 0) {
      fail_sending(std::strerror(EIO));
    }
    if (errno == EINTR) {
      continue;
    }
    if (!would_block(errno)) {
      fail_sending(std::strerror(errno));
    }
    if (!wait_until_ready(fd, POLLOUT, deadline)) {
      fail_with_timeout(fail_sending);
    }
  }
}

std::uint8_t read_byte(int fd, long long extra_milliseconds) {
  const bool socket = is_socket(fd);
  Deadline deadline(extra_milliseconds);
  for (;;) {
    std::uint8_t byte;
    const ssize_t got = socket ? recv(fd, &byte, 1, MSG_DONTWAIT) : read(fd, &byte, 1);
    if (got == 1) {
      return byte;
    }
    if (got == 0) {
      fail_receiving("the link was closed");
    }
    if (errno == EINTR) {
      continue;
    }
    if (!would_block(errno)) {
      fail_receiving(std::strerror(errno));
    }
    if (!wait_until_ready(fd, POLLIN, deadline)) {
      fail_with_timeout(fail_receiving);
    }
  }
}

}  // namespace quomc
