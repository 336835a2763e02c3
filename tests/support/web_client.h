// Plain clients of the virtual robot's web view (--web): one HTTP request at a time, and a
// viewer of its stream of frames. Both are Boost.Beast's, so that no test parses
// HTTP by hand.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quomc_test {

struct HttpReply {
  int status = 0;  // 0 when no reply came
  std::string content_type;
  std::string body;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Where a URL such as "http://127.0.0.1:8080/?token=x" points: the host a numeric address
// (an IPv6 one without its brackets), the query "?token=x" or "".
struct WebEndpoint {
  std::string host;
  unsigned short port = 0;
  std::string query;
};
WebEndpoint endpoint_of(const std::string &url);

HttpReply http_request(const WebEndpoint &where, const std::string &target,
                       const std::string &method = "GET", const Headers &headers = {});

// Writes bytes as they are and reads the reply.
HttpReply raw_request(const WebEndpoint &where, const std::string &bytes);

// One viewer of /stream. receive_buffer, when not 0, is the socket's receive buffer in bytes,
// set before connecting, so that a viewer that stops reading stalls the sender soon.
class StreamViewer {
 public:
  // Opens "/stream" followed by query.
  StreamViewer(const WebEndpoint &where, const std::string &query, int receive_buffer = 0);
  ~StreamViewer();
  StreamViewer(const StreamViewer &) = delete;
  StreamViewer &operator=(const StreamViewer &) = delete;

  bool open() const { return refused_status_ == 0; }
  // The HTTP status that refused the stream, or 0; -1 when there was no answer at all.
  int refused_status() const { return refused_status_; }
  // The next message, or "" when none came within timeout or the stream ended.
  std::string next(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  int refused_status_ = 0;
};

}  // namespace quomc_test
