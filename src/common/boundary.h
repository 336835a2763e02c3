// The edge between the library's C++ and its C callers: no exception may cross it. Every
// exported function runs its body through at_c_boundary, which ends the process with a message
// naming the function, as every other failure of a robot operation does.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace quomc {

[[noreturn]] inline void end_on_exception(const char *operation) noexcept {
  try {
    throw;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: %s\n", operation, error.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure inside the library\n", operation);
  }
  std::exit(1);
}

// Runs body and returns what it returns. Holds no object with a destructor, so that a libjpeg
// error may longjmp through it.
template <typename Body>
auto at_c_boundary(const char *operation, Body &&body) noexcept -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    end_on_exception(operation);
  }
}

}  // namespace quomc
