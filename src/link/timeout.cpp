/*
 * Turns seconds, given as a number or as text, into the milliseconds to wait and the wording for
 * messages, falling back to the default when the setting is absent or unusable.
 */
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

bool seconds_from(const char *text, double &seconds) {
  const char *end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, seconds);
  // The whole text must be used up, so "10s" fails; from_chars also accepts "inf" and "nan", which
  // isfinite turns away.
  return error == std::errc() && stop == end && std::isfinite(seconds) && seconds >= 0;
}

}  // namespace

LinkTimeout timeout_of(double seconds) {
  LinkTimeout timeout{};
  if (seconds == 0) {
    timeout.milliseconds = -1;
  } else {
    // Cut before the text is made, so messages show the wait really used.
    seconds = std::fmin(seconds, kLongestSeconds);
    // Rounded up so that a tiny wait never becomes 0 ms: 0.0004 s gives 1.
    timeout.milliseconds = std::llround(std::ceil(seconds * 1000));
  }
  std::snprintf(timeout.text, sizeof timeout.text, "%g s", seconds);
  return timeout;
}

std::optional<LinkTimeout> timeout_from_text(const char *value) {
  double seconds = 0;
  if (!seconds_from(value, seconds)) {
    return std::nullopt;
  }
  return timeout_of(seconds);
}

LinkTimeout parse_link_timeout(const char *value, bool warn) {
  if (value == nullptr || *value == '\0') {
    return timeout_of(kDefaultSeconds);
  }
  if (const std::optional<LinkTimeout> given = timeout_from_text(value)) {
    return *given;
  }
  if (warn) {
    std::fprintf(stderr,
                 "QUOMC_TIMEOUT=%s is not a number of seconds of 0 or more: waiting %g s for the "
                 "robot\n",
                 value, kDefaultSeconds);
  }
  return timeout_of(kDefaultSeconds);
}

}  // namespace quomc
