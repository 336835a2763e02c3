/*
 * Runs Xvfb as a child process for a test suite: the server reports its display number through a
 * pipe, DISPLAY is set from it, and the server is ended after the suite's last test.
 */
#include "x_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quomc_test {

pid_t start_x_server(std::string &display) {
  int number_pipe[2];
  if (pipe(number_pipe) != 0) {
    return -1;
  }
  const pid_t server = fork();
  if (server == 0) {
    close(number_pipe[0]);
    std::freopen("/dev/null", "w", stderr);
    // The descriptor's number stays valid in Xvfb because pipe() leaves it open across exec.
    const std::string fd = std::to_string(number_pipe[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1024x768x24",
           "-nolisten", "tcp", static_cast<char *>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, a child that dies early ends the read at once instead of
  // after the 20 second poll.
  close(number_pipe[1]);
  std::string number;
  pollfd ready{number_pipe[0], POLLIN, 0};
  char c;
  while (poll(&ready, 1, 20000) == 1 && read(number_pipe[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  close(number_pipe[0]);
  display = ":" + number;
  return number.empty() ? -1 : server;
}

pid_t XServerSuite::server_ = -1;

void XServerSuite::SetUpTestSuite() {
  std::string display;
  server_ = start_x_server(display);
  setenv("DISPLAY", display.c_str(), 1);
}

void XServerSuite::TearDownTestSuite() {
  stop_x_server(server_);
  server_ = -1;
}

void XServerSuite::SetUp() { ASSERT_GT(server_, 0) << "Xvfb did not start"; }

void stop_x_server(pid_t server) {
  if (server > 0) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
}

}  // namespace quomc_test
