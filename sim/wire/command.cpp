/*
 * Picks the payload fields out of a packet as the action in its table row calls for; the code byte
 * at index 0 is skipped, and fields the action has no use for keep their defaults.
 */
#include "wire/command.h"

#include <algorithm>

namespace sim {
namespace {

// High byte first: 0x01 0xF4 gives 1 * 256 + 244 = 500. The length is not checked here, so packet
// must hold index at + 1.
int field16(std::span<const std::uint8_t> packet, int at) {
  return packet[at] * 256 + packet[at + 1];
}

}  // namespace

Command decode(const CommandFraming &row, std::span<const std::uint8_t> packet) {
  Command command{row.action, row.which};
  switch (row.action) {
    case Action::Beep:
    case Action::TwoToneBeep:
      command.milliseconds = field16(packet, 1);
      command.hertz = {field16(packet, 3),
                       row.action == Action::TwoToneBeep ? field16(packet, 5) : 0};
      break;
    case Action::SetName:
      command.half = row.variant;
      std::copy_n(packet.begin() + 1, 8, command.characters.begin());
      break;
    case Action::GetName:
      command.half = row.variant;
      break;
    case Action::Motors:
      command.first = packet[1];
      command.second = packet[2];
      break;
    case Action::SetForwardness:
    case Action::BackLed:
    case Action::InfraredPower:
      command.first = packet[1];
      break;
    case Action::FrontLed:
      command.on = row.variant == 1;
      break;
    default:
      break;  // the row says all there is
  }
  return command;
}

}  // namespace sim
