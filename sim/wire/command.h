// A packet decoded into the command it carries, with its payload's fields by name.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "wire/protocol.h"

namespace sim {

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

// packet is a whole packet of the command in row, starting with its code.
Command decode(const CommandFraming &row, std::span<const std::uint8_t> packet);

}  // namespace sim
