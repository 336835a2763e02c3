#include "world/arena.h"

namespace sim::world {

Colour robot_colour(std::size_t index) {
  static constexpr Colour kPalette[kMostRobots] = {
      {255, 140, 0}, {0, 170, 200}, {220, 30, 120}, {120, 200, 40},  {140, 90, 220}, {240, 220, 0},
      {0, 110, 80},  {200, 60, 20}, {30, 90, 220},  {255, 120, 180}, {110, 70, 30},  {0, 200, 140},
      {180, 180, 0}, {90, 20, 140}, {255, 180, 90}, {60, 60, 60}};
  return kPalette[index % kMostRobots];
}

std::vector<Block> boundary_walls(const Arena &arena) {
  const double w = arena.width, d = arena.depth, t = kBoundaryThickness;
  const auto wall = [](Vec centre, double width, double depth) {
    return Block{"wall", Rect{centre, width, depth, 0}, kBoundaryColour, kWallHeight,
                 "round the arena"};
  };
  return {wall({w / 2, -t / 2}, w + 2 * t, t), wall({w / 2, d + t / 2}, w + 2 * t, t),
          wall({-t / 2, d / 2}, t, d), wall({w + t / 2, d / 2}, t, d)};
}

Colour floor_colour(const Arena &arena, Vec point) {
  for (const FloorLine &line : arena.lines) {
    if (within(line.line, point, line.line.width / 2)) {
      return line.colour;
    }
  }
  return arena.floor;
}

}  // namespace sim::world
