// rSend, rReceive and the descriptor of the open link.
#include "api.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "common/boundary.h"
#include "link/default_link.h"
#include "link/registry.h"

int socket_num = 0;
int robot = 0;
int mode = 0;

namespace quomc {

void PrintingReporter::progress(const char *line, bool flush) {
  std::puts(line);
  if (flush) {
    std::fflush(stdout);  // the line shows up before a long wait, also on a pipe
  }
}

void PrintingReporter::echo_difference(int position, std::uint8_t command) {
  std::fprintf(stderr, "Bluetooth communication error of byte %d for command %d\n", position,
               static_cast<int>(static_cast<std::int8_t>(command)));
}

void PrintingReporter::warning(const char *line) { std::fprintf(stderr, "%s\n", line); }

Link &default_link() {
  static PrintingReporter reporter;
  static Link link(reporter, &socket_num);
  return link;
}

namespace {

std::vector<int> &opened_devices() {
  static std::vector<int> devices;
  return devices;
}

}  // namespace

std::span<const int> default_link_devices() { return opened_devices(); }

void remember_default_link_device(int fd) { opened_devices().push_back(fd); }

void forget_default_link_device(int fd) { std::erase(opened_devices(), fd); }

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
    return quomc::default_link().send_packet(bytes, length, echo != 0, drain != 0, extra);
  });
}

extern "C" void rReceive(void *buffer, int count) {
  quomc::at_c_boundary("rReceive", [&] {
    return quomc::default_link().receive(static_cast<std::uint8_t *>(buffer), count);
  });
}

extern "C" void rSetConnection(int descriptor) {
  quomc::at_c_boundary("rSetConnection", [&] { quomc::default_link().adopt(descriptor); });
}

extern "C" void rDisconnect(void) {
  quomc::at_c_boundary("rDisconnect", [] {
    quomc::forget_default_link_device(socket_num);
    quomc::default_link().close();
  });
}
