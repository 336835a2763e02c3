// One link to one robot: its descriptor, how that is read and written, its timeouts, and whether
// it is still in step. The functions of QuomC.h share one Link (link/default_link.h); every robot
// handle holds its own.
//
// The link's system calls are wrapped here once. Interrupted calls are repeated (or, when the
// link is interruptible, end the exchange); a descriptor that would block is waited on with
// poll() for at most the timeout, and a whole exchange for at most its own deadline; a vanished
// peer never raises SIGPIPE. Every failure comes back as a value.
//
// On a socket, bytes move with recv() and send() and MSG_DONTWAIT, so that even a blocking socket
// gets the timeout and bytes already waiting cost one call each. Any other descriptor is read and
// written as it is: one that blocks waits without a timeout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/descriptor_io.h"
#include "common/failure.h"
#include "link/timeout.h"

namespace quomc {

// Where the link's running commentary goes: QuomC.h prints it among the bytes, at the point where
// it happens; a robot handle prints nothing and keeps only the echo differences.
class LinkReporter {
 public:
  virtual ~LinkReporter() = default;
  // A progress line (without its newline), such as "setting scribbler forward"; flushed at once
  // when flush is set.
  virtual void progress(const char *line, bool flush = false) = 0;
  // Byte position of the echo of command differed from what was sent.
  virtual void echo_difference(int position, std::uint8_t command) = 0;
  // A warning (without its newline) about a link that is used all the same.
  virtual void warning(const char *line) = 0;
};

class Link {
 public:
  // For a robot handle: its timeout is QUOMC_TIMEOUT's or the default, read now.
  explicit Link(LinkReporter &reporter);
  // For QuomC.h: the descriptor is whatever *descriptor holds (socket_num), and the timeout is
  // read from QUOMC_TIMEOUT on the first wait.
  Link(LinkReporter &reporter, int *descriptor);
  Link(const Link &) = delete;
  Link &operator=(const Link &) = delete;

  // fd is the new link, open and in step; what was known of an older one no longer counts.
  void adopt(int fd);
  // Closes the descriptor, unless it is closed already or there never was one.
  void close();
  // The descriptor a handle's link holds, or -1.
  int descriptor() const { return fd_; }

  void set_timeout(const LinkTimeout &timeout) { own_timeout_ = timeout; }
  void set_interruptible(bool on) { interruptible_ = on; }
  bool interruptible() const { return interruptible_; }
  LinkReporter &reporter() { return reporter_; }

  // One exchange of rSend: writes length bytes (none for 0), reads their echo and checks it when
  // echo, then reads and drops the state block when drain. Every read may wait
  // extra_milliseconds beyond the timeout (the time the command itself takes).
  Status send_packet(const std::uint8_t *bytes, int length, bool echo, bool drain,
                     long long extra_milliseconds);
  // One exchange of rReceive: reads count bytes into bytes (none for 0 or less).
  Status receive(std::uint8_t *bytes, int count);
  // One command exchange: the packet with its echo and state block as asked, then reply_count
  // bytes of reply.
  Status command(const std::uint8_t *packet, int length, bool echo, bool drain,
                 long long extra_milliseconds, std::uint8_t *reply, int reply_count);

  // Sleeps count microseconds on the caller's thread. A signal resumes the sleep, or, when the
  // link is interruptible, ends it with an "interrupted" failure that leaves the link in step.
  Status pause(std::int32_t microseconds);

 private:
  Result<int> usable(Failure (*failure)(Code, const char *));
  void begin_exchange(long long bytes, long long extra_milliseconds);
  const LinkTimeout &timeout() const;
  Status write_packet(int fd, const std::uint8_t *bytes, std::size_t size);
  Status check_echo(int fd, const std::uint8_t *bytes, int length, long long extra_milliseconds);
  Status read_bytes(int fd, std::uint8_t *bytes, std::size_t count, long long extra_milliseconds);
  Status finish_read(int fd, ssize_t got, std::uint8_t *byte, long long extra_milliseconds);
  ssize_t read_one(int fd, std::uint8_t *byte) const;
  WriteMethod method_for(int fd);
  // The link is out of step after failure: every later exchange fails with it.
  Failure broken(Failure failure);
  Failure waiting_failure(Failure (*failure)(Code, const char *), Deadline &deadline);

  LinkReporter &reporter_;
  int *external_fd_ = nullptr;  // socket_num, for QuomC.h's link
  int fd_ = -1;
  bool made_ = false;    // a descriptor was adopted, or socket_num held one
  bool closed_ = false;  // close() closed the descriptor that fd_ still holds
  int method_fd_ = -1;   // the descriptor that method_ was decided for
  WriteMethod method_ = WriteMethod::Masked;
  std::optional<LinkTimeout> own_timeout_;
  bool interruptible_ = false;
  std::optional<Failure> broken_;
  Deadline exchange_deadline_{-1};
};

// The failures of sending and of receiving, with reason after their message.
Failure sending_failure(Code code, const char *reason);
Failure receiving_failure(Code code, const char *reason);

}  // namespace quomc
