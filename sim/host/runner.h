// Runs the client programs against the robots, started directly (no shell in between). In
// the arguments after the program, {} stands for the device of the program's own robot,
// {name} for that robot's name and {NAME}, for a robot called NAME, for its device.
#pragma once

#include <csignal>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "host/options.h"

namespace sim {

struct RobotDevice {
  std::string name;
  std::string device;
};

// The command line with the braces replaced; own is the program's own robot, if it has one.
std::vector<std::string> substituted(const std::vector<std::string> &command_line,
                                     const std::vector<RobotDevice> &robots,
                                     std::optional<std::size_t> own);

// A program to start, and the robot whose place in the world's order ranks its status.
struct Launch {
  std::vector<std::string> command_line;
  std::size_t rank;
  bool for_all = false;  // one program for every robot, rather than for the robot at rank
};

// A program run, once the robots have ended.
struct ProgramEnd {
  std::vector<std::string> command_line;
  std::optional<std::size_t> robot;  // none: it drove every robot
  std::optional<int> status;         // none: it had not ended
  std::optional<int> signal;         // the signal that ended it, if one did
};

// -- PROGRAM: one copy per robot when its arguments hold {} or {name}, else one copy for
// them all; --run: each robot's own program.
std::vector<Launch> launches(const Options &options, const std::vector<RobotDevice> &robots);

// Starts the program with the given signal mask, and environment when one is given (else the
// sim's own), in a session of its own (so that it leads its process group too, under the same
// id); returns its process id. When the program cannot be started, the child prints why
// on standard error and ends with status 127. Throws std::system_error when no process can be
// created.
pid_t start_program(const std::vector<std::string> &command_line, const sigset_t &mask,
                    const std::vector<std::string> *environment = nullptr);

// The programs of a run on the world's clock: the environment that joins them to it, and who
// is told of each program started and reaped (last: no other program runs any more).
struct ProgramClock {
  std::vector<std::string> environment;
  std::function<void(pid_t, const std::string &)> started;
  std::function<void(pid_t, bool last)> ended;
};

// Sends the signal to a program started by start_program, and to its process group.
void signal_program(pid_t program, int signal_number);

// The status to end with for a program that ended with wait status status: its exit code,
// or 128 + the signal number that killed it, as shells report it.
int exit_status_of(int status);

// The programs started, until each has ended.
class Programs {
 public:
  Programs(const std::vector<Launch> &launches, const sigset_t &mask,
           ProgramClock program_clock = {});

  bool any() const { return !programs_.empty(); }
  bool running() const;
  std::vector<pid_t> running_ids() const;
  // Records the end of the child id, with its wait status; false when it is none of the
  // programs (something they left behind).
  bool ended(pid_t id, int wait_status);
  // Passes the signal on to every program still running, and to its process group.
  void pass_on(int signal_number) const;
  // The first non-zero status in the robots' order, or 0.
  int status() const;
  std::vector<ProgramEnd> ends() const;

 private:
  struct Program {
    pid_t id;
    std::size_t rank;
    std::optional<int> status;
    Launch launch;
    std::optional<int> signal = std::nullopt;
  };
  std::vector<Program> programs_;
  ProgramClock clock_;
};

}  // namespace sim
