#include "link/link_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace quomc {
namespace {

// Waits until fd is ready for events, so that a non-blocking descriptor is not spun on.
void wait_until_ready(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

bool is_retryable(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

sigset_t sigpipe_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool sigpipe_pending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

void consume_pending_sigpipe(const sigset_t &set) {
  const timespec no_wait{};
  while (sigtimedwait(&set, nullptr, &no_wait) < 0 && errno == EINTR) {
  }
}

}  // namespace

ssize_t write_once(int fd, const void *data, std::size_t size) {
  const sigset_t pipe_only = sigpipe_set();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  const bool already_pending = sigpipe_pending();

  ssize_t written;
  for (;;) {
    written = write(fd, data, size);
    if (written >= 0 || !is_retryable(errno)) {
      break;
    }
    if (errno != EINTR) {
      wait_until_ready(fd, POLLOUT);
    }
  }
  const int error = errno;

  // A SIGPIPE raised by this write belongs to the library, not to the client.
  if (written < 0 && error == EPIPE && !already_pending) {
    consume_pending_sigpipe(pipe_only);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

std::uint8_t read_byte(int fd) {
  for (;;) {
    std::uint8_t byte;
    const ssize_t got = read(fd, &byte, 1);
    if (got == 1) {
      return byte;
    }
    if (got == 0) {
      std::fputs("Error in receiving from the robot: the link was closed\n", stderr);
      std::exit(1);
    }
    if (!is_retryable(errno)) {
      std::fprintf(stderr, "Error in receiving from the robot: %s\n", std::strerror(errno));
      std::exit(1);
    }
    if (errno != EINTR) {
      wait_until_ready(fd, POLLIN);
    }
  }
}

}  // namespace quomc
