/*
 * Carries out a single run: starts the sim with its output on a pipe, watches it against the
 * limits, ends whatever is left and writes the output and result files. do_one_run leads; watch
 * loops until the sim has been reaped, noting in Ending the first limit passed, while CappedOutput
 * keeps a bounded part of what was printed. A signal handler shares only the flag stopping with
 * that loop. contain_program is a separate entry that sets limits on its own process and then
 * replaces itself with the program.
 */
#include "grading/class/one_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "grading/class/child_processes.h"
#include "grading/class/class_plan.h"

namespace sim::grade {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGraceSeconds = 3;  // from SIGTERM to the sim to SIGKILL to everything
constexpr auto kWatchEvery = std::chrono::milliseconds(100);
constexpr char kLineBuffer[] = "/usr/bin/stdbuf";

// The first half of the limit and the last half; whatever lies between is left out.
class CappedOutput {
 public:
  // Halving rounds down, so an odd limit keeps one byte less: 11 gives two halves of 5.
  explicit CappedOutput(std::size_t limit) : half_(limit / 2) {}

  void add(const char *bytes, std::size_t size) {
    total_ += size;
    // Fills the head first and sends the rest to the tail. With half_ 5 and 3 bytes in the head, a
    // chunk of 6 puts 2 in the head and 4 in the tail; a full head takes 0.
    const std::size_t to_head = std::min(size, half_ - std::min(half_, head_.size()));
    head_.append(bytes, to_head);
    tail_.append(bytes + to_head, size - to_head);
    // The tail may grow to twice its share before it is cut, so the costly erase at the front does
    // not happen on every add.
    if (tail_.size() > 2 * half_) {
      tail_.erase(0, tail_.size() - half_);
    }
  }

  std::size_t total() const { return total_; }

  std::string text() const {
    // Up to this total the tail has not been cut yet, so head and tail together are the whole
    // output.
    if (total_ <= 2 * half_) {
      return head_ + tail_;
    }
    std::string kept = tail_.size() > half_ ? tail_.substr(tail_.size() - half_) : tail_;
    const std::size_t line = kept.find('\n');
    if (line != std::string::npos && line + 1 < kept.size()) {
      kept.erase(0, line + 1);  // from the start of a line
    }
    // Counted after the cut to a line start, so those bytes are included. With half_ 5 and 12
    // bytes without a newline, 5 + 5 are kept and 2 are reported as left out.
    const std::size_t left_out = total_ - head_.size() - kept.size();
    return head_ + "\n[... " + std::to_string(left_out) + " bytes left out ...]\n" + kept;
  }

 private:
  std::size_t half_;
  std::string head_, tail_;
  std::size_t total_ = 0;
};

struct Ending {
  std::string why;  // "wall limit", "output limit", "process limit", or ""
};

void signal_sim(pid_t sim, int signal) { kill(sim, signal); }

// A handler may interrupt the loop anywhere, so it does no more than set this flag, whose type can
// be written in one step.
volatile std::sig_atomic_t stopping = 0;

void note_stop(int /*signal*/) { stopping = 1; }

// SIGTERM from the grading (its Ctrl-C) ends the run as its limits do, but leaves no result,
// so that the next grading does the run again.
void stop_on_termination() {
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

// Reads the sim's output until it ends, ending it when a limit is passed.
int watch(pid_t sim, int output, const nlohmann::json &limits, CappedOutput &captured,
          Ending &ending) {
  const auto start = Clock::now();
  const double wall = limits.value("wall_seconds", 120.0);
  const auto most_output = static_cast<std::size_t>(limits.value("output_bytes", 1 << 20));
  const auto most_processes = static_cast<std::size_t>(limits.value("processes", 64));
  std::optional<Clock::time_point> killing_at;
  auto next_watch = start;
  int status = 0;
  bool ended = false;
  while (!ended) {
    pollfd ready{output, POLLIN, 0};
    // Waits 20 ms at most, so a silent sim is still held to its wall time.
    poll(&ready, 1, 20);
    char bytes[65536];
    const ssize_t got =
        (ready.revents & (POLLIN | POLLHUP)) != 0 ? read(output, bytes, sizeof bytes) : 0;
    if (got > 0) {
      captured.add(bytes, static_cast<std::size_t>(got));
    }
    // Does not block. Output may still be in the pipe when the sim has ended; do_one_run fetches
    // it with drain.
    ended = waitpid(sim, &status, WNOHANG) == sim;
    const auto now = Clock::now();
    std::string why;
    // A stop goes before the limits, and the processes are counted last and only every
    // kWatchEvery, as listing them costs more than the other tests.
    if (stopping != 0) {
      why = "stopped";
    } else if (wall > 0 && std::chrono::duration<double>(now - start).count() > wall) {
      why = "wall limit";
    } else if (captured.total() > most_output) {
      why = "output limit";
    } else if (now >= next_watch) {
      next_watch = now + kWatchEvery;
      // With a limit of 64, the sim and 64 others pass and the 66th process ends the run.
      if (descendants().size() > most_processes + 1) {  // the sim is one of them
        why = "process limit";
      }
    }
    // Only the first reason is kept, so later passes neither rename it nor restart the grace time.
    // A sim that has just been reaped is not signalled, as its pid is free for reuse.
    if (!why.empty() && ending.why.empty() && !ended) {
      ending.why = why;
      signal_sim(sim, SIGTERM);
      killing_at = now + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(kGraceSeconds));
    }
    // Repeated on each pass until the sim is reaped, which also catches processes started since
    // the last one.
    if (killing_at && now > *killing_at && !ended) {
      end_descendants();
    }
  }
  return status;
}

// What is left in the pipe once every writer has ended.
void drain(int output, CappedOutput &captured) {
  char bytes[65536];
  for (ssize_t got; (got = read(output, bytes, sizeof bytes)) > 0;) {
    captured.add(bytes, static_cast<std::size_t>(got));
  }
}

}  // namespace

