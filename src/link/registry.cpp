/*
 * Answers how a command is framed from one constant table, reached through a 256-entry index from
 * command byte to row number. Both the table and the index are fixed at compile time, so lookups
 * share no changing state and need no setup. The lookups by Command and by packet go through the
 * same index but differ on an unknown byte: the first ends the process, the second answers 0.
 */
#include "link/registry.h"

#include <array>
#include <cstdlib>
#include <iterator>

#include "common/units.h"

namespace quomc {
namespace {

using enum Command;

// clang-format off
constexpr CommandInfo kRegistry[] = {
  // command        sent  echo   state  reply  timed
  {Beep,            9,    true,  true,  0,     true},
  {TwoToneBeep,     9,    true,  true,  0,     true},
  {SetNameFirst,    9,    true,  true,  0,     false},
  {SetNameSecond,   9,    true,  true,  0,     false},
  {GetNameFirst,    9,    true,  false, 8,     false},
  {GetNameSecond,   9,    true,  false, 8,     false},
  {SetForwardness,  2,    false, false, 0,     false},
  {GetForwardness,  5,    false, false, 1,     false},
  {Motors,          9,    true,  true,  0,     false},
  {HardStop,        9,    true,  true,  0,     false},
  {LightsAll,       9,    true,  false, 6,     false},
  {LightLeft,       9,    true,  false, 2,     false},
  {LightCenter,     9,    true,  false, 2,     false},
  {LightRight,      9,    true,  false, 2,     false},
  {InfraredAll,     9,    true,  false, 2,     false},
  {InfraredLeft,    9,    true,  false, 1,     false},
  {InfraredRight,   9,    true,  false, 1,     false},
  {Line,            9,    true,  false, 2,     false},
  {Stall,           9,    true,  false, 1,     false},
  {FrontLedOn,      1,    false, false, 0,     false},
  {FrontLedOff,     1,    false, false, 0,     false},
  {BackLed,         2,    false, false, 0,     false},
  {InfraredPower,   2,    false, false, 0,     false},
  {Battery,         1,    false, false, 2,     false},
  {BoardLeft,       1,    false, false, 2,     false},
  {BoardMiddle,     1,    false, false, 2,     false},
  {BoardRight,      1,    false, false, 2,     false},
  {BoardInfo,       1,    false, false, 60,    false},
  {Camera,          1,    false, false, 49152, false},
};
// clang-format on

// The registry's row of each command byte, kNoRow for a byte that is no command: a lookup costs
// one index, whatever the command.
constexpr std::uint8_t kNoRow = 0xFF;
static_assert(std::size(kRegistry) < kNoRow, "every row has a number below kNoRow");
constexpr std::array<std::uint8_t, 256> kRowOfByte = [] {
  std::array<std::uint8_t, 256> rows{};
  // Row 0 is a real row, so a table left at zero would take every unknown byte for Beep.
  rows.fill(kNoRow);
  for (std::size_t row = 0; row < std::size(kRegistry); ++row) {
    // Beep, first in the registry, gives rows[0x71] = 0. Were two rows to share a command byte,
    // the later one would win here.
    rows[static_cast<std::uint8_t>(kRegistry[row].command)] = static_cast<std::uint8_t>(row);
  }
  return rows;
}();

const CommandInfo *row_of(std::uint8_t byte) {
  const std::uint8_t row = kRowOfByte[byte];
  return row != kNoRow ? &kRegistry[row] : nullptr;
}

}  // namespace

const CommandInfo &command_info(Command command) {
  const CommandInfo *info = row_of(static_cast<std::uint8_t>(command));
  if (info == nullptr) {
    std::abort();  // every enumerator has a row; reaching this is a library bug
  }
  return *info;
}

std::span<const CommandInfo> command_registry() { return kRegistry; }

long long command_duration_milliseconds(std::span<const std::uint8_t> packet) {
  // The duration is read from bytes 1 and 2, so a shorter packet must stop here, before packet[0]
  // is touched when it is empty.
  if (packet.size() < 3) {
    return 0;
  }
  const CommandInfo *info = row_of(packet[0]);
  // Only timed rows keep a duration there; in Motors those bytes mean something else. A Beep
  // packet starting 0x71 0x01 0xF4 gives 1 * 256 + 244 = 500 ms.
  return info != nullptr && info->timed ? big_endian_u16(&packet[1]) : 0;
}

}  // namespace quomc
