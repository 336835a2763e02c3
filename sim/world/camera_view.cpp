#include "camera_view.h"

#include <algorithm>
#include <cmath>

#include "body.h"

namespace sim::world {
namespace {

constexpr double kHorizonRow = kViewRows / 2.0;
constexpr double kLampHeight = 0.3;
constexpr double kLampRadius = 0.04;
constexpr Colour kLampColour{255, 245, 190};
constexpr Colour kRoomAbove{95, 100, 115};  // what shows above the walls
constexpr Colour kHaze{150, 150, 150};      // what far things fade towards
constexpr double kHazePerMetre = 0.12;
constexpr double kFarthest = 100;

const double kFocal = kViewColumns / 2.0 / std::tan(kCameraFieldOfView / 2);

Colour shaded(Colour colour, double brightness, double distance) {
  const double haze = std::min(0.6, distance * kHazePerMetre);
  const auto mix = [&](int own, int far) {
    return static_cast<int>(
        std::lround(std::clamp((own * brightness) * (1 - haze) + far * haze, 0.0, 255.0)));
  };
  return {mix(colour.red, kHaze.red), mix(colour.green, kHaze.green), mix(colour.blue, kHaze.blue)};
}

constexpr Colour kBoardColour{25, 25, 30};
constexpr double kBoardSide = 0.5;  // how far round from its body's back a board's face reaches

struct ColumnHit {
  double depth;  // along the camera's axis
  double ray_distance;
  double height;
  Colour colour;
  Vec normal;
};

// The rows a face of height at depth covers go up to this one.
double top_row(double height, double depth) {
  return kHorizonRow - kFocal * (height - kCameraHeight) / depth;
}

double tallest(const std::vector<Block> &solids) {
  double height = kBodyHeight;
  for (const Block &block : solids) {
    height = std::max(height, block.height);
  }
  return height;
}

// A robot's body in its colour, and its board, on the body's back, dark.
Colour body_colour_at(const BodySeen &body, Vec normal) {
  const Vec board = direction_of(body.pose, kBoardDirection);
  return dot(normal, board) > kBoardSide ? kBoardColour : body.colour;
}

struct Ray {
  Vec eye, way;
  double to_depth;  // from the distance along the ray to the depth along the camera's axis
};

// Which solids a column has met already (a solid may lie in several cells of the grid):
// marked with the column's number, so that nothing needs clearing between columns.
struct SeenSolids {
  std::vector<int> column_of;
  int column = 0;
};

// What one column's ray meets, the farthest first: the other robots, then the walls and boxes
// along the ray from near to far, until even the tallest solid farther on would be hidden
// behind what the ray has met.
void column_hits(const World &world, double tallest, const Ray &ray,
                 const std::vector<BodySeen> &others, SeenSolids &seen,
                 std::vector<ColumnHit> &hits) {
  const Vec eye = ray.eye;
  const Vec way = ray.way;
  const double to_depth = ray.to_depth;
  hits.clear();
  double highest = kViewRows;  // the highest row covered so far
  const auto add = [&](double distance, double height, Colour colour, Vec normal) {
    const double depth = std::max(distance * to_depth, 1e-3);
    hits.push_back({depth, distance, height, colour, normal});
    highest = std::min(highest, top_row(height, depth));
  };
  for (const BodySeen &body : others) {
    if (const auto hit = cast_disc(body.pose.position(), kBodyRadius, eye, way)) {
      add(hit->distance, kBodyHeight, body_colour_at(body, hit->normal), hit->normal);
    }
  }
  const std::vector<Block> &solids = world.solids();
  ++seen.column;
  world.grid().walk(
      eye, way, kFarthest, [&](std::span<const std::uint32_t> members, double, double exit) {
        for (const std::uint32_t solid : members) {
          if (seen.column_of[solid] == seen.column) {
            continue;
          }
          seen.column_of[solid] = seen.column;
          if (const auto hit = cast(solids[solid].rect, eye, way)) {
            add(hit->distance, solids[solid].height, solids[solid].colour, hit->normal);
          }
        }
        return top_row(tallest, std::max(exit * to_depth, 1e-3)) < highest - 0.5;
      });
  std::sort(hits.begin(), hits.end(),
            [](const ColumnHit &a, const ColumnHit &b) { return a.depth > b.depth; });
}

}  // namespace

FloorMap::FloorMap(const Arena &arena) : outside_(kBoundaryColour) {
  // Centimetre cells, coarser for very large arenas, to keep the map small.
  cell_ = std::max(0.01, std::sqrt(arena.width * arena.depth / 2e6));
  columns_ = static_cast<int>(std::ceil(arena.width / cell_));
  rows_ = static_cast<int>(std::ceil(arena.depth / cell_));
  cells_.resize(static_cast<std::size_t>(columns_) * rows_);
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      cells_[static_cast<std::size_t>(row) * columns_ + column] =
          floor_colour(arena, {(column + 0.5) * cell_, (row + 0.5) * cell_});
    }
  }
}

