// rTakePicture: one image from the board's camera.
#include "api.h"

#include "link/boundary.h"

#include <array>
#include <cstdint>

#include "camera_conversion.h"
#include "link/exchange.h"

extern "C" Picture rTakePicture(void) {
  return quomc::at_c_boundary("rTakePicture", [&]() -> Picture {
    std::array<std::uint8_t, quomc::kCameraImageBytes> raw;
    // Ended here rather than returned: a Result would copy the picture once more.
    if (const quomc::Status failed = quomc::query(quomc::Command::Camera, raw)) {
      quomc::end_process(*failed);
    }
    Picture picture;
    quomc::convert_camera_image(raw, picture);
    return picture;
  });
}
