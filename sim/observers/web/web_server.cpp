// The web server of web_server.h, the one file of the sim that includes Boost.Beast and Asio:
// the core that accepts connections and ticks the viewers, a connection's requests until it
// asks for the stream, and a viewer's stream of frames. They run on the server's one thread.
#include "observers/web/web_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <tuple>
#include <vector>

#include "observers/web/page.h"
#include "wire/text.h"

namespace sim::web {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using Tcp = net::ip::tcp;
using ErrorCode = boost::system::error_code;
using Request = http::request<http::empty_body>;
using Response = http::response<http::string_body>;

constexpr char kServerName[] = "quomc-sim";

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

constexpr std::size_t kHeaderLimit = 8192;
constexpr std::size_t kReadBufferLimit = 2 * kHeaderLimit;
constexpr auto kRequestTimeout = std::chrono::seconds(10);
// A new connection's first request comes at once from a browser; one that dawdles over its
// headers is closed soon.
constexpr auto kFirstRequestTimeout = std::chrono::seconds(3);

constexpr int kSendBufferBytes = 32 * 1024;     // the kernel doubles it
constexpr std::size_t kLargestIncoming = 4096;  // a page sends nothing but control frames
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

class Viewer;

// A connection that has not yet sent its first request's headers, which the server may give
// up on to make room for a new one.
class WaitingConnection {
 public:
  virtual void give_up() = 0;

 protected:
  ~WaitingConnection() = default;
};

}  // namespace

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
  // Declared after viewers and connections, and so destroyed before them: destroying io destroys
  // its pending handlers, and the sessions and viewers these hold still use both members as they
  // go.
  net::io_context io{1};
  Tcp::acceptor acceptor{io};
  net::steady_timer accept_retry{io};
  net::steady_timer ticker{io};
  bool ticking = false;
  std::chrono::steady_clock::time_point next_tick;
  unsigned short port = 0;
  std::thread thread;
};

namespace {

// ---- A viewer: one stream of frames to one page --------------------------------------------

class Viewer : public std::enable_shared_from_this<Viewer> {
 public:
  Viewer(Tcp::socket socket, ServerCore &server) : stream_(std::move(socket)), server_(server) {}
  ~Viewer() { server_.left(this); }
  Viewer(const Viewer &) = delete;
  Viewer &operator=(const Viewer &) = delete;

  void start(const Request &request) {
    server_.joined(this);
    beast::error_code ignored;
    std::ignore = beast::get_lowest_layer(stream_).socket().set_option(
        net::socket_base::send_buffer_size(kSendBufferBytes), ignored);
    beast::get_lowest_layer(stream_).expires_never();
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = kHandshakeTimeout;
    timeout.idle_timeout = std::chrono::seconds(kIdleSeconds);
    timeout.keep_alive_pings = true;
    stream_.set_option(timeout);
    stream_.set_option(websocket::stream_base::decorator([](websocket::response_type &response) {
      response.set(http::field::server, kServerName);
    }));
    stream_.read_message_max(kLargestIncoming);
    stream_.async_accept(
        request, [self = shared_from_this()](beast::error_code error) { self->opened(error); });
  }

  // A new frame is there: written now, or once the one on its way has gone.
  void offer() {
    if (!open_) {
      return;
    }
    if (writing_) {
      // Offers made during one write collapse into this flag: after three of them, written sends a
      // single frame, asked of the hub at that moment.
      waiting_ = true;
      return;
    }
    write(server_.hub.frame_for(cursor_));
  }

 private:
  void opened(beast::error_code error) {
    if (error) {
      return;
    }
    open_ = true;
    read();
    waiting_ = true;  // the latest frame follows the arena at once
    write(server_.hub.arena_message());
  }

  // A stream takes one write at a time, so no other may be pending here: offer checks writing_,
  // written has just cleared it, and opened makes the first write. outgoing_ holds the bytes until
  // the write is done.
  void write(std::string message) {
    outgoing_ = std::move(message);
    writing_ = true;
    stream_.async_write(net::buffer(outgoing_),
                        [self = shared_from_this()](beast::error_code error, std::size_t) {
                          self->written(error);
                        });
  }

  void written(beast::error_code error) {
    writing_ = false;
    if (error) {
      // Stops later offers from writing to a stream that has failed.
      open_ = false;
      return;
    }
    if (waiting_) {
      waiting_ = false;
      write(server_.hub.frame_for(cursor_));
    }
  }

