// Taking a picture: one image from the board's camera.
#include "api.h"

#include <array>
#include <cstdint>

#include "camera_conversion.h"
#include "api/quomc_h_boundary.h"
#include "link/default_link.h"
#include "link/exchange.h"
#include "api/robot_h_boundary.h"

namespace quomc {
namespace {

// Fills picture once the whole image has arrived; a failure leaves it as it was.
Status take_picture(Link &link, Picture &picture) {
  std::array<std::uint8_t, kCameraImageBytes> raw;
  if (Status failed = query(link, Command::Camera, raw)) {
    return failed;
  }
  convert_camera_image(raw, picture);
  return {};
}

}  // namespace
}  // namespace quomc

extern "C" Picture rTakePicture(void) {
  return quomc::at_c_boundary("rTakePicture", [&]() -> Picture {
    Picture picture;
    // Ended here rather than returned: a Result would copy the picture once more.
    if (const quomc::Status failed = quomc::take_picture(quomc::default_link(), picture)) {
      quomc::end_process(*failed);
    }
    return picture;
  });
}

extern "C" int quomc_take_picture(quomc_robot *robot, Picture *out) {
  return quomc::with_robot(robot, [&](quomc::Link &link) -> quomc::Status {
    if (out == nullptr) {
      return quomc::no_output();
    }
    return quomc::take_picture(link, *out);
  });
}
