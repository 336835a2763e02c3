// The commands this robot understands, as they arrive on the wire: the first byte of a packet
// names the command and fixes how many bytes the packet has and what goes back.
//
// Commands for the robot body are 9 bytes (command byte and 8 payload bytes) and are echoed;
// set commands are then followed by the robot's 11-byte state block, queries by their reply.
// Commands for the board are 1, 2 or 5 bytes, never echoed, and a reply follows at once.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kStateBlockLength = 11;
inline constexpr int kBodyPacketLength = 9;

struct CommandFraming {
  std::uint8_t code;
  const char *name;
  int packet_length;  // command byte included
  bool echo;
  bool state_block;
  int reply_length;
};

// The command with that first byte, or nullptr for a byte the robot does not know.
const CommandFraming *find_command(std::uint8_t code);

}  // namespace sim
