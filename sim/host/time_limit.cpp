#include "host/time_limit.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "host/runner.h"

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

void TimeLimit::set_programs(std::vector<pid_t> programs) {
  const std::lock_guard lock(mutex_);
  programs_ = std::move(programs);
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
  std::vector<pid_t> programs;
  {
    const std::lock_guard lock(mutex_);
    expired_ = true;
    programs = programs_;
  }
  if (!programs.empty()) {
    std::fprintf(stderr, "quomc-sim: time is up after %g s (--max-seconds); ending the %s\n",
                 seconds, programs.size() == 1 ? "program" : "programs");
    for (const pid_t program : programs) {
      signal_program(program, SIGTERM);
    }
    if (!wait_or_cancel(std::chrono::steady_clock::now() + kGraceBeforeKill)) {
      for (const pid_t program : programs) {
        signal_program(program, SIGKILL);
      }
    }
  } else {
    std::fprintf(stderr, "quomc-sim: time is up after %g s (--max-seconds)\n", seconds);
    kill(getpid(), SIGTERM);
  }
}

}  // namespace sim
