// The arena's walls and boxes in a uniform grid of square cells, so that a question about one
// place (does a body there touch a solid, what does a ray meet first) looks only at the
// solids near it. Each solid is listed in every cell its bounding box overlaps.
//
// A grid rather than a tree: the solids lie within the arena's known bounds and are mostly
// small and spread out; walking the cells along a ray visits them from near to far, which is
// the order every question here stops early in; and building the grid is one pass.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "world/arena.h"

namespace sim::world {

class SolidGrid {
 public:
  explicit SolidGrid(const std::vector<Block> &solids);

  // The solids whose bounding boxes may overlap the square round centre of half-side reach;
  // a solid may be listed more than once.
  template <typename Visit>
  bool any_near(Vec centre, double reach, Visit &&visit) const {
    const Cell low = cell_of({centre.x - reach, centre.y - reach});
    const Cell high = cell_of({centre.x + reach, centre.y + reach});
    for (int row = low.row; row <= high.row; ++row) {
      for (int column = low.column; column <= high.column; ++column) {
        for (const std::uint32_t solid : members(column, row)) {
          if (visit(solid)) {
            return true;
          }
        }
      }
    }
    return false;
  }

  // Walks the cells that the ray from origin along the unit vector way crosses, from the
  // nearest, up to limit: visit(members, entry, exit) with the solids listed in the cell and
  // the distances along the ray where it enters and leaves it. The walk stops when visit
  // returns false.
  template <typename Visit>
  void walk(Vec origin, Vec way, double limit, Visit &&visit) const;

 private:
  struct Cell {
    int column, row;
  };
  Cell cell_of(Vec point) const;
  std::span<const std::uint32_t> members(int column, int row) const;

  Vec origin_;
  double cell_ = 1;
  int columns_ = 1, rows_ = 1;
  std::vector<std::uint32_t> starts_;   // where each cell's members start in members_
  std::vector<std::uint32_t> members_;  // solid indices, cell after cell
};

template <typename Visit>
void SolidGrid::walk(Vec origin, Vec way, double limit, Visit &&visit) const {
  // Where the ray enters the grid's box, if it does before limit.
  double entry = 0;
  double leave = limit;
  const double lows[2] = {origin_.x, origin_.y};
  const double highs[2] = {origin_.x + columns_ * cell_, origin_.y + rows_ * cell_};
  const double starts[2] = {origin.x, origin.y};
  const double alongs[2] = {way.x, way.y};
  for (int axis = 0; axis < 2; ++axis) {
    if (alongs[axis] == 0) {
      if (starts[axis] < lows[axis] || starts[axis] > highs[axis]) {
        return;
      }
      continue;
    }
    double near = (lows[axis] - starts[axis]) / alongs[axis];
    double far = (highs[axis] - starts[axis]) / alongs[axis];
    if (near > far) {
      std::swap(near, far);
    }
    entry = std::max(entry, near);
    leave = std::min(leave, far);
  }
  if (entry > leave) {
    return;
  }
  const Vec first = origin + way * entry;
  Cell cell = cell_of(first);
  const int step_column = way.x > 0 ? 1 : -1;
  const int step_row = way.y > 0 ? 1 : -1;
  const auto next_boundary = [&](double start, double along, int index, double low) {
    if (along == 0) {
      return std::numeric_limits<double>::infinity();
    }
    const double edge = low + (index + (along > 0 ? 1 : 0)) * cell_;
    return (edge - start) / along;
  };
  double next_x = next_boundary(origin.x, way.x, cell.column, origin_.x);
  double next_y = next_boundary(origin.y, way.y, cell.row, origin_.y);
  const double delta_x =
      way.x == 0 ? std::numeric_limits<double>::infinity() : cell_ / std::abs(way.x);
  const double delta_y =
      way.y == 0 ? std::numeric_limits<double>::infinity() : cell_ / std::abs(way.y);
  double at = entry;
  while (at <= leave) {
    const double exit = std::min({next_x, next_y, leave});
    if (!visit(members(cell.column, cell.row), at, exit)) {
      return;
    }
    if (next_x < next_y) {
      cell.column += step_column;
      at = next_x;
      next_x += delta_x;
    } else {
      cell.row += step_row;
      at = next_y;
      next_y += delta_y;
    }
    if (cell.column < 0 || cell.row < 0 || cell.column >= columns_ || cell.row >= rows_ ||
        at > leave) {
      return;
    }
  }
}

}  // namespace sim::world
