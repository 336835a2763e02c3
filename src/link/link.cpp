// rSend, rReceive and the descriptor of the open link.
#include "api.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>
#include <unistd.h>

#include "link/boundary.h"
#include "link/link_io.h"
#include "link/link_state.h"
#include "link/registry.h"
#include "link/transfer.h"

int socket_num = 0;
int robot = 0;
int mode = 0;

namespace {

using quomc::Command;

// What the library knows of the link beyond its number. A client may also store a descriptor
// in socket_num itself: one that is not 0, once seen, counts as a link made.
struct LinkState {
  bool made = false;    // rConnect or rSetConnection ran, or socket_num held a descriptor
  bool closed = false;  // rDisconnect closed the descriptor that socket_num still holds
  int closed_fd = -1;
};

LinkState state;

// The descriptor to talk over, or the failure made by failure when there is none: no link made
// yet, or the one that rDisconnect closed (whatever file has taken its number since is never
// touched).
quomc::Result<int> usable_link(quomc::Failure (*failure)(const char *)) {
  const int fd = socket_num;
  if (state.closed && fd != state.closed_fd) {
    state.closed = false;  // the client stored another descriptor
    quomc::forget_link_kind();
  }
  if (fd != 0) {
    state.made = true;
  }
  if (state.closed) {
    return failure(std::strerror(EBADF));
  }
  if (!state.made) {
    return failure("not connected: call rConnect first");
  }
  return fd;
}

// The two wheel bytes of a motor packet are exempt: the robot may echo them changed.
bool echo_byte_checked(std::uint8_t command, int position) {
  return command != static_cast<std::uint8_t>(Command::Motors) || (position != 1 && position != 2);
}

// A wrong echo byte is reported and the exchange goes on; only a failed read is a failure.
quomc::Status check_echo(int fd, const std::uint8_t *bytes, int length,
                         long long extra_milliseconds) {
  const std::uint8_t command = bytes[0];
  for (int position = 0; position < length; ++position) {
    quomc::Result<std::uint8_t> echoed = quomc::read_byte(fd, extra_milliseconds);
    if (!echoed) {
      return std::move(echoed.failure());
    }
    if (echoed.value() != bytes[position] && echo_byte_checked(command, position)) {
      std::fprintf(stderr, "Bluetooth communication error of byte %d for command %d\n", position,
                   static_cast<int>(static_cast<std::int8_t>(command)));
    }
  }
  return {};
}

quomc::Status discard_state_block(int fd, long long extra_milliseconds) {
  std::uint8_t block[quomc::kStateBlockBytes];
  return quomc::read_bytes(fd, block, sizeof block, extra_milliseconds);
}

void disconnect() {
  const int fd = socket_num;
  if ((state.closed && fd == state.closed_fd) || (!state.made && fd == 0)) {
    return;  // closed already, or never opened: the number may belong to another file now
  }
  close(fd);
  state.made = true;
  state.closed = true;
  state.closed_fd = fd;
  quomc::forget_link_kind();
}

}  // namespace

namespace quomc {

void adopt_link(int fd) {
  socket_num = fd;
  state = LinkState{true, false, -1};
  learn_link_kind(fd);
}

Status send_packet(const std::uint8_t *bytes, int length, bool echo, bool drain,
                   long long extra_milliseconds) {
  if (length <= 0 && !drain) {
    return {};
  }
  Result<int> link = usable_link(sending_failure);
  if (!link) {
    return std::move(link.failure());
  }
  const int fd = link.value();
  if (length > 0) {
    if (bytes == nullptr) {
      return sending_failure(std::strerror(EFAULT));
    }
    if (Status failed = write_all(fd, bytes, static_cast<std::size_t>(length))) {
      return failed;
    }
    if (echo) {
      if (Status failed = check_echo(fd, bytes, length, extra_milliseconds)) {
        return failed;
      }
    }
  }
  return drain ? discard_state_block(fd, extra_milliseconds) : Status{};
}

Status receive(std::uint8_t *bytes, int count) {
  if (count <= 0) {
    return {};
  }
  Result<int> link = usable_link(receiving_failure);
  if (!link) {
    return std::move(link.failure());
  }
  if (bytes == nullptr) {
    return receiving_failure(std::strerror(EFAULT));
  }
  return read_bytes(link.value(), bytes, static_cast<std::size_t>(count));
}

}  // namespace quomc

extern "C" void rSend(const void *data, int length, int echo, int drain) {
  quomc::at_c_boundary("rSend", [&] {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    // A beep plays before the robot answers: its reads may wait that much longer.
    const long long extra =
        length > 0 && bytes != nullptr
            ? quomc::command_duration_milliseconds(
                  std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length)))
            : 0;
    return quomc::send_packet(bytes, length, echo != 0, drain != 0, extra);
  });
}

extern "C" void rReceive(void *buffer, int count) {
  quomc::at_c_boundary("rReceive",
                       [&] { return quomc::receive(static_cast<std::uint8_t *>(buffer), count); });
}

extern "C" void rSetConnection(int descriptor) {
  quomc::at_c_boundary("rSetConnection", [&] { quomc::adopt_link(descriptor); });
}

extern "C" void rDisconnect(void) {
  quomc::at_c_boundary("rDisconnect", [] { disconnect(); });
}
