// One stream of frames to one page.
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>

#include "observers/web/server_core.h"
#include "observers/web/web_server.h"

namespace sim::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

constexpr int kSendBufferBytes = 32 * 1024;     // the kernel doubles it
constexpr std::size_t kLargestIncoming = 4096;  // a page sends nothing but control frames
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

}  // namespace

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
    stream_.async_read(incoming_,
                       [self = shared_from_this()](beast::error_code error, std::size_t) {
                         if (error) {
                           self->open_ = false;
                           return;
                         }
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

void start_viewer(Tcp::socket socket, ServerCore &server, const Request &request) {
  std::make_shared<Viewer>(std::move(socket), server)->start(request);
}

void offer_frame(Viewer &viewer) { viewer.offer(); }

}  // namespace sim::web
