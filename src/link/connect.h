// Opening the link: from a device path, or over Bluetooth from an address or a serial number.
#pragma once

#include <span>

#include "common/failure.h"
#include "link/link.h"

namespace quomc {

// Opens an RFCOMM link from an address or a board serial number in name and returns its
// descriptor.
Result<int> connect_over_bluetooth(const char *name, LinkReporter &reporter);

// The descriptor of a new link to where (not null): a device path (anything with a '/'), or an
// address or serial number for Bluetooth. sharers are links of this process to devices whose
// lock a new link to the same device shares.
Result<int> open_link(const char *where, LinkReporter &reporter, std::span<const int> sharers = {});

// Whether where names a device path rather than a Bluetooth address or serial number.
bool is_device_path(const char *where);

// Opens /dev/null on each of the standard descriptors that is closed, so that a link never
// takes one of their numbers and lines printed for the user never go down the link.
void fill_standard_descriptors();

}  // namespace quomc
