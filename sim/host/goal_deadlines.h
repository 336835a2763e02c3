// A goal that is to be met within some seconds is decided at that world instant exactly: the
// world is moved there as an event of its own, and every robot's path gets its pose of then,
// so that a robot that arrived a moment before counts as in time.
#pragma once

#include "host/world_clock.h"

namespace sim {

// World time only, before the clock starts.
void time_goal_deadlines(WorldClock &clock);

}  // namespace sim
