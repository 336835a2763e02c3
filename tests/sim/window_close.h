// Closing a window as a window manager does when the user closes it: a WM_DELETE_WINDOW
// message. Apart from the tests, since Xlib's macros clash with GoogleTest's names.
#pragma once

#include <string>

namespace quomc_test {

// window: the window's id in decimal, as xdotool prints it.
void ask_window_to_close(const std::string &window);

}  // namespace quomc_test
