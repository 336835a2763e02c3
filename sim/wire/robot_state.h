// What the robot remembers between commands, and the 11-byte state block it sends after
// every set command.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "wire/protocol.h"

namespace sim {

inline constexpr int kNameLength = 16;
inline constexpr std::uint8_t kScribblerForward = 0x00;  // set-forwardness payloads
inline constexpr std::uint8_t kVimboForward = 0x80;
inline constexpr std::uint8_t kStoppedWheel = 100;  // wheel byte of a wheel at rest

struct RobotState {
  std::array<std::uint8_t, kNameLength> name{};  // two halves of 8, NUL-padded
  std::uint8_t forwardness = kScribblerForward;
  std::uint8_t first_wheel = kStoppedWheel;
  std::uint8_t second_wheel = kStoppedWheel;
  bool front_led = false;
  std::uint8_t back_led = 0;
  std::uint8_t infrared_power = 255;

  // The first 16 characters of text, the rest NUL.
  void set_name(std::string_view text);

  // Bytes: first wheel, second wheel, front LED (1 lit), back LED level, infrared power,
  // forwardness (0x00 scribbler, 0x80 vimbo), then the sensor bytes given: infrared left
  // and right, line left and right, stall.
  Bytes state_block(const std::array<std::uint8_t, 5> &sensor_bytes) const;
};

}  // namespace sim
