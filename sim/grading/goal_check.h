// Whether a robot's run met a goal, and when.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "world/goals.h"
#include "world/world.h"

namespace sim::grading {

struct GoalResult {
  const world::Goal *goal;
  bool met = false;
  std::optional<double> time;     // seconds into the run when it was met
  std::optional<double> percent;  // on_line: the share of the run over a line
};

// The goals of goals that are for the robot called robot, judged on its journey over a run
// that lasted until journey.time. A goal judged over the whole run (stay, never_stall,
// on_line) is met, if at all, at the run's end.
std::vector<GoalResult> judge(const std::vector<world::Goal> &goals, const std::string &robot,
                              const world::Journey &journey);

}  // namespace sim::grading
