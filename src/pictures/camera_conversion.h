// The camera's raw image and its conversion to an RGB Picture.
#pragma once

#include <cstdint>
#include <span>

#include "QuomC.h"

namespace quomc {

inline constexpr int kCameraRows = 192;
inline constexpr int kCameraColumns = 256;
// 192 rows of 256 bytes, row after row. By column mod 4 a byte holds V, Y, U, Y.
inline constexpr int kCameraImageBytes = kCameraRows * kCameraColumns;

// Converts one raw camera image to RGB: sets every pixel of picture, its height (192) and its
// width (256).
void convert_camera_image(std::span<const std::uint8_t, kCameraImageBytes> raw, Picture &picture);

}  // namespace quomc
