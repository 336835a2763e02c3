/*
 * Turns the requested programs into processes and keeps account of how each ended. launches fills
 * in the placeholders and gives each program a rank; Programs starts them in that order through
 * start_program. The caller collects the wait statuses and hands them to ended, from which
 * running, ends and status draw their answers. The callbacks in clock_ hear of starts and ends
 * when they are set.
 */
#include "host/runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace sim {
namespace {

// What {word} stands for, or nothing when it is no placeholder; then it stays as written.
std::optional<std::string> placeholder_value(std::string_view word,
                                             const std::vector<RobotDevice> &robots,
                                             std::optional<std::size_t> own) {
  if (own && word.empty()) {
    return robots[*own].device;
  }
  // Tested before the robots' names, so for a program with a robot of its own {name} is that
  // robot's name even if some robot is called "name".
  if (own && word == "name") {
    return robots[*own].name;
  }
  for (const RobotDevice &robot : robots) {
    if (!word.empty() && robot.name == word) {
      return robot.device;
    }
  }
  return std::nullopt;
}

std::string substituted_argument(const std::string &argument,
                                 const std::vector<RobotDevice> &robots,
                                 std::optional<std::size_t> own) {
  std::string result;
  std::size_t at = 0;
  while (at < argument.size()) {
    const std::size_t open = argument.find('{', at);
    const std::size_t close = open == std::string::npos ? open : argument.find('}', open);
    if (close == std::string::npos) {
      // With no closing brace left, the rest is copied as written below.
      break;
    }
    result.append(argument, at, open - at);
    const std::string_view word(argument.data() + open + 1, close - open - 1);
    if (const auto value = placeholder_value(word, robots, own)) {
      // The inserted value is not scanned again, so braces in a robot's name stay as they are.
      result += *value;
      at = close + 1;
    } else {
      result += '{';
      // Steps past the opening brace only, so a placeholder further in is still found: with ann at
      // /dev/pts/3, "x{{ann}" becomes "x{/dev/pts/3".
      at = open + 1;
    }
  }
  result.append(argument, std::min(at, argument.size()));
  return result;
}

// Decides between one copy of the program per robot and one for all. The first word is left out
// because substituted does not change it either.
bool names_its_own_robot(const std::vector<std::string> &command_line) {
  return std::any_of(command_line.begin() + (command_line.empty() ? 0 : 1), command_line.end(),
                     [](const std::string &argument) {
                       return argument.find("{}") != std::string::npos ||
                              argument.find("{name}") != std::string::npos;
                     });
}

}  // namespace

std::vector<std::string> substituted(const std::vector<std::string> &command_line,
                                     const std::vector<RobotDevice> &robots,
                                     std::optional<std::size_t> own) {
  std::vector<std::string> result = command_line;
  for (std::size_t i = 1; i < result.size(); ++i) {
    result[i] = substituted_argument(result[i], robots, own);
  }
  return result;
}

std::vector<Launch> launches(const Options &options, const std::vector<RobotDevice> &robots) {
  std::vector<Launch> result;
  if (!options.program.empty()) {
    if (names_its_own_robot(options.program)) {
      for (std::size_t robot = 0; robot < robots.size(); ++robot) {
        result.push_back({substituted(options.program, robots, robot), robot});
      }
    } else {
      // Without a robot of its own, only placeholders that hold a robot's name are replaced. The
      // rank 0 serves for sorting in status; for_all makes ends report no robot.
      result.push_back({substituted(options.program, robots, std::nullopt), 0, true});
    }
  }
  for (const RunRequest &run : options.runs) {
    // run.robot must name one of robots: its position there picks the values for {} and {name} and
    // becomes the rank.
    const auto robot = std::find_if(robots.begin(), robots.end(),
                                    [&](const RobotDevice &r) { return r.name == run.robot; });
    const auto index = static_cast<std::size_t>(robot - robots.begin());
    result.push_back({substituted(run.program, robots, index), index});
  }
  return result;
}

namespace {

// The strings as a null-terminated array for exec, made before fork.
std::vector<char *> exec_array(const std::vector<std::string> &strings) {
  std::vector<char *> array;
  array.reserve(strings.size() + 1);
  for (const std::string &text : strings) {
    // Borrows the text, so the strings must stay alive and unchanged until exec.
    array.push_back(const_cast<char *>(text.c_str()));
  }
  array.push_back(nullptr);
  return array;
}

}  // namespace