// An unset wall limit becomes 0, which watch takes as no limit.
nlohmann::json limits_json(const Limits &limits) {
  return {{"wall_seconds", limits.wall_seconds.value_or(0)},
          {"output_bytes", limits.output_bytes},
          {"memory_megabytes", limits.memory_megabytes},
          {"processes", limits.processes}};
}

int do_one_run(const std::string &run_file) {
  nlohmann::json run;
  try {
    run = nlohmann::json::parse(read_file(run_file));
  } catch (const std::exception &error) {
    std::fprintf(stderr, "quomc-grade: %s: %s\n", run_file.c_str(), error.what());
    return 1;
  }
  const std::string folder = std::filesystem::path(run_file).parent_path().string();
  // Old files go first, so that a run which fails early cannot be taken for done by its earlier
  // result.
  for (const char *old : {"report.json", "track.csv", "trace.png", kResultFile, kOutputFile}) {
    std::remove((folder + "/" + old).c_str());
  }
  // Must come before the sim starts: a subreaper adopts only processes orphaned after it is set.
  become_subreaper();
  stop_on_termination();
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    std::perror("quomc-grade: pipe");
    return 1;
  }
  const auto start = Clock::now();
  pid_t sim = -1;
  try {
    sim = start_process(run["sim"].get<std::vector<std::string>>(), pipe_ends[1], folder);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "quomc-grade: %s\n", error.what());
    return 1;
  }
  // With this copy open, drain would never see the end of the pipe and would wait for ever.
  close(pipe_ends[1]);
  CappedOutput captured(static_cast<std::size_t>(run["limits"].value("output_bytes", 1 << 20)));
  Ending ending;
  const int status = watch(sim, pipe_ends[0], run["limits"], captured, ending);
  // Must precede drain, which blocks for as long as any leftover process holds the pipe open.
  end_descendants();  // what the programs left behind
  drain(pipe_ends[0], captured);
  close(pipe_ends[0]);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  nlohmann::json result{
      {"inputs", run["inputs"]},
      {"sim", describe_wait_status(status)},
      {"sim_status", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)},
      {"limit", ending.why.empty() ? nlohmann::json(nullptr) : nlohmann::json(ending.why)},
      {"wall_seconds", wall},
      {"output_bytes", captured.total()}};
  try {
    write_file(folder + "/" + kOutputFile, captured.text());
    // The output is already written at this point, but without a result file the run counts as not
    // done.
    if (ending.why == "stopped") {
      return 1;
    }
    write_file(folder + "/" + kResultFile, result.dump(1) + "\n");
  } catch (const std::exception &error) {
    std::fprintf(stderr, "quomc-grade: %s\n", error.what());
    return 1;
  }
  return 0;
}

// Resource limits and environment survive exec, so they are set here and then hold for the
// program. On success execvp does not return and this process becomes the program.
int contain_program(int argc, char **argv) {
  // argv: quomc-grade --contain MEGABYTES -- PROGRAM [ARG]...
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "quomc-grade: --contain MEGABYTES -- PROGRAM [ARG]...\n");
    return 2;
  }
  // Megabytes to bytes: 1024 << 20 is 1073741824.
  const rlim_t bytes = static_cast<rlim_t>(std::strtoll(argv[2], nullptr, 10)) << 20;
  const rlimit memory{bytes, bytes};
  setrlimit(RLIMIT_AS, &memory);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // Python buffers its own output, which stdbuf does not reach.
  setenv("PYTHONUNBUFFERED", "1", 1);
  std::vector<char *> program;
  // Without stdbuf the program is run directly, with its own buffering.
  if (access(kLineBuffer, X_OK) == 0) {
    for (const char *part : {kLineBuffer, "-oL", "-eL"}) {
      program.push_back(const_cast<char *>(part));
    }
  }
  for (int i = 4; i < argc; ++i) {
    program.push_back(argv[i]);
  }
  // execvp finds the end of the arguments by this null.
  program.push_back(nullptr);
  execvp(program[0], program.data());
  std::fprintf(stderr, "quomc-grade: cannot run %s: %s\n", argv[4], std::strerror(errno));
  return 127;
}

}  // namespace sim::grade
