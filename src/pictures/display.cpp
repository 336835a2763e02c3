// rDisplayPicture: the picture in ImageMagick's "display", fed as JPEG through a pipe, and the
// timer process that closes the viewer again.
#include "api.h"

#include <cerrno>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <utility>

#include "common/child_process.h"
#include "common/sleep.h"
#include "common/units.h"
#include "common/boundary.h"
#include "link/handle.h"
#include "common/descriptor_io.h"
#include "jpeg_compress.h"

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

// The viewers and timers that earlier calls left running. Each is reaped, by its own pid, once
// it has ended; the client's other children are never waited for.
constexpr int kMostLeftRunning = 256;
pid_t left_running[kMostLeftRunning];
int left_running_count = 0;

void reap_ended_children() {
  int kept = 0;
  for (int i = 0; i < left_running_count; ++i) {
    const pid_t pid = left_running[i];
    pid_t got;
    while ((got = waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0) {
      left_running[kept++] = pid;
    }
  }
  left_running_count = kept;
}

void leave_running(pid_t pid) {
  if (left_running_count < kMostLeftRunning) {
    left_running[left_running_count++] = pid;
  }
}

void wait_for(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void kill_and_reap(pid_t pid) {
  kill(pid, SIGKILL);
  wait_for(pid);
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
  quomc::close_links_on_exec();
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

// Writes the whole picture as JPEG into the pipe by the deadline and closes it, so that the
// viewer sees the end of its input.
quomc::Compressed send_picture(int write_end, const Picture &picture, long long deadline) {
  fcntl(write_end, F_SETFL, fcntl(write_end, F_GETFL) | O_NONBLOCK);
  quomc::JpegTarget target;
  target.fd = write_end;
  target.deadline = deadline;
  const quomc::Compressed sent =
      quomc::compress_picture(target, quomc::kPictureRows, quomc::kPictureColumns, 100, picture);
  close(write_end);
  return sent;
}

// The timer process: after the whole seconds, the viewer is killed.
[[noreturn]] void run_timer(pid_t viewer, std::int32_t microseconds) {
  quomc::close_links();
  quomc::sleep_microseconds(microseconds);
  kill(viewer, SIGKILL);
  _exit(0);
}

// Whole seconds of the duration without its sign, in microseconds, capped to 32 bits.
std::int32_t timer_microseconds(double duration) {
  return quomc::microseconds(std::trunc(std::fabs(duration)));
}

// How long the viewer has to read the picture: the shown seconds of a positive duration, at
// least 1 s; 10 s when the call does not wait for the viewer.
long long writing_milliseconds(double duration) {
  constexpr long long kUnwaitedMilliseconds = 10000;
  if (!(duration > 0)) {
    return kUnwaitedMilliseconds;
  }
  const long long shown = timer_microseconds(duration) / 1000;
  return shown < 1000 ? 1000 : shown;
}

// Starts the viewer and feeds it the picture by the deadline and returns its pid. A viewer that
// could not be started or did not take the whole picture in time is a failure that the caller
// survives (the viewer is gone then); a pipe or a process that cannot be made is one it does
// not.
quomc::Result<pid_t> show(const Picture &picture, const char *title, long long deadline) {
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
    return started;
  }
  const pid_t viewer = started.value();
  if (viewer == 0) {
    run_viewer(picture_pipe, status_pipe, title);
  }
  close(picture_pipe.read_end);
  close(status_pipe.write_end);

  if (const int error = viewer_start_error(status_pipe.read_end); error != 0) {
    close(picture_pipe.write_end);
    wait_for(viewer);
    return viewer_failure(std::string("rDisplayPicture: cannot start \"display\": ") +
                          std::strerror(error));
  }
  const quomc::Compressed sent = send_picture(picture_pipe.write_end, picture, deadline);
  if (!sent.written) {
    kill_and_reap(viewer);
    return viewer_failure(
        sent.timed_out
            ? "rDisplayPicture: \"display\" did not read the picture in time"
            : "rDisplayPicture: \"display\" stopped reading before it had the whole picture");
  }
  return viewer;
}

quomc::Status display(const Picture &picture, double duration, const char *title) {
  const long long deadline = quomc::monotonic_milliseconds() + writing_milliseconds(duration);
  reap_ended_children();
  char *shown_title = window_title(title);
  if (shown_title == nullptr) {
    quomc::Failure failed =
        viewer_failure("rDisplayPicture: not enough memory for the window title");
    failed.code = quomc::Code::Memory;
    return failed;
  }
  quomc::Result<pid_t> shown = show(picture, shown_title, deadline);
  std::free(shown_title);
  if (!shown) {
    return std::move(shown.failure());
  }
  const pid_t viewer = shown.value();
  if (duration == 0 || std::isnan(duration)) {
    leave_running(viewer);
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
    wait_for(timer);
    kill_and_reap(viewer);  // killed by now: reaped so that it leaves no zombie
  } else {
    leave_running(viewer);
    leave_running(timer);
  }
  return {};
}

}  // namespace

extern "C" void rDisplayPicture(Picture pic, double duration, const char *title) {
  quomc::at_c_boundary("rDisplayPicture", [&]() { return display(pic, duration, title); });
}

extern "C" int quomc_show_picture(const Picture *picture, double seconds, const char *title) {
  return quomc::at_handle_boundary([&]() -> quomc::Status {
    if (picture == nullptr) {
      return quomc::refusal("no picture given");
    }
    return display(*picture, seconds, title);
  });
}
