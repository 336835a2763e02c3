#include "link/registry.h"

#include <array>
#include <cstdlib>
#include <iterator>

namespace quomc {
namespace {

using enum Command;
constexpr Framing R = Framing::Robot;
constexpr Framing B = Framing::Board;

// clang-format off
constexpr CommandInfo kRegistry[] = {
  // command        framing  sent  echo   state  reply  timed  meaning
  {Beep,            R,       9,    true,  true,  0,     true,  "beep"},
  {TwoToneBeep,     R,       9,    true,  true,  0,     true,  "two-tone beep"},
  {SetNameFirst,    R,       9,    true,  true,  0,     false, "set name, characters 1-8"},
  {SetNameSecond,   R,       9,    true,  true,  0,     false, "set name, characters 9-16"},
  {GetNameFirst,    R,       9,    true,  false, 8,     false, "get name, characters 1-8"},
  {GetNameSecond,   R,       9,    true,  false, 8,     false, "get name, characters 9-16"},
  {SetForwardness,  B,       2,    false, false, 0,     false, "set forwardness"},
  {GetForwardness,  B,       5,    false, false, 1,     false, "get forwardness"},
  {Motors,          R,       9,    true,  true,  0,     false, "motors"},
  {HardStop,        R,       9,    true,  true,  0,     false, "hard stop"},
  {LightsAll,       R,       9,    true,  false, 6,     false, "all three light sensors"},
  {LightLeft,       R,       9,    true,  false, 2,     false, "left light sensor"},
  {LightCenter,     R,       9,    true,  false, 2,     false, "centre light sensor"},
  {LightRight,      R,       9,    true,  false, 2,     false, "right light sensor"},
  {InfraredAll,     R,       9,    true,  false, 2,     false, "both infrared sensors"},
  {InfraredLeft,    R,       9,    true,  false, 1,     false, "left infrared sensor"},
  {InfraredRight,   R,       9,    true,  false, 1,     false, "right infrared sensor"},
  {Line,            R,       9,    true,  false, 2,     false, "both line sensors"},
  {Stall,           R,       9,    true,  false, 1,     false, "stall sensor"},
  {FrontLedOn,      B,       1,    false, false, 0,     false, "front LED on"},
  {FrontLedOff,     B,       1,    false, false, 0,     false, "front LED off"},
  {BackLed,         B,       2,    false, false, 0,     false, "back LED level"},
  {InfraredPower,   B,       2,    false, false, 0,     false, "infrared emitter power"},
  {Battery,         B,       1,    false, false, 2,     false, "battery"},
  {BoardLeft,       B,       1,    false, false, 2,     false, "left obstacle / left brightness"},
  {BoardMiddle,     B,       1,    false, false, 2,     false, "middle obstacle / centre brightness"},
  {BoardRight,      B,       1,    false, false, 2,     false, "right obstacle / right brightness"},
  {BoardInfo,       B,       1,    false, false, 60,    false, "board information"},
  {Camera,          B,       1,    false, false, 49152, false, "camera image"},
};
// clang-format on

// The registry's row of each command byte, -1 for a byte that is no command: a lookup costs one
// index, whatever the command.
constexpr std::array<std::int8_t, 256> kRowOfByte = [] {
  std::array<std::int8_t, 256> rows{};
  rows.fill(-1);
  for (std::size_t row = 0; row < std::size(kRegistry); ++row) {
    rows[static_cast<std::uint8_t>(kRegistry[row].command)] = static_cast<std::int8_t>(row);
  }
  return rows;
}();

const CommandInfo *row_of(std::uint8_t byte) {
  const int row = kRowOfByte[byte];
  return row >= 0 ? &kRegistry[row] : nullptr;
}

}  // namespace

std::span<const CommandInfo> command_registry() { return kRegistry; }

const CommandInfo &command_info(Command command) {
  const CommandInfo *info = row_of(static_cast<std::uint8_t>(command));
  if (info == nullptr) {
    std::abort();  // every enumerator has a row; reaching this is a library bug
  }
  return *info;
}

long long command_duration_milliseconds(std::span<const std::uint8_t> packet) {
  if (packet.size() < 3) {
    return 0;
  }
  const CommandInfo *info = row_of(packet[0]);
  return info != nullptr && info->timed ? packet[1] * 256 + packet[2] : 0;
}

}  // namespace quomc
