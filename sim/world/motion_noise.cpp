/*
 * Draws the factors by which a robot's wheels and turning deviate. The bias is drawn once, in the
 * constructor; draw_stretch adds fresh noise to it there and whenever roll completes a stretch.
 * All draws share one generator, so changing their order changes the motion.
 */
#include "world/motion_noise.h"

#include <algorithm>
#include <cstdint>

namespace sim::world {
namespace {

// Apart from the readings' streams, so that how often a program reads its sensors never
// changes how it drives.
constexpr std::uint32_t kMotionStream = 0x6d6f7665;

}  // namespace

MotionNoise::MotionNoise(unsigned seed, std::size_t robot, double level)
    : random_([&] {
        std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(robot),
                               kMotionStream};
        return std::mt19937(sequence);
      }()),
      level_(level) {
  bias_.right = normal(1, kWheelBiasSpread);
  bias_.left = normal(1, kWheelBiasSpread);
  draw_stretch();
}

double MotionNoise::normal(double mean, double spread) {
  return std::normal_distribution<double>(mean, spread * level_)(random_);
}

void MotionNoise::draw_stretch() {
  factors_.right = bias_.right + normal(0, kWheelStretchSpread);
  factors_.left = bias_.left + normal(0, kWheelStretchSpread);
  // At level 1 the factor is about 0.98. The upper bound keeps slip from ever adding to a turn.
  factors_.turning = std::clamp(1 - normal(kTurnSlip * level_, kTurnSlipSpread), 0.5, 1.0);
}

void MotionNoise::roll(double rolled) {
  rolled_ += rolled;
  // One call may end several stretches: 0.6 m from a fresh start draws twice and leaves 0.1 m.
  while (rolled_ >= kNoiseStretch) {
    rolled_ -= kNoiseStretch;
    draw_stretch();
  }
}

}  // namespace sim::world
