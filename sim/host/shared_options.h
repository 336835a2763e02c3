// The options that quomc-sim and quomc-grade share, each declared once: its names, its value,
// how it is read and what refuses it. A program may give its own help for one.
#pragma once

#include <optional>
#include <string>

#include "host/command_line.h"

namespace sim::command_line {

inline constexpr double kLongestSeconds = 1e6;

// A number of seconds greater than 0, up to kLongestSeconds, and nothing after it.
std::optional<double> read_seconds(const std::string &text);
// A whole number from 0 to 4294967295, and nothing after it.
std::optional<unsigned> read_seed(const std::string &text);
// A whole number from lowest to highest, and nothing after it.
std::optional<long> read_whole_number(const std::string &text, long lowest, long highest);

void declare_max_seconds(CommandLine &line, double &seconds, const char *help);
// --noise [LEVEL]: from 0 to world::kMostNoise, 1 when left out.
void declare_noise(CommandLine &line, std::optional<double> &level, const char *help);
void declare_fast(CommandLine &line, bool &fast, const char *help);
void declare_baud(CommandLine &line, long &baud, const char *help);
// --speed FACTOR|max: max is 0.
void declare_speed(CommandLine &line, double &speed, const char *help);
// --wall-limit S: 0 for none.
void declare_wall_limit(CommandLine &line, std::optional<double> &seconds, const char *help);

}  // namespace sim::command_line
