// The bytes the robot's sensors send, and the board's information text. What the readings
// are comes from the world (world/world.h); here is only how each one goes on the wire,
// chosen so that the library's combinations of two or more samples give what their names
// promise (the table in sim/README.md):
//   infrared  1 where something is near, 0 where nothing is
//   line      1 over a dark line, 0 over the light floor
//   stall     0 while the wheels push against something, 1 while the robot moves freely
#pragma once

#include <cstdint>

namespace sim::sensors {

inline constexpr std::uint8_t kNear = 1;
inline constexpr std::uint8_t kFar = 0;
inline constexpr std::uint8_t kDark = 1;
inline constexpr std::uint8_t kLight = 0;
inline constexpr std::uint8_t kBlocked = 0;
inline constexpr std::uint8_t kFree = 1;

// The board's information text, padded with NUL bytes to its 60 bytes.
inline constexpr int kInfoLength = 60;
inline constexpr char kInfo[] = "Board:Vimbo (virtual),Firmware:quomc-sim 1.0,Serial:0B81";
static_assert(sizeof kInfo <= kInfoLength);

}  // namespace sim::sensors
