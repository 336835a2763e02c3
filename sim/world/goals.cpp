#include "world/goals.h"

#include <cmath>

namespace sim::world {

bool Region::contains(Vec point) const {
  if (radius > 0) {
    return length(point - centre) <= radius;
  }
  return std::abs(point.x - centre.x) <= width / 2 && std::abs(point.y - centre.y) <= depth / 2;
}

const char *kind_name(GoalKind kind) {
  switch (kind) {
    case GoalKind::Reach:
      return "reach";
    case GoalKind::Visit:
      return "visit";
    case GoalKind::Stay:
      return "stay";
    case GoalKind::NeverStall:
      return "never_stall";
    case GoalKind::OnLine:
      return "on_line";
    case GoalKind::Picture:
      return "picture";
  }
  return "reach";
}

}  // namespace sim::world
