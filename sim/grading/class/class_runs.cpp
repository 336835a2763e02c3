/*
 * Carries a plan through to finished runs. Building comes first, because it sets the executable or
 * the problem that the later steps read; then each run with a usable program is described in a
 * run.json, and only those whose inputs differ from their last result are returned as due. The due
 * files are either done here, by starting this same program with --one-run for each, or printed as
 * shell commands for another scheduler. Builds and runs are both skipped by comparing a stored
 * hash of their inputs, so whatever can change an outcome has to be part of that hash.
 */
#include "grading/class/class_runs.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "grading/class/child_processes.h"
#include "grading/class/one_run.h"

namespace sim::grade {
namespace fs = std::filesystem;
namespace {

constexpr double kLongestBuild = 120;
constexpr char kCompiler[] = "cc";

// What pkg-config says of the installed library: "--cflags --libs", and its libdir for the
// run-time path.
std::vector<std::string> library_flags() {
  // Both commands go through one shell line joined by &&, so the text is the flags, a newline, the
  // libdir and a newline. When pkg-config fails, the text is empty and so are the flags.
  std::vector<std::string> flags;
  FILE *pipe = popen(
      "pkg-config --cflags --libs quomc 2>/dev/null && "
      "pkg-config --variable=libdir quomc 2>/dev/null",
      "r");
  if (pipe == nullptr) {
    return flags;
  }
  std::string text;
  char chunk[4096];
  for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    text.append(chunk, got);
  }
  pclose(pipe);
  // Searching from the character before the final newline finds the one that ends the flags. For
  // "-lq\n/lib\n", 9 characters long, the search starts at 7 and stops at 3, and the libdir is the
  // 9 - 3 - 2 = 4 characters from 4 on, "/lib".
  const std::size_t last_line = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  const std::string libdir =
      last_line == std::string::npos ? "" : text.substr(last_line + 1, text.size() - last_line - 2);
  std::size_t at = 0;
  const std::string flag_text = last_line == std::string::npos ? text : text.substr(0, last_line);
  while (at < flag_text.size()) {
    const std::size_t end = flag_text.find_first_of(" \n", at);
    const std::string flag = flag_text.substr(at, end - at);
    // Two spaces in a row, or one before the newline, give an empty piece, which the compiler must
    // not get as an argument.
    if (!flag.empty()) {
      flags.push_back(flag);
    }
    at = end == std::string::npos ? flag_text.size() : end + 1;
  }
  if (!libdir.empty()) {
    flags.push_back("-Wl,-rpath," + libdir);
  }
  return flags;
}

std::string python() { return QUOMC_GRADE_PYTHON; }

// One argument per robot after the program itself: a sole robot gives "{}" whatever its name,
// while robots a and b give "{a}" and "{b}" in the world's order.
std::vector<std::string> program_argv(const Submission &submission, const Exercise &exercise) {
  std::vector<std::string> argv;
  if (submission.kind == Kind::Python) {
    argv = {python(), submission.executable};
  } else {
    argv = {submission.executable};
  }
  if (exercise.robots.size() == 1) {
    argv.emplace_back("{}");
  } else {
    for (const std::string &robot : exercise.robots) {
      argv.push_back("{" + robot + "}");
    }
  }
  return argv;
}

std::string sim_path() { return (fs::path(own_path()).parent_path() / "quomc-sim").string(); }

// Seventeen significant digits bring a double back exactly when it is read again. The text is also
// part of the inputs hash, so it must come out the same for the same number.
std::string number_text(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", number);
  return text;
}

// Builds the full quomc-sim command and a hash of all that the run depends on. The hash covers the
// command itself, so a new seed, noise, speed or time makes the run due again, while --jobs is not
// in it and changes nothing.
nlohmann::json run_description(const ClassPlan &plan, const Run &run, const GradeOptions &options) {
  const Submission &submission = plan.submissions[run.submission];
  const Exercise &exercise = plan.exercises[run.exercise];
  std::vector<std::string> sim{sim_path(),
                               "--world",
                               exercise.world_file,
                               "--seed",
                               std::to_string(run.seed),
                               "--max-seconds",
                               number_text(exercise.max_seconds),
                               "--fast",
                               "--speed",
                               options.speed > 0 ? number_text(options.speed) : "max",
                               "--report",
                               run.folder + "/report.json",
                               "--track",
                               run.folder + "/track.csv",
                               "--trace",
                               run.folder + "/trace.png"};
  if (options.noise) {
    sim.insert(sim.end(), {"--noise", number_text(*options.noise)});
  }
  // The first "--" ends the sim's own options. What follows is this program again, with --contain
  // and the memory limit, and the second "--" sets off the student's program that it is to run.
  sim.insert(sim.end(), {"--", own_path(), "--contain",
                         std::to_string(options.limits.memory_megabytes), "--"});
  const std::vector<std::string> program = program_argv(submission, exercise);
  sim.insert(sim.end(), program.begin(), program.end());
  const nlohmann::json limits = limits_json(options.limits);
  std::uint64_t inputs = hash_bytes(submission.files_hash, exercise.world_file);
  // The path alone would miss a world file edited in place, so its content hash goes in too.
  inputs = hash_bytes(inputs, hex(exercise.world_hash));
  // Dumped as JSON, the list keeps the borders between its arguments, which joining them with
  // spaces would lose.
  inputs = hash_bytes(inputs, nlohmann::json(sim).dump());
  inputs = hash_bytes(inputs, limits.dump());
  inputs = hash_bytes(inputs, QUOMC_GRADE_VERSION);
  return {{"student", submission.student},
          {"exercise", exercise.name},
          {"seed", run.seed},
          {"sim", sim},
          {"limits", limits},
          {"inputs", hex(inputs)}};
}

// A missing, unreadable or broken file all give nullopt, which the callers take as no earlier
// result, so the work is done again.
std::optional<nlohmann::json> json_file(const std::string &path) {
  try {
    return nlohmann::json::parse(read_file(path));
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

bool unchanged(const std::string &result_file, const std::string &inputs) {
  const auto result = json_file(result_file);
  // The "" used when the key is missing cannot equal inputs, which is 16 hex digits.
  return result && result->value("inputs", "") == inputs;
}

// Compiles one C submission unless build.json records the same files, flags and version. A failed
// build is recorded as well, so it is not tried again until one of these changes.
void build_one(Submission &submission, const std::string &folder,
               const std::vector<std::string> &flags) {
  fs::create_directories(folder);
  const std::string program = folder + "/program";
  std::uint64_t hash = hash_bytes(submission.files_hash, nlohmann::json(flags).dump());
  hash = hash_bytes(hash, QUOMC_GRADE_VERSION);
  const std::string build_file = folder + "/" + kBuildFile;
  if (const auto last = json_file(build_file); last && last->value("inputs", "") == hex(hash)) {
    if (last->value("built", false)) {
      submission.executable = program;
    } else {
      submission.problem = "did not build";
    }
    return;
  }
  std::vector<std::string> argv{kCompiler, "-std=gnu11", "-O2", "-o", program};
  argv.insert(argv.end(), submission.sources.begin(), submission.sources.end());
  argv.insert(argv.end(), flags.begin(), flags.end());
  // Libraries follow the sources because many linkers resolve symbols from left to right.
  argv.emplace_back("-lm");
  // Removed first, so that a failed compile cannot leave the previous program in place.
  std::remove(program.c_str());
  const int status = run_to_end(argv, folder + "/" + kBuildLog, kLongestBuild);
  // A negative status, an end by a signal and a nonzero exit code all count as not built.
  const bool built = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (built) {
    submission.executable = program;
  } else {
    submission.problem = "did not build";
  }
  // Written last: a build cut short leaves no record with the new hash and is done again next
  // time.
  write_file(build_file, nlohmann::json{{"inputs", hex(hash)}, {"built", built}}.dump() + "\n");
}

}  // namespace

void build_submissions(ClassPlan &plan) {
  // Asked once, since the flags are the same for every submission.
  const std::vector<std::string> flags = library_flags();
  for (Submission &submission : plan.submissions) {
    if (submission.kind == Kind::C) {
      build_one(submission, plan.out + "/builds/" + submission.student, flags);
    }
  }
}

std::vector<std::string> prepare_runs(const ClassPlan &plan, const GradeOptions &options) {
  std::vector<std::string> due;
  for (const Run &run : plan.runs) {
    if (!plan.submissions[run.submission].problem.empty()) {
      continue;
    }
    const nlohmann::json description = run_description(plan, run, options);
    if (unchanged(run.folder + "/" + kResultFile, description["inputs"])) {
      continue;
    }
    // The folder has to exist before write_file, which puts its temporary file there.
    fs::create_directories(run.folder);
    const std::string run_file = run.folder + "/" + kRunFile;
    write_file(run_file, description.dump(1) + "\n");
    due.push_back(run_file);
  }
  return due;
}

std::string shell_quoted(const std::string &text) {
  std::string quoted = "'";
  for (const char c : text) {
    // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
    // added, and the text opened again: it's becomes 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string job_lines(const std::vector<std::string> &run_files) {
  std::string lines;
  for (const std::string &run_file : run_files) {
    lines += shell_quoted(own_path()) + " --one-run " + shell_quoted(run_file) + "\n";
  }
  return lines;
}

namespace {

// A signal handler may portably write only such a type, so it just notes the number and run_here
// does the rest.
volatile std::sig_atomic_t stop_signal = 0;

void note_stop(int signal) { stop_signal = signal; }

// SIGINT, SIGTERM and SIGHUP end the grading's wait for its runs, for as long as it lives.
class StopRequests {
 public:
  StopRequests() {
    struct sigaction action {};
    action.sa_handler = note_stop;  // without SA_RESTART, so that waitpid returns
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      sigaction(kSignals[i], &action, &previous_[i]);
    }
  }
  StopRequests(const StopRequests &) = delete;
  StopRequests &operator=(const StopRequests &) = delete;
  ~StopRequests() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      sigaction(kSignals[i], &previous_[i], nullptr);
    }
  }
  int requested() const { return stop_signal; }

 private:
  // previous_ holds one saved action per signal at the same index, so both arrays must keep the
  // same length.
  static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, 3> previous_{};
};

void show_progress(std::size_t done, std::size_t total, const std::string &run_file,
                   bool terminal) {
  if (!terminal) {
    // The names come from the path's layout: for OUT/runs/ana/maze/3/run.json, the folder is 3,
    // its parent maze and the one above ana.
    const fs::path folder = fs::path(run_file).parent_path();
    std::printf("run %zu/%zu: %s %s seed %s\n", done, total,
                folder.parent_path().parent_path().filename().c_str(),
                folder.parent_path().filename().c_str(), folder.filename().c_str());
    std::fflush(stdout);
    return;
  }
  constexpr std::size_t kWidth = 40;
  // Multiplying before dividing keeps the whole-number result useful: 3 of 8 runs fill 3 * 40 / 8
  // = 15 places. No runs at all count as a full bar, which avoids dividing by zero.
  const std::size_t filled = total == 0 ? kWidth : done * kWidth / total;
  std::fprintf(stderr, "\r[%s%s] %zu/%zu runs", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, ' ').c_str(), done, total);
  if (done == total) {
    std::fputc('\n', stderr);
  }
}

}  // namespace

