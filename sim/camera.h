// The camera's picture: 192 rows of 256 bytes, row after row. Within a row the columns take
// turns by column mod 4: 0 holds V (red difference), 1 Y (luma), 2 U (blue difference),
// 3 Y; U and V are centred on 128. Each byte is the sample of its component at its own
// column, in the colour space the receiving side decodes with
//   red = Y + 1.13983 V,  green = Y - 0.39466 U - 0.7169 V,  blue = Y + 2.03211 U.
#pragma once

#include <cstdint>

#include "protocol.h"

namespace sim {

inline constexpr int kCameraRows = 192;
inline constexpr int kCameraColumns = 256;
inline constexpr int kCameraBytes = kCameraRows * kCameraColumns;

// What the camera sees, in the scene's own colours.
inline constexpr char kCameraScene[] =
    "a sunny day: a blue sky, lighter towards the horizon, with a yellow sun at the top left; "
    "green grass below row 120; a blue ball on the grass at the left; a red box on the right";

struct Rgb {
  int red, green, blue;
};

// The scene's colour at column x, row y.
Rgb scene_colour(int x, int y);

// The 49152 raw bytes the camera sends, computed once.
const Bytes &camera_image();

}  // namespace sim
