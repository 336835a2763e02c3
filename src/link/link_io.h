// The link's system calls, wrapped once. Interrupted calls are repeated; a descriptor that would
// block is waited on with poll() for at most the link's timeout; a vanished peer never raises
// SIGPIPE (how it is kept away is decided once per descriptor, see common/descriptor_io.h). Every
// failure comes back as a value with the message the process is to end with.
//
// On a socket, bytes move with recv() and send() and MSG_DONTWAIT, so that even a blocking
// socket gets the timeout and bytes already waiting cost one call each. Any other descriptor is
// read and written as it is: one that blocks waits without a timeout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/failure.h"

namespace quomc {

// fd is the new link: how it is written (and read) is decided now, from its kind.
void learn_link_kind(int fd);

// The link was closed: what was learnt about it is forgotten.
void forget_link_kind();

// Writes all size bytes; a partial write on a socket or non-blocking descriptor is continued.
// A failed write, a short one on a blocking descriptor, or one that cannot go on within the
// timeout is a sending failure.
Status write_all(int fd, const std::uint8_t *data, std::size_t size);

// Reads one byte, waiting for it at most the timeout plus extra_milliseconds (the time the
// command itself takes). End of stream, a read error or the timeout is a receiving failure.
Result<std::uint8_t> read_byte(int fd, long long extra_milliseconds = 0);

// Reads count bytes into bytes, each with a read of its own and a wait of its own, as read_byte.
Status read_bytes(int fd, std::uint8_t *bytes, std::size_t count, long long extra_milliseconds = 0);

// The failures of sending and of receiving, with reason after their message.
Failure sending_failure(const char *reason);
Failure receiving_failure(const char *reason);

}  // namespace quomc
