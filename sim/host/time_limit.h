// --max-seconds and --wall-limit: end the robot, and the program it runs, after a given time,
// so that a script that runs a student's program never hangs on an endless loop.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace sim {

inline constexpr int kTimeUpStatus = 124;    // as timeout(1) ends
inline constexpr int kGoalMissedStatus = 3;  // every program succeeded, a goal was not met

class TimeLimit {
 public:
  // From now on, after wall_seconds of the wall clock (none: only once expire() is called):
  // says why on standard error, then sends SIGTERM to the programs (or, without any yet, to
  // the robot itself), and SIGKILL to those still there 2 s later.
  TimeLimit(std::optional<double> wall_seconds, std::string why);
  // --max-seconds, said as why.
  static std::string time_is_up(double seconds);
  // --wall-limit, said as why.
  static std::string wall_time_is_up(double seconds);
  // Cancels what has not happened yet.
  ~TimeLimit();
  TimeLimit(const TimeLimit &) = delete;
  TimeLimit &operator=(const TimeLimit &) = delete;

  bool expired() const;
  // Ends the run now, for why when given (once; from any thread).
  void expire(std::optional<std::string> why = std::nullopt);
  // The programs started meanwhile.
  void set_programs(std::vector<pid_t> programs);

 private:
  void watch(std::optional<double> seconds);
  // SIGKILL to the programs still there after the grace, unless cancelled meanwhile.
  void kill_after_grace(const std::vector<pid_t> &programs);
  bool wait_or_cancel(std::optional<std::chrono::steady_clock::time_point> until);

  mutable std::mutex mutex_;
  std::condition_variable cancelled_changed_;
  bool cancelled_ = false;
  bool fired_ = false;
  std::string why_;
  bool expired_ = false;
  std::vector<pid_t> programs_;
  std::thread thread_;
};

}  // namespace sim
