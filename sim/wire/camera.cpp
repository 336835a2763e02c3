#include "wire/camera.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(world::rounded_byte(value)); }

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

// The three samples of a colour; a row mostly holds runs of one colour, converted once.
struct Samples {
  std::uint8_t y, u, v;
};

Samples samples_of(world::Colour colour) {
  const Yuv yuv = to_yuv(colour);
  return {to_byte(yuv.y), to_byte(yuv.u), to_byte(yuv.v)};
}

}  // namespace

// Within a row the columns take turns V, Y, U, Y: four at a time.
Bytes camera_bytes(const world::View &view) {
  Bytes bytes(kCameraBytes);
  world::Colour last = view.front();
  Samples samples = samples_of(last);
  const auto of = [&](std::size_t at) -> const Samples & {
    if (!(view[at] == last)) {
      last = view[at];
      samples = samples_of(last);
    }
    return samples;
  };
  static_assert(kCameraColumns % 4 == 0);
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    bytes[at] = of(at).v;
    bytes[at + 1] = of(at + 1).y;
    bytes[at + 2] = of(at + 2).u;
    bytes[at + 3] = of(at + 3).y;
  }
  return bytes;
}

}  // namespace sim
