// What the robot's world holds: a rectangular arena with a wall all round, walls and boxes
// inside it, lamps, a floor with dark lines on it, and where the robot starts.
#pragma once

#include <string>
#include <vector>

#include "geometry.h"

namespace sim::world {

struct Block {
  std::string kind;  // "wall" or "box"
  Rect rect;
  Colour colour;
  double height = 0;
  std::string where;  // its JSON path in the world file, for messages
};

struct Lamp {
  Vec position;
  double strength = 1;  // light at 1 m, in the units of the light sensors' model
};

struct FloorLine {
  Polyline line;
  Colour colour;
};

struct Arena {
  double width = 0;  // along x, metres
  double depth = 0;  // along y
  Colour floor;
  std::vector<Block> blocks;  // walls and boxes, the wall round the arena not included
  std::vector<Lamp> lamps;
  std::vector<FloorLine> lines;
  Pose start;
  bool fixed = false;  // the robot never moves
};

inline constexpr double kWallHeight = 0.25;
inline constexpr double kBoundaryThickness = 0.05;
inline constexpr Colour kBoundaryColour{190, 180, 165};

// The four walls round the arena, just outside it.
std::vector<Block> boundary_walls(const Arena &arena);

// The arena's floor colour at a point: the colour of a line within half its width, else
// the floor's.
Colour floor_colour(const Arena &arena, Vec point);

}  // namespace sim::world
