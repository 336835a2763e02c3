/*
 * Launches programs with fork and exec, waits for them under a time limit and clears away whatever
 * they leave running. run_to_end builds on start_process, whose process group lets a timeout kill
 * the whole group at once. end_descendants catches orphans that left their group, which relies on
 * become_subreaper having run first.
 */
#include "grading/class/child_processes.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "host/run_scope.h"

namespace sim::grade {

pid_t start_process(const std::vector<std::string> &argv, int output_fd,
                    const std::string &folder) {
  // The pointers borrow the strings in argv, and execvp needs the closing null. Building the array
  // before fork spares the child any allocation.
  std::vector<char *> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string &argument : argv) {
    arguments.push_back(const_cast<char *>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error(std::string("cannot start a process: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // The child's pid becomes its group id, so kill(-pid) in run_to_end reaches its children too.
    setpgid(0, 0);
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
      // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
      // otherwise run or be flushed twice.
      _exit(127);
    }
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    dup2(output_fd, STDOUT_FILENO);
    dup2(output_fd, STDERR_FILENO);
    execvp(arguments[0], arguments.data());
    std::fprintf(stderr, "cannot run %s: %s\n", arguments[0], std::strerror(errno));
    _exit(127);
  }
  return pid;
}

int run_to_end(const std::vector<std::string> &argv, const std::string &output_path,
               double seconds) {
  // O_CLOEXEC closes this descriptor at exec; the dup2 copies on 1 and 2 don't inherit the flag
  // and stay open.
  const int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) {
    return -1;
  }
  pid_t pid = -1;
  try {
    pid = start_process(argv, output);
  } catch (const std::runtime_error &) {
    close(output);
    return -1;
  }
  close(output);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

std::string describe_wait_status(int status) {
  if (WIFSIGNALED(status)) {
    return std::string("killed by SIG") + sigabbrev_np(WTERMSIG(status));
  }
  return "exited " + std::to_string(WEXITSTATUS(status));
}

void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<pid_t> descendants() { return sim::descendants(); }

void end_descendants() {
  // Each pass looks again, because a process may fork between the listing and its kill.
  for (std::vector<pid_t> left = descendants(); !left.empty(); left = descendants()) {
    for (const pid_t pid : left) {
      kill(pid, SIGKILL);
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

std::string own_path() {
  char path[4096];
  // readlink adds no terminating null, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "quomc-grade";
}

}  // namespace sim::grade
