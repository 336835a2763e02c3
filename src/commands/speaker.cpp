/*
 * Sends each beep as a single exchange, with the duration in whole milliseconds and every number
 * split into two bytes, high byte first.
 */
#include "commands/speaker.h"

#include <cstdint>

#include "common/units.h"
#include "link/exchange.h"

namespace quomc {

Status beep(Link &link, double duration, int frequency) {
  // A duration of 70 s becomes 70000, whose low 16 bits go out as 4464.
  const std::int32_t ms = milliseconds(duration);
  return exchange(
      link, Command::Beep,
      {high_byte(ms), low_byte(ms), high_byte(frequency), low_byte(frequency), kPacketEnd});
}

Status beep2(Link &link, double duration, int frequency1, int frequency2) {
  const std::int32_t ms = milliseconds(duration);
  return exchange(link, Command::TwoToneBeep,
                  {high_byte(ms), low_byte(ms), high_byte(frequency1), low_byte(frequency1),
                   high_byte(frequency2), low_byte(frequency2), kPacketEnd});
}

}  // namespace quomc
