// The signals the robot reacts to, delivered as readable events on a descriptor so that
// the serving loop sees them between any two steps: SIGINT, SIGTERM and SIGHUP end it,
// SIGCHLD tells that the program it runs has ended.
#pragma once

#include <csignal>

namespace sim {

class SignalWatch {
 public:
  // Blocks the four signals and opens the descriptor. Throws std::system_error.
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch &) = delete;
  SignalWatch &operator=(const SignalWatch &) = delete;

  int descriptor() const { return descriptor_; }
  // The number of the next pending signal, or 0 when none is pending.
  int take();
  // The signal mask the process had before; a program started from here gets it back.
  const sigset_t &previous_mask() const { return previous_mask_; }

 private:
  int descriptor_ = -1;
  sigset_t previous_mask_{};
};

bool is_termination(int signal_number);

}  // namespace sim
