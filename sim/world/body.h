// The robot's body and where its sensors sit on it. Positions are in the robot's frame, in
// metres from the centre of its disc: x towards the robot body's own front (the end that
// leads in scribbler-forward), y to its left. Directions are angles from that x axis; the
// board, with its camera and obstacle sensors, faces the other way (pi).
#pragma once

#include <array>

#include "world/geometry.h"

namespace sim::world {

inline constexpr double kBodyRadius = 0.09;
inline constexpr double kBodyHeight = 0.12;     // as another robot's camera sees it
inline constexpr double kWheelBase = 0.15;      // between the two wheels' contact points
inline constexpr double kTopSpeed = 0.3;        // m/s of a wheel at byte 200
inline constexpr double kBoardDirection = kPi;  // the way the board faces
// Walls and boxes taller than this shadow a lamp from the light sensors behind them.
inline constexpr double kLightSensorHeight = 0.06;

struct SensorPlace {
  Vec position;
  double direction;   // radians in the robot's frame
  double half_angle;  // of its cone
  double range;       // metres from the sensor
};

// Light sensors, left, centre, right: on the body's front, looking ahead and 45 degrees to
// either side.
inline constexpr std::array<SensorPlace, 3> kLightSensors{{
    {{0.075, 0.045}, kPi / 4, kPi / 2, 0},
    {{0.088, 0.0}, 0, kPi / 2, 0},
    {{0.075, -0.045}, -kPi / 4, kPi / 2, 0},
}};

// Infrared sensors of the body, left and right: short cones ahead of its front.
inline constexpr std::array<SensorPlace, 2> kInfraredSensors{{
    {{0.08, 0.04}, 0.35, 0.26, 0.12},
    {{0.08, -0.04}, -0.35, 0.26, 0.12},
}};

// Line sensors, left and right, under the body's front, looking down at the floor.
inline constexpr std::array<Vec, 2> kLineSensors{{{0.06, 0.012}, {0.06, -0.012}}};

// The board's obstacle sensors, left, middle, right as seen facing the way the board faces
// (so the board's left is the body's right). The range is at full infrared power.
inline constexpr std::array<SensorPlace, 3> kObstacleSensors{{
    {{-0.088, -0.03}, kPi + 0.6, 0.35, 0.5},
    {{-0.09, 0.0}, kPi, 0.3, 0.5},
    {{-0.088, 0.03}, kPi - 0.6, 0.35, 0.5},
}};

// The board's camera: on the board's side, looking level the way the board faces.
inline constexpr Vec kCameraPosition{-0.09, 0.0};
inline constexpr double kCameraHeight = 0.10;
inline constexpr double kCameraFieldOfView = 60 * kPi / 180;  // across the 256 columns

}  // namespace sim::world
