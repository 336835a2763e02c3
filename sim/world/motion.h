// Differential drive: how the two wheel bytes move the robot.
//
// Wheel byte 100 stops a wheel, 200 drives it forward at kTopSpeed, 0 backward at kTopSpeed;
// bytes above 200 go faster still, on the same line (255 is 1.55 times the top speed).
// "Forward" is towards the leading end: the body's front in scribbler-forward, the board in
// vimbo-forward. Facing the leading end, the first byte drives the wheel on the right and
// the second the wheel on the left, so (first forward, second backward) turns left.
#pragma once

#include <cstdint>

#include "world/geometry.h"
#include "world/motion_noise.h"

namespace sim::world {

struct Drive {
  std::uint8_t first = 100;
  std::uint8_t second = 100;
  bool vimbo_forward = false;
};

// m/s of a wheel driven by byte.
double wheel_speed(std::uint8_t byte);

struct Velocity {
  double speed;    // m/s towards the leading end
  double turning;  // rad/s, counter-clockwise seen from above
  double lead;     // the leading end's direction in the robot's frame: 0 or pi
};

// factors: what the wheels and the turning really give, as factors of what the bytes say.
Velocity velocity_of(const Drive &drive, const WheelFactors &factors = {});

// The pose after driving for seconds at a constant velocity: exactly, along the arc.
Pose moved(const Pose &pose, const Velocity &velocity, double seconds);

}  // namespace sim::world
