// The robot's speaker: single and two-tone beeps. Durations and frequencies go out as 16-bit
// fields, keeping only their low 16 bits (commands/ranges.h says what the robot takes).
#pragma once

#include "common/failure.h"
#include "link/link.h"

namespace quomc {

Status beep(Link &link, double duration, int frequency);
Status beep2(Link &link, double duration, int frequency1, int frequency2);

}  // namespace quomc
