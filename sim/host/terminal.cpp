#include "terminal.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <cstdlib>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace sim {
namespace {

[[noreturn]] void fail(const char *what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void set_raw(int descriptor) {
  termios settings{};
  if (tcgetattr(descriptor, &settings) != 0) {
    fail("cannot read the line settings");
  }
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(descriptor, TCSANOW, &settings) != 0) {
    fail("cannot set the line raw");
  }
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) {
    fail("cannot open a pseudo-terminal");
  }
  char path[PATH_MAX];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, path, sizeof path)) {
    close(master_);
    fail("cannot unlock the pseudo-terminal");
  }
  device_path_ = path;
  device_ = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (device_ < 0) {
    close(master_);
    fail("cannot open the pseudo-terminal's device");
  }
  set_raw(device_);
  if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0 ||
      fcntl(device_, F_SETFL, fcntl(device_, F_GETFL) | O_NONBLOCK) != 0) {
    fail("cannot make the pseudo-terminal non-blocking");
  }
}

PseudoTerminal::~PseudoTerminal() {
  close(device_);
  close(master_);
}

int PseudoTerminal::unread_output() const {
  int count = 0;
  if (ioctl(device_, FIONREAD, &count) != 0) {
    return 0;
  }
  return count;
}

// Reads the bytes away through the robot's own descriptor of the device. Bytes still on
// their way through the line arrive a moment later, so reading goes on until the line has
// been quiet for kQuietMilliseconds.
void PseudoTerminal::discard_unread_output() {
  constexpr int kQuietMilliseconds = 20;
  char chunk[4096];
  pollfd device{device_, POLLIN, 0};
  while (poll(&device, 1, kQuietMilliseconds) == 1 && read(device_, chunk, sizeof chunk) > 0) {
  }
}

}  // namespace sim
