// quomc: drive the robot from the shell, one command per call. `quomc --help` tells how.
#include <string>
#include <vector>

#include "answer.h"
#include "command_line.h"
#include "robot_commands.h"

namespace {

int run(const quomc_tool::Parsed &parsed) {
  if (parsed.done) {
    return parsed.status;
  }
  switch (parsed.request.action) {
    case quomc_tool::Action::Scan:
      return quomc_tool::scan();
    case quomc_tool::Action::Show:
      return quomc_tool::show_file(parsed.request);
    default:
      return quomc_tool::run_on_robot(parsed.request);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const int status = run(quomc_tool::parse(std::vector<std::string>(argv + 1, argv + argc)));
  // A command that failed has said why already; a full disk or a closed pipe is news.
  return status == 0 && !quomc_tool::answer_delivered() ? 1 : status;
}
