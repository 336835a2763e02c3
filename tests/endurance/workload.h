// The endurance workload: ten thousand commands of every family of the interface, mixed in
// an order drawn from a fixed seed, with twenty camera pictures among them, half of them
// saved and loaded back, and timed motions whose durations are measured. Two runs against
// robots that read the same give the same record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QuomC.h"

namespace quomc_test {

inline constexpr int kCommands = 10000;
inline constexpr int kPictures = 20;
inline constexpr int kSavedPictures = kPictures / 2;
inline constexpr int kDisplayedPictures = 2;

struct TimedMotion {
  std::string call;
  double seconds;  // what it was asked to last
  double elapsed;  // what the call took
};

struct WorkloadRecord {
  int commands = 0;
  int connections = 0;
  // Every reading and every result, one line each, in the order the calls were made.
  std::vector<std::string> readings;
  std::vector<std::unique_ptr<Picture>> pictures;  // the camera's, in order
  std::vector<std::unique_ptr<Picture>> loaded;    // loaded[i] was saved from pictures[2 * i]
  std::vector<std::vector<std::uint8_t>> saved_files;
  std::vector<TimedMotion> timed_motions;
};

struct WorkloadPlaces {
  std::string device;  // the robot's device path
  std::string folder;  // where pictures and other files are written
};

// Connects to the robot, runs the workload and disconnects. Prints what the library prints.
WorkloadRecord run_workload(const WorkloadPlaces &places);

}  // namespace quomc_test
