#include <algorithm>
#include <cmath>
#include <vector>

#include "world/world_file.h"

namespace sim::world {
namespace {

constexpr Vec kLoopCentre{1.0, 0.75};
constexpr double kLoopHalfWidth = 0.6;
constexpr double kLoopHalfDepth = 0.42;

// The loop's point at angle (radians from its centre's x axis), and the way along it
// counter-clockwise there.
Vec loop_point(double angle) {
  return kLoopCentre + Vec{kLoopHalfWidth * std::cos(angle), kLoopHalfDepth * std::sin(angle)};
}
double loop_heading(double angle) {
  return std::atan2(kLoopHalfDepth * std::cos(angle), -kLoopHalfWidth * std::sin(angle));
}

// The line loop: an ellipse round the middle of the arena, 1.2 m x 0.84 m, as 48 points.
std::string loop_points() {
  std::string points;
  constexpr int kPoints = 48;
  for (int i = 0; i < kPoints; ++i) {
    const double angle = -kPi / 2 + 2 * kPi * i / kPoints;
    char point[48];
    std::snprintf(point, sizeof point, "%s[%.3f, %.3f]", i == 0 ? "" : ", ", loop_point(angle).x,
                  loop_point(angle).y);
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

namespace {

// The world built in, factor times as wide and deep: everything in it where it was, measured
// from the arena's corner, at the size it was.
Arena spread_out(Arena arena, double factor) {
  arena.width *= factor;
  arena.depth *= factor;
  for (Block &block : arena.blocks) {
    block.rect.centre = block.rect.centre * factor;
  }
  for (Lamp &lamp : arena.lamps) {
    lamp.position = lamp.position * factor;
  }
  for (FloorLine &line : arena.lines) {
    for (Vec &point : line.line.points) {
      point = point * factor;
    }
  }
  for (RobotStart &robot : arena.robots) {
    robot.pose.x *= factor;
    robot.pose.y *= factor;
  }
  return arena;
}

}  // namespace

// Equal distances along the loop, from its bottom: 16 robots on the loop's 3.25 m still leave
// 2 cm between two bodies. More robots take a world spread out as many times as each 16 of
// them need, so that they stand as far apart along a loop as long.
Arena default_world(int robots) {
  const int factor = (robots + kRobotsAlongTheLoop - 1) / kRobotsAlongTheLoop;
  Arena arena = spread_out(default_world(), factor);
  const RobotStart first = arena.robots.front();
  arena.robots.clear();
  constexpr int kSamples = 4800;
  const auto on_loop = [factor](double angle) { return loop_point(angle) * factor; };
  std::vector<double> travelled{0};
  for (int i = 1; i <= kSamples * factor; ++i) {
    const double before = -kPi / 2 + 2 * kPi * (i - 1) / (kSamples * factor);
    const double after = -kPi / 2 + 2 * kPi * i / (kSamples * factor);
    travelled.push_back(travelled.back() + length(on_loop(after) - on_loop(before)));
  }
  for (int robot = 0; robot < robots; ++robot) {
    const double wanted = travelled.back() * robot / robots;
    const auto sample = std::lower_bound(travelled.begin(), travelled.end(), wanted);
    const double angle =
        -kPi / 2 + 2 * kPi * static_cast<double>(sample - travelled.begin()) / (kSamples * factor);
    RobotStart start = first;
    start.name = "robot" + std::to_string(robot + 1);
    start.pose = {on_loop(angle).x, on_loop(angle).y, wrapped(loop_heading(angle))};
    if (robot == 0) {
      start.pose = first.pose;  // exactly where the one robot of the built-in world starts
    }
    start.colour = robot_colour(static_cast<std::size_t>(robot));
    start.where = "robot" + std::to_string(robot + 1);
    arena.robots.push_back(start);
  }
  return arena;
}

}  // namespace sim::world
