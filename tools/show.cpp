#include <X11/Xlib.h>
#include <quomc/robot.h>

#include <cstdio>
#include <cstdlib>

#include "robot_commands.h"

namespace quomc_tool {
namespace {

// Whether a window can be opened at all: the viewer would otherwise fail in silence.
bool display_reachable() {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return false;
  }
  XCloseDisplay(display);
  return true;
}

}  // namespace

int show_file(const Request &request) {
  static Picture loaded;  // about 147 KB: kept off the stack
  if (quomc_load_picture(request.file.c_str(), &loaded) != QUOMC_OK) {
    std::fprintf(stderr, "%s\nquomc: cannot read %s as a JPEG picture\n", quomc_last_error(),
                 request.file.c_str());
    return 1;
  }
  if (!display_reachable()) {
    const char *name = std::getenv("DISPLAY");
    std::fprintf(stderr, "quomc: cannot open the display %s to show %s\n",
                 name != nullptr && *name != '\0' ? name : "(DISPLAY is not set)",
                 request.file.c_str());
    return 1;
  }
  if (quomc_show_picture(&loaded, request.seconds, request.file.c_str()) != QUOMC_OK) {
    std::fprintf(stderr, "%s\n", quomc_last_error());
  }
  return 0;
}

}  // namespace quomc_tool
