// Driving: the two wheel motors, timed drives and turns, stops and the fast forward.
#pragma once

#include <cstdint>
#include <optional>

#include "common/failure.h"
#include "link/link.h"

namespace quomc {

// first into the first motor byte (the right wheel), second into the second (the left wheel);
// each clamped to -1.0..1.0, NaN counting as full forward.
Status motors(Link &link, double first, double second);
Status stop(Link &link);
Status hard_stop(Link &link);

// Runs the motors at first and second for time seconds, then stops them. A negative time
// leaves them running and returns at once; NaN counts as 0 s.
Status drive(Link &link, double first, double second, double time);

enum class Turn : std::uint8_t { Left, Right };

// "left" or "right" in any letter case; nothing for another text or null.
std::optional<Turn> turn_named(const char *direction);
Status turn(Link &link, Turn direction, double speed, double time);

Status fast_forward(Link &link, double time);

}  // namespace quomc
