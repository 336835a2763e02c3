// The raw camera image of the virtual robot quomc-sim, for the benchmarks of the conversion,
// and the picture it makes, for those of saving and loading.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "QuomC.h"

namespace quomc_bench {

// Fetched once over the robot's device, without the library.
const std::vector<std::uint8_t> &rendered_camera_frame();

// That image as the library's conversion makes it a Picture.
std::unique_ptr<Picture> rendered_picture();

}  // namespace quomc_bench
