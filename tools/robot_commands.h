// The commands that talk to the robot, and the ones that need none.
#pragma once

#include "command_line.h"

namespace quomc_tool {

// Connects to request.robot with the greeting on standard error, runs the request, and
// disconnects. Returns the exit status; whether the answer was written is checked by the caller.
int run_on_robot(const Request &request);

// Shows request.file in a window; 1 when it is no JPEG or no display can be opened.
int show_file(const Request &request);

// Lists the Bluetooth devices nearby; 1 when there is no adapter.
int scan();

}  // namespace quomc_tool
