/*
 * Backs up a failure message with a hint, but only after a probe shows that the kernel offers no
 * Bluetooth sockets. A robot given with a slash counts as a device path and skips the probe.
 */
#include "bluetooth_advice.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quomc_tool {
namespace {

bool bluetooth_missing() {
  const int probe = socket(AF_BLUETOOTH, SOCK_STREAM, BTPROTO_RFCOMM);
  if (probe >= 0) {
    close(probe);
    return false;
  }
  // Any other reason for the failure, such as a refused permission, gives no advice.
  return errno == EAFNOSUPPORT;
}

}  // namespace

void advise_on_missing_bluetooth(const std::string &robot, const std::string &command) {
  if (robot.find('/') != std::string::npos || !bluetooth_missing()) {
    return;
  }
  std::fprintf(stderr,
               "quomc: this machine has no Bluetooth support, so only the device-path form "
               "works here: quomc /dev/rfcomm0 %s, or with the virtual robot, "
               "quomc-sim -- quomc {} %s\n",
               command.c_str(), command.c_str());
}

}  // namespace quomc_tool
