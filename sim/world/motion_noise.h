// Noisy motion, as a small two-wheeled robot shows on a classroom floor: each wheel runs a
// little fast or slow for the whole run (its bias), each segment of driving (the time between
// two wheel commands) adds a little of its own to each wheel, and turning slips, so that the
// robot turns a little less than its wheels say. quomc-world(5) states the figures.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace sim::world {

inline constexpr double kWheelBiasSpread = 0.003;     // standard deviation, for the run
inline constexpr double kWheelSegmentSpread = 0.003;  // standard deviation, per segment
inline constexpr double kTurnSlip = 0.02;             // the share of a turn lost, on average
inline constexpr double kTurnSlipSpread = 0.003;      // its standard deviation, per segment

// What a segment's wheels and turning really give, as factors of what the bytes say.
struct WheelFactors {
  double right = 1, left = 1;
  double turning = 1;
};

class MotionNoise {
 public:
  // The biases of robots robots, drawn from a generator seeded from seed.
  MotionNoise(unsigned seed, std::size_t robots);

  // The factors of a new segment of the robot's.
  WheelFactors segment(std::size_t robot);

 private:
  double normal(double mean, double spread);

  std::mt19937 random_;
  std::vector<WheelFactors> biases_;
};

}  // namespace sim::world
