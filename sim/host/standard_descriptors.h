// Descriptors 0, 1 and 2 taken before anything else is opened, so that no file of the robot's
// becomes its standard output or error by chance.
#pragma once

namespace sim {

// Opens /dev/null on each of them that is closed.
void fill_standard_descriptors();

}  // namespace sim
