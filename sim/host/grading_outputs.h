// --report and --track: opened before any program runs, so that a file that cannot be
// written is refused at once; the track is sampled on a thread of its own while the robots
// run, and the report is written when they have ended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "grading/report.h"
#include "grading/track.h"
#include "host/options.h"
#include "host/runner.h"
#include "host/station.h"
#include "host/world_clock.h"
#include "world/world.h"

namespace sim {

// What decided the exit status so far.
struct RunEnd {
  bool time_up = false;
  int program_status = 0;  // the first non-zero status among the programs, or 0
  bool ran_programs = false;
  bool write_failed = false;  // the log could not be written
  bool clock_failed = false;  // a program never joined the world's clock
};

// The exit status, in this order: 124 after --max-seconds or --wall-limit; else 1 when a
// program never joined the world's clock; else a program's own failure;
// else 1 when the log, the report or the track could not be written; else 3 when a program
// ran and a goal was not met; else 0.
int exit_status(const RunEnd &end, bool goals_met);

class GradingOutputs {
 public:
  // Throws std::runtime_error for a file that cannot be written.
  GradingOutputs(const Options &options, WorldClock &clock);
  ~GradingOutputs();
  GradingOutputs(const GradingOutputs &) = delete;
  GradingOutputs &operator=(const GradingOutputs &) = delete;

  // Starts sampling the track, from the world's time now.
  void start();
  // Once the robots have ended and the world has been moved on to the end: the track's last
  // rows, then the report. Returns the exit status.
  int finish(RunEnd end, const Programs &programs,
             const std::vector<std::unique_ptr<Station>> &stations);

 private:
  void sample_track();

  world::World &world_;
  WorldClock &clock_;
  std::string world_name_;
  std::optional<grading::ReportFile> report_;
  std::optional<grading::Track> track_;
  double interval_;
  double last_row_ = 0;  // world time: when the owner of the clock took the last row
  std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stopping_ = false;
  std::thread sampler_;
};

}  // namespace sim
