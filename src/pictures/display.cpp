#include "pictures/display.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdint>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "common/child_process.h"
#include "common/descriptor_io.h"
#include "common/sleep.h"
#include "common/units.h"
#include "pictures/jpeg_compress.h"
#include "pictures/viewer_children.h"

// The tests' hook: a test program that defines (and exports) this gives a viewer the call does
// not wait for that many milliseconds rather than 10 s, so that a viewer that never reads does
// not hold it up for long. No other program defines it, and the library exports nothing for it.
extern "C" __attribute__((
    weak, visibility("default"))) long long quomc_internal_unwaited_viewer_milliseconds;

namespace {

struct Pipe {
  int read_end;
  int write_end;
};

// Both ends close on exec, so that no other program started meanwhile inherits them.
quomc::Result<Pipe> make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return quomc::system_failure(quomc::Code::Viewer, "pipe error", errno);
  }
  return Pipe{ends[0], ends[1]};
}

quomc::Result<pid_t> start_process() {
  const pid_t pid = fork();
  if (pid < 0) {
    return quomc::system_failure(quomc::Code::Viewer, "error in fork", errno);
  }
  return pid;
}

// The title with every white-space character replaced by an underscore; built before the
// fork so that the viewer process allocates nothing. Null when memory runs out.
char *window_title(const char *title) {
  char *copy = strdup(title != nullptr ? title : "");
  if (copy != nullptr) {
    for (char *c = copy; *c != '\0'; ++c) {
      if (std::isspace(static_cast<unsigned char>(*c))) {
        *c = '_';
      }
    }
  }
  return copy;
}

// A viewer failure that the caller survives: QuomC.h prints it and goes on.
quomc::Failure viewer_failure(std::string message) {
  quomc::Failure failed{quomc::Code::Viewer, std::move(message) + "\n"};
  failed.goes_on = true;
  return failed;
}

