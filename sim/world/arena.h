// What the robot's world holds: a rectangular arena with a wall all round, walls and boxes
// inside it, lamps, a floor with dark lines on it, and where the robot starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "world/geometry.h"
#include "world/goals.h"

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
  bool solid = true;    // a disc of radius kLampDiscRadius that bodies stop at and sensors see
};

inline constexpr double kLampDiscRadius = 0.04;

struct FloorLine {
  Polyline line;
  Colour colour;
};

// A robot in the arena as it starts.
struct RobotStart {
  std::string name;  // empty for the one robot of "robot": the host names it
  Pose pose;
  bool fixed = false;  // it never moves
  Colour colour;
  std::string where;  // its JSON path in the world file, for messages
};

inline constexpr int kMostRobots = 64;
inline constexpr int kMostNoise = 10;  // the highest noise level, ten times the figures

struct Arena {
  double width = 0;  // along x, metres
  double depth = 0;  // along y
  Colour floor;
  std::vector<Block> blocks;  // walls and boxes, the wall round the arena not included
  std::vector<Lamp> lamps;
  std::vector<FloorLine> lines;
  std::vector<RobotStart> robots;  // at least one, in the world file's order
  std::vector<Goal> goals;
  double noise = 0;                   // how noisy the readings and the motion are, as --noise LEVEL
  std::string description;            // one line that says what the world is for
  std::optional<double> max_seconds;  // the run's time limit, unless --max-seconds gives one
};

inline constexpr double kWallHeight = 0.25;
inline constexpr double kBoundaryThickness = 0.05;
inline constexpr Colour kBoundaryColour{190, 180, 165};

// The colour of the robot at index when its world file gives none: orange for the first.
Colour robot_colour(std::size_t index);

// The four walls round the arena, just outside it.
std::vector<Block> boundary_walls(const Arena &arena);

// The arena's floor colour at a point: the colour of a line within half its width, else
// the floor's.
Colour floor_colour(const Arena &arena, Vec point);

}  // namespace sim::world
