/*
 * Sorts solids into a grid of square cells, so that those near a place can be found by cell. The
 * constructor takes the bounding box of each turned rectangle, picks a cell size from the area
 * they span and their number, and enters each solid in the cells its box touches. The entries lie
 * cell after cell in members_, and starts_ marks where each cell's part begins.
 */
#include "world/solid_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim::world {
namespace {

constexpr double kSmallestCell = 0.1;
constexpr double kLargestCell = 1.0;
constexpr double kSolidsPerCell = 2;

// Starts inside out, so that the first point added sets both corners.
struct Bounds {
  Vec low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  Vec high{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  void add(Vec point) {
    low = {std::min(low.x, point.x), std::min(low.y, point.y)};
    high = {std::max(high.x, point.x), std::max(high.y, point.y)};
  }
};

Bounds bounds_of(const Rect &rect) {
  Bounds bounds;
  for (const Vec &corner : rect.corners()) {
    bounds.add(corner);
  }
  return bounds;
}

}  // namespace

SolidGrid::SolidGrid(const std::vector<Block> &solids) {
  Bounds all;
  std::vector<Bounds> boxes;
  boxes.reserve(solids.size());
  for (const Block &block : solids) {
    boxes.push_back(bounds_of(block.rect));
    all.add(boxes.back().low);
    all.add(boxes.back().high);
  }
  // With no solids the bounds would still be infinite, so a unit square stands in.
  if (solids.empty()) {
    all.add({0, 0});
    all.add({1, 1});
  }
  const double width = std::max(all.high.x - all.low.x, 1e-6);
  const double depth = std::max(all.high.y - all.low.y, 1e-6);
  // Aims at about two solids to a cell: 100 solids over 4 by 2 m give sqrt(8 * 2 / 100) = 0.4 m.
  cell_ = std::clamp(std::sqrt(width * depth * kSolidsPerCell / std::max<double>(1, solids.size())),
                     kSmallestCell, kLargestCell);
  origin_ = all.low;
  columns_ = std::max(1, static_cast<int>(std::ceil(width / cell_)));
  rows_ = std::max(1, static_cast<int>(std::ceil(depth / cell_)));
  // Counted first, then filled, so that the members lie in one array.
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(columns_) * rows_ + 1, 0);
  const auto each_cell = [&](const Bounds &box, auto &&action) {
    const Cell low = cell_of(box.low);
    const Cell high = cell_of(box.high);
    for (int row = low.row; row <= high.row; ++row) {
      for (int column = low.column; column <= high.column; ++column) {
        action(static_cast<std::size_t>(row) * columns_ + column);
      }
    }
  };
  for (const Bounds &box : boxes) {
    // Counted one place further on, so that the running sum turns counts into starts: 2, 0 and 3
    // members become 0, 2, 2, 5.
    each_cell(box, [&](std::size_t cell) { ++counts[cell + 1]; });
  }
  starts_.resize(counts.size());
  for (std::size_t i = 1; i < counts.size(); ++i) {
    counts[i] += counts[i - 1];
  }
  starts_ = counts;
  members_.resize(starts_.back());
  // The next free place in each cell, kept apart because starts_ must go on marking the
  // beginnings.
  std::vector<std::uint32_t> filled(starts_.begin(), starts_.end() - 1);
  for (std::size_t solid = 0; solid < boxes.size(); ++solid) {
    each_cell(boxes[solid], [&](std::size_t cell) {
      members_[filled[cell]++] = static_cast<std::uint32_t>(solid);
    });
  }
}

SolidGrid::Cell SolidGrid::cell_of(Vec point) const {
  const int column = static_cast<int>(std::floor((point.x - origin_.x) / cell_));
  const int row = static_cast<int>(std::floor((point.y - origin_.y) / cell_));
  // A point outside the grid gets the nearest edge cell. The clamp is also needed for a corner
  // exactly on the far edge, which would otherwise land one cell beyond.
  return {std::clamp(column, 0, columns_ - 1), std::clamp(row, 0, rows_ - 1)};
}

// column and row must lie within the grid, as they are not checked. A solid that spans several
// cells is listed in each, and the span is valid only while the grid's members_ is.
std::span<const std::uint32_t> SolidGrid::members(int column, int row) const {
  const std::size_t cell = static_cast<std::size_t>(row) * columns_ + column;
  return std::span(members_).subspan(starts_[cell], starts_[cell + 1] - starts_[cell]);
}

}  // namespace sim::world
