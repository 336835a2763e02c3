#include "wire/camera.h"

#include <algorithm>
#include <array>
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
  // Putting U = (blue - Y) / 2.03211 and V = (red - Y) / 1.13983 into the green equation leaves Y
  // as the only unknown. For a grey, Y equals the grey level and U and V are 128.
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

Samples samples_of(std::uint32_t pixel) { return samples_of(world::unpacked(pixel)); }

// Within a row the columns take turns V, Y, U, Y: four at a time. A row of the floor mostly
// holds one colour across its columns, a wall or a box one colour down its rows: the samples
// of the pixel to the left and of the one above are kept, and others converted.
template <typename Pixels>
Bytes bytes_of(const Pixels &view) {
  using Pixel = typename Pixels::value_type;
  Bytes bytes(kCameraBytes);
  Pixel last = view.front();
  Samples samples = samples_of(last);
  std::array<Pixel, kCameraColumns> above;
  std::array<Samples, kCameraColumns> above_samples;
  above.fill(last);
  above_samples.fill(samples);
  const auto of = [&](std::size_t at, std::size_t column) -> const Samples & {
    const Pixel pixel = view[at];
    if (!(pixel == last)) {
      last = pixel;
      samples = pixel == above[column] ? above_samples[column] : samples_of(pixel);
      above[column] = pixel;
      above_samples[column] = samples;
    }
    return samples;
  };
  static_assert(kCameraColumns % 4 == 0);
  for (std::size_t row = 0; row < kCameraRows; ++row) {
    std::uint8_t *const to = bytes.data() + row * kCameraColumns;
    const std::size_t start = row * kCameraColumns;
    for (std::size_t column = 0; column < kCameraColumns; column += 4) {
      to[column] = of(start + column, column).v;
      to[column + 1] = of(start + column + 1, column + 1).y;
      to[column + 2] = of(start + column + 2, column + 2).u;
      to[column + 3] = of(start + column + 3, column + 3).y;
    }
  }
  return bytes;
}

}  // namespace

Bytes camera_bytes(const world::View &view) { return bytes_of(view); }
Bytes camera_bytes(const world::PackedView &view) { return bytes_of(view); }

}  // namespace sim
