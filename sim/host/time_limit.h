// --max-seconds: ends the robot, and the program it runs, after a given time, so that a
// script that runs a student's program never hangs on an endless loop.
#pragma once

#include <condition_variable>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace sim {

inline constexpr int kTimeUpStatus = 124;  // as timeout(1) ends

class TimeLimit {
 public:
  // From now on, after seconds: says so on standard error, then sends SIGTERM to the
  // program (or, without one yet, to the robot itself), and SIGKILL to a program still there
  // 2 s later.
  explicit TimeLimit(double seconds);
  // Cancels what has not happened yet.
  ~TimeLimit();
  TimeLimit(const TimeLimit &) = delete;
  TimeLimit &operator=(const TimeLimit &) = delete;

  bool expired() const;
  // The program started meanwhile.
  void set_program(pid_t program);

 private:
  void watch(double seconds);
  bool wait_or_cancel(std::chrono::steady_clock::time_point until);

  mutable std::mutex mutex_;
  std::condition_variable cancelled_changed_;
  bool cancelled_ = false;
  bool expired_ = false;
  pid_t program_ = -1;
  std::thread thread_;
};

}  // namespace sim
