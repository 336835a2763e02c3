/*
 * Ends a run from a background thread that sleeps until a deadline, an expire() call or
 * destruction. On either of the first two it records the expiry, prints the reason and signals the
 * programs, or this process when none is set. The flags, the reason and the program list are
 * shared under one mutex, and one condition variable wakes the thread early.
 */
#include "host/time_limit.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <utility>

#include "host/runner.h"

namespace sim {
namespace {

constexpr std::chrono::seconds kGraceBeforeKill{2};

}  // namespace

// thread_ is declared last, so the mutex, the flags and why_ exist before watch() runs.
TimeLimit::TimeLimit(std::optional<double> wall_seconds, std::string why)
    : why_(std::move(why)), thread_([this, wall_seconds] { watch(wall_seconds); }) {}

std::string TimeLimit::time_is_up(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "time is up after %g s (--max-seconds)", seconds);
  return text;
}

std::string TimeLimit::wall_time_is_up(double seconds) {
  char text[96];
  std::snprintf(text, sizeof text, "the run has taken %g s of wall time (--wall-limit)", seconds);
  return text;
}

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

void TimeLimit::expire(std::optional<std::string> why) {
  {
    const std::lock_guard lock(mutex_);
    // The first reason stands: once fired_ is set, here or by the deadline, a later call changes
    // nothing.
    if (fired_) {
      return;
    }
    fired_ = true;
    if (why) {
      why_ = std::move(*why);
    }
  }
  cancelled_changed_.notify_all();
}

void TimeLimit::set_programs(std::vector<pid_t> programs) {
  const std::lock_guard lock(mutex_);
  programs_ = std::move(programs);
}

// True when cancelled before until (none: before expire()).
bool TimeLimit::wait_or_cancel(std::optional<std::chrono::steady_clock::time_point> until) {
  std::unique_lock lock(mutex_);
  const auto done = [this] { return cancelled_ || fired_; };
  if (until) {
    cancelled_changed_.wait_until(lock, *until, done);
  } else {
    cancelled_changed_.wait(lock, done);
  }
  // Cancelling wins when both flags are set, so destruction stops an expiry not yet acted on.
  return cancelled_;
}

void TimeLimit::watch(std::optional<double> seconds) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (seconds) {
    deadline = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(*seconds));
  }
  if (wait_or_cancel(deadline)) {
    return;
  }
  std::vector<pid_t> programs;
  std::string why;
  {
    const std::lock_guard lock(mutex_);
    expired_ = true;
    fired_ = true;
    // Copied so that printing and signalling go on without the mutex; programs set after this are
    // not signalled.
    programs = programs_;
    why = why_;
  }
  if (!programs.empty()) {
    std::fprintf(stderr, "quomc-sim: %s; ending the %s\n", why.c_str(),
                 programs.size() == 1 ? "program" : "programs");
    for (const pid_t program : programs) {
      signal_program(program, SIGTERM);
    }
    kill_after_grace(programs);
  } else {
    std::fprintf(stderr, "quomc-sim: %s\n", why.c_str());
    kill(getpid(), SIGTERM);
  }
}

void TimeLimit::kill_after_grace(const std::vector<pid_t> &programs) {
  std::unique_lock lock(mutex_);
  // Waits on cancelled_ alone: fired_ is already true here and would end the grace at once.
  if (!cancelled_changed_.wait_for(lock, kGraceBeforeKill, [this] { return cancelled_; })) {
    for (const pid_t program : programs) {
      signal_program(program, SIGKILL);
    }
  }
}

}  // namespace sim
