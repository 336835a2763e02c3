// Whether a robot's run met a goal, and when, and what it earned.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "world/goals.h"
#include "world/world.h"

namespace sim::grading {

struct GoalResult {
  const world::Goal *goal = nullptr;
  bool met = false;
  std::optional<double> time;     // seconds into the run when it was met
  std::optional<double> percent;  // on_line: the share of the run over a line
  double earned = 0;              // its points when met, its late points when late
  // reach and visit: when the robot got there after within had passed (met stays false)
  std::optional<double> late;
  // reach and visit: the closest the centre came to each region, in order (0: inside); none
  // for a region it never set out for, as the one before it was never reached
  std::vector<std::optional<double>> closest;
  bool stalled = false;  // never_stall: it stalled, so that it cannot be met any more
};

// The goals of goals that are for the robot called robot, judged on its journey in world over
// a run that lasted until journey.time. A goal judged at the end (stay, end_in, never_stall,
// on_line) is met, if at all, at the run's end. A goal with "after" is judged from the time
// the goal it names was met, and not at all when that one was not.
std::vector<GoalResult> judge(const world::World &world, const std::vector<world::Goal> &goals,
                              const std::string &robot, const world::Journey &journey);

}  // namespace sim::grading
