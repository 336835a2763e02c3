// What the web server's parts share: the core that accepts connections and ticks the viewers
// (server_core.cpp), a connection's requests (http_session.cpp) and a viewer's stream of
// frames (viewer.cpp). Each part is built on its own, so that they are built side by side.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <chrono>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "observers/web/frame_hub.h"
#include "observers/web/web_address.h"

namespace sim::web {

namespace net = boost::asio;
using Tcp = net::ip::tcp;
using Request = boost::beast::http::request<boost::beast::http::empty_body>;

inline constexpr char kServerName[] = "quomc-sim";

class Viewer;

// A connection that has not yet sent its first request's headers, which the server may give
// up on to make room for a new one.
class WaitingConnection {
 public:
  virtual void give_up() = 0;

 protected:
  ~WaitingConnection() = default;
};

class ServerCore {
 public:
  ServerCore(const WebAddress &address, FrameHub &frames, std::optional<std::string> secret);
  ~ServerCore();
  ServerCore(const ServerCore &) = delete;
  ServerCore &operator=(const ServerCore &) = delete;

  void accept();
  void joined(Viewer *viewer);
  void left(Viewer *viewer) { viewers.erase(viewer); }
  void tick_later();
  void tick();

  FrameHub &hub;
  const WebAddress address;
  const std::optional<std::string> token;
  std::set<Viewer *> viewers;
  int connections = 0;
  // Oldest first; all on the server's thread.
  std::list<WaitingConnection *> waiting;
  net::io_context io{1};
  Tcp::acceptor acceptor{io};
  net::steady_timer accept_retry{io};
  net::steady_timer ticker{io};
  bool ticking = false;
  std::chrono::steady_clock::time_point next_tick;
  unsigned short port = 0;
  std::thread thread;
};

// Serves one accepted connection's requests, one after the other (http_session.cpp).
void serve_connection(Tcp::socket socket, ServerCore &server);

// Turns a connection that asked for the stream into a viewer (viewer.cpp), which joins the
// server's viewers and leaves them when it closes.
void start_viewer(Tcp::socket socket, ServerCore &server, const Request &request);

// A new frame is there for this viewer.
void offer_frame(Viewer &viewer);

}  // namespace sim::web
