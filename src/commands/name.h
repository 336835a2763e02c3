// The robot's name, kept by the robot in two halves of 8 characters.
#pragma once

#include <array>

#include "common/failure.h"
#include "link/link.h"

namespace quomc {

// The robot's name, up to 16 characters, NUL-terminated.
using RobotName = std::array<char, 17>;

// Sends the first 16 characters of name (not null).
Status set_name(Link &link, const char *name);
Result<RobotName> get_name(Link &link);

// The refusal of a null name.
Failure no_name();

// The name as a new text from malloc(), or null when memory runs out.
char *copied(const RobotName &name);

}  // namespace quomc