  // What a page sends is only read to answer pings and notice a close.
  void read() {
    // Beast handles control frames only within a read, so each finished read starts the next,
    // beside any write. An error ends the chain and its hold on the viewer, which goes once no
    // write holds it either.
    stream_.async_read(incoming_,
                       [self = shared_from_this()](beast::error_code error, std::size_t) {
                         if (error) {
                           self->open_ = false;
                           return;
                         }
                         // Drops what was read; otherwise the buffer would grow with each message.
                         self->incoming_.clear();
                         self->read();
                       });
  }

  websocket::stream<beast::tcp_stream> stream_;
  ServerCore &server_;
  ViewerCursor cursor_;
  beast::flat_buffer incoming_;
  std::string outgoing_;
  bool open_ = false;
  bool writing_ = false;
  bool waiting_ = false;  // a newer frame waits for the one being written
};

// ---- A connection's requests: the pieces that need no socket ---------------------------------

struct Target {
  std::string_view path;
  std::string_view query;
};

// Cuts at the first '?', which neither part keeps: "/stream?token=a" gives "/stream" and
// "token=a".
Target split_target(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) {
    return {target, {}};
  }
  return {target.substr(0, question), target.substr(question + 1)};
}

// Goes through the pairs between '&' and returns the first value whose key matches in full,
// without decoding percent escapes. For the key "token", "tokens=1&token=b" gives "b": the first
// pair has an 's' where '=' has to be.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The size check comes first to keep the index inside the pair. A bare "token" is no match,
    // while "token=" gives an empty value and not nullopt.
    if (pair.size() > key.size() && pair.starts_with(key) && pair[key.size()] == '=') {
      return pair.substr(key.size() + 1);
    }
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
  }
  return std::nullopt;
}

bool is_parse_error(const boost::beast::error_code &error) {
  return &error.category() == &http::make_error_code(http::error::header_limit).category();
}

http::status status_of_parse_error(const boost::beast::error_code &error) {
  if (error == http::error::header_limit) {
    return http::status::request_header_fields_too_large;
  }
  if (error == http::error::unexpected_body || error == http::error::body_limit) {
    return http::status::payload_too_large;
  }
  return http::status::bad_request;
}

Response plain_response(http::status status, unsigned version, const std::string &text) {
  Response response{status, version};
  response.set(http::field::server, kServerName);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() = text + "\n";
  // Sets Content-Length from the body, so it has to come after the body; the length tells a client
  // on a kept connection where the reply ends.
  response.prepare_payload();
  return response;
}

Response page_response(unsigned version) {
  Response response{http::status::ok, version};
  response.set(http::field::server, kServerName);
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  // The page's address can carry the token in its query; this keeps it out of the Referer header
  // of requests the page causes.
  response.set("Referrer-Policy", "no-referrer");
  response.set("X-Content-Type-Options", "nosniff");
  // The page may run inline script and style, show data: images and connect to its own origin;
  // other loads fall under default-src 'none'. A page that needs more has to have it added here.
  response.set("Content-Security-Policy",
               "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
               "connect-src 'self'; img-src data:");
  response.body() = std::string(page_html());
  response.prepare_payload();
  return response;
}

// A page of this server opens its stream from its own origin; any other page would be a
// site reading the robot's view through the user's browser.
bool from_own_origin(const Request &request) {
  const auto origin = request.find(http::field::origin);
  return origin == request.end() ||
         std::string(origin->value()) == "http://" + std::string(request[http::field::host]);
}

// ---- A connection until it asks for the stream: its requests, one after the other ----------

class HttpSession : public std::enable_shared_from_this<HttpSession>, public WaitingConnection {
 public:
  HttpSession(Tcp::socket socket, ServerCore &server)
      : stream_(std::move(socket)), buffer_(kReadBufferLimit), server_(server) {
    ++server_.connections;
    waiting_at_ = server_.waiting.insert(server_.waiting.end(), this);
  }
  ~HttpSession() {
    stop_waiting();
    --server_.connections;
  }
  HttpSession(const HttpSession &) = delete;
  HttpSession &operator=(const HttpSession &) = delete;

  void give_up() override {
    stop_waiting();
    beast::error_code ignored;
    std::ignore = stream_.socket().close(ignored);
  }

