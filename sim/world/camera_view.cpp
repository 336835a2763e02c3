#include "world/camera_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "world/body.h"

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
    return rounded_byte((own * brightness) * (1 - haze) + far * haze);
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

// The rows a hit covers in its column; last < first: none.
struct RowSpan {
  int first, last;
};

RowSpan rows_of(const ColumnHit &hit) {
  const double top = top_row(hit.height, hit.depth);
  const double bottom = kHorizonRow + kFocal * kCameraHeight / hit.depth;
  return {std::max(0, static_cast<int>(std::ceil(top - 0.5))),
          std::min(kViewRows - 1, static_cast<int>(std::floor(bottom - 0.5)))};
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

namespace {

struct Stroke {
  Vec from, to;
  double half_width;
};

// The straight pieces of a line, the closing one included.
std::vector<Stroke> strokes_of(const FloorLine &line) {
  const std::vector<Vec> &points = line.line.points;
  std::vector<Stroke> strokes;
  const double half_width = line.line.width / 2;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    strokes.push_back({points[i], points[i + 1], half_width});
  }
  if (line.line.closed && points.size() > 2) {
    strokes.push_back({points.back(), points.front(), half_width});
  }
  return strokes;
}

// The cells, counted from 0 along one side of length extent, that [low, high] overlaps.
struct CellSpan {
  int first, last;  // last < first: none
};

CellSpan cell_span(double low, double high, double cell, int cells) {
  const double first = std::max(0.0, std::floor(low / cell));
  const double last = std::min(cells - 1.0, std::floor(high / cell));
  return {static_cast<int>(std::min(first, static_cast<double>(cells))),
          static_cast<int>(std::max(last, -1.0))};
}

struct StrokeBox {
  CellSpan columns, rows;
  double cells() const {
    return std::max(0, columns.last - columns.first + 1) *
           static_cast<double>(std::max(0, rows.last - rows.first + 1));
  }
};

StrokeBox box_of(const Stroke &stroke, double cell, int columns, int rows) {
  const double reach = stroke.half_width + cell;
  return {cell_span(std::min(stroke.from.x, stroke.to.x) - reach,
                    std::max(stroke.from.x, stroke.to.x) + reach, cell, columns),
          cell_span(std::min(stroke.from.y, stroke.to.y) - reach,
                    std::max(stroke.from.y, stroke.to.y) + reach, cell, rows)};
}

int cells_along(double extent, double cell) {
  return std::max(1, static_cast<int>(std::ceil(extent / cell)));
}

}  // namespace

// Centimetre cells, coarser for a large arena so that the map stays small, and coarser still
// where the lines would take too long to draw: each cell near a piece of line is tested once
// for every piece.
FloorMap::FloorMap(const Arena &arena) {
  constexpr double kFinestCell = 0.01;
  constexpr double kMostCells = 2e6;
  constexpr double kMostTests = 1.5e7;
  std::vector<std::vector<Stroke>> lines;
  lines.reserve(arena.lines.size());
  for (const FloorLine &line : arena.lines) {
    lines.push_back(strokes_of(line));
  }
  const auto tests_at = [&](double cell) {
    double tests = 0;
    for (const auto &strokes : lines) {
      for (const Stroke &stroke : strokes) {
        tests +=
            box_of(stroke, cell, cells_along(arena.width, cell), cells_along(arena.depth, cell))
                .cells();
      }
    }
    return tests;
  };
  cell_ = std::max(kFinestCell, std::sqrt(arena.width * arena.depth / kMostCells));
  while (tests_at(cell_) > kMostTests) {
    cell_ *= 1.25;
  }
  columns_ = cells_along(arena.width, cell_);
  rows_ = cells_along(arena.depth, cell_);
  colours_ = {kBoundaryColour, arena.floor};
  cells_.assign(static_cast<std::size_t>(columns_) * rows_, kBareFloor);
  std::map<std::array<int, 3>, std::uint32_t> shades;
  const auto shade_of = [&](Colour colour) {
    const auto [at, added] = shades.try_emplace({colour.red, colour.green, colour.blue},
                                                static_cast<std::uint32_t>(colours_.size()));
    if (added) {
      colours_.push_back(colour);
    }
    return at->second;
  };
  // The last line first, so that where lines cross the one listed first shows, as
  // floor_colour finds it.
  for (std::size_t index = lines.size(); index-- > 0;) {
    const std::uint32_t shade = shade_of(arena.lines[index].colour);
    for (const Stroke &stroke : lines[index]) {
      paint(stroke.from, stroke.to, stroke.half_width, shade);
    }
  }
}

