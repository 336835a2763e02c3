// The virtual robot quomc-sim, started for a benchmark and stopped with it. The benchmark target
// defines QUOMC_SIM_PATH, the path of the quomc-sim binary.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quomc_bench {

class VirtualRobot {
 public:
  explicit VirtualRobot(const std::vector<std::string> &arguments = {});
  ~VirtualRobot();
  VirtualRobot(const VirtualRobot &) = delete;
  VirtualRobot &operator=(const VirtualRobot &) = delete;

  // The device it printed first; open it with O_NOCTTY.
  const std::string &device_path() const { return device_path_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string device_path_;
};

// The raw camera image of the virtual robot, fetched once over its device without the library.
const std::vector<std::uint8_t> &rendered_camera_frame();

}  // namespace quomc_bench
