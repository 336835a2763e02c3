#include <cmath>

#include "world_file.h"

namespace sim::world {
namespace {

// The line loop: an ellipse round the middle of the arena, 1.2 m x 0.84 m, as 48 points.
std::string loop_points() {
  std::string points;
  constexpr int kPoints = 48;
  for (int i = 0; i < kPoints; ++i) {
    const double angle = -kPi / 2 + 2 * kPi * i / kPoints;
    char point[48];
    std::snprintf(point, sizeof point, "%s[%.3f, %.3f]", i == 0 ? "" : ", ",
                  1.0 + 0.6 * std::cos(angle), 0.75 + 0.42 * std::sin(angle));
    points += point;
  }
  return points;
}

}  // namespace

const char *default_world_text() {
  static const std::string text = R"({
  "arena": {"width": 2.0, "depth": 1.5},
  "floor": [225, 222, 210],
  "boxes": [
    {"x": 1.0, "y": 0.75, "width": 0.2, "depth": 0.2, "colour": [200, 40, 40], "height": 0.2},
    {"x": 0.2, "y": 0.22, "width": 0.16, "depth": 0.16, "colour": [40, 70, 200]},
    {"x": 1.78, "y": 1.26, "width": 0.24, "depth": 0.12, "angle": 30, "colour": [50, 160, 70]},
    {"x": 0.22, "y": 1.3, "width": 0.14, "depth": 0.14, "colour": [230, 200, 40]}
  ],
  "lamps": [{"x": 1.75, "y": 0.3, "strength": 20}],
  "lines": [{"width": 0.04, "closed": true, "colour": [35, 35, 40], "points": [)" +
                                  loop_points() + R"(]}],
  "robot": {"x": 1.0, "y": 0.33, "heading": 0}
}
)";
  return text.c_str();
}

Arena default_world() { return parse_world(default_world_text(), "the built-in world"); }

}  // namespace sim::world
