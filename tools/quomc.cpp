// quomc: drive the robot from the shell, one command per call. `quomc --help` tells how.
#include <string>
#include <vector>

#include "command_line.h"
#include "robot_commands.h"

int main(int argc, char **argv) {
  const quomc::Parsed parsed = quomc::parse(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.done) {
    return parsed.status;
  }
  switch (parsed.request.action) {
    case quomc::Action::kScan:
      return quomc::scan();
    case quomc::Action::kShow:
      return quomc::show_file(parsed.request);
    default:
      return quomc::run_on_robot(parsed.request);
  }
}
