// quomc-sim on the world's own clock (--speed other than 1), through the binary itself: the
// clock jumps from one event to the next, --max-seconds counts world seconds, a speed factor
// holds world time behind the wall clock, and --wall-limit ends a run that never waits.
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_to_exit.h"

namespace {

using nlohmann::json;

std::string temporary_path(const std::string &what) {
  return testing::TempDir() + "quomc-sim-world-time-" + what + "-" + std::to_string(getpid());
}

quomc_test::Ended run_sim(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), QUOMC_SIM_PATH);
  return quomc_test::run_to_exit([&] {
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string &argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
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

}  // namespace
