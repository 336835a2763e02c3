// rConnect: open the link, then greet the robot.
#include "api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/forwardness.h"
#include "link/boundary.h"
#include "link/connect.h"
#include "link/device.h"
#include "link/link_state.h"

namespace {

void greet(const char *name) {
  for (int frequency : {784, 880, 698, 349, 523}) {
    rBeep(0.03, frequency);
  }
  char *robot_name = rGetName();
  std::printf("Hello, I'm %s\n", robot_name != nullptr ? robot_name : "");
  std::free(robot_name);
  std::printf("     Connection established to %s\n", name);
  rSetForwardness(quomc::kScribblerForward);
}

quomc::Result<int> connect(const char *name) {
  if (name == nullptr) {
    return quomc::Failure{"error opening communication channel (null)\n"};
  }
  quomc::Result<int> link = std::strchr(name, '/') != nullptr ? quomc::open_device(name)
                                                              : quomc::connect_over_bluetooth(name);
  if (!link) {
    return link;
  }
  quomc::adopt_link(link.value());
  greet(name);
  return socket_num;
}

}  // namespace

extern "C" int rConnect(const char *name) {
  return quomc::at_c_boundary("rConnect", [&] { return connect(name); });
}
