/*
 * Starts the simulator as a child process and takes the first line of its output as the path of
 * its device. The constructor waits for that line, so a constructed VirtualRobot can be opened at
 * once, and the destructor ends the child. rendered_camera_frame() uses such a robot briefly to
 * get one image. Failures on the way abort the benchmark.
 */
#include "virtual_robot.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quomc_bench {
namespace {

constexpr int kWaitMilliseconds = 10000;
constexpr std::size_t kCameraImageBytes = 49152;
constexpr std::uint8_t kCameraCommand = 0x53;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "virtual robot: %s\n", what.c_str());
  std::abort();
}

bool wait_readable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, kWaitMilliseconds) == 1;
}

// Reading one byte at a time leaves what follows the newline in the pipe. A timeout or end of file
// returns what has come so far, perhaps nothing.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (wait_readable(fd) && read(fd, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  return line;
}

std::vector<std::uint8_t> fetch_camera_frame() {
  const VirtualRobot robot;
  const int fd = open(robot.device_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    fail("cannot open " + robot.device_path());
  }
  if (write(fd, &kCameraCommand, 1) != 1) {
    fail("cannot send the camera command");
  }
  std::vector<std::uint8_t> frame(kCameraImageBytes);
  std::size_t got = 0;
  while (got < frame.size() && wait_readable(fd)) {
    const ssize_t n = read(fd, frame.data() + got, frame.size() - got);
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (got != frame.size()) {
    fail("the camera image came short");
  }
  return frame;
}

}  // namespace

VirtualRobot::VirtualRobot(const std::vector<std::string> &arguments) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    fail("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  std::vector<std::string> words{QUOMC_SIM_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  argv.reserve(words.size() + 1);
  for (std::string &word : words) {
    // These pointers lead into words, which must stay unchanged until posix_spawn has returned.
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const int error = posix_spawn(&pid_, QUOMC_SIM_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the write end closed, a child that dies early gives read_line() an
  // end of file instead of a full timeout.
  close(ends[1]);
  output_ = ends[0];
  if (error != 0) {
    fail("cannot start " QUOMC_SIM_PATH);
  }
  device_path_ = read_line(output_);
  if (device_path_.empty()) {
    fail("no device path from quomc-sim");
  }
}

VirtualRobot::~VirtualRobot() {
  kill(pid_, SIGTERM);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  close(output_);
}

const std::vector<std::uint8_t> &rendered_camera_frame() {
  // Fetched at the first call; later calls return the same vector.
  static const std::vector<std::uint8_t> frame = fetch_camera_frame();
  return frame;
}

}  // namespace quomc_bench
