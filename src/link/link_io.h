// The link's system calls, wrapped once: interrupted and would-block calls are repeated, the end
// of the link and read errors end the process, and a vanished peer never raises SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace quomc {

// One write of size bytes. Returns what write() returned (errno set on -1); SIGPIPE is held
// back for the call and a SIGPIPE it raised is consumed, so the caller sees EPIPE instead.
ssize_t write_once(int fd, const void *data, std::size_t size);

// Reads one byte, waiting for it. End of stream or a read error prints a one-line message on
// standard error and ends the process with status 1.
std::uint8_t read_byte(int fd);

}  // namespace quomc
