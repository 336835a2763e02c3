// The edge between the library's C++ and the callers of QuomC.h. Every function of that header
// (api/quomc_h.cpp) runs its body through at_c_boundary, and this is where the process ends when
// a robot operation fails: a failure the body returns, or an exception (none may cross into C),
// goes to end_process with its message. (The robot handles have their own boundary,
// api/robot_h_boundary.h.)
#pragma once

#include <cstdio>
#include <exception>
#include <type_traits>
#include <utility>

#include "common/failure.h"

namespace quomc {

[[noreturn]] inline void end_on_exception(const char *operation) noexcept {
  try {
    throw;
  } catch (const std::exception &error) {
    end_process(operation, error.what());
  } catch (...) {
    end_process(operation, "unexpected failure inside the library");
  }
}

// A refusal as QuomC.h prints it, "operation: why" on standard error; the call then goes on.
inline Status refused_on_stderr(const char *operation, const Failure &refused) {
  std::fprintf(stderr, "%s: %s", operation, refused.message.c_str());
  return {};
}

// A failure that QuomC.h survives is printed, and the call goes on; any other ends the process.
inline void finish_failed(const Failure &failure) {
  if (!failure.goes_on) {
    end_process(failure);
  }
  std::fputs(failure.message.c_str(), stderr);
}

// What the caller of a body gets: its value, or nothing for a body that returns a Status.
template <typename Returned>
struct Unwrapped {
  using Type = Returned;
};
template <>
struct Unwrapped<Status> {
  using Type = void;
};
template <typename T>
struct Unwrapped<Result<T>> {
  using Type = T;
};

// Runs body and returns what it returns, ending the process on the failure it reports. Holds no
// object with a destructor while body runs, so that a libjpeg error may longjmp through it.
template <typename Body>
auto at_c_boundary(const char *operation, Body &&body) noexcept ->
    typename Unwrapped<decltype(body())>::Type {
  using Returned = decltype(body());
  try {
    if constexpr (std::is_same_v<Returned, Status>) {
      if (const Status failed = std::forward<Body>(body)()) {
        finish_failed(*failed);
      }
    } else if constexpr (std::is_same_v<Returned, typename Unwrapped<Returned>::Type>) {
      return std::forward<Body>(body)();
    } else {
      Returned result = std::forward<Body>(body)();
      if (!result) {
        end_process(result.failure());
      }
      return std::move(result.value());
    }
  } catch (...) {
    end_on_exception(operation);
  }
}

}  // namespace quomc
