// One command exchange, framed by the registry: the packet, its echo and state block, and the
// reply.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "link/registry.h"

namespace quomc {

// Sends command with payload in the bytes after the command byte (positions not given are 0),
// then reads the command's reply, whose length the registry fixes, into reply.
void exchange(Command command, std::span<const std::uint8_t> payload = {},
              std::span<std::uint8_t> reply = {});

// The same for a command whose registry row the caller holds already.
void exchange(const CommandInfo &info, std::span<const std::uint8_t> payload,
              std::span<std::uint8_t> reply);

inline void exchange(Command command, std::initializer_list<std::uint8_t> payload,
                     std::span<std::uint8_t> reply = {}) {
  exchange(command, std::span<const std::uint8_t>(payload.begin(), payload.size()), reply);
}

}  // namespace quomc
