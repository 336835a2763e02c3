#include "observers/web/web_address.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>

namespace sim::web {
namespace {

constexpr unsigned kHighestPort = 65535;

std::optional<unsigned short> parse_port(std::string_view text) {
  unsigned port = 0;
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, port);
  if (text.empty() || error != std::errc() || stop != end || port > kHighestPort) {
    return std::nullopt;
  }
  return static_cast<unsigned short>(port);
}

bool is_ipv4(const std::string &host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

bool is_ipv6(const std::string &host) {
  in6_addr address{};
  return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

}  // namespace

std::optional<WebAddress> parse_web_address(std::string_view text) {
  WebAddress address;
  std::string_view port = text;
  if (text.starts_with('[')) {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    address.host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
    if (!is_ipv6(address.host)) {
      return std::nullopt;
    }
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
    if (address.host == "localhost") {
      address.host = kDefaultHost;
    }
    if (!is_ipv4(address.host)) {
      return std::nullopt;
    }
  }
  const auto number = parse_port(port);
  if (!number) {
    return std::nullopt;
  }
  address.port = *number;
  return address;
}

bool is_loopback(const WebAddress &address) {
  in_addr ipv4{};
  if (inet_pton(AF_INET, address.host.c_str(), &ipv4) == 1) {
    return (ntohl(ipv4.s_addr) >> 24) == 127;
  }
  in6_addr ipv6{};
  return inet_pton(AF_INET6, address.host.c_str(), &ipv6) == 1 &&
         std::memcmp(&ipv6, &in6addr_loopback, sizeof ipv6) == 0;
}

std::string url_host(const WebAddress &address) {
  return is_ipv6(address.host) ? "[" + address.host + "]" : address.host;
}

}  // namespace sim::web
