// The world's clock (--speed), each timed from outside as the whole quomc-sim command, with the
// programs a course runs: a 0.5 m square of timed motions on an open floor (goal: at most
// 0.4 s at --speed max, 0.75-1.3 s at --speed 10, closing within 1 mm), the avoider for 60 s (at
// most 1.0 s) and Python's time.sleep(5) and a beep (at most 0.5 s, the interpreter's start
// included). Then what a world second costs on the wall clock for the square, the avoider and two
// robots chasing each other, 100 runs of a 30 s exercise at once, and whether the track stays the
// same, byte for byte, beside as many busy processes as the machine has processors.
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "argument_vector.h"
#include "side_by_side.h"

extern char **environ;

namespace quomc_bench {
namespace {

using Clock = std::chrono::steady_clock;

std::string scratch(const std::string &name) {
  return "/tmp/quomc-world-time-bench-" + std::to_string(getpid()) + "-" + name;
}

pid_t spawn_sim(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), QUOMC_SIM_PATH);
  std::vector<char *> argv = quomc_test::argument_vector(arguments);
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

struct Run {
  double wall = 0;  // seconds of the whole command
  nlohmann::json report;
  std::string track;
};

std::string file_text(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The whole command, with a report and a track of its own.
Run run_sim(std::vector<std::string> options, const std::vector<std::string> &program) {
  const std::string report = scratch("report.json");
  const std::string track = scratch("track.csv");
  options.insert(options.begin(), {"--report", report, "--track", track});
  options.emplace_back("--");
  options.insert(options.end(), program.begin(), program.end());
  const auto start = Clock::now();
  int status = 0;
  waitpid(spawn_sim(options), &status, 0);
  Run run;
  run.wall = std::chrono::duration<double>(Clock::now() - start).count();
  run.report = nlohmann::json::parse(file_text(report), nullptr, false);
  run.track = file_text(track);
  std::remove(report.c_str());
  std::remove(track.c_str());
  return run;
}

double world_seconds(const Run &run) {
  return run.report.is_object() ? run.report.value("seconds", 0.0) : 0.0;
}

const std::vector<std::string> kSquare{QUOMC_SQUARE_PATH, "{}"};
const std::string kOpenFloor = QUOMC_WORLDS_DIR "/open_floor.json";
const std::string kChaseWorld = QUOMC_WORLDS_DIR "/chase.json";
const std::vector<std::string> kAvoid{QUOMC_AVOID_PATH, "{}", "60"};

// Rounds of whole runs: the wall seconds of each, against nothing (the goal is in seconds).
void whole_runs(benchmark::State &state, const std::string &row,
                const std::vector<std::string> &options, const std::vector<std::string> &program) {
  Rounds rounds;
  for (auto _ : state) {
    const Run run = run_sim(options, program);
    rounds.add(run.wall, 1);
    state.SetIterationTime(run.wall);
    state.counters["world_seconds"] = world_seconds(run);
  }
  report(state, row, rounds);
}

void BM_WorldSquareAtMax(benchmark::State &state) {
  whole_runs(state, "square at --speed max, s", {"--speed", "max", "--world", kOpenFloor}, kSquare);
}
BENCHMARK(BM_WorldSquareAtMax)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_WorldSquareAtTen(benchmark::State &state) {
  whole_runs(state, "square at --speed 10, s", {"--speed", "10", "--world", kOpenFloor}, kSquare);
}
BENCHMARK(BM_WorldSquareAtTen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_WorldAvoidMinuteAtMax(benchmark::State &state) {
  whole_runs(state, "avoid 60 s at --speed max, s", {"--speed", "max", "--max-seconds", "90"},
             kAvoid);
}
BENCHMARK(BM_WorldAvoidMinuteAtMax)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_WorldPythonSleepAndBeepAtMax(benchmark::State &state) {
  const std::string script =
      "import sys, time\n"
      "sys.path.insert(0, '" QUOMC_PYTHON_DIR
      "')\n"
      "import quomc\n"
      "time.sleep(5)\n"
      "with quomc.Robot(sys.argv[1]) as robot:\n"
      "    robot.beep(0.5, 880)\n";
  whole_runs(state, "python sleep 5 s, beep; max, s", {"--speed", "max"},
             {QUOMC_PYTHON, "-c", script, "{}"});
}
BENCHMARK(BM_WorldPythonSleepAndBeepAtMax)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A test suite under the sim: six tests, each on a fresh robot, each driving 5 s forward and
// 5 s back, a minute of driving in all (goal: a fraction of a second, pytest's start included).
void BM_WorldPytestMinuteAtMax(benchmark::State &state) {
  const std::string tests = scratch("test_minute.py");
  {
    std::ofstream file(tests);
    for (int test = 0; test < 6; ++test) {
      file << "def test_there_and_back_" << test << "(robot):\n"
           << "    robot.forward(0.5, 5.0)\n"
           << "    robot.backward(0.5, 5.0)\n\n";
    }
  }
  setenv("PYTHONPATH", QUOMC_PYTHON_DIR, 1);
  setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  whole_runs(state, "pytest, 60 s of driving; max, s", {"--speed", "max"},
             {QUOMC_PYTHON, "-m", "pytest", "-q", "-p", "no:cacheprovider", tests});
  unsetenv("PYTHONPATH");
  unsetenv("PYTHONDONTWRITEBYTECODE");
  std::remove(tests.c_str());
}
BENCHMARK(BM_WorldPytestMinuteAtMax)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Where the square ends against where it began, without noise. Each timed motion lasts its own
// time, counted from the moment its motors packet leaves, whatever the line's speed.
void square_miss(benchmark::State &state, const std::string &row, const std::string &baud) {
  Rounds rounds;
  for (auto _ : state) {
    const Run run = run_sim({"--speed", "max", "--baud", baud, "--world", kOpenFloor}, kSquare);
    std::istringstream rows(run.track);
    std::string first, line, last;
    std::getline(rows, line);  // the header
    std::getline(rows, first);
    while (std::getline(rows, line)) {
      last = line;
    }
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::sscanf(first.c_str(), "%*[^,],%*[^,],%lf,%lf", &x0, &y0);
    std::sscanf(last.c_str(), "%*[^,],%*[^,],%lf,%lf", &x1, &y1);
    rounds.add(std::hypot(x1 - x0, y1 - y0) * 1000, 1);
    state.SetIterationTime(run.wall);
  }
  report(state, row, rounds);
}

void BM_WorldSquareMiss(benchmark::State &state) {
  square_miss(state, "square's miss, mm", "115200");
}
BENCHMARK(BM_WorldSquareMiss)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WorldSquareMissAt9600(benchmark::State &state) {
  square_miss(state, "  at 9600 baud, mm", "9600");
}
BENCHMARK(BM_WorldSquareMissAt9600)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Wall seconds per world second.
void world_second(benchmark::State &state, const std::string &row,
                  const std::vector<std::string> &options,
                  const std::vector<std::string> &program) {
  Rounds rounds;
  for (auto _ : state) {
    const Run run = run_sim(options, program);
    rounds.add(run.wall / std::max(world_seconds(run), 1e-9), 1);
    state.SetIterationTime(run.wall);
  }
  report(state, row, rounds);
}

void BM_WorldSecondSquare(benchmark::State &state) {
  world_second(state, "world s: the square", {"--speed", "max", "--world", kOpenFloor}, kSquare);
}
BENCHMARK(BM_WorldSecondSquare)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_WorldSecondAvoid(benchmark::State &state) {
  world_second(state, "world s: the avoider", {"--speed", "max", "--max-seconds", "90"}, kAvoid);
}
BENCHMARK(BM_WorldSecondAvoid)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WorldSecondChase(benchmark::State &state) {
  Rounds rounds;
  for (auto _ : state) {
    const Run run = run_sim({"--speed", "max", "--max-seconds", "60", "--world", kChaseWorld,
                             "--run", "red", "--", QUOMC_CHASE_PATH, "{}", "10", "--run", "blue"},
                            {QUOMC_FLEE_PATH, "{}", "10"});
    rounds.add(run.wall / std::max(world_seconds(run), 1e-9), 1);
    state.SetIterationTime(run.wall);
  }
  report(state, "world s: two robots chasing", rounds);
}
BENCHMARK(BM_WorldSecondChase)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// 100 students' runs of the corridor exercise, 30 s each, started at once: the wall time until
// the last has ended.
void BM_WorldHundredExercisesAtOnce(benchmark::State &state) {
  Rounds rounds;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<pid_t> runs;
    runs.reserve(100);
    for (int i = 0; i < 100; ++i) {
      runs.push_back(spawn_sim({"--speed", "max", "--world", "corridor", "--max-seconds", "30",
                                "--", QUOMC_AVOID_PATH, "{}", "30"}));
    }
    for (const pid_t run : runs) {
      waitpid(run, nullptr, 0);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    rounds.add(wall, 1);
    state.SetIterationTime(wall);
  }
  report(state, "100 x 30 s exercise at once, s", rounds);
}
BENCHMARK(BM_WorldHundredExercisesAtOnce)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Tracks that differ from the first of ten runs of the avoider, the later five beside a busy
// process for every processor.
void BM_WorldTrackUnderLoad(benchmark::State &state) {
  Rounds rounds;
  const std::vector<std::string> options{"--speed", "max", "--max-seconds", "90", "--noise"};
  const std::vector<std::string> avoid{QUOMC_AVOID_PATH, "{}", "20"};
  for (auto _ : state) {
    const std::string first = run_sim(options, avoid).track;
    int differing = 0;
    for (int i = 0; i < 4; ++i) {
      differing += run_sim(options, avoid).track != first ? 1 : 0;
    }
    std::vector<pid_t> busy;
    for (long cpu = 0; cpu < sysconf(_SC_NPROCESSORS_ONLN); ++cpu) {
      const pid_t child = fork();
      if (child == 0) {
        std::atomic<unsigned long> spin{0};
        for (;;) {
          spin.fetch_add(1, std::memory_order_relaxed);
        }
      }
      busy.push_back(child);
    }
    for (int i = 0; i < 5; ++i) {
      differing += run_sim(options, avoid).track != first ? 1 : 0;
    }
    for (const pid_t child : busy) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    rounds.add(differing, 1);
    state.SetIterationTime(1);
  }
  report(state, "tracks differing of 10, loaded", rounds);
}
BENCHMARK(BM_WorldTrackUnderLoad)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quomc_bench
