/*
 * Paints a fixed scene by formula and encodes it as the raw bytes of a picture. For each byte,
 * camera_image() calls sample(), which takes the scene's colour at that spot, converts it to Y, U
 * and V and keeps the one component its column carries.
 */
#include "camera.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr int kHorizon = 120;
constexpr Rgb kSkyTop{70, 130, 210};
constexpr Rgb kSkyHorizon{170, 210, 240};
constexpr Rgb kSun{250, 220, 60};
constexpr Rgb kGrass{70, 160, 70};
constexpr Rgb kBall{40, 70, 200};
constexpr Rgb kBox{200, 40, 40};

bool inside_circle(int x, int y, int centre_x, int centre_y, int radius) {
  const int dx = x - centre_x;
  const int dy = y - centre_y;
  return dx * dx + dy * dy <= radius * radius;
}

Rgb sky(int y) {
  // Integer blend, meant for y from 0 to kHorizon: at y = 60 red is 70 + 100 * 60 / 120 = 120.
  const auto blend = [y](int top, int horizon) { return top + (horizon - top) * y / kHorizon; };
  return {blend(kSkyTop.red, kSkyHorizon.red), blend(kSkyTop.green, kSkyHorizon.green),
          blend(kSkyTop.blue, kSkyHorizon.blue)};
}

std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The inverse of the decoding equations in camera.h.
struct Yuv {
  double y, u, v;
};

Yuv to_yuv(Rgb colour) {
  constexpr double kUInGreen = 0.39466 / 2.03211;
  constexpr double kVInGreen = 0.7169 / 1.13983;
  // Putting U = (blue - Y) / 2.03211 and V = (red - Y) / 1.13983 into the green equation leaves Y
  // as the only unknown.
  const double y = (colour.green + kUInGreen * colour.blue + kVInGreen * colour.red) /
                   (1 + kUInGreen + kVInGreen);
  return {y, (colour.blue - y) / 2.03211 + 128, (colour.red - y) / 1.13983 + 128};
}

std::uint8_t sample(int column, int row) {
  const Yuv yuv = to_yuv(scene_colour(column, row));
  switch (column % 4) {
    case 0:
      return to_byte(yuv.v);
    case 2:
      return to_byte(yuv.u);
    default:
      return to_byte(yuv.y);
  }
}

}  // namespace

Rgb scene_colour(int x, int y) {
  // The order decides what hides what: box and ball both reach below row 120, so they are tested
  // before the grass.
  if (x >= 168 && x < 232 && y >= 80 && y < 152) {
    return kBox;
  }
  if (inside_circle(x, y, 92, 150, 18)) {
    return kBall;
  }
  if (y >= kHorizon) {
    return kGrass;
  }
  if (inside_circle(x, y, 44, 36, 20)) {
    return kSun;
  }
  return sky(y);
}

const Bytes &camera_image() {
  static const Bytes image = [] {
    Bytes bytes(kCameraBytes);
    for (int row = 0; row < kCameraRows; ++row) {
      for (int column = 0; column < kCameraColumns; ++column) {
        bytes[row * kCameraColumns + column] = sample(column, row);
      }
    }
    return bytes;
  }();
  return image;
}

}  // namespace sim
