// Noisy motion, as a small two-wheeled robot shows on a classroom floor: each wheel runs a
// little fast or slow for the whole run (its bias), each stretch of motion adds a little of its
// own to each wheel, and turning slips, so that the robot turns a little less than its wheels
// say. quomc-world(5) states the figures.
//
// The noise follows the motion alone: a stretch is a length the wheels roll, not a command, so
// that commands that do not move the robot draw nothing and two programs that drive the same
// way meet the same floor, however they split their motions into commands. Each robot draws
// from a stream of its own, so that no robot's motion shifts another's noise.
#pragma once

#include <cstddef>
#include <random>

namespace sim::world {

inline constexpr double kWheelBiasSpread = 0.003;     // standard deviation, for the run
inline constexpr double kWheelStretchSpread = 0.003;  // standard deviation, per stretch
inline constexpr double kTurnSlip = 0.02;             // the share of a turn lost, on average
inline constexpr double kTurnSlipSpread = 0.003;      // its standard deviation, per stretch
inline constexpr double kNoiseStretch = 0.25;         // metres the wheels roll in a stretch

// What the wheels and turning really give, as factors of what the bytes say.
struct WheelFactors {
  double right = 1, left = 1;
  double turning = 1;
};

class MotionNoise {
 public:
  // The noise of the robot robot, level times the figures above, from a stream seeded by seed
  // and robot.
  MotionNoise(unsigned seed, std::size_t robot, double level);

  // The factors of the stretch the robot is in.
  const WheelFactors &factors() const { return factors_; }
  // The wheels rolled rolled metres more; a stretch that ends draws the next one's factors.
  void roll(double rolled);

 private:
  double normal(double mean, double spread);
  void draw_stretch();

  std::mt19937 random_;
  double level_;
  WheelFactors bias_;
  WheelFactors factors_;
  double rolled_ = 0;  // in the stretch, so far
};

}  // namespace sim::world
