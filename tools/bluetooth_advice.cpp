/*
 * Registers an exit handler that prints advice if the process ends while still connecting and the
 * kernel lacks Bluetooth sockets.
 */
#include "bluetooth_advice.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace quomc {
namespace {

bool connecting = false;
std::string command_name;

bool bluetooth_missing() {
  const int probe = socket(AF_BLUETOOTH, SOCK_STREAM, BTPROTO_RFCOMM);
  if (probe >= 0) {
    close(probe);
    return false;
  }
  // Other errors, such as a lack of permission, do not prove that support is missing.
  return errno == EAFNOSUPPORT;
}

void advise() {
  if (connecting && bluetooth_missing()) {
    std::fprintf(stderr,
                 "quomc: this machine has no Bluetooth support, so only the device-path form "
                 "works here: quomc /dev/rfcomm0 %s, or with the virtual robot, "
                 "quomc-sim -- quomc {} %s\n",
                 command_name.c_str(), command_name.c_str());
  }
}

}  // namespace

void advise_on_missing_bluetooth(const std::string &robot, const std::string &command) {
  if (robot.find('/') != std::string::npos) {
    return;
  }
  // Kept in a global because an atexit handler takes no arguments.
  command_name = command;
  connecting = std::atexit(advise) == 0;
}

// The handler stays registered, but now does nothing.
void connected() { connecting = false; }

}  // namespace quomc
