/*
 * Sends single HTTP requests and follows a WebSocket stream, for tests. A URL is split into a
 * WebEndpoint, and each request or viewer then opens a connection of its own to it. Both request
 * functions end in read_reply, which turns the answer into an HttpReply. A StreamViewer keeps its
 * io_context and stream together and runs the context only inside its constructor and next(), so
 * no handler runs between calls. A failure to connect throws; later failures show in the returned
 * value or in refused_status().
 */
#include "web_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace quomc_test {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using Tcp = net::ip::tcp;

constexpr auto kReplyTimeout = std::chrono::seconds(10);

// No name lookup takes place: make_address throws unless the host is a numeric address.
Tcp::endpoint tcp_endpoint(const WebEndpoint &where) {
  return {net::ip::make_address(where.host), where.port};
}

std::string host_header(const WebEndpoint &where) {
  return where.host + ":" + std::to_string(where.port);
}

// The buffer is local, so bytes that arrive after the first reply are dropped with it; the callers
// use a connection for one reply only.
HttpReply read_reply(beast::tcp_stream &stream) {
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  beast::error_code error;
  stream.expires_after(kReplyTimeout);
  http::read(stream, buffer, response, error);
  if (error && response.result_int() == 0) {
    return {};
  }
  return {static_cast<int>(response.result_int()), std::string(response[http::field::content_type]),
          response.body()};
}

}  // namespace

WebEndpoint endpoint_of(const std::string &url) {
  WebEndpoint where;
  const std::size_t start = url.find("://") + 3;
  const bool bracketed = url.compare(start, 1, "[") == 0;  // IPv6
  const std::size_t colon = url.find(':', bracketed ? url.find(']', start) : start);
  const std::size_t slash = url.find('/', colon);
  where.host =
      bracketed ? url.substr(start + 1, colon - start - 2) : url.substr(start, colon - start);
  where.port = static_cast<unsigned short>(std::stoul(url.substr(colon + 1, slash - colon - 1)));
  const std::size_t question = url.find('?', slash);
  where.query = question == std::string::npos ? "" : url.substr(question);
  return where;
}

HttpReply http_request(const WebEndpoint &where, const std::string &target,
                       const std::string &method, const Headers &headers) {
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp_endpoint(where));
  http::request<http::empty_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, host_header(where));
  // set() replaces a field of the same name, so a caller can override Host, and the last of two
  // equal names wins.
  for (const auto &[name, value] : headers) {
    request.set(name, value);
  }
  beast::error_code error;
  // The write error is not acted on, because a server may answer and close before it has taken the
  // whole request; that answer is still worth reading.
  http::write(stream, request, error);
  return read_reply(stream);
}

HttpReply raw_request(const WebEndpoint &where, const std::string &bytes) {
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp_endpoint(where));
  beast::error_code error;
  net::write(stream.socket(), net::buffer(bytes), error);
  return read_reply(stream);
}

// io comes first because the stream is built on it and must be destroyed before it.
struct StreamViewer::Connection {
  net::io_context io;
  websocket::stream<beast::tcp_stream> stream{io};
  beast::flat_buffer buffer;
};

StreamViewer::StreamViewer(const WebEndpoint &where, const std::string &query, int receive_buffer)
    : connection_(std::make_unique<Connection>()) {
  Tcp::socket &socket = beast::get_lowest_layer(connection_->stream).socket();
  // Opened by hand, since the buffer size has to be set between open and connect. The socket is
  // IPv4, so where.host must be an IPv4 address.
  socket.open(Tcp::v4());
  if (receive_buffer > 0) {
    socket.set_option(net::socket_base::receive_buffer_size(receive_buffer));
  }
  socket.connect(tcp_endpoint(where));
  websocket::response_type response;
  beast::error_code error;
  bool answered = false;
  beast::get_lowest_layer(connection_->stream).expires_after(kReplyTimeout);
  // Boost 1.74's blocking handshake leaves the response empty when the upgrade is declined;
  // the asynchronous one fills it in.
  connection_->stream.async_handshake(response, host_header(where), "/stream" + query,
                                      [&](beast::error_code failure) {
                                        error = failure;
                                        answered = true;
                                      });
  // Returns once the handshake's handler has run, so the locals it captured by reference are still
  // alive when it writes to them.
  connection_->io.run();
  if (error) {
    refused_status_ =
        answered && response.result_int() != 0 ? static_cast<int>(response.result_int()) : -1;
  }
}

// Defined here, where Connection is complete, as unique_ptr needs to delete it.
StreamViewer::~StreamViewer() = default;

std::string StreamViewer::next(std::chrono::milliseconds timeout) {
  if (!open()) {
    return "";
  }
  Connection &connection = *connection_;
  connection.buffer.clear();
  beast::error_code failure;
  bool done = false;
  // Expiry closes the connection, so after a timeout this viewer gets no further messages,
  // although open() stays true.
  beast::get_lowest_layer(connection.stream).expires_after(timeout);
  connection.stream.async_read(connection.buffer, [&](beast::error_code error, std::size_t) {
    failure = error;
    done = true;
  });
  // The context stopped when it last ran out of work; without a restart run_one() would return 0
  // at once and the read would never finish.
  connection.io.restart();
  while (!done && connection.io.run_one() > 0) {
  }
  if (failure) {
    return "";
  }
  return beast::buffers_to_string(connection.buffer.data());
}

}  // namespace quomc_test
