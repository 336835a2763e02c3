/*
 * Runs the opening exchange on a link step by step; the first failure ends it, so later steps, the
 * forwardness setting included, are then not sent.
 */
#include "commands/greeting.h"

#include <string>
#include <utility>

#include "commands/forwardness.h"
#include "commands/name.h"
#include "commands/speaker.h"

namespace quomc {

Status greet(Link &link, const char *where) {
  for (int frequency : {784, 880, 698, 349, 523}) {
    if (Status failed = beep(link, 0.03, frequency)) {
      return failed;
    }
  }
  Result<RobotName> name = get_name(link);
  if (!name) {
    return std::move(name.failure());
  }
  // The name can be appended as a C string because RobotName ends in a NUL.
  link.reporter().progress((std::string("Hello, I'm ") + name.value().data()).c_str());
  if (where != nullptr) {
    link.reporter().progress((std::string("     Connection established to ") + where).c_str());
  }
  return set_forwardness(link, Forwardness::Scribbler);
}

}  // namespace quomc
