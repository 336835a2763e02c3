// One connection until it asks for the stream: its requests, one after the other.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "observers/web/request_helpers.h"
#include "observers/web/server_core.h"
#include "observers/web/web_server.h"
#include "wire/text.h"

namespace sim::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// The parser refuses a request whose headers are longer than this, and received() answers that
// with 431.
constexpr std::size_t kHeaderLimit = 8192;
// Larger than the header limit, so that headers that are too long meet the parser's limit, which
// gets an answer, before the buffer is full.
constexpr std::size_t kReadBufferLimit = 2 * kHeaderLimit;
constexpr auto kRequestTimeout = std::chrono::seconds(10);
// A new connection's first request comes at once from a browser; one that dawdles over its
// headers is closed soon.
constexpr auto kFirstRequestTimeout = std::chrono::seconds(3);

// The session owns itself through its handlers: each pending read or write holds a shared_ptr to
// it. A handler that returns without starting another operation lets the last one go, and the
// destructor then closes the socket.
class HttpSession : public std::enable_shared_from_this<HttpSession>, public WaitingConnection {
 public:
  // Joining at the back keeps the list oldest first, which accept() relies on when it gives up on
  // the front. The list holds a bare pointer, so the session must take itself off before it dies.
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

  // Closing the socket makes the pending read finish with an error that is no parse error, so
  // received() returns without an answer and the session ends.
  void give_up() override {
    stop_waiting();
    beast::error_code ignored;
    std::ignore = stream_.socket().close(ignored);
  }

  void read() {
    // A parser reads one message only, so each request gets a new one; buffer_ stays, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // waiting_at_ is set only until the first read has finished, so the first request gets 3
    // seconds and later ones 10. The deadline is not set again before the answer is written, so it
    // covers that too.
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
    // Comes before anything else, so that the server no longer gives up on a connection whose
    // request is being answered.
    stop_waiting();
    if (error) {
      // A client that closes between two requests gives end_of_stream, which is in the parser's
      // category too but needs no answer. Timeouts and closed sockets are in other categories and
      // just end the session. The 11 stands for HTTP/1.1, as there is no parsed request to take a
      // version from.
      if (is_parse_error(error) && error != http::error::end_of_stream) {
        send(plain_response(status_of_parse_error(error), 11, "the request cannot be served"),
             true);
      }
      return;
    }
    Request request = parser_->release();
    // The target's parts are views into request, which has to outlive them.
    const Target target =
        split_target(std::string_view(request.target().data(), request.target().size()));
    const auto host = request[http::field::host];
    // The host is judged first, then the token, and only then the path, so a request that fails
    // either check learns nothing about what is served.
    if (!host_names_view(std::string_view(host.data(), host.size()), server_.address,
                         server_.port)) {
      send(plain_response(http::status::misdirected_request, request.version(),
                          "this server answers only to its own address: open the URL that "
                          "quomc-sim printed"),
           true);
    } else if (server_.token && query_value(target.query, "token") != *server_.token) {
      // A request without a token lands here too, as an empty optional differs from every string.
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
    // is_upgrade also demands GET and HTTP/1.1, which is why /stream can be handled ahead of the
    // method check.
    if (!beast::websocket::is_upgrade(request)) {
      send(plain_response(http::status::bad_request, request.version(),
                          "/stream is a WebSocket: the page at / opens it"));
    } else if (!from_own_origin(request)) {
      send(plain_response(http::status::forbidden, request.version(),
                          "the stream is only for the page of this address"));
    } else if (std::ssize(server_.viewers) >= kMostViewers) {
      // The count includes viewers whose handshake is still going on, since a viewer joins the
      // server before it accepts.
      Response response = plain_response(http::status::service_unavailable, request.version(),
                                         format("%d viewers already watch", kMostViewers));
      response.set(http::field::retry_after, "5");
      send(std::move(response), true);
    } else {
      // The request's deadline must not follow the socket; the viewer sets timeouts of its own.
      // With no operation left pending here, the session ends once this handler returns.
      beast::get_lowest_layer(stream_).expires_never();
      start_viewer(stream_.release_socket(), server_, request);
    }
  }

  void send(Response response, bool closing = false) {
    if (closing) {
      response.keep_alive(false);
    }
    // The write reads the response until it has finished, so the handler shares ownership of it.
    auto kept = std::make_shared<Response>(std::move(response));
    http::async_write(
        stream_, *kept, [self = shared_from_this(), kept](beast::error_code error, std::size_t) {
          // need_eof() holds when the response does not keep the connection alive, be it for
          // closing or for an HTTP/1.0 request. Shutting down only the sending side marks the end
          // of the answer for the client.
          if (error || kept->need_eof()) {
            beast::error_code ignored;
            std::ignore = self->stream_.socket().shutdown(Tcp::socket::shutdown_send, ignored);
            return;
          }
          // The next request is read only after this answer is out, so answers keep the order of
          // the requests.
          self->read();
        });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  ServerCore &server_;
  // Set while the session is on the server's list. Iterators of a std::list stay valid as other
  // sessions come and go.
  std::optional<std::list<WaitingConnection *>::iterator> waiting_at_;
};

}  // namespace

// read() needs a shared_ptr to exist already, so it cannot be called in the constructor; its
// handler then keeps the session alive.
void serve_connection(Tcp::socket socket, ServerCore &server) {
  std::make_shared<HttpSession>(std::move(socket), server)->read();
}

}  // namespace sim::web
