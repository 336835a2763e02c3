// The Vimbo board: its LEDs, the power of its infrared emitters, the battery, its obstacle and
// brightness readings and its information text.
#pragma once

#include <array>
#include <cstddef>

#include "commands/sampling.h"
#include "common/failure.h"
#include "link/link.h"
#include "link/registry.h"

namespace quomc {

inline constexpr SensorName kObstacleSensors[] = {{"left", Command::BoardLeft},
                                                  {"middle", Command::BoardMiddle},
                                                  {"center", Command::BoardMiddle},
                                                  {"right", Command::BoardRight}};

// The brightness readings share the obstacle commands, but have no "middle".
inline constexpr SensorName kBrightnessSensors[] = {
    {"left", Command::BoardLeft}, {"center", Command::BoardMiddle}, {"right", Command::BoardRight}};

inline constexpr std::size_t kInfoBytes = 60;

Status set_led_front(Link &link, int on);
Status set_led_back(Link &link, double level);
Status set_ir_power(Link &link, int power);
Result<double> battery(Link &link);
// Reads the 60 bytes of the board's information text into buffer; no terminator is added.
Status info(Link &link, char *buffer);

// The average of samples (at least 1) readings of the board sensor of command.
Result<int> obstacle(Link &link, Command command, int samples);
Result<int> brightness(Link &link, Command command, int samples);

using BoardReading = Result<int> (*)(Link &, Command, int);

// The left, middle and right readings, in that order.
Result<std::array<int, 3>> board_all(Link &link, BoardReading reading, int samples);

}  // namespace quomc
