// The files a run writes: --report, --track, --log and --trace. Each must be a regular file,
// new or existing, or "-" where standard output is offered (--report), so that no output can
// block the robot; and no two may be the same file.
#pragma once

#include "host/options.h"

namespace sim {

// Throws UsageError, which names the option and the path, for an output refused.
void check_outputs(const Options &options);

}  // namespace sim
