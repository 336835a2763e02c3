// Opening a device path as the robot link, refusing anything that is not one.
#pragma once

#include <span>

#include "common/failure.h"
#include "link/link.h"

namespace quomc {

// Opens path as the link and returns its descriptor: only a character device or a socket,
// not held by another open of it through the library, in this program or another, and, for a
// terminal, one that passes every byte unchanged. Anything else fails with the opening message
// and the reason on a line after it, before one byte is written. The terminal's settings are
// never changed. A device that cannot be locked for want of lock support is used with a warning
// to reporter. A device already held by one of sharers is not refused: the new descriptor then
// shares that open of it, and its lock.
Result<int> open_device(const char *path, LinkReporter &reporter,
                        std::span<const int> sharers = {});

}  // namespace quomc
