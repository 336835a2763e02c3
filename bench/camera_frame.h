// The raw camera image of the virtual robot quomc-sim, for the benchmarks of the conversion.
#pragma once

#include <cstdint>
#include <vector>

namespace quomc_bench {

// Fetched once over the robot's device, without the library.
const std::vector<std::uint8_t> &rendered_camera_frame();

}  // namespace quomc_bench
