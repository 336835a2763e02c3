// What a paced line loses on this machine beside the line's own time, measured once when a
// paced robot starts: a byte written into a pseudo-terminal reaches its reader a little later,
// and a wait for a deadline ends a little after it. A paced answer starts early by as much, so
// that the client sees each byte when the line would have delivered it, and not later.
#pragma once

#include <chrono>

namespace sim {

struct LineLead {
  std::chrono::nanoseconds delivery{0};   // from a write into a pseudo-terminal to its reader
  std::chrono::nanoseconds overshoot{0};  // of a wait beyond its deadline
};

// The least of a few tries of each, and a little less still, so that no byte comes early:
// both are 0 where they cannot be measured.
LineLead measure_line_lead();

}  // namespace sim
