// The table of every sensor that `sensors` prints, and that `sensors --watch` and `teleop`
// redraw in place.
#pragma once

namespace quomc {

inline constexpr int kSensorTableLines = 8;

// Reads every sensor, each the average of samples readings, and prints the table.
void print_sensor_table(int samples);

}  // namespace quomc
