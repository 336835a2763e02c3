#include "link/link_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/descriptor_io.h"
#include "link/timeout.h"

namespace quomc {
namespace {

// How the link's descriptor is written and read, decided once for its number: a client that
// stores another number in socket_num gets it decided again on the next call.
struct LinkKind {
  int fd = -1;  // the descriptor this was decided for; -1 before
  WriteMethod method = WriteMethod::Masked;
};

LinkKind known_link;

const LinkKind &link_kind(int fd) {
  if (known_link.fd != fd) {
    learn_link_kind(fd);
  }
  return known_link;
}

long long link_timeout_milliseconds() { return link_timeout().milliseconds; }

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

bool is_non_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

Failure timeout_failure(Failure (*failure)(const char *)) {
  char reason[64];
  std::snprintf(reason, sizeof reason, "no answer for %s", link_timeout().text);
  return failure(reason);
}

}  // namespace

void learn_link_kind(int fd) { known_link = LinkKind{fd, write_method_of(fd)}; }

void forget_link_kind() { known_link = LinkKind{}; }

Failure sending_failure(const char *reason) {
  return Failure{std::string("Error in sending command over Bluetooth\n: ") + reason + "\n"};
}

Failure receiving_failure(const char *reason) {
  return Failure{std::string("Error in receiving from the robot: ") + reason + "\n"};
}

Status write_all(int fd, const std::uint8_t *data, std::size_t size) {
  const WriteMethod method = link_kind(fd).method;
  const bool socket = method == WriteMethod::Send;
  link_timeout();  // a setting that is not a number is warned about on first use
  Deadline deadline(link_timeout_milliseconds, 0);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t written = write_some(fd, method, data + sent, size - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      if (sent < size && !socket && !is_non_blocking(fd)) {
        return sending_failure(std::strerror(EIO));  // a blocking write that fell short
      }
      continue;
    }
    if (written == 0) {
      return sending_failure(std::strerror(EIO));
    }
    if (errno == EINTR) {
      continue;
    }
    if (!would_block(errno)) {
      return sending_failure(std::strerror(errno));
    }
    if (!wait_until_ready(fd, POLLOUT, deadline)) {
      return timeout_failure(sending_failure);
    }
  }
  return {};
}

namespace {

ssize_t read_one(int fd, bool socket, std::uint8_t *byte) {
  return socket ? recv(fd, byte, 1, MSG_DONTWAIT) : read(fd, byte, 1);
}

// After a read of one byte that did not get it (got is what the read returned): waits and
// reads again until the byte is there, or fails. The wait for this byte starts here.
Status finish_read(int fd, bool socket, ssize_t got, std::uint8_t *byte,
                   long long extra_milliseconds) {
  Deadline deadline(link_timeout_milliseconds, extra_milliseconds);
  for (; got != 1; got = read_one(fd, socket, byte)) {
    if (got == 0) {
      return receiving_failure("the link was closed");
    }
    if (errno == EINTR) {
      continue;
    }
    if (!would_block(errno)) {
      return receiving_failure(std::strerror(errno));
    }
    if (!wait_until_ready(fd, POLLIN, deadline)) {
      return timeout_failure(receiving_failure);
    }
  }
  return {};
}

}  // namespace

Result<std::uint8_t> read_byte(int fd, long long extra_milliseconds) {
  std::uint8_t byte = 0;
  if (Status failed = read_bytes(fd, &byte, 1, extra_milliseconds)) {
    return std::move(*failed);
  }
  return byte;
}

Status read_bytes(int fd, std::uint8_t *bytes, std::size_t count, long long extra_milliseconds) {
  const bool socket = link_kind(fd).method == WriteMethod::Send;
  for (std::size_t i = 0; i < count; ++i) {
    const ssize_t got = read_one(fd, socket, &bytes[i]);
    if (got != 1) {
      if (Status failed = finish_read(fd, socket, got, &bytes[i], extra_milliseconds)) {
        return failed;
      }
    }
  }
  return {};
}

}  // namespace quomc
