#include "observers/web/server_core.h"

#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <stdexcept>
#include <vector>

#include "observers/web/web_server.h"
#include "wire/text.h"

namespace sim::web {
namespace {

using ErrorCode = boost::system::error_code;

// Connections whose requests are being read, beside the viewers: far more than may view, so
// that idle connections cannot keep a viewer out. When they are all taken, the one that has
// waited longest for its first headers is let go for the new one.
constexpr int kMostConnections = 512;
constexpr rlim_t kDescriptorsWanted = 2048;
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

// Asio opens its sockets without close-on-exec.
void close_on_exec(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFD);
  if (flags >= 0) {
    fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
  }
}

// Room for the connections beside the robot's own descriptors, as far as the hard limit
// allows.
void allow_descriptors(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

ServerCore::ServerCore(const WebAddress &address, FrameHub &frames,
                       std::optional<std::string> secret)
    : hub(frames), address(address), token(std::move(secret)) {
  ErrorCode error;
  const Tcp::endpoint endpoint(net::ip::make_address(address.host, error), address.port);
  // Each step returns its failure, which it also leaves in error; the first one ends the steps.
  const bool listening = !error && !acceptor.open(endpoint.protocol(), error) &&
                         !acceptor.set_option(net::socket_base::reuse_address(true), error) &&
                         !acceptor.bind(endpoint, error) &&
                         !acceptor.listen(net::socket_base::max_listen_connections, error);
  if (!listening) {
    throw std::runtime_error(format("--web %s:%u: cannot listen there: %s",
                                    url_host(address).c_str(), address.port,
                                    error.message().c_str()));
  }
  close_on_exec(acceptor.native_handle());
  allow_descriptors(kDescriptorsWanted);
  port = acceptor.local_endpoint().port();
  accept();
  thread = std::thread([this] {
    const auto work = net::make_work_guard(io);
    while (!io.stopped()) {
      try {
        io.run();
      } catch (const std::exception &failure) {
        std::fprintf(stderr, "quomc-sim: --web: %s\n", failure.what());
      }
    }
  });
}

ServerCore::~ServerCore() {
  // The thread has to end before the members go. viewers is declared before io and so outlives it:
  // viewers destroyed with io's pending handlers can still leave the set.
  io.stop();
  thread.join();
}

void ServerCore::accept() {
  acceptor.async_accept([this](ErrorCode error, Tcp::socket socket) {
    if (error == net::error::operation_aborted) {
      return;
    }
    if (error) {  // out of descriptors, for example: try again a little later
      accept_retry.expires_after(kAcceptRetry);
      accept_retry.async_wait([this](ErrorCode waited) {
        if (!waited) {
          accept();
        }
      });
      return;
    }
    close_on_exec(socket.native_handle());
    if (connections >= kMostConnections && !waiting.empty()) {
      waiting.front()->give_up();  // takes itself off the list
    }
    serve_connection(std::move(socket), *this);
    accept();
  });
}

void ServerCore::joined(Viewer *viewer) {
  viewers.insert(viewer);
  if (!hub.sampled()) {
    hub.sample();
  }
  // The flag allows a single chain of ticks, however many viewers join.
  if (!ticking) {
    ticking = true;
    next_tick = std::chrono::steady_clock::now();
    tick_later();
  }
}

void ServerCore::tick_later() {
  constexpr auto kPeriod =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) /
      kFramesPerSecond;
  const auto now = std::chrono::steady_clock::now();
  // Counted from the last deadline and not from now, so that small delays do not add up.
  next_tick += kPeriod;
  if (next_tick < now) {
    next_tick = now + kPeriod;  // fallen behind: no burst of frames to catch up
  }
  ticker.expires_at(next_tick);
  ticker.async_wait([this](ErrorCode error) {
    if (!error) {
      tick();
    }
  });
}

// Frames are taken only while someone watches.
void ServerCore::tick() {
  if (viewers.empty()) {
    ticking = false;
    return;
  }
  hub.sample();
  // A copy, so that a change to the set cannot upset the loop.
  const std::vector<Viewer *> watching(viewers.begin(), viewers.end());
  for (Viewer *viewer : watching) {
    offer_frame(*viewer);
  }
  tick_later();
}

WebServer::WebServer(const WebAddress &address, FrameHub &hub, std::optional<std::string> token)
    : core_(std::make_unique<ServerCore>(address, hub, std::move(token))) {}

WebServer::~WebServer() = default;

unsigned short WebServer::port() const { return core_->port; }

}  // namespace sim::web
