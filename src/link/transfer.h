// The link's side of one exchange, for the library's own commands: what rSend and rReceive do,
// without passing through the exported functions again.
#pragma once

#include <cstdint>

#include "link/failure.h"

namespace quomc {

// Writes length bytes (none for 0), reads their echo and checks it when echo, then reads and
// drops the state block when drain. Every read may wait extra_milliseconds beyond the timeout.
Status send_packet(const std::uint8_t *bytes, int length, bool echo, bool drain,
                   long long extra_milliseconds);

// Reads count bytes into bytes (none for 0 or less).
Status receive(std::uint8_t *bytes, int count);

}  // namespace quomc
