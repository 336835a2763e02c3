// Ctrl-C, SIGTERM and a hang-up end `sensors --watch` and `teleop` through their normal way out
// (the wheels stopped, the terminal restored, the robot released) rather than at once.
#pragma once

#include <csignal>

namespace quomc_tool {

// Notes SIGINT, SIGTERM and SIGHUP (a SIGHUP that is ignored, as under nohup, stays ignored).
// Interrupted reads and writes are resumed; sleeps and waits end at once.
void watch_stop_signals();

// Whether one of those signals has come.
bool stop_requested();

// Waits up to seconds for fd to become readable (or only for the time, when fd is -1), ending
// early on a stop signal. The signals are blocked outside this wait, so none that comes
// between a check of stop_requested() and the wait is missed. True when fd is readable.
bool wait_for_input(int fd, double seconds);

}  // namespace quomc_tool
