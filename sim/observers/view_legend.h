// What the picture from above says about itself: the key to its marks and cones below the
// arena, and, in the live view, each robot's name with its latest readings beside it.
#pragma once

#include <cairo.h>
#include <string>

#include "world/geometry.h"
#include "world/world.h"

namespace sim {

inline constexpr world::Colour kStartColour{30, 150, 60};  // of the one robot
inline constexpr world::Colour kPictureMark{150, 60, 200};
inline constexpr world::Colour kStallMark{255, 0, 255};  // a colour the path never has
inline constexpr world::Colour kEarlierPath{150, 150, 150};
inline constexpr world::Colour kObstacleCone{200, 30, 30};
inline constexpr world::Colour kInfraredCone{30, 30, 200};
inline constexpr world::Colour kLightSensor{200, 160, 0};
inline constexpr world::Colour kGoalMet{40, 160, 60};
inline constexpr world::Colour kGoalMissed{210, 40, 40};
inline constexpr world::Colour kGoalPending{225, 150, 0};

// What the key shows besides start, picture, stall and earlier runs.
struct KeyParts {
  bool cones = false;    // the sensors' colours, and the key that clears earlier runs
  bool goals = false;    // the colours of a goal met and missed
  bool pending = false;  // and of one that may still be met
};

// The key in a row from (left, top), going on in a second row 20 pixels below where the
// row would pass right.
void draw_key(cairo_t *cairo, double left, double top, double right, const KeyParts &parts);

// The readings a robot's client was given last, in words: a line each for its name, light,
// infrared and line, obstacle and stall. "?" for a reading not asked for yet.
std::vector<std::string> readings_text(const std::string &name, const world::Journey &journey);

// Those lines on a light patch whose lower left corner is at (x, y).
void draw_readings(cairo_t *cairo, double x, double y, const std::vector<std::string> &lines);

}  // namespace sim
