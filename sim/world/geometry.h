// Plane geometry of the arena, in metres and radians: x to the right, y up, angles
// counter-clockwise from the x axis.
#pragma once

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace sim::world {

inline constexpr double kPi = std::numbers::pi;

struct Vec {
  double x = 0, y = 0;
};

inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
inline double length(Vec a) { return std::hypot(a.x, a.y); }
inline Vec direction(double angle) { return {std::cos(angle), std::sin(angle)}; }
inline Vec rotated(Vec a, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c * a.x - s * a.y, s * a.x + c * a.y};
}
// The angle brought into (-pi, pi].
double wrapped(double angle);

struct Pose {
  double x = 0, y = 0;
  double heading = 0;  // the way the robot body's own front faces
  Vec position() const { return {x, y}; }
  // A point given in the robot's frame (x towards its front, y to its left) in the arena.
  Vec to_arena(Vec local) const { return position() + rotated(local, heading); }
};

// The arena direction of a direction given in the robot's frame.
inline Vec direction_of(const Pose &pose, double local_direction) {
  return direction(pose.heading + local_direction);
}

struct Colour {
  int red = 0, green = 0, blue = 0;
  bool operator==(const Colour &) const = default;
};

// value rounded to the nearest whole number, halves away from zero, and held to 0..255: what
// std::lround and a clamp give, without a call for every pixel. value minus its integer part
// is exact below 2^52, so the comparison with one half is too. NaN gives 0.
inline int rounded_byte(double value) {
  if (!(value > 0)) {
    return 0;
  }
  if (value >= 255) {
    return 255;
  }
  const int whole = static_cast<int>(value);
  return whole + (value - whole >= 0.5 ? 1 : 0);
}

// A rectangle turned by angle about its centre.
struct Rect {
  Vec centre;
  double width = 0;  // along its own x axis, before turning
  double depth = 0;  // along its own y axis
  double angle = 0;
  Vec to_local(Vec point) const { return rotated(point - centre, -angle); }
  Vec half() const { return {width / 2, depth / 2}; }
  bool contains(Vec point) const;
  // How far the point lies outside; 0 inside.
  double distance_to(Vec point) const;
  // The four corners, counter-clockwise.
  std::vector<Vec> corners() const;
};

struct Hit {
  double distance;  // along the ray
  Vec normal;       // of the face hit, in the arena
};

// Where a ray from origin along the unit vector way first enters the rectangle, if it does.
// A ray starting inside hits at distance 0.
std::optional<Hit> cast(const Rect &rect, Vec origin, Vec way);

// Where a ray from origin along the unit vector way first enters the disc, if it does, with
// the normal there. A ray starting inside hits at distance 0.
std::optional<Hit> cast_disc(Vec centre, double radius, Vec origin, Vec way);

struct Polyline {
  std::vector<Vec> points;
  bool closed = false;
  double width = 0;
};

double distance_to(const Polyline &line, Vec point);
// Whether the point lies within reach of the line: distance_to(line, point) <= reach, without
// a square root per segment.
bool within(const Polyline &line, Vec point, double reach);

// The distance from point to the segment a-b.
double segment_distance(Vec point, Vec a, Vec b);

}  // namespace sim::world
