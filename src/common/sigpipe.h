// Holding SIGPIPE back while the library writes into a pipe or socket whose reader may be gone:
// the write then fails with EPIPE instead of ending the client. A SIGPIPE raised meanwhile is
// consumed; one that was already pending belongs to the client and stays.
#pragma once

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>

namespace quomc {

class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHeld() {
    const int error = errno;
    if (!already_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_only_, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = error;
  }
  SigpipeHeld(const SigpipeHeld &) = delete;
  SigpipeHeld &operator=(const SigpipeHeld &) = delete;

 private:
  sigset_t pipe_only_;
  sigset_t previous_;
  bool already_pending_ = false;
};

}  // namespace quomc
