// Where --web serves: [ADDRESS:]PORT, the address an IP address (IPv6 in brackets) or
// "localhost", 127.0.0.1 when none is given, and port 0 for a free port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sim::web {

inline constexpr char kDefaultHost[] = "127.0.0.1";

struct WebAddress {
  std::string host = kDefaultHost;  // a numeric IPv4 or IPv6 address, without brackets
  unsigned short port = 0;          // 0: a free port
};

// "8080", "0", "127.0.0.1:8080", "0.0.0.0:8080", "[::1]:8080", "localhost:8080"; nullopt
// for anything else.
std::optional<WebAddress> parse_web_address(std::string_view text);

// Whether only this machine can reach the address: 127.0.0.0/8 and ::1. Any other address,
// the wildcards 0.0.0.0 and :: among them, can be reached from elsewhere.
bool is_loopback(const WebAddress &address);

// The address as it goes in a URL: IPv6 in brackets.
std::string url_host(const WebAddress &address);

// The host of the URL printed for the view: url_host, or the machine's name for a wildcard
// address, which is no place to open.
std::string printed_host(const WebAddress &address);

// Whether a request's Host header names the view at address, listening on port: the loopback
// names 127.0.0.1, localhost and [::1], the address itself or the printed URL's host (and,
// for a wildcard address, any numeric address), each with the port (which only port 80 may
// leave out). A page of another site whose name was made to point at this machine sends its
// own name, which is refused.
bool host_names_view(std::string_view host, const WebAddress &address, unsigned short port);

}  // namespace sim::web
