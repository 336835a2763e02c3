/*
 * Holds the table of commands, finds a row by a packet's first byte, and decides when skipped
 * bytes are reported. The lookup goes through an index built from the table at compile time, so a
 * new row is found without further changes here. UnknownBytes gathers bytes through add;
 * report_due says when the count may go out, and take_report hands it over and starts a new count.
 * The time is passed in by the caller, so nothing here reads a clock.
 */
#include "wire/protocol.h"

#include <array>
#include <iterator>

#include "wire/text.h"

namespace sim {
namespace {

// clang-format off
constexpr CommandFraming kCommands[] = {
  // code  name                                    bytes echo   state  reply  action                  which          variant timed
  // The robot body.
  {0x71,   "beep",                                 9,    true,  true,  0,     Action::Beep,           Which::All,    0,      true},
  {0x72,   "two-tone beep",                        9,    true,  true,  0,     Action::TwoToneBeep,    Which::All,    0,      true},
  {0x6E,   "set name 1-8",                         9,    true,  true,  0,     Action::SetName,        Which::All,    0,      false},
  {0x77,   "set name 9-16",                        9,    true,  true,  0,     Action::SetName,        Which::All,    1,      false},
  {0x4E,   "get name 1-8",                         9,    true,  false, 8,     Action::GetName,        Which::All,    0,      false},
  {0x40,   "get name 9-16",                        9,    true,  false, 8,     Action::GetName,        Which::All,    1,      false},
  {0x6D,   "motors",                               9,    true,  true,  0,     Action::Motors,         Which::All,    0,      false},
  {0x6C,   "hard stop",                            9,    true,  true,  0,     Action::HardStop,       Which::All,    0,      false},
  {0x46,   "light sensors",                        9,    true,  false, 6,     Action::Light,          Which::All,    0,      false},
  {0x43,   "left light sensor",                    9,    true,  false, 2,     Action::Light,          Which::Left,   0,      false},
  {0x44,   "centre light sensor",                  9,    true,  false, 2,     Action::Light,          Which::Centre, 0,      false},
  {0x45,   "right light sensor",                   9,    true,  false, 2,     Action::Light,          Which::Right,  0,      false},
  {0x49,   "infrared sensors",                     9,    true,  false, 2,     Action::Infrared,       Which::All,    0,      false},
  {0x47,   "left infrared sensor",                 9,    true,  false, 1,     Action::Infrared,       Which::Left,   0,      false},
  {0x48,   "right infrared sensor",                9,    true,  false, 1,     Action::Infrared,       Which::Right,  0,      false},
  {0x4C,   "line sensors",                         9,    true,  false, 2,     Action::Line,           Which::All,    0,      false},
  {0x4F,   "stall sensor",                         9,    true,  false, 1,     Action::Stall,          Which::All,    0,      false},
  // The board.
  {0x80,   "set forwardness",                      2,    false, false, 0,     Action::SetForwardness, Which::All,    0,      false},
  {0x5A,   "get forwardness",                      5,    false, false, 1,     Action::GetForwardness, Which::All,    0,      false},
  {0x74,   "front LED on",                         1,    false, false, 0,     Action::FrontLed,       Which::All,    1,      false},
  {0x75,   "front LED off",                        1,    false, false, 0,     Action::FrontLed,       Which::All,    0,      false},
  {0x7E,   "back LED",                             2,    false, false, 0,     Action::BackLed,        Which::All,    0,      false},
  {0x78,   "infrared power",                       2,    false, false, 0,     Action::InfraredPower,  Which::All,    0,      false},
  {0x59,   "battery",                              1,    false, false, 2,     Action::Battery,        Which::All,    0,      false},
  {0x55,   "left obstacle / brightness",           1,    false, false, 2,     Action::Obstacle,       Which::Left,   0,      false},
  {0x56,   "middle obstacle / centre brightness",  1,    false, false, 2,     Action::Obstacle,       Which::Centre, 0,      false},
  {0x57,   "right obstacle / brightness",          1,    false, false, 2,     Action::Obstacle,       Which::Right,  0,      false},
  {0x50,   "board information",                    1,    false, false, 60,    Action::Info,           Which::All,    0,      false},
  {0x53,   "camera",                               1,    false, false, 49152, Action::Camera,         Which::All,    0,      false},
};
// clang-format on

// The row of each first byte, so that finding a command costs one index.
constexpr std::uint8_t kNoRow = 0xFF;
// Row numbers are stored in one byte and 0xFF stands for no row, so a real row must never get that
// number.
static_assert(std::size(kCommands) < kNoRow);
constexpr std::array<std::uint8_t, 256> kRowOfByte = [] {
  std::array<std::uint8_t, 256> rows{};
  // Without this, the zeros from the initialisation would send each unknown byte to row 0, the
  // beep. As it is, 0x71 gives row 0, 0x72 gives row 1, and a byte with no row keeps 0xFF.
  rows.fill(kNoRow);
  for (std::size_t row = 0; row < std::size(kCommands); ++row) {
    // Codes must differ from row to row: of two rows with the same code, the later would win and
    // the earlier never be found.
    rows[kCommands[row].code] = static_cast<std::uint8_t>(row);
  }
  return rows;
}();

}  // namespace

// The span refers to a constant that lasts as long as the program, so callers may keep it.
std::span<const CommandFraming> command_table() { return kCommands; }

// The index has an entry for each of the 256 values a byte can take, so no range check is needed.
// The pointer leads into the constant table and stays valid.
const CommandFraming *find_command(std::uint8_t code) {
  const std::uint8_t row = kRowOfByte[code];
  return row == kNoRow ? nullptr : &kCommands[row];
}

std::optional<UnknownBytes::Clock::time_point> UnknownBytes::report_due() const {
  if (unreported_ == 0) {
    return std::nullopt;
  }
  return last_report_ ? *last_report_ + kReportInterval : Clock::time_point{};  // at once
}

std::string UnknownBytes::take_report(Clock::time_point now, bool forced) {
  const auto due = report_due();
  // Forcing skips the wait but not the count: with no bytes waiting, even a forced call returns
  // "".
  if (!due || (now < *due && !forced)) {
    return "";
  }
  // Three bytes ending with 0x0a give "3 unknown command bytes skipped, the last 0x0a".
  std::string report = format("%zu unknown command %s skipped, the last 0x%02x", unreported_,
                              unreported_ == 1 ? "byte" : "bytes", last_);
  // last_ may keep its old value: it is read only when the count is above 0, and by then add has
  // set it anew.
  unreported_ = 0;
  // A forced report restarts the interval too, so the next unforced one waits a full second from
  // here.
  last_report_ = now;
  return report;
}

}  // namespace sim
