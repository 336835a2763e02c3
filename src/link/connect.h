// Opening the link: from a device path, or over Bluetooth from an address or a serial number.
#pragma once

namespace quomc {

// Opens an RFCOMM link from an address or a board serial number in name, stores it in
// socket_num, or ends the process with a message.
void connect_over_bluetooth(const char *name);

}  // namespace quomc
