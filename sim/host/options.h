// The command line of quomc-sim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "observers/web/web_address.h"

namespace sim {

inline constexpr char kDefaultName[] = "Scribbler Sim";

struct Options {
  std::optional<std::string> log_path;
  std::optional<std::string> link_path;
  long baud = 0;      // 0: unpaced
  bool fast = false;  // answer a beep at once instead of after its tone
  std::string name = kDefaultName;
  std::vector<std::string> program;  // after "--": PROGRAM ARGS...
  bool help = false;
  // The world.
  std::optional<std::string> world_path;  // none: the world built in
  bool noise = false;
  unsigned seed = 1;
  std::optional<std::string> trace_path;
  bool view = false;
  std::optional<web::WebAddress> web;  // --web: serve a live view there
  double max_seconds = 0;              // 0: no limit
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line was understood
  std::string hint;   // a likely mistake in a command line that was understood, or empty
};

ParsedOptions parse_options(int argc, char **argv);

const char *usage_text();

}  // namespace sim
