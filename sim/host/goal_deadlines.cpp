/*
 * Has the world's clock note poses at each distinct time limit among the goals; the set makes
 * goals sharing a limit share one event.
 */
#include "host/goal_deadlines.h"

#include <set>

namespace sim {

void time_goal_deadlines(WorldClock &clock) {
  if (!clock.world_time()) {
    return;
  }
  std::set<double> deadlines;
  for (const world::Goal &goal : clock.world().arena().goals) {
    if (goal.within) {
      deadlines.insert(*goal.within);
    }
  }
  for (const double deadline : deadlines) {
    clock.at(deadline, [&world = clock.world()] { world.note_poses(); });
  }
}

}  // namespace sim
