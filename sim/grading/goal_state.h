// How each goal of a world stands, for the views: met, missed or still to be met, by every
// robot it is for.
#pragma once

#include <vector>

#include "world/goals.h"
#include "world/world.h"

namespace sim::grading {

enum class GoalState { Pending, Met, Missed };

struct GoalStanding {
  const world::Goal *goal;
  GoalState state;
};

// The world's goals in their order, judged on journeys (every robot's, in the world's order).
// Met when every robot it is for met it; missed when one can no longer meet it (its within
// passed, it left a region to stay in, it stalled), or when the run ended; else pending.
std::vector<GoalStanding> goal_standings(const world::World &world,
                                         const std::vector<world::Journey> &journeys, bool ended);

const char *state_name(GoalState state);

}  // namespace sim::grading
