// The camera's raw image and its conversion to an RGB Picture.
#pragma once

#include <cstdint>
#include <span>

#include "quomc/picture.h"
#include "common/picture_size.h"

namespace quomc {

// One byte for each pixel of the picture, row after row. By column mod 4 a byte holds V, Y, U, Y.
inline constexpr int kCameraImageBytes = kPictureRows * kPictureColumns;

// Converts one raw camera image to RGB: sets every pixel of picture, its height (192) and its
// width (256).
void convert_camera_image(std::span<const std::uint8_t, kCameraImageBytes> raw, Picture &picture);

}  // namespace quomc
