// rTakePicture: one image from the board's camera.
#include "api.h"

#include <array>
#include <cstdint>

#include "camera_conversion.h"
#include "link/exchange.h"

extern "C" Picture rTakePicture(void) {
  std::array<std::uint8_t, quomc::kCameraImageBytes> raw;
  quomc::exchange(quomc::Command::Camera, std::span<const std::uint8_t>{}, raw);
  Picture picture;
  quomc::convert_camera_image(raw, picture);
  return picture;
}
