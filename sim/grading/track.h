// --track: every robot's pose at a fixed interval, as CSV with the header row
//   time,robot,x,y,heading,stalled,left_wheel,right_wheel
// time in seconds, x and y in metres, heading in degrees (the body's own front), stalled 0 or
// 1, and each wheel's speed in m/s as its byte asks it: the left and right wheel as seen
// facing the way the robot's leading end points in its current forwardness (the body's front
// when scribbler-forward, the board when vimbo-forward), the second and the first motor byte.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "grading/output_file.h"
#include "world/world.h"

namespace sim::grading {

inline constexpr char kTrackHeader[] = "time,robot,x,y,heading,stalled,left_wheel,right_wheel";

// Written as the run goes to a new file beside its path, which finish() renames onto it.
class Track {
 public:
  // Makes the file at once and writes the header. Throws std::runtime_error.
  explicit Track(const std::string &path);

  // One row per robot, at the world's time now.
  void sample(const world::World &world);
  // Writes out what is left; false, after saying why on standard error, when something
  // could not be written.
  bool finish();

 private:
  std::string path_;
  std::optional<OutputFile> file_;
  bool failed_ = false;
};

}  // namespace sim::grading
