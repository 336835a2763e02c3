// A packet decoded into the command it carries, with its payload's fields by name.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sim {

enum class Action {
  Beep,
  TwoToneBeep,
  SetName,
  GetName,
  Motors,
  HardStop,
  Light,
  Infrared,
  Line,
  Stall,
  SetForwardness,
  GetForwardness,
  FrontLed,
  BackLed,
  InfraredPower,
  Battery,
  Obstacle,
  Info,
  Camera,
};

// Which sensors a query asks for.
enum class Which { All, Left, Centre, Right };

struct Command {
  Action action;
  Which which = Which::All;
  int milliseconds = 0;                      // beeps
  std::array<int, 2> hertz{};                // beeps: the tone, or both tones
  int half = 0;                              // names: 0 for characters 1-8, 1 for 9-16
  std::array<std::uint8_t, 8> characters{};  // set name
  std::uint8_t first = 0;  // motors: the two wheel bytes; one-byte settings: first
  std::uint8_t second = 0;
  bool on = false;  // front LED
};

// packet is a whole packet of a command the robot knows, starting with its code.
Command decode(std::span<const std::uint8_t> packet);

}  // namespace sim
