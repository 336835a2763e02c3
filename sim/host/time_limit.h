// --max-seconds: ends the robot, and the program it runs, after a given time, so that a
// script that runs a student's program never hangs on an endless loop.
#pragma once

#include <condition_variable>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace sim {

inline constexpr int kTimeUpStatus = 124;  // as timeout(1) ends

class TimeLimit {
 public:
  // From now on, after seconds: says so on standard error, then sends SIGTERM to the
  // programs (or, without any yet, to the robot itself), and SIGKILL to those still there
  // 2 s later.
  explicit TimeLimit(double seconds);
  // Cancels what has not happened yet.
  ~TimeLimit();
  TimeLimit(const TimeLimit &) = delete;
  TimeLimit &operator=(const TimeLimit &) = delete;

  bool expired() const;
  // The programs started meanwhile.
  void set_programs(std::vector<pid_t> programs);

 private:
  void watch(double seconds);
  bool wait_or_cancel(std::chrono::steady_clock::time_point until);

  mutable std::mutex mutex_;
  std::condition_variable cancelled_changed_;
  bool cancelled_ = false;
  bool expired_ = false;
  std::vector<pid_t> programs_;
  std::thread thread_;
};

}  // namespace sim
