// The link's system calls, wrapped once. Interrupted calls are repeated; a descriptor that would
// block is waited on with poll() for at most the link's timeout; a vanished peer never raises
// SIGPIPE (how it is kept away is decided once per descriptor, see common/descriptor_io.h). Every
// failure prints its message on standard error and ends the process, status 1.
//
// On a socket, bytes move with recv() and send() and MSG_DONTWAIT, so that even a blocking
// socket gets the timeout and bytes already waiting cost one call each. Any other descriptor is
// read and written as it is: one that blocks waits without a timeout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quomc {

// fd is the new link: how it is written (and read) is decided now, from its kind.
void learn_link_kind(int fd);

// The link was closed: what was learnt about it is forgotten.
void forget_link_kind();

// Writes all size bytes; a partial write on a socket or non-blocking descriptor is continued.
// A failed write, a short one on a blocking descriptor, or one that cannot go on within the
// timeout ends the process with the sending message.
void write_all_or_exit(int fd, const std::uint8_t *data, std::size_t size);

// Reads one byte, waiting for it at most the timeout plus extra_milliseconds (the time the
// command itself takes). End of stream, a read error or the timeout ends the process.
std::uint8_t read_byte(int fd, long long extra_milliseconds = 0);

// Reads count bytes into bytes, each with a read of its own and a wait of its own, as read_byte.
void read_bytes(int fd, std::uint8_t *bytes, std::size_t count, long long extra_milliseconds = 0);

// Ends the process with the sending or the receiving message and reason after it.
[[noreturn]] void fail_sending(const char *reason);
[[noreturn]] void fail_receiving(const char *reason);

}  // namespace quomc
