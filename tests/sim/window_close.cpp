/*
 * Opens its own connection to the display for each call, posts one client message to the window
 * and closes the connection again, which also flushes the event out; without a display it throws
 * runtime_error.
 */
#include "window_close.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace quomc_test {

void ask_window_to_close(const std::string &window) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    throw std::runtime_error("cannot open the X display");
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XCloseDisplay(display);
}

}  // namespace quomc_test