  void read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(waiting_at_ ? kFirstRequestTimeout : kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       self->received(error);
                     });
  }

 private:
  void stop_waiting() {
    if (waiting_at_) {
      server_.waiting.erase(*waiting_at_);
      waiting_at_.reset();
    }
  }

  void received(beast::error_code error) {
    stop_waiting();
    if (error) {
      if (is_parse_error(error) && error != http::error::end_of_stream) {
        send(plain_response(status_of_parse_error(error), 11, "the request cannot be served"),
             true);
      }
      return;
    }
    Request request = parser_->release();
    const Target target =
        split_target(std::string_view(request.target().data(), request.target().size()));
    const auto host = request[http::field::host];
    if (!host_names_view(std::string_view(host.data(), host.size()), server_.address,
                         server_.port)) {
      send(plain_response(http::status::misdirected_request, request.version(),
                          "this server answers only to its own address: open the URL that "
                          "quomc-sim printed"),
           true);
    } else if (server_.token && query_value(target.query, "token") != *server_.token) {
      send(plain_response(http::status::forbidden, request.version(),
                          "this address needs the token that quomc-sim printed in its URL"),
           true);
    } else if (target.path == "/stream") {
      open_stream(request);
    } else if (request.method() != http::verb::get) {
      Response response =
          plain_response(http::status::method_not_allowed, request.version(), "only GET is served");
      response.set(http::field::allow, "GET");
      send(std::move(response));
    } else if (target.path == "/") {
      send(page_response(request.version()));
    } else {
      send(plain_response(http::status::not_found, request.version(),
                          "not found: quomc-sim serves only its page, /"));
    }
  }

  void open_stream(const Request &request) {
    if (!beast::websocket::is_upgrade(request)) {
      send(plain_response(http::status::bad_request, request.version(),
                          "/stream is a WebSocket: the page at / opens it"));
    } else if (!from_own_origin(request)) {
      send(plain_response(http::status::forbidden, request.version(),
                          "the stream is only for the page of this address"));
    } else if (std::ssize(server_.viewers) >= kMostViewers) {
      Response response = plain_response(http::status::service_unavailable, request.version(),
                                         format("%d viewers already watch", kMostViewers));
      response.set(http::field::retry_after, "5");
      send(std::move(response), true);
    } else {
      beast::get_lowest_layer(stream_).expires_never();
      std::make_shared<Viewer>(stream_.release_socket(), server_)->start(request);
    }
  }

  void send(Response response, bool closing = false) {
    if (closing) {
      response.keep_alive(false);
    }
    // async_write does not copy the message, so the handler shares ownership and keeps it alive
    // until the write is done.
    auto kept = std::make_shared<Response>(std::move(response));
    http::async_write(
        stream_, *kept, [self = shared_from_this(), kept](beast::error_code error, std::size_t) {
          // need_eof is true when the reply does not keep the connection, as with closing or plain
          // HTTP/1.0. Shutting down the sending side marks its end, and with no new read the
          // session is destroyed.
          if (error || kept->need_eof()) {
            beast::error_code ignored;
            std::ignore = self->stream_.socket().shutdown(Tcp::socket::shutdown_send, ignored);
            return;
          }
          // The next request is read only after this reply is written, so replies leave in the
          // order of the requests.
          self->read();
        });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  ServerCore &server_;
  std::optional<std::list<WaitingConnection *>::iterator> waiting_at_;
};

}  // namespace

// ---- The core: accepting connections and ticking the viewers ---------------------------------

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
  // stop makes run return even with handlers pending. Without the join, destroying a running
  // std::thread would terminate the program.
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
    std::make_shared<HttpSession>(std::move(socket), *this)->read();
    accept();
  });
}

void ServerCore::joined(Viewer *viewer) {
  viewers.insert(viewer);
  // The first viewer may ask for a frame before the first tick, so the hub gets a sample now.
  if (!hub.sampled()) {
    hub.sample();
  }
  // Still set when the last viewer has left but the pending tick has not yet run; a viewer who
  // joins then continues that chain instead of starting a second one.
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
  // The next viewer to join starts the ticking again, which it can only do once the flag is
  // cleared.
  if (viewers.empty()) {
    ticking = false;
    return;
  }
  hub.sample();
  // Offers go over a copy, so the loop does not depend on the set staying unchanged.
  const std::vector<Viewer *> watching(viewers.begin(), viewers.end());
  for (Viewer *viewer : watching) {
    viewer->offer();
  }
  tick_later();
}

WebServer::WebServer(const WebAddress &address, FrameHub &hub, std::optional<std::string> token)
    : core_(std::make_unique<ServerCore>(address, hub, std::move(token))) {}

// Defined here because deleting the core needs ServerCore to be a complete type.
WebServer::~WebServer() = default;

// Set before the thread starts and not changed afterwards, so it can be read from other threads
// without a lock.
unsigned short WebServer::port() const { return core_->port; }

}  // namespace sim::web
