/*
 * Queries the link for one raw camera image, then converts it to RGB.
 */
#include "pictures/camera.h"

#include <array>
#include <cstdint>

#include "link/exchange.h"
#include "pictures/camera_conversion.h"

namespace quomc {

Status take_picture(Link &link, Picture &picture) {
  // Starts uninitialised, so it is read only after query succeeds.
  std::array<std::uint8_t, kCameraImageBytes> raw;
  if (Status failed = query(link, Command::Camera, raw)) {
    return failed;
  }
  convert_camera_image(raw, picture);
  return {};
}

}  // namespace quomc
