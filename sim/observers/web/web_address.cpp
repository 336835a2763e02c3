/*
 * Reads the address given to --web, writes it back for URLs, and decides whether a request's Host
 * header names it. Parsing leaves a numeric host without brackets, and the other functions build
 * on that: url_host puts the brackets back, and host_names_view compares against what url_host and
 * printed_host return.
 */
#include "observers/web/web_address.h"

#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <cstring>
#include <unistd.h>

namespace sim::web {
namespace {

constexpr unsigned kHighestPort = 65535;

// The whole text must be digits: "80x" stops early, "-1" and "+1" do not parse, and "70000" parses
// but exceeds the highest port.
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
    // In "[::1]:8080" the bracket is at 4, so the host is the three characters from 1 and the port
    // starts at 6.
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
    // The server turns the host into an address without looking up names, so this one name is
    // replaced here.
    if (address.host == "localhost") {
      address.host = kDefaultHost;
    }
    // An IPv6 address without brackets fails here, as its colons could not be told from the
    // port's.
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

std::string printed_host(const WebAddress &address) {
  if (address.host != "0.0.0.0" && address.host != "::") {
    return url_host(address);
  }
  // One byte is held back from gethostname, so the name ends in a zero even if it was cut short.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return url_host(address);
  }
  return name;
}

namespace {

std::string lower_case(std::string_view text) {
  std::string lowered(text);
  for (char &c : lowered) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lowered;
}

// Only the validity counts; scratch has room for either kind of address and is thrown away.
bool is_numeric_address(const std::string &name) {
  in6_addr scratch{};
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    return inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), &scratch) == 1;
  }
  return inet_pton(AF_INET, name.c_str(), &scratch) == 1;
}

}  // namespace

bool host_names_view(std::string_view host, const WebAddress &address, unsigned short port) {
  const std::size_t bracket = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  // A colon inside the brackets belongs to the address: "[::1]" has no port, while in "[::1]:8080"
  // the last colon comes after the bracket.
  const bool has_port =
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  const std::string name = lower_case(has_port ? host.substr(0, colon) : host);
  // The port is compared as text, so "08080" does not match 8080.
  if (has_port ? host.substr(colon + 1) != std::to_string(port) : port != 80) {
    return false;
  }
  // A wildcard listens on all of the machine's addresses, and a viewer may have used whichever of
  // them reaches it.
  const bool wildcard = address.host == "0.0.0.0" || address.host == "::";
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]" ||
         name == lower_case(url_host(address)) || name == lower_case(printed_host(address)) ||
         (wildcard && is_numeric_address(name));
}

}  // namespace sim::web
