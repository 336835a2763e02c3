// --web: the arena and its robots live in a web browser, served by the sim itself, for
// where no window can open (over SSH, in a container). The page draws what --view draws and
// beside it each robot's readings and last commands; see web_server.h for what is served.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "observers/web/frame_hub.h"
#include "wire/firmware.h"
#include "observers/web/robot_notes.h"
#include "host/server.h"
#include "observers/web/web_address.h"
#include "observers/web/web_server.h"
#include "world/world.h"

namespace sim::web {

struct WatchedRobot {
  world::RobotIndex index;
  const RobotState &state;  // as it is at the start
};

class WebView {
 public:
  // Serves at address from now on. Throws std::runtime_error when it cannot listen there.
  WebView(const WebAddress &address, world::World &world, const std::vector<WatchedRobot> &robots,
          const WorldNow &now, const SecondsClock &time);

  // The page's address, with the token when one is needed.
  const std::string &url() const { return url_; }
  // Whether the address is reachable from other machines, so the URL carries a token.
  bool exposed() const { return exposed_; }
  // What the serving loop of robot index calls after each of its commands.
  CommandObserver observer(std::size_t index);

 private:
  std::vector<std::unique_ptr<RobotNotes>> notes_;
  std::unique_ptr<FrameHub> hub_;
  std::unique_ptr<WebServer> server_;
  bool exposed_ = false;
  std::string url_;
};

}  // namespace sim::web
