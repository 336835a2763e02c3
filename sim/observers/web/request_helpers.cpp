/*
 * Takes request targets apart and builds complete responses, without touching a socket. A session
 * splits the target, looks up the token in the query and sends what plain_response or
 * page_response returns; when reading fails, the error is first sorted into parse error or not,
 * then turned into a status. The views returned for a target point into the caller's text.
 */
#include "observers/web/request_helpers.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include "observers/web/page.h"

namespace sim::web {

namespace http = boost::beast::http;

Target split_target(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) {
    return {target, {}};
  }
  return {target.substr(0, question), target.substr(question + 1)};
}

// The first pair with the key wins: for "token", the query "tokens=1&token=ab&token=c" gives "ab".
// A key without "=" is passed over, and values are returned as they stand, with no
// percent-decoding.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.size() > key.size() && pair.starts_with(key) && pair[key.size()] == '=') {
      return pair.substr(key.size() + 1);
    }
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
  }
  return std::nullopt;
}

// A category is a single object, so comparing addresses tells whether the error is one of the
// parser's; header_limit is just a handy member of it.
bool is_parse_error(const boost::beast::error_code &error) {
  return &error.category() == &http::make_error_code(http::error::header_limit).category();
}

http::status status_of_parse_error(const boost::beast::error_code &error) {
  if (error == http::error::header_limit) {
    return http::status::request_header_fields_too_large;
  }
  // Requests are parsed with an empty body, so one that brings a body fails with unexpected_body.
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
  // Sets Content-Length from the body, so it has to come after the body is filled in.
  response.prepare_payload();
  return response;
}

Response page_response(unsigned version) {
  Response response{http::status::ok, version};
  response.set(http::field::server, kServerName);
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  // The page's URL may carry the token in its query; this keeps it out of the Referer header.
  response.set("Referrer-Policy", "no-referrer");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Content-Security-Policy",
               "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
               "connect-src 'self'; img-src data:");
  response.body() = std::string(page_html());
  response.prepare_payload();
  return response;
}

bool from_own_origin(const Request &request) {
  const auto origin = request.find(http::field::origin);
  return origin == request.end() ||
         std::string(origin->value()) == "http://" + std::string(request[http::field::host]);
}

}  // namespace sim::web
