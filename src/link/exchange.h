// One command exchange, framed by the registry: the packet, its echo and state block, and the
// reply.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "common/failure.h"
#include "link/link.h"
#include "link/registry.h"

namespace quomc {

// The byte right after the arguments of every beep and motor packet, and of the hard stop: the
// robot body's firmware expects it there; the bytes after it are 0.
inline constexpr std::uint8_t kPacketEnd = 0xFF;

// Sends command with payload in the bytes after the command byte (positions not given are 0),
// then reads the command's reply, whose length the registry fixes, into reply.
[[nodiscard]] Status exchange(Link &link, Command command,
                              std::span<const std::uint8_t> payload = {},
                              std::span<std::uint8_t> reply = {});

// The same for a command whose registry row the caller holds already.
[[nodiscard]] Status exchange(Link &link, const CommandInfo &info,
                              std::span<const std::uint8_t> payload, std::span<std::uint8_t> reply);

[[nodiscard]] inline Status exchange(Link &link, Command command,
                                     std::initializer_list<std::uint8_t> payload,
                                     std::span<std::uint8_t> reply = {}) {
  return exchange(link, command, std::span<const std::uint8_t>(payload.begin(), payload.size()),
                  reply);
}

// A command without payload that only asks: its reply is read into reply.
[[nodiscard]] inline Status query(Link &link, Command command, std::span<std::uint8_t> reply) {
  return exchange(link, command, std::span<const std::uint8_t>{}, reply);
}
[[nodiscard]] inline Status query(Link &link, const CommandInfo &info,
                                  std::span<std::uint8_t> reply) {
  return exchange(link, info, std::span<const std::uint8_t>{}, reply);
}

}  // namespace quomc
