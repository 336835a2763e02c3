// What a run contains: its programs and everything they start. Each program leads a session
// of its own, and the robot is the subreaper of whatever they leave behind, so that orphans and
// daemons stay its children. Nothing of a run outlives it.
#pragma once

#include <chrono>
#include <functional>
#include <sys/types.h>
#include <vector>

#include "host/signals.h"

namespace sim {

// How long a process of the run has between SIGTERM and SIGKILL, in wall seconds.
inline constexpr std::chrono::seconds kEndingGrace{2};

class RunScope {
 public:
  // Makes this process the subreaper of its descendants. Throws std::system_error.
  RunScope();
  RunScope(const RunScope &) = delete;
  RunScope &operator=(const RunScope &) = delete;

  // Collects every child that has ended, giving each to ended.
  static void reap(const std::function<void(pid_t, int)> &ended);

  // After the program that led session has ended: what is left of its session gets SIGTERM
  // now and SIGKILL once the grace is over.
  void end_session(pid_t session);
  // The milliseconds until the next SIGKILL of end_session is due, or -1 for none.
  int milliseconds_to_next_kill() const;
  // Sends the SIGKILLs of end_session that are due.
  void kill_due();

  // Ends every process of the run that is left, wherever it went: SIGTERM, then SIGKILL once
  // the grace is over or at once on a signal that ends the robot. Returns when none is left;
  // each child that ends meanwhile is given to ended.
  void end_everything(SignalWatch &signals, const std::function<void(pid_t, int)> &ended);

 private:
  struct Ending {
    pid_t session;
    std::chrono::steady_clock::time_point kill_at;
  };
  std::vector<Ending> endings_;
};

// The processes that descend from this one, from /proc; with session not 0, only those of
// that session.
std::vector<pid_t> descendants(pid_t session = 0);

}  // namespace sim
