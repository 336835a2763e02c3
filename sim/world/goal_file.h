// Reading the "goals" of a world file.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world/arena.h"

namespace sim::world {

// The goals in the list at /goals; a goal naming a robot must name one of arena's robots.
// origin names the file in messages. Throws WorldError.
std::vector<Goal> read_goals(const nlohmann::json &goals, const Arena &arena,
                             const std::string &origin);

}  // namespace sim::world
