// A virtual X server (Xvfb) of the tests' own.
#pragma once

#include <string>
#include <sys/types.h>

#include <gtest/gtest.h>

namespace quomc_test {

// Starts Xvfb on a display number it finds free itself (-displayfd), stores that display
// (":N") and returns the server's pid, or -1. With -noreset the server does not reset whenever
// its last client leaves: short-lived clients such as xdotool would otherwise make a window that
// connects during a reset fail to open.
pid_t start_x_server(std::string &display);

// Ends and reaps a server that start_x_server started; does nothing for -1.
void stop_x_server(pid_t server);

// A test suite whose tests run on an X server of its own, named by DISPLAY.
class XServerSuite : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static pid_t x_server() { return server_; }

 private:
  static pid_t server_;
};

}  // namespace quomc_test
