// Reading an arena from a world file (JSON), and the world built in. The format is
// described in sim/README.md and in quomc-world(5).
#pragma once

#include <stdexcept>
#include <string>

#include "world/arena.h"

namespace sim::world {

// A world file that cannot be used. The message names the file, the place in it (a line
// and column, or the JSON path of the value) and what is wrong.
class WorldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and checks the world in the file at path. Throws WorldError.
Arena load_world_file(const std::string &path);

// Reads and checks a world from its JSON text; origin names it in messages.
Arena parse_world(const std::string &text, const std::string &origin);

// The world built in: a walled arena of 2 m x 1.5 m with four coloured boxes, one lamp and
// a dark line loop on a light floor; the robot stands on the loop, facing along it.
const char *default_world_text();
Arena default_world();
// The world built in with robots robots (1 to kMostRobots), robot1 to robotN, spread evenly
// along the line loop from robot1 at the one robot's start, each facing along the loop. Up to
// kRobotsAlongTheLoop robots it is the world built in; more spread it out, twice as wide and
// deep for up to twice as many, three times for three times as many, and so on.
inline constexpr int kRobotsAlongTheLoop = 16;
Arena default_world(int robots);

}  // namespace sim::world
