#include "world/motion_noise.h"

#include <algorithm>

namespace sim::world {
namespace {

// Apart from the readings' generator, so that how often a program reads its sensors never
// changes how it drives.
constexpr unsigned kMotionStream = 0x6d6f7665;

}  // namespace

MotionNoise::MotionNoise(unsigned seed, std::size_t robots) : random_(seed ^ kMotionStream) {
  for (std::size_t robot = 0; robot < robots; ++robot) {
    biases_.push_back({normal(1, kWheelBiasSpread), normal(1, kWheelBiasSpread), 1});
  }
}

double MotionNoise::normal(double mean, double spread) {
  return std::normal_distribution<double>(mean, spread)(random_);
}

WheelFactors MotionNoise::segment(std::size_t robot) {
  const WheelFactors &bias = biases_.at(robot);
  return {bias.right + normal(0, kWheelSegmentSpread), bias.left + normal(0, kWheelSegmentSpread),
          std::clamp(1 - normal(kTurnSlip, kTurnSlipSpread), 0.9, 1.0)};
}

}  // namespace sim::world
