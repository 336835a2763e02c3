// Work that takes a while before the robot serves (reading the world, drawing its floor map),
// done so that SIGINT, SIGTERM, SIGHUP and the time limit still end the robot meanwhile.
#pragma once

#include <functional>

#include "host/signals.h"

namespace sim {

// Runs work on a thread of its own and waits for it or for a signal that ends the robot,
// whichever comes first. True once the work is done; an exception it throws is thrown here.
// False when such a signal came first: the work goes on in its thread, so the caller ends the
// process at once, without destroying what the work may still use.
bool run_unless_interrupted(SignalWatch &signals, std::function<void()> work);

}  // namespace sim
