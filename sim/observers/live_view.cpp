#include "observers/live_view.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>
#include <cstdio>
#include <stdexcept>

#include "grading/goal_state.h"
#include "observers/top_view.h"

namespace sim {
namespace {

constexpr auto kFrameTime = std::chrono::milliseconds(33);
constexpr char kTitle[] = "quomc-sim: the arena from above";

// A window closed or destroyed by someone else makes later requests fail; they are of no
// consequence here, so they are not allowed to end the robot.
int ignore_x_error(Display *, XErrorEvent *) { return 0; }

// A lost connection to the X server is said in the view's own words, once it has closed.
int ignore_io_error(Display *) { return 0; }

// Xlib lets a program go on after a lost connection when this returns; its requests on that
// display are dropped from then on.
void note_display_lost(Display *, void *lost) { *static_cast<bool *>(lost) = true; }

}  // namespace

LiveView::LiveView(world::World &world, WorldNow now) : world_(world), now_(std::move(now)) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    throw std::runtime_error("--view: cannot open the X display (is DISPLAY set?)");
  }
  XSetErrorHandler(ignore_x_error);
  XSetIOErrorHandler(ignore_io_error);
  XSetIOErrorExitHandler(display_, note_display_lost, &display_lost_);
  const int screen = DefaultScreen(display_);
  scale_ = pixels_per_metre(world.arena());
  TopViewSize size = top_view_size(world.arena(), scale_);
  const double fit = std::min(0.95 * DisplayWidth(display_, screen) / size.width,
                              0.9 * DisplayHeight(display_, screen) / size.height);
  if (fit < 1) {
    scale_ *= fit;
    size = top_view_size(world.arena(), scale_);
  }
  width_ = size.width;
  height_ = size.height;
  window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0,
                                static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                                BlackPixel(display_, screen), WhitePixel(display_, screen));
  XStoreName(display_, window_, kTitle);
  XSizeHints hints{};
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = width_;
  hints.min_height = hints.max_height = height_;
  XSetWMNormalHints(display_, window_, &hints);
  Atom close = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  close_atom_ = close;
  XSetWMProtocols(display_, window_, &close, 1);
  XSelectInput(display_, window_, ExposureMask | StructureNotifyMask | KeyPressMask);
  XMapWindow(display_, window_);
  XFlush(display_);
  thread_ = std::thread([this] { run(); });
}

LiveView::~LiveView() {
  stopping_ = true;
  thread_.join();
}

// Each frame is drawn into an image and put into the window with plain Xlib, since a
// request on a lost connection returns there, where cairo's own drawing on X may wait forever.
void LiveView::run() {
  const int screen = DefaultScreen(display_);
  cairo_surface_t *frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
  XImage *image = XCreateImage(display_, DefaultVisual(display_, screen),
                               static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, 0,
                               reinterpret_cast<char *>(cairo_image_surface_get_data(frame)),
                               static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32,
                               cairo_image_surface_get_stride(frame));
  GC context = XCreateGC(display_, window_, 0, nullptr);
  // Each robot's path as drawn so far: every frame asks only for the points added since.
  std::vector<world::Journey> shown(world_.robot_count());
  std::optional<std::uint64_t> drawn_changes;  // what the world looked like when last drawn
  double drawn_time = 0;
  ViewOptions options{true, std::vector<std::size_t>(shown.size(), 0)};
  bool open = image != nullptr;
  while (open && !stopping_ && !display_lost_) {
    const auto next = std::chrono::steady_clock::now() + kFrameTime;
    bool exposed = false;
    while (!display_lost_ && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      const bool closed = (event.type == ClientMessage &&
                           static_cast<unsigned long>(event.xclient.data.l[0]) == close_atom_) ||
                          event.type == DestroyNotify;
      // c clears the paths of the runs before each robot's latest.
      const bool clear = event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_c;
      for (std::size_t robot = 0; clear && robot < shown.size(); ++robot) {
        options.shown_from[robot] = latest_run(shown[robot]).path_index;
      }
      exposed = exposed || event.type == Expose || clear;
      open = open && !closed;
    }
    if (!open || display_lost_) {
      break;
    }
    const double now = now_();
    const std::uint64_t changes = world_.changes();
    // A goal's within may pass while nothing moves: its area turns red all the same.
    if (exposed || changes != drawn_changes ||
        grading::deadline_passed(world_.arena().goals, drawn_time, now)) {
      drawn_changes = changes;
      drawn_time = now;
      for (world::RobotIndex robot = 0; robot < shown.size(); ++robot) {
        catch_up(shown[robot], world_.journey(robot, shown[robot].recorded));
      }
      cairo_t *cairo = cairo_create(frame);
      draw_top_view(cairo, world_, shown, scale_, options);
      cairo_destroy(cairo);
      cairo_surface_flush(frame);
      XPutImage(display_, window_, context, image, 0, 0, 0, 0, static_cast<unsigned>(width_),
                static_cast<unsigned>(height_));
      XFlush(display_);
    }
    std::this_thread::sleep_until(next);
  }
  if (image != nullptr) {
    image->data = nullptr;  // the frame's own
    XDestroyImage(image);
  }
  XFreeGC(display_, context);
  cairo_surface_destroy(frame);
  if (display_lost_) {
    std::fputs(
        "quomc-sim: --view: the connection to the X display was lost; the window is "
        "gone and the robot goes on\n",
        stderr);
  } else {
    XDestroyWindow(display_, window_);
  }
  XCloseDisplay(display_);
}

}  // namespace sim
