// rTakePicture: one image from the board's camera.
#include "api.h"

#include "common/boundary.h"

#include <array>
#include <cstdint>

#include "camera_conversion.h"
#include "link/exchange.h"

extern "C" Picture rTakePicture(void) {
  return quomc::at_c_boundary("rTakePicture", [&]() -> Picture {
    std::array<std::uint8_t, quomc::kCameraImageBytes> raw;
    quomc::exchange(quomc::Command::Camera, std::span<const std::uint8_t>{}, raw);
    Picture picture;
    quomc::convert_camera_image(raw, picture);
    return picture;
  });
}
