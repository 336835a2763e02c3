#include "protocol.h"

#include "text.h"

namespace sim {
namespace {

// clang-format off
constexpr CommandFraming kCommands[] = {
  // code  name                                     bytes  echo   state  reply
  // The robot body.
  {0x71,   "beep",                                  9,     true,  true,  0},
  {0x72,   "two-tone beep",                         9,     true,  true,  0},
  {0x6E,   "set name 1-8",                          9,     true,  true,  0},
  {0x77,   "set name 9-16",                         9,     true,  true,  0},
  {0x4E,   "get name 1-8",                          9,     true,  false, 8},
  {0x40,   "get name 9-16",                         9,     true,  false, 8},
  {0x6D,   "motors",                                9,     true,  true,  0},
  {0x6C,   "hard stop",                             9,     true,  true,  0},
  {0x46,   "light sensors",                         9,     true,  false, 6},
  {0x43,   "left light sensor",                     9,     true,  false, 2},
  {0x44,   "centre light sensor",                   9,     true,  false, 2},
  {0x45,   "right light sensor",                    9,     true,  false, 2},
  {0x49,   "infrared sensors",                      9,     true,  false, 2},
  {0x47,   "left infrared sensor",                  9,     true,  false, 1},
  {0x48,   "right infrared sensor",                 9,     true,  false, 1},
  {0x4C,   "line sensors",                          9,     true,  false, 2},
  {0x4F,   "stall sensor",                          9,     true,  false, 1},
  // The board.
  {0x80,   "set forwardness",                       2,     false, false, 0},
  {0x5A,   "get forwardness",                       5,     false, false, 1},
  {0x74,   "front LED on",                          1,     false, false, 0},
  {0x75,   "front LED off",                         1,     false, false, 0},
  {0x7E,   "back LED",                              2,     false, false, 0},
  {0x78,   "infrared power",                        2,     false, false, 0},
  {0x59,   "battery",                               1,     false, false, 2},
  {0x55,   "left obstacle / brightness",            1,     false, false, 2},
  {0x56,   "middle obstacle / centre brightness",   1,     false, false, 2},
  {0x57,   "right obstacle / brightness",           1,     false, false, 2},
  {0x50,   "board information",                     1,     false, false, 60},
  {0x53,   "camera",                                1,     false, false, 49152},
};
// clang-format on

}  // namespace

const CommandFraming *find_command(std::uint8_t code) {
  for (const CommandFraming &command : kCommands) {
    if (command.code == code) {
      return &command;
    }
  }
  return nullptr;
}

std::optional<UnknownBytes::Clock::time_point> UnknownBytes::report_due() const {
  if (unreported_ == 0) {
    return std::nullopt;
  }
  return last_report_ ? *last_report_ + kReportInterval : Clock::time_point{};  // at once
}

std::string UnknownBytes::take_report(Clock::time_point now, bool forced) {
  const auto due = report_due();
  if (!due || (now < *due && !forced)) {
    return "";
  }
  std::string report = format("%zu unknown command %s skipped, the last 0x%02x", unreported_,
                              unreported_ == 1 ? "byte" : "bytes", last_);
  unreported_ = 0;
  last_report_ = now;
  return report;
}

}  // namespace sim
