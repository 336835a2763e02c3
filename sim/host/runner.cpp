#include "runner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace sim {

std::vector<std::string> substitute_device(const std::vector<std::string> &command_line,
                                           std::string_view device_path) {
  std::vector<std::string> result = command_line;
  for (std::size_t i = 1; i < result.size(); ++i) {
    std::string &argument = result[i];
    for (std::size_t at = argument.find("{}"); at != std::string::npos;
         at = argument.find("{}", at + device_path.size())) {
      argument.replace(at, 2, device_path);
    }
  }
  return result;
}

pid_t start_program(const std::vector<std::string> &command_line, const sigset_t &mask) {
  std::vector<char *> arguments;
  arguments.reserve(command_line.size() + 1);
  for (const std::string &argument : command_line) {
    arguments.push_back(const_cast<char *>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot start the program");
  }
  if (child == 0) {
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execvp(arguments[0], arguments.data());
    std::fprintf(stderr, "quomc-sim: cannot run %s: %s\n", arguments[0], std::strerror(errno));
    _exit(127);
  }
  return child;
}

int exit_status_of(int status) {
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

}  // namespace sim
