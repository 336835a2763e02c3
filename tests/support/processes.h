// The child processes of the test and what they hold, read from /proc.
#pragma once

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quomc_test {

// Every child of this process, zombies included.
std::vector<pid_t> child_processes();
// The descriptors open in process pid, each with what it refers to ("pipe:[123]", a path...).
std::map<int, std::string> open_descriptors(pid_t pid);
// The name of the program process pid runs, "" when it is gone.
std::string program_name(pid_t pid);

// Waits until path exists; false after timeout.
bool wait_for_file(const std::string &path, std::chrono::milliseconds timeout);
// Waits until check() holds; false after timeout.
template <typename Check>
bool eventually(Check check, std::chrono::milliseconds timeout);
pid_t read_pid(const std::string &path);

// Kills and reaps every child that is left.
void end_child_processes();

double seconds_since(std::chrono::steady_clock::time_point start);

template <typename Check>
bool eventually(Check check, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    struct timespec pause {
      0, 10'000'000
    };
    nanosleep(&pause, nullptr);
  }
  return true;
}

}  // namespace quomc_test
