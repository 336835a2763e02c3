// A command and its reply in words, for the command log.
#pragma once

#include <string>

#include "command.h"
#include "protocol.h"
#include "robot_state.h"

namespace sim {

// state is the robot's state after the command.
std::string meaning(const Command &command, const RobotState &state, const Bytes &reply);

}  // namespace sim
