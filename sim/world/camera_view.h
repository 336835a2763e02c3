// What the board's camera sees: the arena rendered in perspective from the camera on the
// board's side of the robot (body.h), 256 columns by 192 rows with square pixels, level,
// with the horizon across the middle. Walls and boxes are lit a little differently on each
// face and fade towards grey with distance; the floor shows its lines; each lamp is a
// bright ball 0.3 m above the floor. Other robots show as their bodies' colour, dark on the
// side of their boards.
#pragma once

#include <array>
#include <cstdint>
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
  // Which of the floor's colours (colour_of) the cell column columns across and row rows along
  // shows; outside the map, the boundary's.
  std::uint32_t shade_at_cell(int column, int row) const {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) {
      return kOutside;
    }
    return cells_[static_cast<std::size_t>(row) * columns_ + column];
  }
  Colour colour_of(std::uint32_t shade) const { return colours_[shade]; }
  Colour at_cell(int column, int row) const { return colour_of(shade_at_cell(column, row)); }

 private:
  static constexpr std::uint32_t kOutside = 0;
  static constexpr std::uint32_t kBareFloor = 1;

  void paint(Vec from, Vec to, double half_width, std::uint32_t shade);

  double cell_;
  int columns_, rows_;
  // The cells hold numbers into colours_ rather than colours, a third of the room: a picture
  // reads the cells it shows from all over the map.
  std::vector<Colour> colours_;
  std::vector<std::uint32_t> cells_;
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

// The same with each pixel in one word, red in its lowest byte, then green, then blue: a
// third of the room, which the camera draws into and the wire's bytes are made from. Every
// colour a camera draws is held to 0..255.
using PackedView = std::vector<std::uint32_t>;

inline std::uint32_t packed(Colour colour) {
  return static_cast<std::uint32_t>(colour.red) | static_cast<std::uint32_t>(colour.green) << 8 |
         static_cast<std::uint32_t>(colour.blue) << 16;
}
inline Colour unpacked(std::uint32_t pixel) {
  return {static_cast<int>(pixel & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
          static_cast<int>(pixel >> 16 & 0xFF)};
}

class Camera {
 public:
  explicit Camera(const World &world);
  // The view from a robot at pose, with the other robots where they are.
  View render(const Pose &pose, const std::vector<BodySeen> &others = {}) const;
  // The same into view, whose room is kept from one picture to the next.
  void render(const Pose &pose, const std::vector<BodySeen> &others, View &view) const;
  void render(const Pose &pose, const std::vector<BodySeen> &others, PackedView &view) const;

 private:
  const World &world_;
  FloorMap floor_;
  double tallest_;  // the tallest solid or robot
  // What depends only on a column's or a row's place in the view, worked out once.
  std::array<double, kViewColumns> column_angle_{}, column_to_depth_{};
  std::array<double, kViewRows> row_depth_{};  // of the floor; 0 above the horizon
  // How far along its column's ray each pixel of the floor lies, below the horizon.
  std::vector<double> floor_reach_;
};

}  // namespace sim::world
