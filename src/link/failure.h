// Failures that end the client's process, as values. The functions of the link, of connecting,
// of the picture files and of the viewer return them instead of ending the process where they
// happen; the boundary of every exported function (link/boundary.h) hands them to end_process.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quomc {

// What goes to standard error before the process ends, exactly, newline included. Empty when
// the message is out already (libjpeg prints its own).
struct Failure {
  std::string message;
};

// A failed system call in perror's form: "text: description of error\n".
Failure system_failure(const char *text, int error);

// Prints the failure's message on standard error and ends the process with status 1. With its
// twin below, the only place where the library ends its client's process.
[[noreturn]] void end_process(const Failure &failure);
// The same for the message "first: second\n", printed without allocating memory: for an
// exception, which may be that memory has run out.
[[noreturn]] void end_process(const char *first, const char *second);

// Nothing, or the failure that happened instead.
using Status = std::optional<Failure>;

// A value, or the failure that happened instead of it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : outcome_(std::move(value)) {}
  Result(Failure failure) : outcome_(std::move(failure)) {}

  explicit operator bool() const { return std::holds_alternative<T>(outcome_); }
  T &value() { return std::get<T>(outcome_); }
  Failure &failure() { return std::get<Failure>(outcome_); }

 private:
  std::variant<T, Failure> outcome_;
};

}  // namespace quomc
