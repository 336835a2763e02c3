#include "host/pseudo_terminal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <thread>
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

// The device, opened through the master side so that no path is looked up again.
int open_device(int master) {
  return ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
  // The master side shows a hang-up only once the device has been opened and closed again.
  const int device = open_device(master_);
  if (device < 0) {
    close(master_);
    fail("cannot open the pseudo-terminal's device");
  }
  set_raw(device);
  close(device);
  if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
    fail("cannot make the pseudo-terminal non-blocking");
  }
}

PseudoTerminal::~PseudoTerminal() { close(master_); }

bool PseudoTerminal::client_present() const {
  pollfd master{master_, 0, 0};
  return poll(&master, 1, 0) != 1 || (master.revents & POLLHUP) == 0;
}

// Bytes still on their way through the line arrive a moment later, so reading goes on until
// the line has been quiet for settle.
bool PseudoTerminal::discard_unread_output(std::chrono::milliseconds settle) {
  const int device = open_device(master_);
  if (device < 0) {
    return false;
  }
  char chunk[4096];
  pollfd line{device, POLLIN, 0};
  while (poll(&line, 1, static_cast<int>(settle.count())) == 1 &&
         read(device, chunk, sizeof chunk) > 0) {
  }
  close(device);
  return true;
}

bool PseudoTerminal::input_in_flight(std::chrono::milliseconds settle) const {
  const auto give_up = std::chrono::steady_clock::now() + settle;
  for (;;) {
    pollfd master{master_, POLLIN, 0};
    if (poll(&master, 1, 0) == 1 && (master.revents & POLLIN) != 0) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

}  // namespace sim
