// Opening the link: from a device path, or over Bluetooth from an address or a serial number.
#pragma once

#include "common/failure.h"
#include "link/link.h"

namespace quomc {

// Opens an RFCOMM link from an address or a board serial number in name and returns its
// descriptor.
Result<int> connect_over_bluetooth(const char *name, LinkReporter &reporter);

}  // namespace quomc
