// The subcommands of quomc and the arguments each takes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "command_line.h"

namespace quomc_tool {

struct Subcommand {
  std::string_view name;
  Action action;
  bool needs_robot;
  const char *summary;
  void (*declare)(Arguments &arguments, Request &request);
};

const Subcommand *find_subcommand(std::string_view name);

// rest: the arguments after the subcommand's name.
Parsed parse_subcommand(const Subcommand &subcommand, const std::string &robot,
                        const std::vector<std::string> &rest);

}  // namespace quomc_tool
