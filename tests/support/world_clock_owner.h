// A small owner of the world's clock for the tests of the programs' side: it starts one
// program under a ClockServer and moves world time from one deadline to the next as fast as
// it can, with optional stand-in robots on pseudo-terminals that answer each byte a fixed
// world time later.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quomc_test {

struct WorldClockRun {
  std::vector<std::string> command;
  int robots = 0;                 // stand-in robots; their devices replace {0}, {1}, ...
  std::int64_t answer_after = 0;  // world ns from a byte's arrival to its answer (byte + 1)
  std::string input;              // written to the program's standard input, then closed
  std::chrono::milliseconds input_after{0};  // real time before the input is written
  std::chrono::milliseconds grace{std::chrono::seconds(10)};
  std::chrono::milliseconds wall_limit{std::chrono::seconds(60)};
};

struct WorldClockResult {
  int status = -1;     // the program's exit status (128 + signal when killed)
  std::string output;  // its standard output
  std::optional<std::string> never_joined;
  bool wall_limit = false;     // ended by the wall limit
  std::int64_t world_end = 0;  // the world's time at the end, in ns
  double wall_seconds = 0;
  std::size_t most_threads = 0;  // the most connections at once
};

WorldClockResult run_on_world_clock(const WorldClockRun &run);

}  // namespace quomc_test
