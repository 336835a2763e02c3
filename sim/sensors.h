// What the robot's sensors read. The robot stands on a floor in front of the scene that its
// camera shows (see camera.h): open space to the left, a red box close by on the right.
// The readings do not change while the robot runs, so a program sees the same numbers each
// time and its output can be compared.
#pragma once

#include <cstdint>

namespace sim::sensors {

// Light sensors, 16-bit values.
inline constexpr std::uint16_t kLightLeft = 1200;
inline constexpr std::uint16_t kLightCentre = 950;
inline constexpr std::uint16_t kLightRight = 1350;

// Infrared sensors of the robot body, one byte each: 1 where something is close.
inline constexpr std::uint8_t kInfraredLeft = 0;
inline constexpr std::uint8_t kInfraredRight = 1;

// Line sensors, one byte each: 1 over a dark line (there is one under the left sensor).
inline constexpr std::uint8_t kLineLeft = 1;
inline constexpr std::uint8_t kLineRight = 0;

// Stall sensor: 0, the wheels turn freely.
inline constexpr std::uint8_t kStall = 0;

// The board's obstacle readings, 16-bit big-endian, larger where something is closer. The
// same two reply bytes read with the second byte high are the brightness readings:
// left 0x2c01 = 11265, centre 0x2003 = 8195, right 0x800c = 32780.
inline constexpr std::uint16_t kObstacleLeft = 300;    // bytes 01 2c
inline constexpr std::uint16_t kObstacleMiddle = 800;  // bytes 03 20
inline constexpr std::uint16_t kObstacleRight = 3200;  // bytes 0c 80

// Battery, the raw 16-bit reading, big-endian: 154 / 20.9813 * 100 = 733.98, a fresh set.
inline constexpr std::uint16_t kBatteryRaw = 154;

// The board's information text, padded with NUL bytes to its 60 bytes.
inline constexpr int kInfoLength = 60;
inline constexpr char kInfo[] = "Board:Vimbo (virtual),Firmware:quomc-sim 1.0,Serial:0B81";
static_assert(sizeof kInfo <= kInfoLength);

}  // namespace sim::sensors
