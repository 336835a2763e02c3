/*
 * Wraps a nonblocking eventfd as a wake-up between threads: giving adds one to its counter, taking
 * reads the counter and sets it back to zero.
 */
#include "host/notice.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace sim {

Notice::Notice() : descriptor_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (descriptor_ < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot make a notice between threads");
  }
}

Notice::~Notice() { close(descriptor_); }

void Notice::give() const {
  const std::uint64_t one = 1;
  // The result is ignored: a full counter refuses the write, but the descriptor is readable then
  // anyway.
  [[maybe_unused]] const ssize_t written = write(descriptor_, &one, sizeof one);
}

bool Notice::take() const {
  std::uint64_t count = 0;
  return read(descriptor_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

}  // namespace sim
