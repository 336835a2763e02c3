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
  // milliseconds after the first wait (-1 for no limit), and never later than outer, a deadline
  // that spans more than this one wait (a whole exchange), when one is given.
  explicit Deadline(long long milliseconds, Deadline *outer = nullptr)
      : span_(milliseconds), outer_(outer) {}
  // At a point of CLOCK_MONOTONIC in milliseconds; -1 for no limit.
  static Deadline at(long long milliseconds);

  // Milliseconds left for poll(), -1 for no limit; 0 once the time is up.
  int remaining();
  // Whether the time that is up is the outer deadline's.
  bool outer_passed();

 private:
  static constexpr long long kNotStarted = -2;
  long long end();

  long long span_;
  Deadline *outer_;
  long long end_ = kNotStarted;  // -1: no limit
};

enum class Waited : std::uint8_t {
  Ready,        // fd is ready, or poll() failed and the next call will say why
  TimedOut,     // the deadline passed first
  Interrupted,  // a signal came, and the caller asked to stop then
};

// Waits until fd is ready for events (POLLIN, POLLOUT). A signal resumes the wait, or with
// stop_on_signal ends it.
Waited wait_until_ready(int fd, short events, Deadline &deadline, bool stop_on_signal = false);

// What to make of a write that took only part of the bytes.
enum class ShortWrite : std::uint8_t {
  Continue,          // write the rest
  FailWhenBlocking,  // a failure on a blocking descriptor that is not a socket (EIO)
};

enum class Written : std::uint8_t {
  Done,
  Failed,  // errno says why (EIO for a write of no bytes or a short one that the policy refuses)
  TimedOut,
  Interrupted,
};

// Writes all size bytes to fd by method. A write that would block waits for fd until deadline;
// a signal resumes the write, or with stop_on_signal ends it.
Written write_all(int fd, WriteMethod method, const void *data, std::size_t size,
                  Deadline &deadline, ShortWrite policy, bool stop_on_signal = false);

}  // namespace quomc
