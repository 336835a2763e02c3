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
  double points = 0;  // its points for each robot it is for
  // What those robots earned of them, counting each robot's share once it is no longer pending.
  double earned = 0;
};

// The world's goals in their order, judged on journeys (every robot's, in the world's order).
// Met when every robot it is for met it; missed when one can no longer meet it (its within
// passed, it left a region to stay in, it stalled), or when the run ended; else pending.
// A goal for no robot of the world is worth nothing here.
std::vector<GoalStanding> goal_standings(const world::World &world,
                                         const std::vector<world::Journey> &journeys, bool ended);

// Whether a goal's standing may change with time alone from earlier to now: a goal's within
// passed in between, while the robots may have stood still.
bool deadline_passed(const std::vector<world::Goal> &goals, double earlier, double now);

const char *state_name(GoalState state);

}  // namespace sim::grading
