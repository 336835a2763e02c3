// What the robot's speaker can take: its duration and frequency fields are 16 bits wide. The
// limits are the constants of quomc/robot.h; the robot handles refuse what lies outside them,
// while QuomC.h sends such values with only their low 16 bits.
#pragma once

#include "common/failure.h"

namespace quomc {

// A refusal unless seconds is from 0 to QUOMC_BEEP_SECONDS_MAX (in whole milliseconds).
Status check_beep_duration(double seconds);

// A refusal unless hz is from 0 to QUOMC_FREQUENCY_MAX.
Status check_frequency(int hz);

}  // namespace quomc
