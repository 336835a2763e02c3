/*
 * Turns stop signals into a flag that loops can test between steps. watch_stop_signals() must run
 * before wait_for_input(), which borrows the signal mask prepared there.
 */
#include "stop_signals.h"

#include <poll.h>

#include <cmath>
#include <ctime>
#include <initializer_list>

namespace quomc_tool {
namespace {

// The one type a handler may portably write while the main program reads it.
volatile std::sig_atomic_t stop_signal = 0;
sigset_t waiting_mask;

void note_stop(int signal_number) { stop_signal = signal_number; }

}  // namespace

void watch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = note_stop;
  // Writes to the terminal resume after Ctrl-C instead of losing what stdio held, while a
  // pause (nanosleep, ppoll: never restarted) still ends at once.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous = {};
    sigaction(signal_number, nullptr, &previous);
    if (signal_number == SIGHUP && previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal_number, &action, nullptr);
    sigaddset(&blocked, signal_number);
  }
  sigprocmask(SIG_BLOCK, &blocked, &waiting_mask);
  // The mask used while waiting lets all three through, even if the process started with them
  // blocked.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigdelset(&waiting_mask, signal_number);
  }
}

bool stop_requested() { return stop_signal != 0; }

bool wait_for_input(int fd, double seconds) {
  seconds = std::fmax(seconds, 0.0);
  const double whole = std::floor(seconds);
  // 1.5 s becomes 1 s and 500000000 ns.
  const timespec timeout{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
  pollfd input{fd, POLLIN, 0};
  // An interrupted wait returns -1 and a timeout 0; both give false.
  return ppoll(&input, fd >= 0 ? 1 : 0, &timeout, &waiting_mask) > 0 && input.revents != 0;
}

}  // namespace quomc_tool
