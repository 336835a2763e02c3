// The robot operations that others are built from, on any link: the greeting, the fast forward
// and both interfaces call these, never the exported functions.
#pragma once

#include <array>
#include <cstdint>

#include "common/failure.h"
#include "link/link.h"

namespace quomc {

Status beep(Link &link, double duration, int frequency);

// The robot's name, up to 16 characters, NUL-terminated.
using RobotName = std::array<char, 17>;
Result<RobotName> get_name(Link &link);

enum class Forwardness : std::uint8_t { Scribbler, Vimbo };

// The forwardness a keyword names, in any letter case; nothing for another text or null.
std::optional<Forwardness> forwardness_named(const char *keyword);
// The keyword of a forwardness, "scribbler-forward" or "vimbo-forward".
const char *forwardness_keyword(Forwardness forwardness);

// Reports "setting scribbler forward" (or vimbo) before the packet goes out.
Status set_forwardness(Link &link, Forwardness forwardness);
Result<Forwardness> get_forwardness(Link &link);

Status motors(Link &link, double first, double second);

}  // namespace quomc
