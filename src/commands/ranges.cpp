#include "commands/ranges.h"

#include <cstdio>
#include <string>

#include "common/units.h"
#include "quomc/robot.h"

namespace quomc {

Status check_beep_duration(double seconds) {
  // Judged by the milliseconds that would be sent, so 65.5359 s (65535 ms) still fits.
  if (seconds >= 0 && milliseconds(seconds) <= static_cast<int>(QUOMC_BEEP_SECONDS_MAX * 1000)) {
    return {};
  }
  char text[96];
  std::snprintf(text, sizeof text, "a beep of %g s: give 0 to %g seconds", seconds,
                QUOMC_BEEP_SECONDS_MAX);
  return refusal(text);
}

Status check_frequency(int hz) {
  if (hz >= 0 && hz <= QUOMC_FREQUENCY_MAX) {
    return {};
  }
  return refusal("a frequency of " + std::to_string(hz) + " Hz: give 0 to " +
                 std::to_string(QUOMC_FREQUENCY_MAX) + " Hz");
}

}  // namespace quomc
