// Captures what a library call prints on standard output and standard error.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace quomc_test {

struct Printed {
  std::string out;
  std::string err;
};

inline Printed capture_output(const std::function<void()> &call) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call();
  std::fflush(stdout);
  Printed printed;
  printed.out = testing::internal::GetCapturedStdout();
  printed.err = testing::internal::GetCapturedStderr();
  return printed;
}

}  // namespace quomc_test
