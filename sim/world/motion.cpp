/*
 * Turns wheel bytes into a velocity, scaled by the noise factors, and carries a pose along that
 * velocity for a time.
 */
#include "world/motion.h"

#include "world/body.h"

namespace sim::world {

// The subtraction is done in int, so bytes below 100 give negative speeds: 50 is half the top
// speed backward.
double wheel_speed(std::uint8_t byte) { return (byte - 100) / 100.0 * kTopSpeed; }

Velocity velocity_of(const Drive &drive, const WheelFactors &factors) {
  const double right = wheel_speed(drive.first) * factors.right;
  const double left = wheel_speed(drive.second) * factors.left;
  return {(right + left) / 2, (right - left) / kWheelBase * factors.turning,
          drive.vimbo_forward ? kPi : 0.0};
}

Pose moved(const Pose &pose, const Velocity &velocity, double seconds) {
  // The robot travels towards its leading end, while heading stays that of the body's front.
  const double start = pose.heading + velocity.lead;
  const double turn = velocity.turning * seconds;
  Pose result = pose;
  // Driving straight has no finite radius, so it must not reach the division below.
  if (std::abs(velocity.turning) < 1e-9) {
    result.x += velocity.speed * seconds * std::cos(start);
    result.y += velocity.speed * seconds * std::sin(start);
  } else {
    const double radius = velocity.speed / velocity.turning;
    result.x += radius * (std::sin(start + turn) - std::sin(start));
    result.y -= radius * (std::cos(start + turn) - std::cos(start));
  }
  result.heading = wrapped(pose.heading + turn);
  return result;
}

}  // namespace sim::world
