// --view: a window on the X display that shows the arena from above while the robot runs,
// as the trace draws it, with the robots' sensor cones. It looks 30 times a second and draws
// again only when something has changed. Closing the window closes only the window; the
// robots run on. So does losing the X display: the view then ends with one line on standard
// error.
#pragma once

#include <atomic>
#include <thread>

#include "wire/firmware.h"
#include "world/world.h"

struct _XDisplay;

namespace sim {

class LiveView {
 public:
  // Opens the window on the display that DISPLAY names. Throws std::runtime_error.
  LiveView(world::World &world, WorldNow now);
  ~LiveView();
  LiveView(const LiveView &) = delete;
  LiveView &operator=(const LiveView &) = delete;

 private:
  void run();

  world::World &world_;
  WorldNow now_;
  _XDisplay *display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long close_atom_ = 0;
  int width_ = 0, height_ = 0;
  double scale_ = 0;
  std::atomic<bool> stopping_{false};
  bool display_lost_ = false;  // only the view's thread, or the opening, uses the display
  std::thread thread_;
};

}  // namespace sim
