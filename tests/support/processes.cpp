/*
 * Finds the test's child processes and their descriptors by reading Linux's /proc, and ends the
 * children that are left. A process can vanish between being listed and being read, so a failed
 * read becomes an empty text, -1 or a skipped entry instead of an error. Waiting for a file is
 * done by polling through eventually.
 */
#include "processes.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace quomc_test {

namespace {

// The whole of a small file, "" when the process is gone. Plain read(): a file stream
// would throw when the process ends while it is read.
std::string proc_file(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return "";
  }
  std::string text;
  char chunk[512];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

// The parent's pid from /proc/PID/stat; the program name before it may hold any character.
pid_t parent_of(const std::string &pid) {
  const std::string stat = proc_file("/proc/" + pid + "/stat");
  // In "42 (a) b) S 17" the last ')' ends the name; skipping four characters from it leaves 17.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 4 >= stat.size()) {
    return -1;
  }
  return static_cast<pid_t>(std::atol(stat.c_str() + name_end + 4));  // ") S PPID"
}

}  // namespace

// The numeric names in a /proc directory.
std::vector<std::string> numeric_entries(const std::string &directory) {
  std::vector<std::string> names;
  DIR *listing = opendir(directory.c_str());
  if (listing == nullptr) {
    return names;
  }
  while (const dirent *entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      names.push_back(name);
    }
  }
  closedir(listing);
  return names;
}

std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  for (const std::string &pid : numeric_entries("/proc")) {
    if (parent_of(pid) == getpid()) {
      children.push_back(static_cast<pid_t>(std::stol(pid)));
    }
  }
  return children;
}

std::map<int, std::string> open_descriptors(pid_t pid) {
  std::map<int, std::string> descriptors;
  const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
  const std::string prefix = directory + "/";
  for (const std::string &fd : numeric_entries(directory)) {
    char target[4096];
    // readlink adds no terminating zero, so length sets the end of the string. A descriptor closed
    // since the listing fails here and is left out.
    const ssize_t length = readlink((prefix + fd).c_str(), target, sizeof target);
    if (length >= 0) {
      descriptors[std::stoi(fd)] = std::string(target, static_cast<std::size_t>(length));
    }
  }
  return descriptors;
}

std::string program_name(pid_t pid) {
  const std::string name = proc_file("/proc/" + std::to_string(pid) + "/comm");
  // comm ends in a newline, and the kernel cuts long program names to 15 characters.
  return name.substr(0, name.find('\n'));
}

bool wait_for_file(const std::string &path, std::chrono::milliseconds timeout) {
  // Existence is enough: the file may still be empty.
  return eventually([&] { return access(path.c_str(), F_OK) == 0; }, timeout);
}

pid_t read_pid(const std::string &path) {
  const std::string text = proc_file(path);
  // Check for -1 before passing the result to kill, where it addresses every process the caller
  // may signal.
  return text.empty() ? -1 : static_cast<pid_t>(std::atol(text.c_str()));
}

void end_child_processes() {
  for (pid_t child : child_processes()) {
    kill(child, SIGKILL);
    // SIGKILL cannot be caught, so the child does end; without this wait it would stay a zombie
    // and still be listed.
    waitpid(child, nullptr, 0);
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace quomc_test