void FloorMap::paint(Vec from, Vec to, double half_width, std::uint32_t shade) {
  const StrokeBox box = box_of({from, to, half_width}, cell_, columns_, rows_);
  for (int row = box.rows.first; row <= box.rows.last; ++row) {
    for (int column = box.columns.first; column <= box.columns.last; ++column) {
      const Vec centre{(column + 0.5) * cell_, (row + 0.5) * cell_};
      if (segment_distance(centre, from, to) <= half_width) {
        cells_[static_cast<std::size_t>(row) * columns_ + column] = shade;
      }
    }
  }
}

Colour FloorMap::at(Vec point) const {
  return at_cell(floor_index(point.x / cell_), floor_index(point.y / cell_));
}
Camera::Camera(const World &world)
    : world_(world), floor_(world.arena()), tallest_(tallest(world.solids())) {
  for (int column = 0; column < kViewColumns; ++column) {
    const double offset = (kViewColumns / 2.0 - (column + 0.5)) / kFocal;  // left is positive
    column_angle_[static_cast<std::size_t>(column)] = std::atan(offset);
    column_to_depth_[static_cast<std::size_t>(column)] = std::cos(std::atan(offset));
  }
  for (int row = 0; row < kViewRows; ++row) {
    const double below = (row + 0.5 - kHorizonRow) / kFocal;
    if (below > 0) {
      row_depth_[static_cast<std::size_t>(row)] = kCameraHeight / below;
    }
  }
  floor_reach_.resize(static_cast<std::size_t>(kViewRows) * kViewColumns);
  for (std::size_t row = 0; row < kViewRows; ++row) {
    for (std::size_t column = 0; column < kViewColumns; ++column) {
      floor_reach_[row * kViewColumns + column] = row_depth_[row] / column_to_depth_[column];
    }
  }
}

namespace {

// Columns drawn together: the floor is looked up row after row across them, where neighbouring
// pixels lie in neighbouring cells of the map, and the band's part of the view stays in the
// cache while its columns are drawn.
constexpr int kBandColumns = 16;

// A band's pixels are drawn into a room of their own, one cache line a row, and copied into
// the view once drawn: down a column of the view itself, every pixel would lie in the same few
// sets of the cache.
struct Band {
  std::array<double, kBandColumns> way_x, way_y;
  std::array<std::array<std::uint32_t, kBandColumns>, kViewRows> pixels;
  std::array<std::array<bool, kBandColumns>, kViewRows> covered;  // by a wall, a box or a robot
};

}  // namespace

View Camera::render(const Pose &pose, const std::vector<BodySeen> &others) const {
  View view;
  render(pose, others, view);
  return view;
}

void Camera::render(const Pose &pose, const std::vector<BodySeen> &others, View &view) const {
  PackedView pixels;
  render(pose, others, pixels);
  view.resize(pixels.size());
  std::transform(pixels.begin(), pixels.end(), view.begin(), unpacked);
}

