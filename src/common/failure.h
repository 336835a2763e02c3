// Failures as values. The link, connecting, the commands, the picture files and the viewer
// return them instead of acting on them where they happen. Two boundaries receive them: the
// functions of QuomC.h (api/quomc_h_boundary.h) print the message and end the process; the robot
// handles (api/robot_h_boundary.h) return the code and keep the message for quomc_last_error.
#pragma once

#include "quomc/robot.h"  // the list of failure codes, QUOMC_FAILURES

#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace quomc {

// What kind of failure it is: one for each code of enum quomc_status, from the same list.
enum class Code : int {
#define QUOMC_CODE_ENUMERATOR(name, cxx_name, number) cxx_name = (number),
  QUOMC_FAILURES(QUOMC_CODE_ENUMERATOR)
#undef QUOMC_CODE_ENUMERATOR
};

struct Failure {
  Code code = Code::Internal;
  // What QuomC.h prints on standard error for it, exactly, newline included.
  std::string message;
  // The system's error number where a system call failed, else 0.
  int error = 0;
  // QuomC.h prints the message and goes on, rather than ending the process (a viewer that did
  // not take the picture).
  bool goes_on = false;
};

// A failed system call in perror's form: "text: description of error\n".
Failure system_failure(Code code, const char *text, int error);

// An argument refused before anything was sent; message names what is accepted, without a
// newline.
Failure refusal(std::string message);

// Prints the failure's message on standard error and ends the process with status 1. With its
// twin below, the only place where the library ends its client's process.
[[noreturn]] void end_process(const Failure &failure);
// The same for the message "first: second\n", printed without allocating memory: for an
// exception, which may be that memory has run out.
[[noreturn]] void end_process(const char *first, const char *second);

// Nothing, or the failure that happened instead. True when something failed, so that
// `if (Status failed = step()) return failed;` passes a failure on.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure)), failed_(true) {}

  explicit operator bool() const { return failed_; }
  Failure &operator*() { return failure_; }
  const Failure &operator*() const { return failure_; }
  Failure *operator->() { return &failure_; }
  const Failure *operator->() const { return &failure_; }

 private:
  Failure failure_;
  bool failed_ = false;
};

// A value, or the failure that happened instead of it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : outcome_(std::move(value)) {}
  Result(Failure failure) : outcome_(std::move(failure)) {}
  Result(Status status) : outcome_(std::move(*status)) {
    if (!status) {
      std::abort();  // a Result made from a success has no value: a library bug
    }
  }

  explicit operator bool() const { return std::holds_alternative<T>(outcome_); }
  T &value() { return std::get<T>(outcome_); }
  Failure &failure() { return std::get<Failure>(outcome_); }

 private:
  std::variant<T, Failure> outcome_;
};

}  // namespace quomc
