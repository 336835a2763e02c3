// Starts the virtual robot quomc-sim for a test, reads the device path it prints first, and
// stops it again. RawLine talks to its device byte by byte, without the library.
// The test target defines QUOMC_SIM_PATH, the path of the quomc-sim binary.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "argument_vector.h"

extern char **environ;

namespace quomc_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kWaitMilliseconds = 10000;
// The robot offers its device only once its world is made, which a large world under the
// sanitizers on a loaded machine can take well beyond the usual wait.
inline constexpr int kStartMilliseconds = 120000;

// A world file of the tests (tests/sim/worlds/); the target defines QUOMC_WORLDS_DIR.
inline std::string world_file(const std::string &name) {
  return std::string(QUOMC_WORLDS_DIR) + "/" + name;
}

// Exit status the way a shell reports it: the exit code, or 128 + the signal's number.
inline int shell_status(int wait_status) {
  return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
}

class VirtualRobot {
 public:
  // Starts quomc-sim with these arguments. When reading_first_line is false nothing is read
  // (for command lines that end the robot at once); use output() and wait() then.
  explicit VirtualRobot(std::vector<std::string> arguments = {}, bool reading_first_line = true) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    arguments.insert(arguments.begin(), QUOMC_SIM_PATH);
    std::vector<char *> argv = argument_vector(arguments);
    const int error = posix_spawn(&pid_, QUOMC_SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    output_ = ends[0];
    if (error != 0) {
      close(output_);
      throw std::runtime_error("cannot start quomc-sim");
    }
    if (reading_first_line) {
      device_path_ = read_line(kStartMilliseconds);
    }
  }

  ~VirtualRobot() {
    if (pid_ > 0) {
      stop();
    }
    close(output_);
  }

  VirtualRobot(const VirtualRobot &) = delete;
  VirtualRobot &operator=(const VirtualRobot &) = delete;

  const std::string &device_path() const { return device_path_; }
  pid_t pid() const { return pid_; }

  // One line of the robot's standard output, without its newline ("" at the end of output).
  std::string read_line(int milliseconds = kWaitMilliseconds) {
    std::string line;
    char c = 0;
    while (wait_readable(output_, milliseconds) && read(output_, &c, 1) == 1 && c != '\n') {
      line += c;
    }
    return line;
  }

  // Everything it writes on standard output until it closes it, or until it has been
  // silent for quiet_milliseconds.
  std::string output(int quiet_milliseconds = kWaitMilliseconds) {
    std::string text;
    char chunk[512];
    ssize_t count = 0;
    while (wait_readable(output_, quiet_milliseconds) &&
           (count = read(output_, chunk, sizeof chunk)) > 0) {
      text.append(chunk, static_cast<std::size_t>(count));
    }
    return text;
  }

  // Sends signal_number and waits for the robot to end; returns its exit status.
  int stop(int signal_number = SIGTERM) {
    kill(pid_, signal_number);
    return wait();
  }

  // Waits for the robot to end on its own; returns its exit status.
  int wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return shell_status(status);
  }

  static bool wait_readable(int descriptor, int milliseconds = kWaitMilliseconds) {
    pollfd watched{descriptor, POLLIN, 0};
    return poll(&watched, 1, milliseconds) == 1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string device_path_;
};

// The lines of a file, such as the robot's command log.
inline std::vector<std::string> lines_of(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The lines of the robot's command log that mark a client opening or closing the device.
inline bool is_client_mark(const std::string &line) {
  return line.find(R"(,"event":"client )") != std::string::npos;
}

// The lines of the robot's command log for the packets it received, without the marks.
inline std::vector<std::string> command_lines_of(const std::string &path) {
  std::vector<std::string> lines = lines_of(path);
  std::erase_if(lines, is_client_mark);
  return lines;
}

// Waits until the file has at least count lines (the robot logs each command once it has
// been dealt with) and returns them; fewer when that takes too long.
inline std::vector<std::string> wait_for_lines(const std::string &path, std::size_t count,
                                               bool commands_only = false) {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
  const auto read = [&] { return commands_only ? command_lines_of(path) : lines_of(path); };
  std::vector<std::string> lines = read();
  while (lines.size() < count && std::chrono::steady_clock::now() < give_up) {
    usleep(5000);
    lines = read();
  }
  return lines;
}

inline std::vector<std::string> wait_for_command_lines(const std::string &path, std::size_t count) {
  return wait_for_lines(path, count, true);
}

// Waits until count lines of the log contain part, such as "client closed the device"; false
// when that takes longer than milliseconds.
inline bool wait_for_log_lines_with(const std::string &path, const std::string &part,
                                    std::size_t count = 1, int milliseconds = kWaitMilliseconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    std::size_t seen = 0;
    for (const std::string &line : lines_of(path)) {
      seen += line.find(part) != std::string::npos ? 1 : 0;
    }
    if (seen >= count) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      return false;
    }
    usleep(5000);
  }
}

// A client of the robot's device that writes and reads raw bytes.
class RawLine {
 public:
  explicit RawLine(const std::string &path)
      : descriptor_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (descriptor_ < 0) {
      throw std::runtime_error("cannot open " + path);
    }
  }
  ~RawLine() { close(descriptor_); }
  RawLine(const RawLine &) = delete;
  RawLine &operator=(const RawLine &) = delete;

  void send(const Bytes &bytes) {
    if (write(descriptor_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write to the robot failed");
    }
  }

  // count bytes, or fewer when no byte comes for a while.
  Bytes receive(std::size_t count) {
    Bytes bytes(count);
    std::size_t got = 0;
    while (got < count && VirtualRobot::wait_readable(descriptor_)) {
      const ssize_t n = read(descriptor_, bytes.data() + got, count - got);
      if (n <= 0) {
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }

  // True when no byte arrives within milliseconds.
  bool quiet_for(int milliseconds) {
    return !VirtualRobot::wait_readable(descriptor_, milliseconds);
  }

  Bytes exchange(const Bytes &packet, std::size_t answer_bytes) {
    send(packet);
    return receive(answer_bytes);
  }

 private:
  int descriptor_;
};

}  // namespace quomc_test
