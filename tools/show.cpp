#include <QuomC.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "robot_commands.h"

namespace quomc {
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
  int height = 0;
  int width = 0;
  unsigned char *pixels = read_JPEG_file(request.file.c_str(), &height, &width);
  if (pixels == nullptr) {
    std::fprintf(stderr, "quomc: cannot read %s as a JPEG picture\n", request.file.c_str());
    return 1;
  }
  std::free(pixels);
  if (!display_reachable()) {
    const char *name = std::getenv("DISPLAY");
    std::fprintf(stderr, "quomc: cannot open the display %s to show %s\n",
                 name != nullptr && *name != '\0' ? name : "(DISPLAY is not set)",
                 request.file.c_str());
    return 1;
  }
  static Picture loaded;  // about 147 KB: kept off the stack
  loaded = rLoadPicture(request.file.c_str());
  rDisplayPicture(loaded, request.seconds, request.file.c_str());
  return 0;
}

}  // namespace quomc