void Camera::render(const Pose &pose, const std::vector<BodySeen> &others, PackedView &view) const {
  view.resize(static_cast<std::size_t>(kViewColumns) * kViewRows);
  const Vec eye = pose.to_arena(kCameraPosition);
  const double facing = pose.heading + kBoardDirection;
  const Vec ahead = direction(facing);
  std::vector<double> nearest(kViewColumns, kFarthest);
  std::vector<ColumnHit> hits;
  SeenSolids seen{std::vector<int>(world_.solids().size(), 0)};
  // A row of the floor lies at one depth: neighbouring columns mostly show the same colour of
  // the floor there, shaded once.
  struct LastShade {
    std::uint32_t floor = UINT32_MAX;
    std::uint32_t shaded = 0;
  };
  std::vector<LastShade> last_shade(kViewRows);
  const double cell = floor_.cell();
  const Vec light_from = direction(0.6);
  Band band;
  static_assert(kViewColumns % kBandColumns == 0);
  for (int first = 0; first < kViewColumns; first += kBandColumns) {
    // Walls, boxes and robots, the farthest first, so the nearer ones cover them.
    for (auto &row : band.covered) {
      row.fill(false);
    }
    for (int k = 0; k < kBandColumns; ++k) {
      const int column = first + k;
      const Vec way = direction(facing + column_angle_[static_cast<std::size_t>(column)]);
      const double to_depth = column_to_depth_[static_cast<std::size_t>(column)];
      band.way_x[k] = way.x;
      band.way_y[k] = way.y;
      column_hits(world_, tallest_, {eye, way, to_depth}, others, seen, hits);
      for (const ColumnHit &hit : hits) {
        const RowSpan rows = rows_of(hit);
        const double facing_light = 0.75 + 0.25 * std::abs(dot(hit.normal, light_from));
        const std::uint32_t colour = packed(shaded(hit.colour, facing_light, hit.ray_distance));
        for (int row = rows.first; row <= rows.last; ++row) {
          band.pixels[static_cast<std::size_t>(row)][k] = colour;
          band.covered[static_cast<std::size_t>(row)][k] = true;
        }
        nearest[column] = hit.depth;
      }
    }
    // The floor, and the room above the horizon, where none of them shows. The cells are found
    // for the whole band at once, with the very operations FloorMap::at makes.
    for (int row = 0; row < kViewRows; ++row) {
      const double depth = row_depth_[static_cast<std::size_t>(row)];
      std::uint32_t *const to = band.pixels[static_cast<std::size_t>(row)].data();
      const auto &covered = band.covered[static_cast<std::size_t>(row)];
      if (depth <= 0) {
        for (int k = 0; k < kBandColumns; ++k) {
          if (!covered[k]) {
            to[k] = packed(kRoomAbove);
          }
        }
        continue;
      }
      if (std::all_of(covered.begin(), covered.end(), [](bool is) { return is; })) {
        continue;
      }
      std::array<double, kBandColumns> across, along;
      const double *const reaches =
          &floor_reach_[static_cast<std::size_t>(row) * kViewColumns + first];
      for (int k = 0; k < kBandColumns; ++k) {
        const double reach = reaches[k];
        across[k] = (eye.x + band.way_x[k] * reach) / cell;
        along[k] = (eye.y + band.way_y[k] * reach) / cell;
      }
      LastShade &last = last_shade[static_cast<std::size_t>(row)];
      for (int k = 0; k < kBandColumns; ++k) {
        if (covered[k]) {
          continue;
        }
        const std::uint32_t floor =
            floor_.shade_at_cell(floor_index(across[k]), floor_index(along[k]));
        if (floor != last.floor) {
          last = {floor, packed(shaded(floor_.colour_of(floor), 1.0, depth))};
        }
        to[k] = last.shaded;
      }
    }
    for (int row = 0; row < kViewRows; ++row) {
      const auto &drawn = band.pixels[static_cast<std::size_t>(row)];
      std::copy(drawn.begin(), drawn.end(),
                view.begin() + static_cast<std::ptrdiff_t>(row) * kViewColumns + first);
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
          view[static_cast<std::size_t>(row) * kViewColumns + column] = packed(kLampColour);
        }
      }
    }
  }
}

}  // namespace sim::world
