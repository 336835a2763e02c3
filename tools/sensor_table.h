// The table of every sensor that `sensors` prints, and that `sensors --watch` and `teleop`
// redraw in place.
#pragma once

#include <quomc/robot.h>

namespace quomc_tool {

inline constexpr int kSensorTableLines = 8;

// Reads every sensor, each the average of samples readings, and prints the table. A failed
// reading throws a RobotFailure before anything of the table is printed.
void print_sensor_table(quomc_robot *robot, int samples);

}  // namespace quomc_tool
