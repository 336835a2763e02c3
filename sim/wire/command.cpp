#include "command.h"

#include <algorithm>

namespace sim {
namespace {

int field16(std::span<const std::uint8_t> packet, int at) {
  return packet[at] * 256 + packet[at + 1];
}

Command with(Action action, Which which = Which::All) { return Command{action, which}; }

}  // namespace

Command decode(std::span<const std::uint8_t> packet) {
  switch (packet[0]) {
    case 0x71: {
      Command command = with(Action::Beep);
      command.milliseconds = field16(packet, 1);
      command.hertz = {field16(packet, 3), 0};
      return command;
    }
    case 0x72: {
      Command command = with(Action::TwoToneBeep);
      command.milliseconds = field16(packet, 1);
      command.hertz = {field16(packet, 3), field16(packet, 5)};
      return command;
    }
    case 0x6E:
    case 0x77: {
      Command command = with(Action::SetName);
      command.half = packet[0] == 0x6E ? 0 : 1;
      std::copy_n(packet.begin() + 1, 8, command.characters.begin());
      return command;
    }
    case 0x4E:
    case 0x40: {
      Command command = with(Action::GetName);
      command.half = packet[0] == 0x4E ? 0 : 1;
      return command;
    }
    case 0x6D: {
      Command command = with(Action::Motors);
      command.first = packet[1];
      command.second = packet[2];
      return command;
    }
    case 0x6C:
      return with(Action::HardStop);
    case 0x46:
      return with(Action::Light);
    case 0x43:
      return with(Action::Light, Which::Left);
    case 0x44:
      return with(Action::Light, Which::Centre);
    case 0x45:
      return with(Action::Light, Which::Right);
    case 0x49:
      return with(Action::Infrared);
    case 0x47:
      return with(Action::Infrared, Which::Left);
    case 0x48:
      return with(Action::Infrared, Which::Right);
    case 0x4C:
      return with(Action::Line);
    case 0x4F:
      return with(Action::Stall);
    case 0x80: {
      Command command = with(Action::SetForwardness);
      command.first = packet[1];
      return command;
    }
    case 0x5A:
      return with(Action::GetForwardness);
    case 0x74:
    case 0x75: {
      Command command = with(Action::FrontLed);
      command.on = packet[0] == 0x74;
      return command;
    }
    case 0x7E:
    case 0x78: {
      Command command = with(packet[0] == 0x7E ? Action::BackLed : Action::InfraredPower);
      command.first = packet[1];
      return command;
    }
    case 0x59:
      return with(Action::Battery);
    case 0x55:
      return with(Action::Obstacle, Which::Left);
    case 0x56:
      return with(Action::Obstacle, Which::Centre);
    case 0x57:
      return with(Action::Obstacle, Which::Right);
    case 0x50:
      return with(Action::Info);
    default:
      return with(Action::Camera);  // 0x53, the last one the robot knows
  }
}

}  // namespace sim
