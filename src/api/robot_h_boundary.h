// The robot handles of quomc/robot.h: what a handle holds, and the boundary that every function
// of that interface (api/robot_h.cpp) runs its body through. There a failure becomes its code,
// and its message the calling thread's last error; nothing is printed, and no exception passes.
#pragma once

#include "quomc/robot.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "common/failure.h"
#include "link/link.h"

namespace quomc {

// Keeps what the link reports for the call under way: an exchange whose echo differed counts,
// and its lines become the handle's last echo report; progress lines and warnings are dropped.
class HandleReporter final : public LinkReporter {
 public:
  void progress(const char * /*line*/, bool /*flush*/) override {}
  void echo_difference(int position, std::uint8_t command) override;
  void warning(const char * /*line*/) override {}

  void start_call() { call_report_.clear(); }
  // Counts the call's echo differences, if it had any.
  void finish_call();

  long long echo_differences() const { return echo_differences_; }
  // The lines of the last exchange whose echo differed, without a final newline; "" before any.
  const std::string &last_echo_report() const { return last_echo_report_; }

 private:
  std::string call_report_;
  std::string last_echo_report_;
  long long echo_differences_ = 0;
};

// Makes failure the calling thread's last one and returns its code.
int remember(const Failure &failure);

// The calling thread's last failure: its message without the newline, and its error number.
const char *last_failure_message();
int last_failure_error();

// The code of an exception that the body let out, remembered as the last failure.
int remember_exception() noexcept;

// Runs body, which returns a Status, and gives QUOMC_OK or the failure's code.
template <typename Body>
int at_handle_boundary(Body &&body) noexcept {
  try {
    if (const Status failed = std::forward<Body>(body)()) {
      return remember(*failed);
    }
    return QUOMC_OK;
  } catch (...) {
    return remember_exception();
  }
}

Failure no_handle();
Failure no_output();

}  // namespace quomc

struct quomc_robot {
  quomc::HandleReporter reporter;
  quomc::Link link{reporter};
};

namespace quomc {

// Runs body(link) on the robot's link; an echo that differed is counted, and the call goes on.
template <typename Body>
int with_robot(quomc_robot *robot, Body &&body) noexcept {
  return at_handle_boundary([&]() -> Status {
    if (robot == nullptr) {
      return no_handle();
    }
    robot->reporter.start_call();
    Status done = std::forward<Body>(body)(robot->link);
    robot->reporter.finish_call();
    return done;
  });
}

// The same for a body that returns a Result: its value is stored in *out on success.
template <typename T, typename Body>
int with_robot_output(quomc_robot *robot, T *out, Body &&body) noexcept {
  return with_robot(robot, [&](Link &link) -> Status {
    if (out == nullptr) {
      return no_output();
    }
    auto result = std::forward<Body>(body)(link);
    if (!result) {
      return std::move(result.failure());
    }
    *out = std::move(result.value());
    return {};
  });
}

// The same for a body that returns an array of readings, stored in values.
template <std::size_t Count, typename Body>
int with_robot_values(quomc_robot *robot, int *values, Body &&body) noexcept {
  return with_robot(robot, [&](Link &link) -> Status {
    if (values == nullptr) {
      return no_output();
    }
    Result<std::array<int, Count>> result = std::forward<Body>(body)(link);
    if (!result) {
      return std::move(result.failure());
    }
    std::copy(result.value().begin(), result.value().end(), values);
    return {};
  });
}

}  // namespace quomc
