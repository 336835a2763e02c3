// Which end of the robot is its front: the robot body's own (scribbler-forward) or the board's
// (vimbo-forward).
#pragma once

#include <cstdint>
#include <optional>

#include "common/failure.h"
#include "link/link.h"

namespace quomc {

enum class Forwardness : std::uint8_t { Scribbler, Vimbo };

// The forwardness a keyword names, in any letter case; nothing for another text or null.
std::optional<Forwardness> forwardness_named(const char *keyword);
// The keyword of a forwardness, "scribbler-forward" or "vimbo-forward".
const char *forwardness_keyword(Forwardness forwardness);

// Reports "setting scribbler forward" (or vimbo) before the packet goes out.
Status set_forwardness(Link &link, Forwardness forwardness);
Result<Forwardness> get_forwardness(Link &link);

}  // namespace quomc