pid_t start_program(const std::vector<std::string> &command_line, const sigset_t &mask,
                    const std::vector<std::string> *environment) {
  std::vector<char *> arguments = exec_array(command_line);
  std::vector<char *> variables = environment ? exec_array(*environment) : std::vector<char *>{};
  // Text still buffered goes out first, so it comes before anything the program prints.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot start the program");
  }
  if (child == 0) {
    // The signal mask survives exec; without this the program would start with the one in force
    // here.
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    setsid();                // cannot fail: a new child leads no group yet
    close_range(3, ~0U, 0);  // the program starts with its standard three only
    if (environment != nullptr) {
      execvpe(arguments[0], arguments.data(), variables.data());
    } else {
      execvp(arguments[0], arguments.data());
    }
    // Reached only when exec has failed, since it does not return otherwise.
    std::fprintf(stderr, "quomc-sim: cannot run %s: %s\n", arguments[0], std::strerror(errno));
    // 127 is the shell's status for a command not found. _exit skips the exit handlers and stream
    // buffers copied from the parent.
    _exit(127);
  }
  return child;
}

// setsid gives the program a group with its own number, which the negative id addresses. Once that
// group exists, the program itself is signalled by both calls.
void signal_program(pid_t program, int signal_number) {
  kill(program, signal_number);  // also before it has made its group
  kill(-program, signal_number);
}

// Follows the shell's convention: a program ended by SIGTERM, signal 15, gives 143.
int exit_status_of(int status) {
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

Programs::Programs(const std::vector<Launch> &launches, const sigset_t &mask,
                   ProgramClock program_clock)
    : clock_(std::move(program_clock)) {
  // Whether started is set decides for all programs if they get the clock's environment or inherit
  // this process's own.
  const bool on_clock = static_cast<bool>(clock_.started);
  for (const Launch &launch : launches) {
    const pid_t id =
        start_program(launch.command_line, mask, on_clock ? &clock_.environment : nullptr);
    if (on_clock) {
      clock_.started(id, launch.command_line.front());
    }
    programs_.push_back({id, launch.rank, std::nullopt, launch});
  }
}

bool Programs::running() const {
  return std::any_of(programs_.begin(), programs_.end(),
                     [](const Program &program) { return !program.status; });
}

std::vector<pid_t> Programs::running_ids() const {
  std::vector<pid_t> ids;
  for (const Program &program : programs_) {
    if (!program.status) {
      ids.push_back(program.id);
    }
  }
  return ids;
}

bool Programs::ended(pid_t id, int wait_status) {
  for (Program &program : programs_) {
    // A process number can be used again once its process is collected, so a program already
    // recorded as ended is passed over.
    if (!program.status && program.id == id) {
      program.status = exit_status_of(wait_status);
      if (WIFSIGNALED(wait_status)) {
        program.signal = WTERMSIG(wait_status);
      }
      if (clock_.ended) {
        // The status is set by now, so running() no longer counts this program and the last one to
        // end passes true.
        clock_.ended(id, !running());
      }
      return true;
    }
  }
  // Not one of the programs, for example an orphan that the run left to this process.
  return false;
}

void Programs::pass_on(int signal_number) const {
  for (const pid_t id : running_ids()) {
    signal_program(id, signal_number);
  }
}

std::vector<ProgramEnd> Programs::ends() const {
  std::vector<ProgramEnd> ends;
  ends.reserve(programs_.size());
  for (const Program &program : programs_) {
    ends.push_back({program.launch.command_line,
                    program.launch.for_all ? std::nullopt : std::optional(program.rank),
                    program.status, program.signal});
  }
  return ends;
}

// The first nonzero status by rank, not by time: if rank 1 ended with 3 and rank 0 with 2, the
// result is 2. The stable sort keeps programs of equal rank in starting order, and one still
// running counts as 0.
int Programs::status() const {
  std::vector<Program> ranked = programs_;
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Program &a, const Program &b) { return a.rank < b.rank; });
  for (const Program &program : ranked) {
    if (program.status.value_or(0) != 0) {
      return *program.status;
    }
  }
  return 0;
}

}  // namespace sim
