/*
 * Runs the work on a thread while the caller polls two descriptors, one for signals and one for
 * the notice that the work has ended. When both are ready, the finished work wins.
 */
#include "host/interruptible.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <poll.h>
#include <system_error>
#include <thread>

#include "host/notice.h"

namespace sim {
namespace {

// What the thread hands back; shared, since an abandoned thread outlives the wait.
struct Outcome {
  Notice done;  // given once the work has ended
  std::exception_ptr failure;
};

bool interrupted(SignalWatch &signals) {
  bool ending = false;
  // Takes every pending signal, even after a terminating one; those that do not end the robot are
  // dropped.
  while (const int signal_number = signals.take()) {
    ending = ending || is_termination(signal_number);
  }
  return ending;
}

}  // namespace

bool run_unless_interrupted(SignalWatch &signals, std::function<void()> work) {
  auto outcome = std::make_shared<Outcome>();
  std::thread worker([outcome, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      outcome->failure = std::current_exception();
    }
    outcome->done.give();
  });
  while (true) {
    // Built anew each round, so revents is 0 after an EINTR and the loop simply polls again.
    pollfd watched[2] = {{signals.descriptor(), POLLIN, 0},
                         {outcome->done.descriptor(), POLLIN, 0}};
    if (poll(watched, 2, -1) < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "cannot wait");
    }
    if ((watched[1].revents & POLLIN) != 0) {
      break;
    }
    if ((watched[0].revents & POLLIN) != 0 && interrupted(signals)) {
      // Destroying a thread that is still joinable would call std::terminate.
      worker.detach();
      return false;
    }
  }
  worker.join();
  if (outcome->failure) {
    std::rethrow_exception(outcome->failure);
  }
  return true;
}

}  // namespace sim
