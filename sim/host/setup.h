// The arena and its robots as the command line and the world file give them, checked against
// each other before anything starts.
#pragma once

#include <stdexcept>
#include <string>

#include "host/options.h"
#include "world/arena.h"

namespace sim {

// A command line that does not fit the world: the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The world file's arena, or the one built in with --robots robots; the one robot of "robot"
// or of the world built in is named by --name. Throws UsageError, world::WorldError.
world::Arena make_arena(const Options &options);

// PATH with {name} replaced by the robot's name.
std::string link_path_for(const std::string &path, const std::string &robot_name);

}  // namespace sim
