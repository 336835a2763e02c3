/*
 * Answers the geometric questions of the flat world: where a ray first meets a rectangle or disc,
 * and how far a point lies from a rectangle, segment or polyline. Rectangle tests first move the
 * point or ray into the rectangle's own frame, where its sides are parallel to the axes, and turn
 * the results back. Polyline tests go piece by piece through one squared-distance helper. Nothing
 * is kept between calls.
 */
#include "world/geometry.h"

#include <algorithm>
#include <limits>

namespace sim::world {

// The result lies in (-pi, pi]: remainder can give either end, so -pi is moved to pi. For example,
// 3 pi / 2 becomes -pi / 2.
double wrapped(double angle) {
  angle = std::remainder(angle, 2 * kPi);
  return angle <= -kPi ? angle + 2 * kPi : angle;
}

bool Rect::contains(Vec point) const {
  const Vec local = to_local(point);
  return std::abs(local.x) <= width / 2 && std::abs(local.y) <= depth / 2;
}

double Rect::distance_to(Vec point) const {
  const Vec local = to_local(point);
  const double dx = std::max(std::abs(local.x) - width / 2, 0.0);
  const double dy = std::max(std::abs(local.y) - depth / 2, 0.0);
  return std::hypot(dx, dy);
}

std::vector<Vec> Rect::corners() const {
  const Vec h = half();
  std::vector<Vec> result;
  for (Vec corner : {Vec{-h.x, -h.y}, Vec{h.x, -h.y}, Vec{h.x, h.y}, Vec{-h.x, h.y}}) {
    result.push_back(centre + rotated(corner, angle));
  }
  return result;
}

// The slab method in the rectangle's own frame.
std::optional<Hit> cast(const Rect &rect, Vec origin, Vec way) {
  const Vec start = rect.to_local(origin);
  const Vec along = rotated(way, -rect.angle);
  const Vec half = rect.half();
  double enter = -std::numeric_limits<double>::infinity();
  double leave = std::numeric_limits<double>::infinity();
  Vec normal{};
  const double starts[2] = {start.x, start.y};
  const double alongs[2] = {along.x, along.y};
  const double halves[2] = {half.x, half.y};
  for (int axis = 0; axis < 2; ++axis) {
    // A ray parallel to this pair of sides never crosses them, and dividing would blow up. It
    // either misses outright or leaves the other axis to decide.
    if (std::abs(alongs[axis]) < 1e-12) {
      if (std::abs(starts[axis]) > halves[axis]) {
        return std::nullopt;
      }
      continue;
    }
    double near = (-halves[axis] - starts[axis]) / alongs[axis];
    double far = (halves[axis] - starts[axis]) / alongs[axis];
    if (near > far) {
      std::swap(near, far);
    }
    if (near > enter) {
      enter = near;
      const double side = alongs[axis] > 0 ? -1.0 : 1.0;
      normal = axis == 0 ? Vec{side, 0} : Vec{0, side};
    }
    leave = std::min(leave, far);
  }
  // With half sides of 1, a ray from (-3, 0) along (1, 0) has enter 2 and leave 4, so it hits at
  // 2.
  if (enter > leave || leave < 0) {
    return std::nullopt;
  }
  // The ray starts inside: the hit is at distance 0, with the normal facing back along the ray.
  if (enter < 0) {
    return Hit{0, Vec{-way.x, -way.y}};
  }
  return Hit{enter, rotated(normal, rect.angle)};
}

// The way must have length 1, since the quadratic solved here leaves out its squared length.
std::optional<Hit> cast_disc(Vec centre, double radius, Vec origin, Vec way) {
  const Vec from = origin - centre;
  const double along = dot(from, way);
  const double outside = dot(from, from) - radius * radius;
  if (outside <= 0) {
    return Hit{0, Vec{-way.x, -way.y}};
  }
  const double discriminant = along * along - outside;
  if (along > 0 || discriminant < 0) {
    return std::nullopt;
  }
  const double distance = -along - std::sqrt(discriminant);
  const Vec normal = (from + way * distance) * (1 / radius);
  return Hit{distance, normal};
}

namespace {

double segment_distance_squared(Vec point, Vec a, Vec b) {
  const Vec ab = b - a;
  const double span = dot(ab, ab);
  // Clamping keeps the nearest point between the ends; a segment of no length counts as the point
  // a.
  const double t = span > 0 ? std::clamp(dot(point - a, ab) / span, 0.0, 1.0) : 0.0;
  const Vec off = point - (a + ab * t);
  return dot(off, off);
}

}  // namespace

double segment_distance(Vec point, Vec a, Vec b) {
  return std::sqrt(segment_distance_squared(point, a, b));
}

// Squares are compared to spare a root for each piece. A line without points is never within
// reach.
bool within(const Polyline &line, Vec point, double reach) {
  const double limit = reach * reach;
  const std::size_t count = line.points.size();
  if (count == 1) {
    const Vec off = point - line.points[0];
    return dot(off, off) <= limit;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (segment_distance_squared(point, line.points[i], line.points[i + 1]) <= limit) {
      return true;
    }
  }
  return line.closed && count > 2 &&
         segment_distance_squared(point, line.points.back(), line.points.front()) <= limit;
}

double distance_to(const Polyline &line, Vec point) {
  // Stays infinite for a line without points.
  double best = std::numeric_limits<double>::infinity();
  const std::size_t count = line.points.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    best = std::min(best, segment_distance(point, line.points[i], line.points[i + 1]));
  }
  if (line.closed && count > 2) {
    best = std::min(best, segment_distance(point, line.points.back(), line.points.front()));
  }
  if (count == 1) {
    best = length(point - line.points[0]);
  }
  return best;
}

}  // namespace sim::world
