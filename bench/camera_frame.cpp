/*
 * Obtains one raw camera image by talking to the virtual robot's device directly and keeps it
 * until the process ends. The first caller of rendered_camera_frame() pays for the exchange, and
 * later callers share the stored bytes. rendered_picture() converts those bytes anew on each call,
 * so each caller owns its Picture. A failed open, command or read aborts the program, so no
 * partial image gets out.
 */
#include "camera_frame.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "camera_conversion.h"
#include "virtual_robot.h"

namespace quomc_bench {
namespace {

using quomc_test::VirtualRobot;

// Must not be below quomc::kCameraImageBytes, because rendered_picture() views that many bytes of
// the fetched frame without a length check.
constexpr std::size_t kCameraImageBytes = 49152;
constexpr std::uint8_t kCameraCommand = 0x53;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "virtual robot: %s\n", what.c_str());
  std::abort();
}

std::vector<std::uint8_t> fetch_camera_frame() {
  const VirtualRobot robot;
  const int fd = open(robot.device_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    fail("cannot open " + robot.device_path());
  }
  if (write(fd, &kCameraCommand, 1) != 1) {
    fail("cannot send the camera command");
  }
  std::vector<std::uint8_t> frame(kCameraImageBytes);
  std::size_t got = 0;
  // One read may bring only part of the image, so got advances until the frame is full; a wait
  // that gives up, end of file or an error leaves it short, which is caught below.
  while (got < frame.size() && VirtualRobot::wait_readable(fd)) {
    const ssize_t n = read(fd, frame.data() + got, frame.size() - got);
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (got != frame.size()) {
    fail("the camera image came short");
  }
  return frame;
}

}  // namespace

const std::vector<std::uint8_t> &rendered_camera_frame() {
  static const std::vector<std::uint8_t> frame = fetch_camera_frame();
  return frame;
}

std::unique_ptr<Picture> rendered_picture() {
  auto picture = std::make_unique<Picture>();
  quomc::convert_camera_image(std::span<const std::uint8_t, quomc::kCameraImageBytes>(
                                  rendered_camera_frame().data(), quomc::kCameraImageBytes),
                              *picture);
  return picture;
}

}  // namespace quomc_bench
