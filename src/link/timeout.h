// How long the link waits for the robot: 10 s unless QUOMC_TIMEOUT gives other seconds (0 waits
// forever). For QuomC.h the environment is read once, on the first wait; a robot handle reads it
// when it is made, and may be given other seconds.
#pragma once

#include <cstdlib>
#include <optional>

namespace quomc {

struct LinkTimeout {
  long long milliseconds;  // -1: wait forever
  char text[32];           // the seconds as shown in messages, such as "10 s"
};

// The timeout of seconds (0 or more; 0 waits forever).
LinkTimeout timeout_of(double seconds);

// The timeout a text of seconds gives; nothing for a text that is not a number of 0 or more.
std::optional<LinkTimeout> timeout_from_text(const char *value);

// The timeout of the setting value, the text of QUOMC_TIMEOUT or null when it is not set: the
// default for none, or for a value that is not a number of seconds of 0 or more (which prints one
// warning when warn is set).
LinkTimeout parse_link_timeout(const char *value, bool warn = true);

// Inline, so that the check that the setting was read costs no call on every command.
inline const LinkTimeout &link_timeout() {
  static const LinkTimeout timeout = parse_link_timeout(std::getenv("QUOMC_TIMEOUT"));
  return timeout;
}

}  // namespace quomc
