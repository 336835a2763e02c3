/*
 * Judges a robot's journey against a list of goals and prices the outcome in points. judge() takes
 * the goals in order and gives each to judge_one() with the time it counts from; met_time()
 * applies the rule for the goal's kind, and the deadline and points are settled afterwards in one
 * place. A goal with "after" takes its start from results already gathered, so the order of the
 * list matters. Results point into the goals passed in, which must outlive them.
 */
#include "grading/goal_check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <ranges>

#include "world/body.h"
#include "world/motion.h"

namespace sim::grading {
namespace {

using world::GoalKind;
using world::PathPoint;

// Every point the robot was at from the time from on, the pose now last, until one makes visit
// return true; returns that point's time.
std::optional<double> first_time(const world::Journey &journey, double from,
                                 const std::function<bool(const PathPoint &)> &visit) {
  for (const PathPoint &point : journey.path) {
    if (point.time >= from && visit(point)) {
      return point.time;
    }
  }
  if (visit({journey.time, journey.pose})) {
    return journey.time;
  }
  return std::nullopt;
}

// When the robot had been in each region in turn, and how close it came to each.
std::optional<double> reached(const world::Goal &goal, const world::Journey &journey, double from,
                              std::vector<std::optional<double>> &closest) {
  closest.assign(goal.regions.size(), std::nullopt);
  std::size_t next = 0;
  return first_time(journey, from, [&](const PathPoint &point) {
    const world::Vec centre = point.pose.position();
    // One point can complete several regions, since after a distance of 0 it is measured against
    // the next region at once. With distances 0.3, 0.1 and 0 to the first region, closest[0] ends
    // at 0 and closest[1] starts from that third point.
    while (next < goal.regions.size()) {
      const double distance = goal.regions[next].distance(centre);
      closest[next] = std::min(closest[next].value_or(distance), distance);
      if (distance > 0) {
        break;
      }
      ++next;
    }
    return next == goal.regions.size();
  });
}

bool stayed(const world::Goal &goal, const world::Journey &journey, double from) {
  // Searches for the first point outside the region, so finding none means the robot stayed. The
  // goal needs at least one region for front().
  return !first_time(journey, from, [&](const PathPoint &point) {
    return !goal.regions.front().contains(point.pose.position());
  });
}

bool stopped(const world::Drive &drive) {
  // Goes by the speeds asked of the wheels, not by movement: a robot held in place with its motors
  // on has not stopped.
  return world::wheel_speed(drive.first) == 0 && world::wheel_speed(drive.second) == 0;
}

bool stalled_since(const world::Journey &journey, double from) {
  return std::any_of(journey.marks.begin(), journey.marks.end(), [&](const world::Mark &mark) {
    return mark.kind == world::MarkKind::Stall && mark.time >= from;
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
  // At distance 0 there is no direction to compare, so that counts as facing and the division is
  // skipped. Rounding can bring the ratio to 1.0000000000000002, where acos gives NaN and the test
  // would fail; the clamp makes that an angle of 0.
  return distance == 0 ||
         std::acos(std::clamp(dot(towards, looking) / distance, -1.0, 1.0)) <= world::kPictureAngle;
}

// A picture that faces the target and sees it, with nothing in the way.
std::optional<double> pictured(const world::World &world, const world::Goal &goal,
                               const world::Journey &journey, double from) {
  for (const world::Mark &mark : journey.marks) {
    if (mark.kind == world::MarkKind::Picture && mark.time >= from &&
        faces(mark.pose, goal.target) &&
        world.clear_view(mark.pose.to_arena(world::kCameraPosition), goal.target, mark.others)) {
      return mark.time;
    }
  }
  return std::nullopt;
}

// When the goal was met, judged from the time from on.
std::optional<double> met_time(const world::World &world, const world::Goal &goal,
                               const world::Journey &journey, double from, GoalResult &result) {
  const auto at_end = [&](bool met) { return met ? std::optional(journey.time) : std::nullopt; };
  switch (goal.kind) {
    case GoalKind::Reach:
    case GoalKind::Visit:
      return reached(goal, journey, from, result.closest);
    case GoalKind::Picture:
      return pictured(world, goal, journey, from);
    case GoalKind::Stay:
      return at_end(stayed(goal, journey, from));
    case GoalKind::EndIn:
      return at_end(goal.regions.front().contains(journey.pose.position()) &&
                    stopped(journey.drive));
    case GoalKind::NeverStall:
      result.stalled = stalled_since(journey, from);
      return at_end(journey.tally.distance >= goal.moved && !result.stalled);
    case GoalKind::OnLine:
      // 12 s over a line in a run of 48 s gives 25; a run of no length gives 0 instead of a
      // division by zero.
      result.percent = journey.time > 0 ? 100 * journey.tally.over_line / journey.time : 0;
      return at_end(*result.percent >= goal.percent);
  }
  return std::nullopt;
}

// from: when the goal named by "after" was met; none when it was not.
GoalResult judge_one(const world::World &world, const world::Goal &goal,
                     const world::Journey &journey, std::optional<double> from) {
  GoalResult result;
  result.goal = &goal;
  std::optional<double> time = from ? met_time(world, goal, journey, *from, result) : std::nullopt;
  // Arriving exactly at within is in time. With within 30 and arrival at 42.5, late becomes 42.5
  // and time is cleared, so the goal earns its late points, if it has them, but does not start a
  // goal that names it in "after".
  if (time && goal.within && *time > *goal.within) {
    if (goal.kind == GoalKind::Reach || goal.kind == GoalKind::Visit) {
      result.late = time;
    }
    time.reset();
  }
  result.time = time;
  result.met = time.has_value();
  result.earned = result.met ? goal.points : (result.late ? goal.late_points.value_or(0) : 0);
  return result;
}

// When the last goal before among results called name was met; none when it was not.
std::optional<double> gate(const std::vector<GoalResult> &results, const std::string &name) {
  for (const GoalResult &result : std::views::reverse(results)) {
    if (result.goal->name == name) {
      return result.time;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<GoalResult> judge(const world::World &world, const std::vector<world::Goal> &goals,
                              const std::string &robot, const world::Journey &journey) {
  std::vector<GoalResult> results;
  for (const world::Goal &goal : goals) {
    if (!goal.robot || *goal.robot == robot) {
      // Results hold just this robot's earlier goals, so a name that stands further down the list
      // gives no start time and the goal is not judged.
      const std::optional<double> from = goal.after ? gate(results, *goal.after) : 0.0;
      results.push_back(judge_one(world, goal, journey, from));
    }
  }
  return results;
}

}  // namespace sim::grading
