// The command line of quomc-sim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "observers/web/web_address.h"
#include "world/arena.h"

namespace sim {

inline constexpr char kDefaultName[] = "Scribbler Sim";

inline constexpr int kMostRobotsOnTheCommandLine = world::kMostRobots;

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
  std::optional<double> noise;            // --noise LEVEL: over the world file's "noise"
  unsigned seed = 1;
  std::optional<std::string> trace_path;
  bool view = false;
  std::optional<web::WebAddress> web;  // --web: serve a live view there
  double max_seconds = 0;              // 0: no limit
  int owner_fd = -1;                   // --owner-fd: end when this pipe reaches its end
  // The clock: 1 real time; otherwise the world's own, at most speed times the wall clock
  // (0: as fast as it goes, --speed max).
  double speed = 1;
  std::optional<double> wall_limit;  // seconds of wall time; none: the default; 0: no limit
  // Grading and the shipped worlds.
  std::optional<std::string> report_path;  // "-": standard output
  std::optional<std::string> track_path;
  double track_interval = 0.1;
  bool list_worlds = false;
  bool print_world = false;
  std::optional<std::string> print_world_name;  // none: the world built in
};

inline constexpr long kWorldTimeBaud = 115200;   // the line in world time, unless --baud says
inline constexpr double kWallLimitMargin = 600;  // seconds: the default --wall-limit, beyond
                                                 // what --max-seconds takes at the speed

bool world_time(const Options &options);
// The baud rate the robots' lines run at: 0 for unpaced.
long line_baud(const Options &options);
// The limit in wall seconds, or 0 for none.
double wall_limit(const Options &options);

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line was understood
  std::string hint;   // a likely mistake in a command line that was understood, or empty
};

ParsedOptions parse_options(int argc, char **argv);

// The --help text, made from the same declarations that parse_options reads.
std::string help_text();

}  // namespace sim
