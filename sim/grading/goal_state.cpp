/*
 * Turns the verdicts of judge() into one standing per goal, usable while the run is still going.
 * Each robot's journey is judged afresh, each result becomes a state that allows for what may
 * still happen, and the states of the robots are merged into the goal's entry. Nothing is kept
 * between calls, so a standing can change from one call to the next.
 */
#include "grading/goal_state.h"

#include "grading/goal_check.h"

namespace sim::grading {
namespace {

using world::GoalKind;

// A goal not met yet that nothing done later can meet any more.
bool lost(const GoalResult &result, double now) {
  const world::Goal &goal = *result.goal;
  switch (goal.kind) {
    case GoalKind::Reach:
    case GoalKind::Visit:
    case GoalKind::Picture:
      // Strictly later, as in judge_one(): at now == within an arrival would still be in time.
      return goal.within && now > *goal.within;
    case GoalKind::Stay:
      return true;  // judged so far, it is not met only once the robot has left
    case GoalKind::NeverStall:
      return result.stalled;
    case GoalKind::EndIn:
    case GoalKind::OnLine:
      return false;
  }
  return false;
}

GoalState state_of(const GoalResult &result, double now, bool ended) {
  if (result.goal->kind == GoalKind::EndIn || result.goal->kind == GoalKind::OnLine) {
    // Both kinds can be gained and lost again until the end, so a verdict in their favour is held
    // back while the run goes on.
    if (!ended) {
      return GoalState::Pending;
    }
  }
  if (result.met) {
    return GoalState::Met;
  }
  return ended || lost(result, now) ? GoalState::Missed : GoalState::Pending;
}

GoalState combined(GoalState so_far, GoalState robot) {
  // Missed outweighs Pending, and Pending outweighs Met, so starting from Met leaves the first
  // robot's state unchanged.
  if (so_far == GoalState::Missed || robot == GoalState::Missed) {
    return GoalState::Missed;
  }
  return so_far == GoalState::Pending || robot == GoalState::Pending ? GoalState::Pending
                                                                     : GoalState::Met;
}

}  // namespace

std::vector<GoalStanding> goal_standings(const world::World &world,
                                         const std::vector<world::Journey> &journeys, bool ended) {
  const std::vector<world::Goal> &goals = world.arena().goals;
  std::vector<GoalStanding> standings;
  standings.reserve(goals.size());
  for (const world::Goal &goal : goals) {
    standings.push_back({&goal, GoalState::Met, 0, 0});
  }
  for (std::size_t robot = 0; robot < journeys.size(); ++robot) {
    const std::string &name = world.arena().robots.at(robot).name;
    for (const GoalResult &result : judge(world, goals, name, journeys[robot])) {
      // The pointer's offset in goals is the index of its standing, which works because judge()
      // points into this same vector and standings has one entry per goal in the same order.
      GoalStanding &standing = standings[static_cast<std::size_t>(result.goal - goals.data())];
      const GoalState state = state_of(result, journeys[robot].time, ended);
      standing.state = combined(standing.state, state);
      standing.points += result.goal->points;
      // With a goal of 10 points for two robots, one done and one pending, points is 20 and earned
      // is 10.
      if (state != GoalState::Pending) {
        standing.earned += result.earned;
      }
    }
  }
  return standings;
}

bool deadline_passed(const std::vector<world::Goal> &goals, double earlier, double now) {
  for (const world::Goal &goal : goals) {
    // With within 30, a step from 29.9 to 30 gives false and the next from 30 to 30.1 gives true,
    // so back-to-back steps report a deadline once.
    if (goal.within && earlier <= *goal.within && *goal.within < now) {
      return true;
    }
  }
  return false;
}

const char *state_name(GoalState state) {
  switch (state) {
    case GoalState::Met:
      return "met";
    case GoalState::Missed:
      return "missed";
    case GoalState::Pending:
      return "pending";
  }
  return "pending";
}

}  // namespace sim::grading
