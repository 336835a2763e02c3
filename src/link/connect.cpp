// rConnect: open the link, then greet the robot.
#include "api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>

#include "link/connect.h"

namespace {

// Opened as it is: a serial device must already be set raw at the robot's speed.
void open_device(const char *path) {
  const int descriptor = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    std::fprintf(stderr, "error opening communication channel %s\n", path);
    std::exit(1);
  }
  socket_num = descriptor;
}

void greet(const char *name) {
  for (int frequency : {784, 880, 698, 349, 523}) {
    rBeep(0.03, frequency);
  }
  char *robot_name = rGetName();
  std::printf("Hello, I'm %s\n", robot_name != nullptr ? robot_name : "");
  std::free(robot_name);
  std::printf("     Connection established to %s\n", name);
  rSetForwardness("scribbler-forward");
}

}  // namespace

extern "C" int rConnect(const char *name) {
  if (std::strchr(name, '/') != nullptr) {
    open_device(name);
  } else {
    quomc::connect_over_bluetooth(name);
  }
  greet(name);
  return socket_num;
}
