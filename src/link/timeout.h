// How long the link waits for the robot: 10 s unless QUOMC_TIMEOUT gives other seconds (0 waits
// forever). The environment is read once, on the first wait.
#pragma once

#include <cstdlib>

namespace quomc {

struct LinkTimeout {
  long long milliseconds;  // -1: wait forever
  char text[32];           // the seconds as shown in messages, such as "10 s"
};

// Reads the setting from value, the text of QUOMC_TIMEOUT or null when it is not set. A value
// that is not a number of seconds of 0 or more prints one warning and gives the default.
LinkTimeout parse_link_timeout(const char *value);

// Inline, so that the check that the setting was read costs no call on every command.
inline const LinkTimeout &link_timeout() {
  static const LinkTimeout timeout = parse_link_timeout(std::getenv("QUOMC_TIMEOUT"));
  return timeout;
}

}  // namespace quomc
