// The pieces of a connection's requests that need no socket: reading a target, and the
// server's responses.
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "observers/web/server_core.h"

namespace sim::web {

using Response = boost::beast::http::response<boost::beast::http::string_body>;

struct Target {
  std::string_view path;
  std::string_view query;
};

Target split_target(std::string_view target);
std::optional<std::string_view> query_value(std::string_view query, std::string_view key);

bool is_parse_error(const boost::beast::error_code &error);
boost::beast::http::status status_of_parse_error(const boost::beast::error_code &error);

Response plain_response(boost::beast::http::status status, unsigned version,
                        const std::string &text);
Response page_response(unsigned version);

// A page of this server opens its stream from its own origin; any other page would be a
// site reading the robot's view through the user's browser.
bool from_own_origin(const Request &request);

}  // namespace sim::web
