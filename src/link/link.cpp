// rSend, rReceive and the descriptor of the open link.
#include "api.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "link/link_io.h"
#include "link/registry.h"

int socket_num = 0;
int robot = 0;
int mode = 0;

namespace {

using quomc::Command;

void send_or_exit(const std::uint8_t *bytes, int length) {
  const ssize_t written = quomc::write_once(socket_num, bytes, static_cast<std::size_t>(length));
  if (written != length) {
    if (written >= 0) {
      errno = EIO;  // a short write leaves errno without a description of its own
    }
    perror("Error in sending command over Bluetooth\n");
    std::exit(1);
  }
}

// The two wheel bytes of a motor packet are exempt: the robot may echo them changed.
bool echo_byte_checked(std::uint8_t command, int position) {
  return command != static_cast<std::uint8_t>(Command::Motors) || (position != 1 && position != 2);
}

void check_echo(const std::uint8_t *bytes, int length) {
  const std::uint8_t command = bytes[0];
  for (int position = 0; position < length; ++position) {
    const std::uint8_t echoed = quomc::read_byte(socket_num);
    if (echoed != bytes[position] && echo_byte_checked(command, position)) {
      std::fprintf(stderr, "Bluetooth communication error of byte %d for command %d\n", position,
                   static_cast<int>(static_cast<std::int8_t>(command)));
    }
  }
}

void discard_state_block() {
  for (int i = 0; i < quomc::kStateBlockBytes; ++i) {
    quomc::read_byte(socket_num);
  }
}

}  // namespace

extern "C" void rSend(const void *data, int length, int echo, int drain) {
  const auto *bytes = static_cast<const std::uint8_t *>(data);
  if (length > 0) {
    send_or_exit(bytes, length);
    if (echo) {
      check_echo(bytes, length);
    }
  }
  if (drain) {
    discard_state_block();
  }
}

extern "C" void rReceive(void *buffer, int count) {
  auto *bytes = static_cast<std::uint8_t *>(buffer);
  for (int i = 0; i < count; ++i) {
    bytes[i] = quomc::read_byte(socket_num);
  }
}

extern "C" void rSetConnection(int descriptor) { socket_num = descriptor; }

extern "C" void rDisconnect(void) { close(socket_num); }
