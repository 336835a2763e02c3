// `quomc ROBOT teleop`: the robot driven from the keyboard over the one link, with the sensor
// table redrawn below the keys' help.
#pragma once

#include <quomc/robot.h>

#include "command_line.h"

namespace quomc_tool {

// Runs until q, Ctrl-C, SIGTERM, the end of the keys (the terminal closed) or a failed write;
// then stops the wheels and restores the terminal. Returns the exit status; a failure of the
// robot throws a RobotFailure.
int teleop(const Request &request, quomc_robot *robot);

}  // namespace quomc_tool
