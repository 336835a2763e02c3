#include "link/timeout.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quomc {
namespace {

constexpr double kDefaultSeconds = 10;
// poll() counts in an int of milliseconds; longer waits are cut to that (about 24 days).
constexpr double kLongestSeconds = 2147483.0;

LinkTimeout timeout_of(double seconds) {
  LinkTimeout timeout{};
  if (seconds == 0) {
    timeout.milliseconds = -1;
  } else {
    seconds = std::fmin(seconds, kLongestSeconds);
    timeout.milliseconds = std::llround(std::ceil(seconds * 1000));
  }
  std::snprintf(timeout.text, sizeof timeout.text, "%g s", seconds);
  return timeout;
}

bool seconds_from(const char *text, double &seconds) {
  const char *end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, seconds);
  return error == std::errc() && stop == end && std::isfinite(seconds) && seconds >= 0;
}

}  // namespace

LinkTimeout parse_link_timeout(const char *value) {
  if (value == nullptr || *value == '\0') {
    return timeout_of(kDefaultSeconds);
  }
  double seconds = 0;
  if (!seconds_from(value, seconds)) {
    std::fprintf(stderr,
                 "QUOMC_TIMEOUT=%s is not a number of seconds of 0 or more: waiting %g s for the "
                 "robot\n",
                 value, kDefaultSeconds);
    return timeout_of(kDefaultSeconds);
  }
  return timeout_of(seconds);
}

}  // namespace quomc