// Keeps up to jobs children running and starts the next as one ends, so slow runs do not hold up
// the others. jobs must be at least 1; --jobs accepts nothing lower.
int run_here(const std::vector<std::string> &run_files, int jobs) {
  const StopRequests stop;
  const bool terminal = isatty(STDERR_FILENO) != 0;
  std::vector<std::pair<pid_t, std::string>> running;
  std::size_t next = 0, done = 0;
  int failures = 0;
  if (terminal) {
    show_progress(0, run_files.size(), "", true);
  }
  while (done < run_files.size()) {
    while (next < run_files.size() && running.size() < static_cast<std::size_t>(jobs)) {
      const pid_t pid = start_process({own_path(), "--one-run", run_files[next]}, STDERR_FILENO);
      running.emplace_back(pid, run_files[next++]);
    }
    int status = 0;
    const pid_t ended = waitpid(-1, &status, 0);
    // A noted signal makes waitpid fail instead of waiting on, and that is where the stop is
    // noticed.
    if (ended < 0 && stop.requested() != 0) {
      for (const auto &[pid, run_file] : running) {
        // A negative pid addresses the process group with that id, so this relies on each child
        // leading a group of its own.
        kill(-pid, SIGTERM);  // each run ends its sim, which writes what it has
      }
      // Waits until no child is left, so no run is still writing its files when Stopped reaches
      // the caller.
      while (wait(nullptr) > 0) {
      }
      if (terminal) {
        std::fputc('\n', stderr);
      }
      throw Stopped(stop.requested());
    }
    for (auto at = running.begin(); at != running.end(); ++at) {
      if (at->first == ended) {
        failures += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
        show_progress(++done, run_files.size(), at->second, terminal);
        // Erasing invalidates the iterator, so the loop has to end here.
        running.erase(at);
        break;
      }
    }
  }
  return failures;
}

}  // namespace sim::grade
