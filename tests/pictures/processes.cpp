/*
 * Reads Linux's /proc to tell a test which processes it has started and which descriptors they
 * hold, and polls for files that programs write. The listing of children also drives the final
 * clean-up, which kills and reaps each one.
 */
#include "processes.h"

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace quomc_test {

namespace fs = std::filesystem;

namespace {

// The parent's pid from /proc/PID/stat; the program name before it may hold any character.
pid_t parent_of(const fs::path &process) {
  std::ifstream in(process / "stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The last ')' ends the name even if the name holds one: in "12 (a) b) S 7 ...", the parent's
  // pid starts four characters after it.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 4 >= stat.size()) {
    return -1;
  }
  return static_cast<pid_t>(std::atol(stat.c_str() + name_end + 4));  // ") S PPID"
}

}  // namespace

std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  // With an error code, a directory that cannot be opened yields an empty loop, not an exception.
  std::error_code error;
  for (const auto &entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos &&
        parent_of(entry.path()) == getpid()) {
      children.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return children;
}

std::map<int, std::string> open_descriptors(pid_t pid) {
  std::map<int, std::string> descriptors;
  std::error_code error;
  const fs::path directory = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto &entry : fs::directory_iterator(directory, error)) {
    // A descriptor closed since the listing keeps its number here, with an empty target.
    std::error_code unreadable;
    const fs::path target = fs::read_symlink(entry.path(), unreadable);
    descriptors[std::stoi(entry.path().filename().string())] = target.string();
  }
  return descriptors;
}

std::string program_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool wait_for_file(const std::string &path, std::chrono::milliseconds timeout) {
  return eventually([&] { return fs::exists(path); }, timeout);
}

pid_t read_pid(const std::string &path) {
  std::ifstream in(path);
  // Stays -1 when the file is missing or empty.
  pid_t pid = -1;
  in >> pid;
  return pid;
}

void end_child_processes() {
  for (pid_t child : child_processes()) {
    kill(child, SIGKILL);
    // Unreaped, a killed child would remain in /proc as a zombie and be listed again.
    waitpid(child, nullptr, 0);
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace quomc_test
