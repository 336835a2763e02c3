/*
 * Turns four signals into records read from a descriptor: the constructor blocks them and take()
 * fetches one at a time.
 */
#include "host/signals.h"

#include <cerrno>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace sim {

SignalWatch::SignalWatch() {
  sigset_t watched;
  sigemptyset(&watched);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
    sigaddset(&watched, signal_number);
  }
  // Left unblocked, SIGINT, SIGTERM or SIGHUP would by default end the process instead of waiting
  // to be read.
  if (sigprocmask(SIG_BLOCK, &watched, &previous_mask_) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot block signals");
  }
  descriptor_ = signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC);
  if (descriptor_ < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot watch signals");
  }
}

SignalWatch::~SignalWatch() {
  close(descriptor_);
  sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
}

int SignalWatch::take() {
  signalfd_siginfo info{};
  // The descriptor is non-blocking: with nothing pending the read fails at once, and 0 is no
  // signal's number.
  if (read(descriptor_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
    return 0;
  }
  return static_cast<int>(info.ssi_signo);
}

bool is_termination(int signal_number) {
  return signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP;
}

}  // namespace sim
