// A SIGALRM every millisecond, with a handler installed without SA_RESTART: every blocking
// system call of the process is interrupted again and again and fails with EINTR unless
// its caller resumes it.
#pragma once

#include <csignal>
#include <sys/time.h>

namespace quomc_test {

class SignalStorm {
 public:
  SignalStorm() {
    count_ = 0;
    struct sigaction action {};
    action.sa_handler = &SignalStorm::count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGALRM, &action, &previous_action_);
    const itimerval every_millisecond{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every_millisecond, &previous_timer_);
  }

  ~SignalStorm() {
    setitimer(ITIMER_REAL, &previous_timer_, nullptr);
    sigaction(SIGALRM, &previous_action_, nullptr);
  }

  SignalStorm(const SignalStorm &) = delete;
  SignalStorm &operator=(const SignalStorm &) = delete;

  // How many signals have arrived since the storm began.
  static long signals() { return count_; }

 private:
  static void count_signal(int) { count_ = count_ + 1; }

  static inline volatile sig_atomic_t count_ = 0;
  struct sigaction previous_action_ {};
  itimerval previous_timer_{};
};

}  // namespace quomc_test
