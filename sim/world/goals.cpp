/*
 * Tells whether a point lies in a goal's region and how far outside it is, and gives each kind the
 * key that world files use for it.
 */
#include "world/goals.h"

#include <algorithm>
#include <cmath>

namespace sim::world {

bool Region::contains(Vec point) const {
  if (radius > 0) {
    return length(point - centre) <= radius;
  }
  return std::abs(point.x - centre.x) <= width / 2 && std::abs(point.y - centre.y) <= depth / 2;
}

double Region::distance(Vec point) const {
  if (radius > 0) {
    return std::max(0.0, length(point - centre) - radius);
  }
  // How far the point is beyond the edge along each axis. For a 2 by 2 region centred on the
  // origin, (4, 5) is 3 and 4 outside, so 5 away.
  const double outside_x = std::max(0.0, std::abs(point.x - centre.x) - width / 2);
  const double outside_y = std::max(0.0, std::abs(point.y - centre.y) - depth / 2);
  return std::hypot(outside_x, outside_y);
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
    case GoalKind::EndIn:
      return "end_in";
  }
  return "reach";
}

}  // namespace sim::world
