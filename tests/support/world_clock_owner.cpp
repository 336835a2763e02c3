/*
 * Runs one program under a ClockServer and moves world time for it, with pseudo-terminals standing
 * in for robots. Each pass of the loop first gathers what happened in real time: input that is
 * due, clock traffic, bytes for the robots, the program's end. World time moves only while the
 * clock reports everything waiting, and then straight to the next deadline or queued answer. Bytes
 * read from a master become timed answers, written back once world time reaches them.
 */
#include "world_clock_owner.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "host/clock_server.h"

extern char **environ;

namespace quomc_test {
namespace {

struct StandIn {
  int master = -1;
  std::string device;
  // Bytes read in one pass can share a due time; a multimap keeps equal keys in insertion order,
  // so answers leave in the order the bytes came.
  std::multimap<std::int64_t, unsigned char> answers;  // world ns -> byte to write
};

StandIn open_stand_in() {
  StandIn robot;
  int slave = -1;
  if (openpty(&robot.master, &slave, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Raw mode turns off echo and newline translation, so the master sees exactly the program's
  // bytes and not its own answers echoed back.
  termios settings{};
  tcgetattr(slave, &settings);
  cfmakeraw(&settings);
  tcsetattr(slave, TCSANOW, &settings);
  robot.device = ttyname(slave);
  close(slave);
  // The run loop reads each master until nothing is left, which would hang on a blocking
  // descriptor.
  fcntl(robot.master, F_SETFL, fcntl(robot.master, F_GETFL) | O_NONBLOCK);
  fcntl(robot.master, F_SETFD, FD_CLOEXEC);
  return robot;
}

std::string with_devices(std::string argument, const std::vector<StandIn> &robots) {
  for (std::size_t i = 0; i < robots.size(); ++i) {
    // With two robots, "{1}" becomes the second one's device path; a mark without a robot stays as
    // typed.
    const std::string mark = "{" + std::to_string(i) + "}";
    for (std::size_t at = argument.find(mark); at != std::string::npos; at = argument.find(mark)) {
      argument.replace(at, mark.size(), robots[i].device);
    }
  }
  return argument;
}

pid_t start(const std::vector<std::string> &command, const std::vector<std::string> &environment,
            int output, int input) {
  std::vector<char *> arguments;
  arguments.reserve(command.size() + 1);
  for (const std::string &argument : command) {
    arguments.push_back(const_cast<char *>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  std::vector<char *> variables;
  variables.reserve(environment.size() + 1);
  for (const std::string &variable : environment) {
    variables.push_back(const_cast<char *>(variable.c_str()));
  }
  variables.push_back(nullptr);
  // Both pointer arrays are complete before the fork, so the child only redirects and executes.
  // The copies dup2 makes stay open across exec even though the input pipe is close-on-exec.
  const pid_t child = fork();
  if (child == 0) {
    dup2(output, STDOUT_FILENO);
    dup2(input, STDIN_FILENO);
    execvpe(arguments[0], arguments.data(), variables.data());
    _exit(127);
  }
  return child;
}

std::string read_all(int fd) {
  std::string text;
  // The program wrote through a shared file offset, which now stands at the end of its output.
  lseek(fd, 0, SEEK_SET);
  char chunk[4096];
  ssize_t got = 0;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

WorldClockResult run_on_world_clock(const WorldClockRun &run) {
  std::vector<StandIn> robots;
  std::vector<std::string> devices;
  for (int i = 0; i < run.robots; ++i) {
    robots.push_back(open_stand_in());
    devices.push_back(robots.back().device);
  }
  std::vector<std::string> command;
  command.reserve(run.command.size());
  for (const std::string &argument : run.command) {
    command.push_back(with_devices(argument, robots));
  }
  sim::ClockServer clock(devices, run.grace);
  char output_name[] = "/tmp/quomc-clock-output-XXXXXX";
  const int output = mkstemp(output_name);
  // The unnamed file lasts until its last descriptor closes, and unlike a pipe it cannot fill up
  // and block the program.
  unlink(output_name);
  int input[2];
  if (output < 0 || pipe2(input, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make the program's output or input");
  }
  const auto began = std::chrono::steady_clock::now();
  const pid_t child =
      start(command, clock.environment(environ, {input[0], output}), output, input[0]);
  close(input[0]);
  clock.expect(child, command[0]);
  WorldClockResult result;
  bool input_sent = false;
  int status = 0;
  bool running = true;
  while (running) {
    const auto elapsed = std::chrono::steady_clock::now() - began;
    if (!input_sent && elapsed >= run.input_after) {
      if (!run.input.empty() && write(input[1], run.input.data(), run.input.size()) !=
                                    static_cast<ssize_t>(run.input.size())) {
        throw std::runtime_error("cannot write the program's input");
      }
      close(input[1]);
      input_sent = true;
    }
    // The loop goes on after the kill until waitpid reaps the program, so the status becomes 128 +
    // 9 = 137.
    if (elapsed > run.wall_limit) {
      result.wall_limit = true;
      kill(child, SIGKILL);
    }
    std::vector<pollfd> watched{{clock.descriptor(), POLLIN, 0}};
    for (const StandIn &robot : robots) {
      watched.push_back({robot.master, POLLIN, 0});
    }
    // The program's end, the input time and the wall limit wake no descriptor, so the wait is at
    // most 5 ms.
    poll(watched.data(), watched.size(), 5);
    clock.service();
    result.most_threads = std::max(result.most_threads, clock.threads());
    for (std::size_t i = 0; i < robots.size(); ++i) {
      unsigned char bytes[256];
      ssize_t got = 0;
      while ((got = read(robots[i].master, bytes, sizeof bytes)) > 0) {
        for (ssize_t b = 0; b < got; ++b) {
          // With answer_after 500, a byte 0x41 read at world time 1000 is answered by 0x42 at
          // 1500; 0xff wraps to 0x00.
          robots[i].answers.emplace(clock.now() + run.answer_after,
                                    static_cast<unsigned char>(bytes[b] + 1));
        }
        clock.robot_took(i, static_cast<std::size_t>(got));
      }
    }
    if (const pid_t done = waitpid(child, &status, WNOHANG); done == child) {
      clock.ended(child);
      running = false;
    }
    if (auto missing = clock.never_joined()) {
      result.never_joined = missing;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      running = false;
    }
    // Moving time while a thread still runs would let it see a jump it never waited for.
    if (!running || !clock.all_waiting()) {
      continue;
    }
    // The earlier of both sources wins: a deadline at 2000 and an answer due at 1500 give 1500.
    std::optional<std::int64_t> next = clock.earliest_deadline();
    for (const StandIn &robot : robots) {
      if (!robot.answers.empty() && (!next || robot.answers.begin()->first < *next)) {
        next = robot.answers.begin()->first;
      }
    }
    if (!next) {
      continue;
    }
    clock.advance_to(*next);
    for (std::size_t i = 0; i < robots.size(); ++i) {
      while (!robots[i].answers.empty() && robots[i].answers.begin()->first <= clock.now()) {
        const unsigned char byte = robots[i].answers.begin()->second;
        // The answer leaves the queue before the write, so a failed write drops it and the clock
        // is not told of it.
        robots[i].answers.erase(robots[i].answers.begin());
        if (write(robots[i].master, &byte, 1) == 1) {
          clock.robot_wrote(i, 1);
        }
      }
    }
  }
  // The program ended before its input was due, so the write end is still open here.
  if (!input_sent) {
    close(input[1]);
  }
  result.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  result.output = read_all(output);
  close(output);
  result.world_end = clock.now();
  result.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  for (const StandIn &robot : robots) {
    close(robot.master);
  }
  return result;
}

}  // namespace quomc_test
