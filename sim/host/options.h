// The command line of quomc-sim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "observers/web/web_address.h"

namespace sim {

inline constexpr char kDefaultName[] = "Scribbler Sim";

inline constexpr int kMostRobotsOnTheCommandLine = 16;

// --run NAME -- PROGRAM ARG...: the program that drives the robot NAME.
struct RunRequest {
  std::string robot;
  std::vector<std::string> program;
};

struct Options {
  std::optional<std::string> log_path;
  std::optional<std::string> link_path;
  long baud = 0;      // 0: unpaced
  bool fast = false;  // answer a beep at once instead of after its tone
  std::string name = kDefaultName;
  bool name_given = false;
  std::vector<std::string> program;  // after "--": PROGRAM ARGS...
  std::vector<RunRequest> runs;      // --run, in the order given
  bool help = false;
  bool version = false;
  // The world.
  std::optional<std::string> world_path;  // none: the world built in
  int robots = 0;                         // --robots N in the world built in; 0: not given
  bool noise = false;
  unsigned seed = 1;
  std::optional<std::string> trace_path;
  bool view = false;
  std::optional<web::WebAddress> web;  // --web: serve a live view there
  double max_seconds = 0;              // 0: no limit
  // Grading and the shipped worlds.
  std::optional<std::string> report_path;  // "-": standard output
  std::optional<std::string> track_path;
  double track_interval = 0.1;
  bool list_worlds = false;
  bool print_world = false;
  std::optional<std::string> print_world_name;  // none: the world built in
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line was understood
  std::string hint;   // a likely mistake in a command line that was understood, or empty
};

ParsedOptions parse_options(int argc, char **argv);

// The --help text, made from the same declarations that parse_options reads.
std::string help_text();

}  // namespace sim
