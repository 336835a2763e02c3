#include "grading/goal_check.h"

#include <cmath>
#include <functional>

#include "world/body.h"

namespace sim::grading {
namespace {

using world::GoalKind;
using world::PathPoint;

// Every point the robot was at, the pose now last, until one makes visit return true.
std::optional<double> first_time(const world::Journey &journey,
                                 const std::function<bool(const PathPoint &)> &visit) {
  for (const PathPoint &point : journey.path) {
    if (visit(point)) {
      return point.time;
    }
  }
  if (visit({journey.time, journey.pose})) {
    return journey.time;
  }
  return std::nullopt;
}

std::optional<double> reached(const world::Goal &goal, const world::Journey &journey) {
  std::size_t next = 0;
  return first_time(journey, [&](const PathPoint &point) {
    while (next < goal.regions.size() && goal.regions[next].contains(point.pose.position())) {
      ++next;
    }
    return next == goal.regions.size();
  });
}

bool stayed(const world::Goal &goal, const world::Journey &journey) {
  return !first_time(journey, [&](const PathPoint &point) {
    return !goal.regions.front().contains(point.pose.position());
  });
}

bool faces(const world::Pose &pose, world::Vec target) {
  const world::Vec camera = pose.to_arena(world::kCameraPosition);
  const world::Vec towards = target - camera;
  const double distance = length(towards);
  if (distance > world::kPictureDistance) {
    return false;
  }
  const world::Vec looking = world::direction_of(pose, world::kBoardDirection);
  return distance == 0 ||
         std::acos(std::clamp(dot(towards, looking) / distance, -1.0, 1.0)) <= world::kPictureAngle;
}

std::optional<double> pictured(const world::Goal &goal, const world::Journey &journey) {
  for (const world::Mark &mark : journey.marks) {
    if (mark.kind == world::MarkKind::Picture && faces(mark.pose, goal.target)) {
      return mark.time;
    }
  }
  return std::nullopt;
}

GoalResult judge_one(const world::Goal &goal, const world::Journey &journey) {
  GoalResult result{&goal, false, std::nullopt, std::nullopt};
  const auto at_end = [&](bool met) { return met ? std::optional(journey.time) : std::nullopt; };
  switch (goal.kind) {
    case GoalKind::Reach:
    case GoalKind::Visit:
      result.time = reached(goal, journey);
      break;
    case GoalKind::Picture:
      result.time = pictured(goal, journey);
      break;
    case GoalKind::Stay:
      result.time = at_end(stayed(goal, journey));
      break;
    case GoalKind::NeverStall:
      result.time = at_end(journey.tally.stalls == 0);
      break;
    case GoalKind::OnLine:
      result.percent = journey.time > 0 ? 100 * journey.tally.over_line / journey.time : 0;
      result.time = at_end(*result.percent >= goal.percent);
      break;
  }
  if (result.time && goal.within && *result.time > *goal.within) {
    result.time.reset();
  }
  result.met = result.time.has_value();
  return result;
}

}  // namespace

std::vector<GoalResult> judge(const std::vector<world::Goal> &goals, const std::string &robot,
                              const world::Journey &journey) {
  std::vector<GoalResult> results;
  for (const world::Goal &goal : goals) {
    if (!goal.robot || *goal.robot == robot) {
      results.push_back(judge_one(goal, journey));
    }
  }
  return results;
}

}  // namespace sim::grading
