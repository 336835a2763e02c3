// A command and its reply in words, for the command log.
#pragma once

#include <string>

#include "wire/command.h"
#include "wire/protocol.h"
#include "wire/robot_state.h"
#include "world/geometry.h"

namespace sim {

// state is the robot's state after the command.
std::string meaning(const Command &command, const RobotState &state, const Bytes &reply);

// {"x":1.0000,"y":0.3300,"heading":90.0,"stalled":false}: metres, degrees counter-clockwise
// from the arena's x axis to the way the robot body's own front faces, and whether the
// wheels push it against a wall or a box.
std::string pose_json(const world::Pose &pose, bool stalled);

}  // namespace sim