void report_start_failure(int status_fd, int error) {
  while (write(status_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
}

// The viewer's standard output goes nowhere: a window left open must not hold the caller's
// own output, such as a pipe into another program.
void silence_standard_output() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

// The viewer process: the picture pipe becomes standard input, then "display" replaces it.
// A failure is reported through the status pipe; the process ends with _exit so that the
// client's buffered output is not flushed a second time from this copy.
[[noreturn]] void run_viewer(const Pipe &picture, const Pipe &status, const char *title) {
  close(picture.write_end);
  close(status.read_end);
  if (picture.read_end != STDIN_FILENO) {
    if (dup2(picture.read_end, STDIN_FILENO) < 0) {
      const int error = errno;
      perror("dup2 error for standard input");
      report_start_failure(status.write_end, error);
      _exit(1);
    }
    close(picture.read_end);
  } else {
    fcntl(STDIN_FILENO, F_SETFD, 0);  // keep it open across exec
  }
  silence_standard_output();
  quomc::close_links_on_exec();  // no robot link, of socket_num or of any handle, reaches it
  execlp("display", "display", "-title", title, static_cast<char *>(nullptr));
  report_start_failure(status.write_end, errno);
  _exit(0);
}

// Waits until the viewer has either replaced itself with "display" (the status pipe closes on
// exec) or reported why it could not. Returns 0 or that errno value.
int viewer_start_error(int status_fd) {
  int error = 0;
  ssize_t got;
  while ((got = read(status_fd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(status_fd);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// Writes the whole picture as JPEG into the pipe by the deadline. The pipe stays open, so that
// it can be watched until the viewer has taken what it holds.
quomc::Compressed send_picture(int write_end, const Picture &picture, long long deadline) {
  fcntl(write_end, F_SETFL, fcntl(write_end, F_GETFL) | O_NONBLOCK);
  quomc::JpegTarget target;
  target.fd = write_end;
  target.deadline = deadline;
  return quomc::compress_picture(target, quomc::kPictureRows, quomc::kPictureColumns, 100, picture);
}

enum class Taken : std::uint8_t { All, ReaderGone, TimedOut };

// Waits until the viewer has read everything the pipe still holds, has closed it, or the
// deadline has passed. A picture that fits into the pipe is written before a viewer that cannot
// open its window has even started: only the pipe tells whether it was taken.
Taken wait_until_taken(int write_end, long long deadline) {
  constexpr long long kLookEveryMilliseconds = 5;
  for (;;) {
    int left = 0;
    if (ioctl(write_end, FIONREAD, &left) != 0 || left == 0) {
      return Taken::All;
    }
    const long long now = quomc::monotonic_milliseconds();
    if (now >= deadline) {
      return Taken::TimedOut;
    }
    pollfd entry{write_end, 0, 0};  // POLLERR comes without asking, once the reader is gone
    if (poll(&entry, 1, static_cast<int>(std::min(kLookEveryMilliseconds, deadline - now))) > 0 &&
        (entry.revents & (POLLERR | POLLHUP)) != 0) {
      return Taken::ReaderGone;
    }
  }
}

// The timer process: after the whole seconds, the viewer is killed. It holds no descriptor but
// the viewer's pidfd, so that it keeps neither the robot link nor a pipe that another thread
// opened meanwhile from being closed.
[[noreturn]] void run_timer(const quomc::Child &viewer, std::int32_t microseconds) {
  constexpr unsigned kFirst = STDERR_FILENO + 1;
  const auto pidfd = static_cast<unsigned>(viewer.pidfd);
  const bool closed = viewer.pidfd >= static_cast<int>(kFirst)
                          ? (pidfd == kFirst || close_range(kFirst, pidfd - 1, 0) == 0) &&
                                close_range(pidfd + 1, ~0U, 0) == 0
                          : close_range(kFirst, ~0U, 0) == 0;
  const int link = socket_num;
  if (!closed && link > STDERR_FILENO && link != viewer.pidfd) {
    close(link);  // a kernel without close_range: at least the robot link goes
  }
  quomc::sleep_microseconds(microseconds);
  quomc::signal_child(viewer, SIGKILL);
  _exit(0);
}

// Whole seconds of the duration without its sign, in microseconds, capped to 32 bits.
std::int32_t timer_microseconds(double duration) {
  return quomc::microseconds(std::trunc(std::fabs(duration)));
}

long long unwaited_milliseconds() {
  constexpr long long kUnwaitedMilliseconds = 10000;
  const long long *hook = &quomc_internal_unwaited_viewer_milliseconds;
  return hook != nullptr && *hook > 0 ? *hook : kUnwaitedMilliseconds;
}

// How long the viewer has to read the picture: the shown seconds of a positive duration, at
// least 1 s; 10 s when the call does not wait for the viewer.
long long writing_milliseconds(double duration) {
  if (!(duration > 0)) {
    return unwaited_milliseconds();
  }
  const long long shown = timer_microseconds(duration) / 1000;
  return shown < 1000 ? 1000 : shown;
}

constexpr char kStoppedReading[] =
    "rDisplayPicture: \"display\" stopped reading before it had the whole picture";

// How a viewer that ended by itself before it had the whole picture is reported.
std::string early_end(int status) {
  char message[160];
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return kStoppedReading;
  }
  if (WIFEXITED(status)) {
    std::snprintf(message, sizeof message,
                  "rDisplayPicture: \"display\" could not show the picture: it ended with exit "
                  "status %d (is there a display to show it on?)",
                  WEXITSTATUS(status));
  } else {
    std::snprintf(message, sizeof message,
                  "rDisplayPicture: \"display\" could not show the picture: it was ended by "
                  "signal %d (%s)",
                  WTERMSIG(status), strsignal(WTERMSIG(status)));
  }
  return message;
}

// The viewer that closed its input before it had the whole picture: reaped, and reported by
// how it ended. One that ends at once is given a moment to do so; one that stays is killed.
std::string end_early_viewer(const quomc::Child &viewer) {
  constexpr int kMomentToEndMilliseconds = 200;
  if (const std::optional<int> status =
          quomc::reap_if_ended_within(viewer, kMomentToEndMilliseconds)) {
    return early_end(*status);
  }
  quomc::kill_and_reap(viewer);
  return kStoppedReading;
}

// Feeds the started viewer the picture by the deadline; the message of why it did not take all
// of it (the viewer is gone then), or an empty one.
std::string feed(const quomc::Child &viewer, int write_end, const Picture &picture,
                 long long deadline) {
  const quomc::Compressed sent = send_picture(write_end, picture, deadline);
  const Taken taken = sent.written     ? wait_until_taken(write_end, deadline)
                      : sent.timed_out ? Taken::TimedOut
                                       : Taken::ReaderGone;
  close(write_end);
  if (taken == Taken::TimedOut) {
    quomc::kill_and_reap(viewer);
    return "rDisplayPicture: \"display\" did not read the picture in time";
  }
  if (taken == Taken::ReaderGone) {
    return end_early_viewer(viewer);
  }
  return {};
}

enum class Shown : std::uint8_t { Showing, NotStarted, Failed };

// Starts the viewer and feeds it the picture by the deadline. A pipe or a process that cannot
// be made is a failure; for a viewer that cannot be started or does not take the picture,
// trouble says why, and the viewer is gone then.
quomc::Result<Shown> show(const Picture &picture, const char *title, long long deadline,
                          quomc::Child &viewer, std::string &trouble) {
  quomc::Result<Pipe> made_picture_pipe = make_pipe();
  if (!made_picture_pipe) {
    return std::move(made_picture_pipe.failure());
  }
  quomc::Result<Pipe> made_status_pipe = make_pipe();
  if (!made_status_pipe) {
    return std::move(made_status_pipe.failure());
  }
  const Pipe picture_pipe = made_picture_pipe.value();
  const Pipe status_pipe = made_status_pipe.value();
  quomc::Result<pid_t> started = start_process();
  if (!started) {
    return std::move(started.failure());
  }
  if (started.value() == 0) {
    run_viewer(picture_pipe, status_pipe, title);
  }
  viewer = quomc::with_pidfd(started.value());
  close(picture_pipe.read_end);
  close(status_pipe.write_end);

  if (const int error = viewer_start_error(status_pipe.read_end); error != 0) {
    close(picture_pipe.write_end);
    quomc::wait_for(viewer.pid);
    trouble = std::string("rDisplayPicture: cannot start \"display\": ") + std::strerror(error);
    return Shown::NotStarted;
  }
  trouble = feed(viewer, picture_pipe.write_end, picture, deadline);
  return trouble.empty() ? Shown::Showing : Shown::Failed;
}

// Leaves the viewer open, or closes it after the whole seconds of the duration through a timer
// process, waiting for that where the duration is positive.
quomc::Status close_later(const quomc::Child &viewer, double duration) {
  if (duration == 0 || std::isnan(duration)) {
    quomc::leave_running(viewer.pid, -1);
    return {};
  }
  quomc::Result<pid_t> started = start_process();
  if (!started) {
    return std::move(started.failure());
  }
  const pid_t timer = started.value();
  if (timer == 0) {
    run_timer(viewer, timer_microseconds(duration));
  }
  if (duration > 0) {
    quomc::wait_for(timer);
    quomc::kill_and_reap(viewer);  // killed by now: reaped so that it leaves no zombie
  } else {
    quomc::leave_running(viewer.pid, timer);
  }
  return {};
}

// After a viewer that failed, a positive duration still takes its whole seconds from the start
// of the call, as it would have with the picture shown. The clock counts whole milliseconds, so
// the call began up to one after started, and now is up to one later than it says: one more
// millisecond keeps the seconds whole.
void keep_the_timing(double duration, long long started) {
  if (duration > 0) {
    const long long end = started + timer_microseconds(duration) / 1000 + 1;
    const long long left = end - quomc::monotonic_milliseconds();
    if (left > 0) {
      quomc::sleep_microseconds(static_cast<std::int32_t>(left * 1000));
    }
  }
}

}  // namespace

quomc::Status quomc::display(const Picture &picture, double duration, const char *title) {
  const long long started = quomc::monotonic_milliseconds();
  const long long deadline = started + writing_milliseconds(duration);
  quomc::reap_ended_children();
  char *shown_title = window_title(title);
  if (shown_title == nullptr) {
    quomc::Failure failed =
        viewer_failure("rDisplayPicture: not enough memory for the window title");
    failed.code = quomc::Code::Memory;
    return failed;
  }
  quomc::Child viewer;
  std::string trouble;
  quomc::Result<Shown> shown = show(picture, shown_title, deadline, viewer, trouble);
  std::free(shown_title);
  quomc::Status closed;
  if (!shown) {
    closed = std::move(shown.failure());
  } else if (shown.value() == Shown::Showing) {
    closed = close_later(viewer, duration);
  } else {
    if (shown.value() == Shown::Failed) {
      keep_the_timing(duration, started);
    }
    closed = viewer_failure(trouble);
  }
  if (viewer.pidfd >= 0) {
    close(viewer.pidfd);
  }
  return closed;
}
