// quomc-sim on the world's own clock (--speed other than 1), through the binary itself: the
// clock jumps from one event to the next, --max-seconds counts world seconds, a speed factor
// holds world time behind the wall clock, and --wall-limit ends a run that never waits.
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "argument_vector.h"
#include "run_to_exit.h"

namespace {

using nlohmann::json;

std::string temporary_path(const std::string &what) {
  return testing::TempDir() + "quomc-sim-world-time-" + what + "-" + std::to_string(getpid());
}

quomc_test::Ended run_sim(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), QUOMC_SIM_PATH);
  return quomc_test::run_to_exit([&] {
    std::vector<char *> argv = quomc_test::argument_vector(arguments);
    execv(argv[0], argv.data());
    _exit(127);
  });
}

std::string file_text(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Without a program nothing holds the clock: it goes straight to the end, row by row.
TEST(WorldTime, MaxSecondsCountsWorldSecondsAndTheTrackHasEveryRowOnTime) {
  const std::string track = temporary_path("track.csv");
  const std::string report = temporary_path("report.json");
  const auto ended =
      run_sim({"--speed", "max", "--max-seconds", "30", "--track", track, "--report", report});
  EXPECT_EQ(ended.status, 124);
  EXPECT_NE(ended.err.find("time is up after 30 s (--max-seconds)"), std::string::npos)
      << ended.err;
  const auto rows = lines_of(file_text(track));
  ASSERT_EQ(rows.size(), 302U) << "the header, and 0.0 to 30.0 s every 0.1 s";
  for (std::size_t row = 1; row < rows.size(); ++row) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.3f,", static_cast<double>(row - 1) / 10);
    EXPECT_EQ(rows[row].rfind(expected, 0), 0U) << rows[row];
  }
  const json written = json::parse(file_text(report));
  EXPECT_EQ(written["clock"], "world");
  EXPECT_EQ(written["seconds"], 30.0);
  EXPECT_EQ(written["time_up"], true);
  EXPECT_GE(written["wall_seconds"].get<double>(), 0);
  EXPECT_LT(written["wall_seconds"].get<double>(), 30) << "world time does not wait for the wall";
  std::remove(track.c_str());
  std::remove(report.c_str());
}

TEST(WorldTime, ASpeedFactorHoldsWorldTimeBehindTheWallClock) {
  const auto ended = run_sim({"--speed", "20", "--max-seconds", "6", "--report", "-"});
  EXPECT_EQ(ended.status, 124);
  const auto start = ended.out.find('{');
  ASSERT_NE(start, std::string::npos) << ended.out;
  const json written = json::parse(ended.out.substr(start));
  EXPECT_EQ(written["seconds"], 6.0);
  EXPECT_GE(written["wall_seconds"].get<double>(), 6.0 / 20 * 0.99);
}

TEST(WorldTime, ARunInRealTimeSaysSo) {
  const auto ended = run_sim({"--fast", "--report", "-", "--", "true", "{}"});
  EXPECT_EQ(ended.status, 0);
  const json written = json::parse(ended.out.substr(ended.out.find('{')));
  EXPECT_EQ(written["clock"], "real");
  EXPECT_NEAR(written["wall_seconds"].get<double>(), written["seconds"].get<double>(), 0.5);
}

TEST(WallLimit, EndsAProgramThatComputesWithoutEverWaiting) {
  const auto ended = run_sim({"--speed", "max", "--wall-limit", "1", "--report", "-", "--", "sh",
                              "-c", "while :; do :; done", "sh", "{}"});
  EXPECT_EQ(ended.status, 124);
  EXPECT_NE(ended.err.find("the run has taken 1 s of wall time (--wall-limit); ending the program"),
            std::string::npos)
      << ended.err;
  const json written = json::parse(ended.out.substr(ended.out.find('{')));
  EXPECT_EQ(written["time_up"], true);
  EXPECT_GT(written["wall_seconds"].get<double>(), 0.5) << "the limit counts from before the world";
}

