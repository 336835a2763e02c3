#include "pictures/viewer_children.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/descriptor_io.h"

namespace quomc {
namespace {

struct LeftRunning {
  pid_t viewer;
  pid_t timer;  // -1 once reaped, or for none
};

std::mutex record_mutex;
std::vector<LeftRunning> record;  // guarded by record_mutex

// Reaps pid if it has ended; true also when it is no child to wait for any more (the client
// reaped it itself).
bool reaped(pid_t pid) {
  pid_t got;
  while ((got = waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
  }
  return got != 0;
}

// True for an entry that is done with: the timer gone first, then the viewer.
bool reap_entry(LeftRunning &entry) {
  if (entry.timer > 0 && reaped(entry.timer)) {
    entry.timer = -1;
  }
  return entry.timer <= 0 && reaped(entry.viewer);
}

// Waits up to milliseconds for child to end, without reaping it; true once it has.
bool ended_within(const Child &child, int milliseconds) {
  if (child.pidfd >= 0) {
    pollfd entry{child.pidfd, POLLIN, 0};
    const long long deadline = monotonic_milliseconds() + milliseconds;
    int ready;
    while ((ready = poll(&entry, 1, static_cast<int>(deadline - monotonic_milliseconds()))) < 0 &&
           errno == EINTR) {
    }
    return ready > 0;
  }
  const long long deadline = monotonic_milliseconds() + milliseconds;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0) {
      return true;
    }
    if (monotonic_milliseconds() >= deadline) {
      return false;
    }
    const timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

Child with_pidfd(pid_t pid) {
  const long pidfd = syscall(SYS_pidfd_open, pid, 0);
  return Child{pid, pidfd >= 0 ? static_cast<int>(pidfd) : -1};
}

void signal_child(const Child &child, int signal) {
  if (child.pidfd >= 0) {
    syscall(SYS_pidfd_send_signal, child.pidfd, signal, nullptr, 0);
  } else {
    kill(child.pid, signal);
  }
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::optional<int> reap_if_ended_within(const Child &child, int milliseconds) {
  if (!ended_within(child, milliseconds)) {
    return std::nullopt;
  }
  return wait_for(child.pid);
}

int kill_and_reap(const Child &child) {
  signal_child(child, SIGKILL);
  return wait_for(child.pid);
}

void leave_running(pid_t viewer, pid_t timer) {
  const std::lock_guard lock(record_mutex);
  record.push_back(LeftRunning{viewer, timer});
}

void reap_ended_children() {
  const std::lock_guard lock(record_mutex);
  std::erase_if(record, reap_entry);
}

}  // namespace quomc
