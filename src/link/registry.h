// The robot's command registry: one row per command byte, with its framing on the wire.
#pragma once

#include <cstdint>
#include <span>

namespace quomc {

enum class Command : std::uint8_t {
  Beep = 0x71,
  TwoToneBeep = 0x72,
  SetNameFirst = 0x6E,
  SetNameSecond = 0x77,
  GetNameFirst = 0x4E,
  GetNameSecond = 0x40,
  SetForwardness = 0x80,
  GetForwardness = 0x5A,
  Motors = 0x6D,
  HardStop = 0x6C,
  LightsAll = 0x46,
  LightLeft = 0x43,
  LightCenter = 0x44,
  LightRight = 0x45,
  InfraredAll = 0x49,
  InfraredLeft = 0x47,
  InfraredRight = 0x48,
  Line = 0x4C,
  Stall = 0x4F,
  FrontLedOn = 0x74,
  FrontLedOff = 0x75,
  BackLed = 0x7E,
  InfraredPower = 0x78,
  Battery = 0x59,
  BoardLeft = 0x55,    // left obstacle, left brightness
  BoardMiddle = 0x56,  // middle obstacle, centre brightness
  BoardRight = 0x57,   // right obstacle, right brightness
  BoardInfo = 0x50,
  Camera = 0x53,
};

// A command for the robot body is 9 bytes long and echoed; one for the board is 1, 2 or 5 bytes
// long and never echoed.
struct CommandInfo {
  Command command;
  int bytes_sent;    // packet length, command byte included
  bool echo;         // the robot echoes the packet
  bool state_block;  // the robot then sends its 11-byte state
  int reply_bytes;   // reply after echo and state block
  bool timed;        // bytes 1 and 2 hold how long it plays, in ms, high byte first
};

inline constexpr int kStateBlockBytes = 11;

const CommandInfo &command_info(Command command);

// Every row, in the registry's order.
std::span<const CommandInfo> command_registry();

// How long the robot takes to carry out packet before it answers: a beep's duration; 0 for a
// command that takes no time of its own or a byte the registry does not know.
long long command_duration_milliseconds(std::span<const std::uint8_t> packet);

}  // namespace quomc
