#include "link/link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/registry.h"

namespace quomc {
namespace {

// The pace of the slowest line a robot may be on: 1200 baud, 10 bits a byte.
constexpr long long kBytesPerSecond = 120;

constexpr char kTooSlow[] = "the robot answers too slowly";
constexpr char kInterrupted[] = "interrupted by a signal";

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// A read or write of a terminal whose other end has hung up (a pseudo-terminal's master closed,
// a serial adapter unplugged) fails with EIO; on anything else EIO is a plain failure.
bool is_character_device(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
}

// What a failed read or write of fd says about the robot.
Code code_of_error(int error, int fd) {
  switch (error) {
    case EPIPE:
    case ECONNRESET:
      return Code::Gone;
    case EIO:
      return is_character_device(fd) ? Code::Gone : Code::Io;
    case EBADF:
      return Code::NoLink;
    default:
      return Code::Io;
  }
}

// The two wheel bytes of a motor packet are exempt: the robot may echo them changed.
bool echo_byte_checked(std::uint8_t command, int position) {
  return command != static_cast<std::uint8_t>(Command::Motors) || (position != 1 && position != 2);
}

}  // namespace

Failure sending_failure(Code code, const char *reason) {
  return Failure{code, std::string("Error in sending command over Bluetooth\n: ") + reason + "\n"};
}

Failure receiving_failure(Code code, const char *reason) {
  return Failure{code, std::string("Error in receiving from the robot: ") + reason + "\n"};
}

Link::Link(LinkReporter &reporter)
    : reporter_(reporter), own_timeout_(parse_link_timeout(std::getenv("QUOMC_TIMEOUT"), false)) {}

Link::Link(LinkReporter &reporter, int *descriptor)
    : reporter_(reporter), external_fd_(descriptor) {}

void Link::adopt(int fd) {
  if (external_fd_ != nullptr) {
    *external_fd_ = fd;
  }
  fd_ = fd;
  made_ = true;
  closed_ = false;
  broken_.reset();
  method_fd_ = fd;
  method_ = write_method_of(fd);
}

void Link::close() {
  const int fd = external_fd_ != nullptr ? *external_fd_ : fd_;
  if ((closed_ && fd == fd_) || (!made_ && fd == 0) || fd < 0) {
    return;  // closed already, or never opened: the number may belong to another file now
  }
  ::close(fd);
  fd_ = fd;
  made_ = true;
  closed_ = true;
  method_fd_ = -1;
}

const LinkTimeout &Link::timeout() const { return own_timeout_ ? *own_timeout_ : link_timeout(); }

// The descriptor to talk over, or the failure made by failure when there is none: no link made
// yet, or the one that close() closed (whatever file has taken its number since is never
// touched). A client may also store a descriptor in socket_num itself: one that is not 0, once
// seen, counts as a link made.
Result<int> Link::usable(Failure (*failure)(Code, const char *)) {
  if (broken_) {
    return *broken_;
  }
  if (external_fd_ != nullptr) {
    const int fd = *external_fd_;
    if (closed_ && fd != fd_) {
      closed_ = false;  // the client stored another descriptor
    }
    if (fd != 0) {
      made_ = true;
    }
    fd_ = fd;
  }
  if (closed_) {
    return failure(Code::NoLink, std::strerror(EBADF));
  }
  if (!made_) {
    return failure(Code::NoLink, "not connected: call rConnect first");
  }
  return fd_;
}

WriteMethod Link::method_for(int fd) {
  if (method_fd_ != fd) {
    method_fd_ = fd;
    method_ = write_method_of(fd);
  }
  return method_;
}

void Link::begin_exchange(long long bytes, long long extra_milliseconds) {
  const long long wait = timeout().milliseconds;
  exchange_deadline_ =
      Deadline(wait < 0 ? -1
                        : wait + extra_milliseconds +
                              (bytes * 1000 + kBytesPerSecond - 1) / kBytesPerSecond);
}

Failure Link::broken(Failure failure) {
  broken_ = failure;
  return failure;
}

Failure Link::waiting_failure(Failure (*failure)(Code, const char *), Deadline &deadline) {
  if (deadline.outer_passed()) {
    return broken(failure(Code::TooSlow, kTooSlow));
  }
  char reason[64];
  std::snprintf(reason, sizeof reason, "no answer for %s", timeout().text);
  return broken(failure(Code::Timeout, reason));
}

Status Link::write_packet(int fd, const std::uint8_t *bytes, std::size_t size) {
  Deadline deadline(timeout().milliseconds, &exchange_deadline_);
  switch (write_all(fd, method_for(fd), bytes, size, deadline, ShortWrite::FailWhenBlocking,
                    interruptible_)) {
    case Written::Done:
      return {};
    case Written::Failed: {
      const int error = errno;
      Failure failed = sending_failure(code_of_error(error, fd), std::strerror(error));
      failed.error = error;
      return broken(std::move(failed));
    }
    case Written::TimedOut:
      return waiting_failure(sending_failure, deadline);
    case Written::Interrupted:
      return broken(sending_failure(Code::Interrupted, kInterrupted));
  }
  return {};
}

ssize_t Link::read_one(int fd, std::uint8_t *byte) const {
  return method_ == WriteMethod::Send ? recv(fd, byte, 1, MSG_DONTWAIT) : read(fd, byte, 1);
}

// After a read of one byte that did not get it (got is what the read returned): waits and reads
// again until the byte is there, or fails. The wait for this byte starts here.
Status Link::finish_read(int fd, ssize_t got, std::uint8_t *byte, long long extra_milliseconds) {
  const long long wait = timeout().milliseconds;
  Deadline deadline(wait < 0 ? -1 : wait + extra_milliseconds, &exchange_deadline_);
  for (; got != 1; got = read_one(fd, byte)) {
    if (got == 0) {
      return broken(receiving_failure(Code::Gone, "the link was closed"));
    }
    if (errno == EINTR) {
      if (interruptible_) {
        return broken(receiving_failure(Code::Interrupted, kInterrupted));
      }
      continue;
    }
    if (!would_block(errno)) {
      const int error = errno;
      Failure failed = receiving_failure(code_of_error(error, fd), std::strerror(error));
      failed.error = error;
      return broken(std::move(failed));
    }
    switch (wait_until_ready(fd, POLLIN, deadline, interruptible_)) {
      case Waited::Ready:
        break;
      case Waited::TimedOut:
        return waiting_failure(receiving_failure, deadline);
      case Waited::Interrupted:
        return broken(receiving_failure(Code::Interrupted, kInterrupted));
    }
  }
  return {};
}

Status Link::read_bytes(int fd, std::uint8_t *bytes, std::size_t count,
                        long long extra_milliseconds) {
  method_for(fd);
  for (std::size_t i = 0; i < count; ++i) {
    const ssize_t got = read_one(fd, &bytes[i]);
    if (got != 1) {
      if (Status failed = finish_read(fd, got, &bytes[i], extra_milliseconds)) {
        return failed;
      }
    }
  }
  return {};
}

// A wrong echo byte is reported and the exchange goes on; only a failed read is a failure.
Status Link::check_echo(int fd, const std::uint8_t *bytes, int length,
                        long long extra_milliseconds) {
  const std::uint8_t command = bytes[0];
  for (int position = 0; position < length; ++position) {
    std::uint8_t echoed = 0;
    if (Status failed = read_bytes(fd, &echoed, 1, extra_milliseconds)) {
      return failed;
    }
    if (echoed != bytes[position] && echo_byte_checked(command, position)) {
      reporter_.echo_difference(position, command);
    }
  }
  return {};
}

Status Link::command(const std::uint8_t *packet, int length, bool echo, bool drain,
                     long long extra_milliseconds, std::uint8_t *reply, int reply_count) {
  if (length <= 0 && !drain && reply_count <= 0) {
    return {};
  }
  Result<int> link = usable(sending_failure);
  if (!link) {
    return std::move(link.failure());
  }
  const int fd = link.value();
  const int echoed = echo && length > 0 ? length : 0;
  const int block = drain ? kStateBlockBytes : 0;
  const int replied = reply_count > 0 ? reply_count : 0;
  begin_exchange(static_cast<long long>(length > 0 ? length : 0) + echoed + block + replied,
                 extra_milliseconds);
  if (length > 0) {
    if (packet == nullptr) {
      return sending_failure(Code::Argument, std::strerror(EFAULT));
    }
    if (Status failed = write_packet(fd, packet, static_cast<std::size_t>(length))) {
      return failed;
    }
    if (echo) {
      if (Status failed = check_echo(fd, packet, length, extra_milliseconds)) {
        return failed;
      }
    }
  }
  if (drain) {
    std::uint8_t state_block[kStateBlockBytes];
    if (Status failed = read_bytes(fd, state_block, sizeof state_block, extra_milliseconds)) {
      return failed;
    }
  }
  if (replied == 0) {
    return {};
  }
  if (reply == nullptr) {
    return receiving_failure(Code::Argument, std::strerror(EFAULT));
  }
  return read_bytes(fd, reply, static_cast<std::size_t>(replied), 0);
}

Status Link::send_packet(const std::uint8_t *bytes, int length, bool echo, bool drain,
                         long long extra_milliseconds) {
  return command(bytes, length, echo, drain, extra_milliseconds, nullptr, 0);
}

Status Link::receive(std::uint8_t *bytes, int count) {
  if (count <= 0) {
    return {};
  }
  Result<int> link = usable(receiving_failure);
  if (!link) {
    return std::move(link.failure());
  }
  if (bytes == nullptr) {
    return receiving_failure(Code::Argument, std::strerror(EFAULT));
  }
  begin_exchange(count, 0);
  return read_bytes(link.value(), bytes, static_cast<std::size_t>(count), 0);
}

Status Link::pause(std::int32_t microseconds) {
  if (microseconds <= 0) {
    return {};
  }
  timespec remaining{microseconds / 1000000, (microseconds % 1000000) * 1000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    if (interruptible_) {
      return Failure{Code::Interrupted, std::string(kInterrupted) + "\n", EINTR};
    }
  }
  return {};
}

}  // namespace quomc
