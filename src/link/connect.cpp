#include "link/connect.h"

#include <cstring>

#include "link/device.h"

namespace quomc {

bool is_device_path(const char *where) { return std::strchr(where, '/') != nullptr; }

Result<int> open_link(const char *where, LinkReporter &reporter, std::span<const int> sharers) {
  return is_device_path(where) ? open_device(where, reporter, sharers)
                               : connect_over_bluetooth(where, reporter);
}

}  // namespace quomc
