// What the board's camera sees: the arena rendered in perspective from the camera on the
// board's side of the robot (body.h), 256 columns by 192 rows with square pixels, level,
// with the horizon across the middle. Walls and boxes are lit a little differently on each
// face and fade towards grey with distance; the floor shows its lines; each lamp is a
// bright ball 0.3 m above the floor. Other robots show as their bodies' colour, dark on the
// side of their boards.
#pragma once

#include <vector>

#include "world/arena.h"
#include "world/world.h"

namespace sim::world {

inline constexpr int kViewColumns = 256;
inline constexpr int kViewRows = 192;
inline constexpr double kMostCellIndex = 2147483647.0;

// The floor's colours on a grid, worked out once, so that a picture looks them up. It takes
// at most a few million cells and some fifteen million steps to make, whatever the arena's
// lines.
class FloorMap {
 public:
  explicit FloorMap(const Arena &arena);
  Colour at(Vec point) const;
  double cell() const { return cell_; }
  // The cell column columns across and row rows along; outside the map, the boundary's colour.
  Colour at_cell(int column, int row) const {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) {
      return outside_;
    }
    return cells_[static_cast<std::size_t>(row) * columns_ + column];
  }

 private:
  void paint(Vec from, Vec to, double half_width, Colour colour);

  double cell_;
  int columns_, rows_;
  Colour outside_;
  std::vector<Colour> cells_;
};

// The cell that a point's coordinate in cells falls in, rounded down; one beyond what an int
// holds, or NaN, gives -1, which no map has.
inline int floor_index(double cells) {
  if (!(cells > -1 && cells < kMostCellIndex)) {
    return -1;
  }
  const int truncated = static_cast<int>(cells);
  return truncated - (cells < truncated ? 1 : 0);
}

// The picture, row after row, column after column.
using View = std::vector<Colour>;

class Camera {
 public:
  explicit Camera(const World &world);
  // The view from a robot at pose, with the other robots where they are.
  View render(const Pose &pose, const std::vector<BodySeen> &others = {}) const;
  // The same into view, whose room is kept from one picture to the next.
  void render(const Pose &pose, const std::vector<BodySeen> &others, View &view) const;

 private:
  const World &world_;
  FloorMap floor_;
  double tallest_;  // the tallest solid or robot
};

}  // namespace sim::world
