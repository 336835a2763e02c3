// The greeting of a new link: five short beeps, the robot's name, then scribbler-forward.
#pragma once

#include "common/failure.h"
#include "link/link.h"

namespace quomc {

// where is the connection argument for the line that names it, or null for none. The lines go
// to the link's reporter.
Status greet(Link &link, const char *where);

}  // namespace quomc
