// `quomc ROBOT teleop`: the robot driven from the keyboard over the one link, with the sensor
// table redrawn below the keys' help.
#pragma once

#include "command_line.h"

namespace quomc {

// Runs until q, Ctrl-C, SIGTERM, the end of the keys (the terminal closed) or a failed write;
// then stops the wheels and restores the terminal. Returns the exit status.
int teleop(const Request &request);

}  // namespace quomc
