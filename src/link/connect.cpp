/*
 * Picks the way to open a link from the spelling of its name, and plugs gaps among descriptors 0
 * to 2.
 */
#include "link/connect.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "link/device.h"

namespace quomc {

bool is_device_path(const char *where) { return std::strchr(where, '/') != nullptr; }

Result<int> open_link(const char *where, LinkReporter &reporter, std::span<const int> sharers) {
  return is_device_path(where) ? open_device(where, reporter, sharers)
                               : connect_over_bluetooth(where, reporter);
}

void fill_standard_descriptors() {
  // Upward order matters: with 0 and 2 closed, starting at 2 would fill 0 and leave 2 closed.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);  // the lowest free number: fd
    }
  }
}

}  // namespace quomc
