#include "world/arena.h"

#include <cmath>
#include <iterator>

namespace sim::world {

namespace {

// A colour of full saturation at hue (degrees) and value (0 to 1).
Colour from_hue(double hue, double value) {
  const double sector = std::fmod(hue, 360.0) / 60;
  const double rising = sector - std::floor(sector);
  const auto level = [value](double share) {
    return static_cast<int>(std::lround(255 * value * share));
  };
  switch (static_cast<int>(sector)) {
    case 0:
      return {level(1), level(rising), 0};
    case 1:
      return {level(1 - rising), level(1), 0};
    case 2:
      return {0, level(1), level(rising)};
    case 3:
      return {0, level(1 - rising), level(1)};
    case 4:
      return {level(rising), 0, level(1)};
    default:
      return {level(1), 0, level(1 - rising)};
  }
}

}  // namespace

// Sixteen chosen to tell apart at a glance; past them, hues a golden angle apart, at three
// brightnesses in turn, so that neighbours in the list still differ.
Colour robot_colour(std::size_t index) {
  static constexpr Colour kPalette[] = {
      {255, 140, 0}, {0, 170, 200}, {220, 30, 120}, {120, 200, 40},  {140, 90, 220}, {240, 220, 0},
      {0, 110, 80},  {200, 60, 20}, {30, 90, 220},  {255, 120, 180}, {110, 70, 30},  {0, 200, 140},
      {180, 180, 0}, {90, 20, 140}, {255, 180, 90}, {60, 60, 60}};
  constexpr std::size_t kChosen = std::size(kPalette);
  if (index < kChosen) {
    return kPalette[index];
  }
  constexpr double kGoldenAngle = 137.508;
  constexpr double kValues[] = {0.95, 0.7, 0.5};
  const std::size_t past = (index - kChosen) % static_cast<std::size_t>(kMostRobots);
  return from_hue(20 + kGoldenAngle * static_cast<double>(past),
                  kValues[past % std::size(kValues)]);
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
