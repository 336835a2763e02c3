#include "world/arena.h"

#include <cmath>
#include <iterator>

namespace sim::world {

namespace {

// A brightness, and how much white is mixed in.
struct Ring {
  double value;
  double white;
};

// The colour of hue (degrees) in ring.
Colour from_hue(double hue, const Ring &ring) {
  const double sector = std::fmod(hue, 360.0) / 60;
  const double rising = sector - std::floor(sector);
  const auto level = [&ring](double share) {
    return static_cast<int>(
        std::lround(255 * ring.value * (share * (1 - ring.white) + ring.white)));
  };
  switch (static_cast<int>(sector)) {
    case 0:
      return {level(1), level(rising), level(0)};
    case 1:
      return {level(1 - rising), level(1), level(0)};
    case 2:
      return {level(0), level(1), level(rising)};
    case 3:
      return {level(0), level(1 - rising), level(1)};
    case 4:
      return {level(rising), level(0), level(1)};
    default:
      return {level(1), level(0), level(1 - rising)};
  }
}

}  // namespace

// Sixteen chosen to tell apart at a glance; past them, sixteen hues evenly round the circle at
// each of three brightnesses in turn, each ring turned a little from the one before.
Colour robot_colour(std::size_t index) {
  static constexpr Colour kPalette[] = {
      {255, 140, 0}, {0, 170, 200}, {220, 30, 120}, {120, 200, 40},  {140, 90, 220}, {240, 220, 0},
      {0, 110, 80},  {200, 60, 20}, {30, 90, 220},  {255, 120, 180}, {110, 70, 30},  {0, 200, 140},
      {180, 180, 0}, {90, 20, 140}, {255, 180, 90}, {60, 60, 60}};
  constexpr std::size_t kChosen = std::size(kPalette);
  if (index < kChosen) {
    return kPalette[index];
  }
  constexpr std::size_t kHues = 16;
  constexpr Ring kRings[] = {{0.95, 0}, {0.7, 0.3}, {0.5, 0}};
  const std::size_t past = (index - kChosen) % (kHues * std::size(kRings));
  const std::size_t ring = past / kHues;
  const double hue = 360.0 * static_cast<double>(past % kHues) / kHues;
  return from_hue(hue + 7.5 * static_cast<double>(ring), kRings[ring]);
}

std::vector<Block> boundary_walls(const Arena &arena) {
  const double w = arena.width, d = arena.depth, t = kBoundaryThickness;
  const auto wall = [](Vec centre, double width, double depth) {
    return Block{"wall", Rect{centre, width, depth, 0}, kBoundaryColour, kWallHeight,
                 "round the arena"};
  };
  // Centres lie t / 2 outside, so inner faces meet the arena's edge. The first two walls also
  // cover the corners: a width of 2 m gives 2.1 m.
  return {wall({w / 2, -t / 2}, w + 2 * t, t), wall({w / 2, d + t / 2}, w + 2 * t, t),
          wall({-t / 2, d / 2}, t, d), wall({w + t / 2, d / 2}, t, d)};
}

Colour floor_colour(const Arena &arena, Vec point) {
  // Where lines cross, the earlier one in the list gives the colour.
  for (const FloorLine &line : arena.lines) {
    if (within(line.line, point, line.line.width / 2)) {
      return line.colour;
    }
  }
  return arena.floor;
}

}  // namespace sim::world
