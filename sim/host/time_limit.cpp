#include "time_limit.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace sim {
namespace {

constexpr std::chrono::seconds kGraceBeforeKill{2};

}  // namespace

TimeLimit::TimeLimit(double seconds) : thread_([this, seconds] { watch(seconds); }) {}

TimeLimit::~TimeLimit() {
  {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  cancelled_changed_.notify_all();
  thread_.join();
}

bool TimeLimit::expired() const {
  const std::lock_guard lock(mutex_);
  return expired_;
}

void TimeLimit::set_program(pid_t program) {
  const std::lock_guard lock(mutex_);
  program_ = program;
}

// True when cancelled before until.
bool TimeLimit::wait_or_cancel(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  return cancelled_changed_.wait_until(lock, until, [this] { return cancelled_; });
}

void TimeLimit::watch(double seconds) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(seconds));
  if (wait_or_cancel(deadline)) {
    return;
  }
  pid_t program = -1;
  {
    const std::lock_guard lock(mutex_);
    expired_ = true;
    program = program_;
  }
  if (program > 0) {
    std::fprintf(stderr, "quomc-sim: time is up after %g s (--max-seconds); ending the program\n",
                 seconds);
    kill(program, SIGTERM);
    if (!wait_or_cancel(std::chrono::steady_clock::now() + kGraceBeforeKill)) {
      kill(program, SIGKILL);
    }
  } else {
    std::fprintf(stderr, "quomc-sim: time is up after %g s (--max-seconds)\n", seconds);
    kill(getpid(), SIGTERM);
  }
}

}  // namespace sim
