// The two keywords of the robot's forwardness, as rSetForwardness takes them and
// rGetForwardness gives them back.
#pragma once

namespace quomc {

inline constexpr char kScribblerForward[] = "scribbler-forward";
inline constexpr char kVimboForward[] = "vimbo-forward";

}  // namespace quomc
