// The camera's picture on the wire: 192 rows of 256 bytes, row after row. Within a row the
// columns take turns by column mod 4: 0 holds V (red difference), 1 Y (luma), 2 U (blue
// difference), 3 Y; U and V are centred on 128. Each byte is the sample of its component at
// its own column, in the colour space the receiving side decodes with
//   red = Y + 1.13983 V,  green = Y - 0.39466 U - 0.7169 V,  blue = Y + 2.03211 U.
#pragma once

#include <cstdint>

#include "wire/protocol.h"
#include "world/camera_view.h"

namespace sim {

inline constexpr int kCameraRows = world::kViewRows;
inline constexpr int kCameraColumns = world::kViewColumns;
inline constexpr int kCameraBytes = kCameraRows * kCameraColumns;

// The 49152 raw bytes that carry view.
Bytes camera_bytes(const world::View &view);
Bytes camera_bytes(const world::PackedView &view);

}  // namespace sim
