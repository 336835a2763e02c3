/*
 * Finds the run's processes by following parent links through /proc, and ends them with SIGTERM
 * and then SIGKILL. end_session queues a deadline in endings_, milliseconds_to_next_kill says how
 * long a caller may sleep before the earliest one, and kill_due acts on those that have passed.
 * end_everything replaces that queue with one deadline for all and loops, collecting children
 * through reap, until none is left.
 */
#include "host/run_scope.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace sim {
namespace {

struct ProcessEntry {
  pid_t parent = 0;
  pid_t session = 0;
};

// The parent and session of a process from /proc/PID/stat, whose second field, the command's
// name in parentheses, may hold blanks and parentheses of its own.
bool read_entry(const std::string &pid, ProcessEntry &entry) {
  std::ifstream stat_file("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) {
    return false;
  }
  // The last parenthesis ends the name: in "7 (a) b) S 1 7 7" the first would cut it short.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) {
    return false;
  }
  char state = 0;
  long parent = 0;
  long group = 0;
  long session = 0;
  // The group is read only to reach the session behind it.
  if (std::sscanf(line.c_str() + name_end + 1, " %c %ld %ld %ld", &state, &parent, &group,
                  &session) != 4) {
    return false;
  }
  entry = {static_cast<pid_t>(parent), static_cast<pid_t>(session)};
  return true;
}

std::map<pid_t, ProcessEntry> process_table() {
  std::map<pid_t, ProcessEntry> table;
  DIR *folder = opendir("/proc");
  if (folder == nullptr) {
    return table;
  }
  while (const dirent *item = readdir(folder)) {
    const std::string name = item->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    ProcessEntry entry;
    // A process may end between the listing and this read; it is then left out.
    if (read_entry(name, entry)) {
      table[static_cast<pid_t>(std::stol(name))] = entry;
    }
  }
  closedir(folder);
  return table;
}

void signal_all(const std::vector<pid_t> &processes, int signal_number) {
  for (const pid_t process : processes) {
    kill(process, signal_number);
    if (signal_number == SIGTERM) {
      kill(process, SIGCONT);  // a stopped process could not end
    }
  }
}

// WNOWAIT leaves an ended child for reap to collect. waitid also succeeds when children exist but
// none has ended, so only ECHILD means there are none.
bool has_children() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 || errno != ECHILD;
}

}  // namespace

std::vector<pid_t> descendants(pid_t session) {
  const std::map<pid_t, ProcessEntry> table = process_table();
  std::vector<pid_t> found;
  std::vector<pid_t> parents{getpid()};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (const auto &[pid, entry] : table) {
      if (entry.parent == parent) {
        // Followed whatever its session, since a process of the wanted session may sit below one
        // of another.
        parents.push_back(pid);
        if (session == 0 || entry.session == session) {
          found.push_back(pid);
        }
      }
    }
  }
  return found;
}

RunScope::RunScope() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot collect the run's processes");
  }
}

void RunScope::reap(const std::function<void(pid_t, int)> &ended) {
  int status = 0;
  // Several endings can share one SIGCHLD, so this goes on until waitpid gives 0 (children still
  // running) or -1 (no children).
  for (pid_t child; (child = waitpid(-1, &status, WNOHANG)) > 0;) {
    ended(child, status);
  }
}

void RunScope::end_session(pid_t session) {
  const std::vector<pid_t> left = descendants(session);
  if (left.empty()) {
    return;
  }
  signal_all(left, SIGTERM);
  endings_.push_back({session, std::chrono::steady_clock::now() + kEndingGrace});
}

int RunScope::milliseconds_to_next_kill() const {
  if (endings_.empty()) {
    return -1;
  }
  const auto next =
      std::min_element(endings_.begin(), endings_.end(), [](const Ending &a, const Ending &b) {
        return a.kill_at < b.kill_at;
      })->kill_at;
  // Rounded up: with 0.4 ms left, rounding down would give 0 and wake the caller before the kill
  // is due.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

void RunScope::kill_due() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(endings_, [&](const Ending &ending) {
    if (ending.kill_at > now) {
      return false;
    }
    // Looked up afresh, so that processes started during the grace are included and those already
    // gone are not signalled.
    signal_all(descendants(ending.session), SIGKILL);
    return true;
  });
}

void RunScope::end_everything(SignalWatch &signals, const std::function<void(pid_t, int)> &ended) {
  // The SIGTERM below starts a new grace for everything, so the separate deadlines no longer
  // matter.
  endings_.clear();
  signal_all(descendants(), SIGTERM);
  auto kill_at = std::chrono::steady_clock::now() + kEndingGrace;
  while (true) {
    reap(ended);
    const std::vector<pid_t> left = descendants();
    // The table is empty when /proc cannot be opened, so the kernel is asked about children as
    // well.
    if (left.empty() && !has_children()) {
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= kill_at) {
      signal_all(left, SIGKILL);  // and again for whatever they started meanwhile
    }
    // Woken by SIGCHLD; looked at again every few milliseconds for processes that are not
    // children of this one, whose end no signal tells.
    pollfd watched{signals.descriptor(), POLLIN, 0};
    poll(&watched, 1, 20);
    while (const int signal_number = signals.take()) {
      if (is_termination(signal_number)) {
        // The next pass finds the deadline reached and sends SIGKILL.
        kill_at = now;
      }
    }
  }
}

}  // namespace sim
