// What a run should achieve: the goals of a world file. Each goal has a name and one kind;
// it is for every robot, or for the one it names. quomc-world(5) documents the forms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "world/geometry.h"

namespace sim::world {

// A circle (radius > 0) or a rectangle along the axes (width and depth > 0).
struct Region {
  Vec centre;
  double radius = 0;
  double width = 0, depth = 0;
  bool contains(Vec point) const;
  // How far point is from the region: 0 inside it.
  double distance(Vec point) const;
};

enum class GoalKind {
  Reach,       // be in a region, within some seconds
  Visit,       // be in each of several regions, in their order, within some seconds
  Stay,        // never leave a region
  NeverStall,  // never be driven against anything
  OnLine,      // a line sensor over a line for at least a share of the run
  Picture,     // take a picture while the camera faces a point, within some seconds
  EndIn,       // be in a region, stopped, when the run ends
};

const char *kind_name(GoalKind kind);

struct Goal {
  std::string name;
  GoalKind kind = GoalKind::Reach;
  std::optional<std::string> robot;   // none: every robot
  std::vector<Region> regions;        // Reach, Stay and EndIn: one; Visit: in order
  std::optional<double> within;       // seconds from the start; none: any time in the run
  double points = 1;                  // what meeting it earns
  std::optional<double> late_points;  // Reach and Visit: what arriving after within earns
  std::optional<std::string> after;   // the name of an earlier goal that must be met first
  double percent = 0;                 // OnLine
  double moved = 0;                   // NeverStall: metres to drive before it counts
  Vec target;                         // Picture
  std::string where;                  // its JSON path in the world file
};

// A robot that never drove this far has not shown that it never stalls.
inline constexpr double kNeverStallMoved = 0.1;

// The camera faces the target when it lies within this angle of the camera's axis and this
// distance of the camera.
inline constexpr double kPictureAngle = 20 * kPi / 180;
inline constexpr double kPictureDistance = 1.5;

}  // namespace sim::world
