// The web view's server: the page at "/" and its stream of frames at "/stream" (a
// WebSocket), nothing else. It runs on a thread of its own, so that a slow viewer never
// slows the robot. Every other path answers 404 and nothing is ever read from disk; a
// malformed request gets 400, a header over 8 KiB 431, a method other than GET 405. With a
// token, a request without "token=TOKEN" in its query gets 403 and its connection closed. A
// Host header that does not name the view with its port gets 421. At most kMostViewers
// streams at once; the next one gets 503. A new connection has a few seconds for its first
// request's headers, and many may wait for them at once: idle connections keep no viewer out.
//
// Each viewer holds at most one frame on its way: a frame that comes while the one before
// it is still being written is not queued, the viewer gets the newest one once it can take
// it. Its socket's send buffer is small and fixed, so a stalled viewer holds a bounded
// amount of memory, and one that answers nothing for kIdleSeconds is closed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "observers/web/frame_hub.h"
#include "observers/web/web_address.h"

namespace sim::web {

class ServerCore;

inline constexpr int kMostViewers = 32;
inline constexpr int kFramesPerSecond = 30;
inline constexpr int kIdleSeconds = 30;

class WebServer {
 public:
  // Listens at address at once, serving from its own thread. Throws std::runtime_error
  // when it cannot listen there.
  WebServer(const WebAddress &address, FrameHub &hub, std::optional<std::string> token);
  ~WebServer();
  WebServer(const WebServer &) = delete;
  WebServer &operator=(const WebServer &) = delete;

  // The port it listens on, the one picked when the address asked for port 0.
  unsigned short port() const;

 private:
  std::unique_ptr<ServerCore> core_;
};

}  // namespace sim::web
