#include "wire/camera.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The inverse of the decoding equations in camera.h.
struct Yuv {
  double y, u, v;
};

Yuv to_yuv(world::Colour colour) {
  constexpr double kUInGreen = 0.39466 / 2.03211;
  constexpr double kVInGreen = 0.7169 / 1.13983;
  const double y = (colour.green + kUInGreen * colour.blue + kVInGreen * colour.red) /
                   (1 + kUInGreen + kVInGreen);
  return {y, (colour.blue - y) / 2.03211 + 128, (colour.red - y) / 1.13983 + 128};
}

std::uint8_t sample(world::Colour colour, int column) {
  const Yuv yuv = to_yuv(colour);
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

Bytes camera_bytes(const world::View &view) {
  Bytes bytes(kCameraBytes);
  for (int row = 0; row < kCameraRows; ++row) {
    for (int column = 0; column < kCameraColumns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row) * kCameraColumns + column;
      bytes[at] = sample(view[at], column);
    }
  }
  return bytes;
}

}  // namespace sim
