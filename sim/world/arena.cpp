#include "arena.h"

namespace sim::world {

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
    if (distance_to(line.line, point) <= line.line.width / 2) {
      return line.colour;
    }
  }
  return arena.floor;
}

}  // namespace sim::world
