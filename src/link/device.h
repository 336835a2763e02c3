// Opening a device path as the robot link, refusing anything that is not one.
#pragma once

namespace quomc {

// Opens path as the link and returns its descriptor: only a character device or a socket,
// not held by another program, and, for a terminal, one that passes every byte unchanged.
// Anything else ends the process with the opening message and the reason on a line after it,
// before one byte is written. The terminal's settings are never changed.
int open_device_or_exit(const char *path);

}  // namespace quomc
