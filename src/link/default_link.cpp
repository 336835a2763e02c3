/*
 * Holds the process-wide state of the default link: one Link tied to socket_num, its printing
 * reporter, and the list of device descriptors whose lock a later open can share.
 */
#include "link/default_link.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "QuomC.h"  // socket_num

namespace quomc {

void PrintingReporter::progress(const char *line, bool flush) {
  std::puts(line);
  if (flush) {
    std::fflush(stdout);  // the line shows up before a long wait, also on a pipe
  }
}

void PrintingReporter::echo_difference(int position, std::uint8_t command) {
  // The byte is printed as signed: command 200 shows as -56.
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

// The span views the vector itself, so remembering or forgetting a device can invalidate it.
std::span<const int> default_link_devices() { return opened_devices(); }

void remember_default_link_device(int fd) { opened_devices().push_back(fd); }

void forget_default_link_device(int fd) { std::erase(opened_devices(), fd); }

}  // namespace quomc
