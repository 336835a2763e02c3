// Writing to a descriptor whose reader may be gone, and waiting on one with a deadline: shared by
// the robot link and by the JPEG writers (files, streams and the viewer's pipe).
//
// A write to a vanished reader must fail with EPIPE instead of ending the client with SIGPIPE.
// How to keep SIGPIPE away depends on the kind of descriptor, so it is decided once per
// descriptor: a socket is written with send() and MSG_NOSIGNAL, which raises no SIGPIPE at all;
// a terminal (a closed one gives EIO) and a regular file never raise it and take a plain write();
// only a pipe, a FIFO or a descriptor of another kind gets the write with SIGPIPE held back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace quomc {

enum class WriteMethod : std::uint8_t {
  Send,    // a socket: send(MSG_NOSIGNAL | MSG_DONTWAIT)
  Plain,   // a terminal or a regular file: write()
  Masked,  // a pipe, a FIFO or anything else: write() with SIGPIPE held back
};

// How fd is to be written, from its kind; Masked when fstat() fails.
WriteMethod write_method_of(int fd);

// write() with SIGPIPE held back.
ssize_t masked_write(int fd, const void *data, std::size_t size);

// One write of at most size bytes by method, as write() returns it: a socket never blocks here.
inline ssize_t write_some(int fd, WriteMethod method, const void *data, std::size_t size) {
  switch (method) {
    case WriteMethod::Send:
      return send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    case WriteMethod::Plain:
      return write(fd, data, size);
    case WriteMethod::Masked:
      break;
  }
  return masked_write(fd, data, size);
}

long long monotonic_milliseconds();

// When a wait gives up. The clock is read only once a call would block, so bytes that are
// already there cost nothing extra.
class Deadline {
 public:
  // What timeout() gives (asked on the first wait; -1 for no limit) plus extra_milliseconds,
  // counted from the first wait.
  Deadline(long long (*timeout)(), long long extra_milliseconds)
      : timeout_(timeout), extra_(extra_milliseconds) {}
  // At a point of CLOCK_MONOTONIC in milliseconds; -1 for no limit.
  static Deadline at(long long milliseconds);

  // Milliseconds left for poll(), -1 for no limit; 0 once the time is up.
  int remaining();

 private:
  long long (*timeout_)();  // null: end_ is fixed
  long long extra_;
  long long end_ = -1;
};

// Waits until fd is ready for events (POLLIN, POLLOUT); false when the deadline passed first.
// A failing poll() returns true: the next read or write reports what is wrong.
bool wait_until_ready(int fd, short events, Deadline &deadline);

}  // namespace quomc
