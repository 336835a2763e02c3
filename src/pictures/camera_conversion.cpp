#include "pictures/camera_conversion.h"

namespace quomc {
namespace {

// Where a pixel finds its three components, as offsets from its own byte in the row.
struct ComponentOffsets {
  int y;
  int u;
  int v;
};

// From column 3 on, a pixel takes each missing component from the nearest byte of that kind at
// or before it; columns 0 to 2 have none before them and look ahead instead.
ComponentOffsets component_offsets(int column) {
  const bool looks_ahead = column <= 2;
  switch (column % 4) {
    case 0:
      return looks_ahead ? ComponentOffsets{+1, +2, 0} : ComponentOffsets{-1, -2, 0};
    case 1:
      return looks_ahead ? ComponentOffsets{0, +1, +3} : ComponentOffsets{0, -3, -1};
    case 2:
      return looks_ahead ? ComponentOffsets{+1, 0, +2} : ComponentOffsets{-1, 0, -2};
    default:
      return ComponentOffsets{0, -1, -3};
  }
}

// 0 at or below 0, 255 at or above 255, otherwise truncated toward zero. Clamped after the
// truncation, as whole numbers: that compiles without branches, so that a noisy image costs no
// more than a smooth one. The value stays within about -260..515, well inside an int.
unsigned char clamped_byte(double value) {
  const int truncated = static_cast<int>(value);
  return static_cast<unsigned char>(truncated < 0 ? 0 : truncated > 255 ? 255 : truncated);
}

Pixel rgb_from_yuv(int y, int u_byte, int v_byte) {
  const double u = u_byte - 128;
  const double v = v_byte - 128;
  // The board's camera needs 0.7169 for green's V weight, not the 0.58060 of the usual table.
  return Pixel{clamped_byte(y + 1.13983 * v), clamped_byte(y - 0.39466 * u - 0.7169 * v),
               clamped_byte(y + 2.03211 * u)};
}

}  // namespace

// Column by column, as the Picture stores its pixels: the writes go one after the other, and the
// offsets are worked out once per column.
void convert_camera_image(std::span<const std::uint8_t, kCameraImageBytes> raw, Picture &picture) {
  for (int column = 0; column < kPictureColumns; ++column) {
    const ComponentOffsets offsets = component_offsets(column);
    const std::uint8_t *const y = raw.data() + column + offsets.y;
    const std::uint8_t *const u = raw.data() + column + offsets.u;
    const std::uint8_t *const v = raw.data() + column + offsets.v;
    Pixel *const out = picture.pixels[column];
    for (int row = 0; row < kPictureRows; ++row) {
      const int at = row * kPictureColumns;
      out[row] = rgb_from_yuv(y[at], u[at], v[at]);
    }
  }
  picture.height = kPictureRows;
  picture.width = kPictureColumns;
}

}  // namespace quomc