Colour FloorMap::at(Vec point) const {
  const int column = static_cast<int>(std::floor(point.x / cell_));
  const int row = static_cast<int>(std::floor(point.y / cell_));
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) {
    return outside_;
  }
  return cells_[static_cast<std::size_t>(row) * columns_ + column];
}

Camera::Camera(const World &world)
    : world_(world), floor_(world.arena()), tallest_(tallest(world.solids())) {}

View Camera::render(const Pose &pose, const std::vector<BodySeen> &others) const {
  View view(static_cast<std::size_t>(kViewColumns) * kViewRows);
  const Vec eye = pose.to_arena(kCameraPosition);
  const double facing = pose.heading + kBoardDirection;
  const Vec ahead = direction(facing);
  std::vector<double> nearest(kViewColumns, kFarthest);
  std::vector<ColumnHit> hits;
  SeenSolids seen{std::vector<int>(world_.solids().size(), 0)};
  for (int column = 0; column < kViewColumns; ++column) {
    const double offset = (kViewColumns / 2.0 - (column + 0.5)) / kFocal;  // left is positive
    const double angle = std::atan(offset);
    const Vec way = direction(facing + angle);
    const double to_depth = std::cos(angle);
    // The floor, then the room above the horizon.
    for (int row = 0; row < kViewRows; ++row) {
      const double below = (row + 0.5 - kHorizonRow) / kFocal;
      Colour colour = kRoomAbove;
      if (below > 0) {
        const double depth = kCameraHeight / below;
        colour = shaded(floor_.at(eye + way * (depth / to_depth)), 1.0, depth);
      }
      view[static_cast<std::size_t>(row) * kViewColumns + column] = colour;
    }
    // Walls, boxes and robots, the farthest first, so the nearer ones cover them.
    column_hits(world_, tallest_, {eye, way, to_depth}, others, seen, hits);
    for (const ColumnHit &hit : hits) {
      const double top = top_row(hit.height, hit.depth);
      const double bottom = kHorizonRow + kFocal * kCameraHeight / hit.depth;
      const int first = std::max(0, static_cast<int>(std::ceil(top - 0.5)));
      const int last = std::min(kViewRows - 1, static_cast<int>(std::floor(bottom - 0.5)));
      const double facing_light = 0.75 + 0.25 * std::abs(dot(hit.normal, direction(0.6)));
      const Colour colour = shaded(hit.colour, facing_light, hit.ray_distance);
      for (int row = first; row <= last; ++row) {
        view[static_cast<std::size_t>(row) * kViewColumns + column] = colour;
      }
      nearest[column] = hit.depth;
    }
  }
  // The lamps, where no wall or box is in front of them.
  for (const Lamp &lamp : world_.arena().lamps) {
    const Vec towards = lamp.position - eye;
    const double depth = dot(towards, ahead);
    if (depth <= kLampRadius) {
      continue;
    }
    const double across = dot(towards, rotated(ahead, kPi / 2));
    const double centre_column = kViewColumns / 2.0 - kFocal * across / depth;
    const double centre_row = kHorizonRow - kFocal * (kLampHeight - kCameraHeight) / depth;
    const double radius = std::max(1.0, kFocal * kLampRadius / depth);
    const int left = std::max(0, static_cast<int>(centre_column - radius));
    const int right = std::min(kViewColumns - 1, static_cast<int>(centre_column + radius));
    for (int column = left; column <= right; ++column) {
      if (nearest[column] < depth) {
        continue;
      }
      for (int row = std::max(0, static_cast<int>(centre_row - radius));
           row <= std::min(kViewRows - 1, static_cast<int>(centre_row + radius)); ++row) {
        if (std::hypot(column + 0.5 - centre_column, row + 0.5 - centre_row) <= radius) {
          view[static_cast<std::size_t>(row) * kViewColumns + column] = kLampColour;
        }
      }
    }
  }
  return view;
}

}  // namespace sim::world