// Busy processes beside a run, as a loaded machine has them, until the end of the scope.
class BusyProcesses {
 public:
  explicit BusyProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        std::atomic<unsigned long> spin{0};
        for (;;) {
          spin.fetch_add(1, std::memory_order_relaxed);
        }
      }
      children_.push_back(child);
    }
  }
  ~BusyProcesses() {
    for (const pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  BusyProcesses(const BusyProcesses &) = delete;
  BusyProcesses &operator=(const BusyProcesses &) = delete;

 private:
  std::vector<pid_t> children_;
};

struct SwarmRun {
  std::string track;
  json report;
};

SwarmRun run_swarm(const std::string &name) {
  const std::string track = temporary_path(name + ".csv");
  const std::string report = temporary_path(name + ".json");
  const auto ended =
      run_sim({"--speed", "max", "--robots", "3", "--noise", "--seed", "7", "--track", track,
               "--report", report, "--", QUOMC_SWARM_PATH, "{}", "8"});
  EXPECT_EQ(ended.status, 0) << ended.err;
  SwarmRun run{file_text(track), json::parse(file_text(report))};
  std::remove(track.c_str());
  std::remove(report.c_str());
  run.report.erase("wall_seconds");
  for (json &program : run.report["programs"]) {
    program.erase("command");  // names each robot's device, which differs from run to run
  }
  return run;
}

// Three robots, each with its program, with noise: their waits and their robots' lines meet at
// the same instants over and over, and are taken in the robots' order every time.
TEST(WorldTime, SeveralRobotsGiveTheSameTrackAndReportFromRunToRunAndUnderLoad) {
  const SwarmRun quiet = run_swarm("quiet");
  EXPECT_EQ(quiet.report["clock"], "world");
  EXPECT_GT(quiet.track.size(), 3U * 80 * 20) << "eight seconds of rows for three robots";
  const SwarmRun again = run_swarm("again");
  SwarmRun loaded;
  {
    const BusyProcesses busy(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    loaded = run_swarm("loaded");
  }
  EXPECT_TRUE(quiet.track == again.track) << "the track differs from one run to the next";
  EXPECT_TRUE(quiet.track == loaded.track) << "the track differs under load";
  EXPECT_EQ(quiet.report, again.report);
  EXPECT_EQ(quiet.report, loaded.report);
}

// The most robots an arena holds, each driven by its own program: the world's clock carries a
// bit and the byte counts of every robot's device, the last one's as the first one's.
class SixtyFourRobots : public testing::TestWithParam<const char *> {};

TEST_P(SixtyFourRobots, EachOneDrivesWithItsOwnProgram) {
  constexpr int kRobots = 64;
  const std::string report = temporary_path(std::string("sixty-four-") + GetParam() + ".json");
  const auto ended = run_sim({"--speed", GetParam(), "--robots", std::to_string(kRobots), "--fast",
                              "--report", report, "--", QUOMC_SWARM_PATH, "{}", "1"});
  ASSERT_EQ(ended.status, 0) << ended.err;
  const json written = json::parse(file_text(report));
  std::remove(report.c_str());
  ASSERT_EQ(written["robots"].size(), std::size_t{kRobots});
  ASSERT_EQ(written["programs"].size(), std::size_t{kRobots});
  for (std::size_t robot = 0; robot < kRobots; ++robot) {
    EXPECT_EQ(written["programs"][robot]["status"], 0) << "program " << robot + 1;
    // Each drives 4 cm or more a second; a loaded machine may leave a program in real time
    // less of its second, but none stands still.
    EXPECT_GT(written["robots"][robot]["distance"].get<double>(), 0.005)
        << written["robots"][robot]["name"] << " stood still";
  }
  EXPECT_EQ(written["robots"][kRobots - 1]["name"], "robot64");
}

INSTANTIATE_TEST_SUITE_P(Speeds, SixtyFourRobots, testing::Values("max", "1"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return std::string("speed_") + info.param;
                         });

// A statically linked program cannot see the world's clock: the run ends with a message, after
// the grace that a program has to join, rather than hanging or running on the wall clock.
TEST(WorldTime, AProgramThatNeverJoinsTheClockEndsTheRunWithAMessage) {
  const auto ended =
      run_sim({"--speed", "max", "--report", "-", "--", QUOMC_CLOCK_PROBE_STATIC, "busy", "60"});
  EXPECT_EQ(ended.status, 1);
  EXPECT_NE(
      ended.err.find(std::string(QUOMC_CLOCK_PROBE_STATIC) + " never joined the world's clock"),
      std::string::npos)
      << ended.err;
  EXPECT_NE(ended.err.find("run it with --speed 1"), std::string::npos) << ended.err;
  const json written = json::parse(ended.out.substr(ended.out.find('{')));
  EXPECT_EQ(written["status"], 1);
  EXPECT_LT(written["seconds"].get<double>(), 1) << "the world stood still meanwhile";
}

// The clocks a program sees start at whole seconds, so that what it makes of their readings
// (microseconds, milliseconds, remainders) is the same in every run.
TEST(WorldTime, AProgramsClocksReadTheSameBelowTheSecondInEveryRun) {
  std::vector<std::string> outputs;
  for (int run = 0; run < 2; ++run) {
    const auto ended = run_sim({"--speed", "max", "--", QUOMC_CLOCK_PROBE, "fractions"});
    ASSERT_EQ(ended.status, 0) << ended.err;
    outputs.push_back(ended.out.substr(ended.out.find('\n') + 1));  // after the device line
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  for (const std::string &line : lines_of(outputs[0])) {
    const long long fraction = std::stoll(line.substr(line.find(' ') + 1));
    EXPECT_LT(fraction, 1'000'000) << line << ": within the first millisecond of world time";
  }
}

// A square of timed motions on a floor without noise ends where it began: every motion lasts
// its own time, however long its packets and their answers take on the line.
class TimedSquare : public testing::TestWithParam<const char *> {};

TEST_P(TimedSquare, ClosesWithinAMillimetre) {
  const std::string track = temporary_path(std::string("square-") + GetParam() + ".csv");
  const auto ended =
      run_sim({"--speed", "max", "--baud", GetParam(), "--world", QUOMC_OPEN_FLOOR_PATH, "--track",
               track, "--", QUOMC_TIMED_SQUARE_PATH, "{}"});
  ASSERT_EQ(ended.status, 0) << ended.err;
  const auto rows = lines_of(file_text(track));
  ASSERT_GT(rows.size(), 80U) << "about 8.4 s of driving, a row every 0.1 s";
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(std::sscanf(rows[1].c_str(), "%*[^,],%*[^,],%lf,%lf", &x0, &y0), 2) << rows[1];
  ASSERT_EQ(std::sscanf(rows.back().c_str(), "%*[^,],%*[^,],%lf,%lf", &x1, &y1), 2) << rows.back();
  EXPECT_LT(std::hypot(x1 - x0, y1 - y0), 0.001) << "from " << rows[1] << " to " << rows.back();
  std::remove(track.c_str());
}

// The line's speed of a run in world time, and a slow one, whose exchanges take 30 ms each.
INSTANTIATE_TEST_SUITE_P(Lines, TimedSquare, testing::Values("115200", "9600"));

}  // namespace
