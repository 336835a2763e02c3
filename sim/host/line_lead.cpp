#include "host/line_lead.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sim {
namespace {

using std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

constexpr int kTries = 8;
constexpr auto kShortWait = std::chrono::microseconds(200);
// Beyond this either is taken as a machine too busy to tell, and none is used.
constexpr auto kMostLead = std::chrono::milliseconds(1);

class PseudoTerminalPair {
 public:
  PseudoTerminalPair() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      return;
    }
    char name[64];
    if (ptsname_r(master_, name, sizeof name) != 0) {
      return;
    }
    device_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios raw{};
    if (device_ >= 0 && tcgetattr(device_, &raw) == 0) {
      cfmakeraw(&raw);
      tcsetattr(device_, TCSANOW, &raw);
    }
  }
  ~PseudoTerminalPair() {
    for (const int fd : {device_, master_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  PseudoTerminalPair(const PseudoTerminalPair &) = delete;
  PseudoTerminalPair &operator=(const PseudoTerminalPair &) = delete;

  // From a byte written on the master side until the device side can read it; nullopt when
  // it did not come.
  std::optional<nanoseconds> delivery() const {
    if (device_ < 0) {
      return std::nullopt;
    }
    const char byte = 'x';
    const auto start = Clock::now();
    pollfd readable{device_, POLLIN, 0};
    if (write(master_, &byte, 1) != 1 || poll(&readable, 1, 100) != 1) {
      return std::nullopt;
    }
    const auto took = Clock::now() - start;
    char got;
    if (read(device_, &got, 1) != 1) {
      return std::nullopt;
    }
    return took;
  }

 private:
  int master_;
  int device_ = -1;
};

nanoseconds overshoot_of_a_short_wait() {
  const timespec wait{0, std::chrono::duration_cast<nanoseconds>(kShortWait).count()};
  const auto start = Clock::now();
  ppoll(nullptr, 0, &wait, nullptr);
  return std::max(nanoseconds(0), Clock::now() - start - kShortWait);
}

// Three quarters of the least: a little less than the machine ever took.
nanoseconds safely_below(nanoseconds least) {
  return least > kMostLead ? nanoseconds(0) : least * 3 / 4;
}

}  // namespace

LineLead measure_line_lead() {
  const PseudoTerminalPair pair;
  nanoseconds least_delivery = nanoseconds::max();
  nanoseconds least_overshoot = nanoseconds::max();
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const auto delivery = pair.delivery();
    if (!delivery) {
      least_delivery = nanoseconds::max();
      break;
    }
    least_delivery = std::min(least_delivery, *delivery);
    least_overshoot = std::min(least_overshoot, overshoot_of_a_short_wait());
  }
  return {safely_below(least_delivery), safely_below(least_overshoot)};
}

}  // namespace sim
