/*
 * Turns the end of a run into a track, a report and an exit status. The constructor opens the
 * files and writes the track's first row. After start(), further rows come from a repeating event
 * in world time, or from a sampling thread in real time. finish() joins that thread before it
 * touches the track itself, and writes the report last, because the report carries a status that a
 * failed track can change.
 */
#include "host/grading_outputs.h"

#include <chrono>

#include "host/time_limit.h"

namespace sim {

int exit_status(const RunEnd &end, bool goals_met) {
  if (end.time_up) {
    return kTimeUpStatus;
  }
  if (end.clock_failed) {
    return 1;
  }
  if (end.program_status != 0) {
    return end.program_status;
  }
  if (end.write_failed) {
    return 1;
  }
  return end.ran_programs && !goals_met ? kGoalMissedStatus : 0;
}

GradingOutputs::GradingOutputs(const Options &options, WorldClock &clock)
    : world_(clock.world()),
      clock_(clock),
      world_name_(options.world_path.value_or("built-in")),
      interval_(options.track_interval) {
  if (options.report_path) {
    report_.emplace(*options.report_path);
  }
  if (options.track_path) {
    track_.emplace(*options.track_path);
    track_->sample(world_);  // the start, before anything moves
  }
}

GradingOutputs::~GradingOutputs() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_changed_.notify_all();
  if (sampler_.joinable()) {
    sampler_.join();
  }
}

void GradingOutputs::start() {
  if (!track_) {
    return;
  }
  if (clock_.world_time()) {
    clock_.at(
        interval_,
        [this] {
          track_->sample(world_);
          last_row_ = world_.time();
        },
        interval_);
  } else {
    sampler_ = std::thread([this] { sample_track(); });
  }
}

// Row k is due k intervals after the world's start, so that rows do not drift apart over a
// long run; the row of the start was written when the track was opened.
void GradingOutputs::sample_track() {
  std::unique_lock lock(mutex_);
  for (long row = 1;; ++row) {
    const double due = static_cast<double>(row) * interval_;
    const auto wait = std::chrono::duration<double>(std::max(0.0, due - clock_.time()));
    // The mutex is released only during this wait, so a stop takes effect between rows. With an
    // interval of 0.5, row 3 is due at 1.5: at clock time 1.2 this waits 0.3 s, and past 1.5 not
    // at all, so late rows catch up.
    if (stop_changed_.wait_for(lock, wait, [this] { return stopping_; })) {
      return;
    }
    clock_.settle_at(due);
    track_->sample(world_);
  }
}

int GradingOutputs::finish(RunEnd end, const Programs &programs,
                           const std::vector<std::unique_ptr<Station>> &stations) {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_changed_.notify_all();
  if (sampler_.joinable()) {
    sampler_.join();
  }
  if (track_) {
    // Only the world-time event sets last_row_; in real time it stays 0, so a closing row is added
    // unless the world is still at 0, which the first row covers.
    if (last_row_ != world_.time()) {  // the world's clock may have ended on a row
      track_->sample(world_);
    }
    // finish() stands first so that it runs even when write_failed is already set.
    end.write_failed = !track_->finish() || end.write_failed;
  }
  end.ran_programs = programs.any();
  const bool goals_met = grading::all_goals_met(world_);
  int status = exit_status(end, goals_met);
  if (report_) {
    grading::RunOutcome outcome{world_name_, end.time_up, status, {}, {}};
    outcome.world_clock = clock_.world_time();
    outcome.wall_seconds = clock_.wall_time();
    for (const ProgramEnd &program : programs.ends()) {
      outcome.programs.push_back(
          {program.command_line, program.robot, program.status, program.signal});
    }
    for (const auto &station : stations) {
      outcome.commands.push_back(station->robot().command_counts());
    }
    // The status is worked out again after a failed write: 0 or 3 becomes 1, while 124 or a
    // program's own failure stays.
    if (!report_->write(grading::run_report(world_, outcome))) {
      end.write_failed = true;
      status = exit_status(end, goals_met);
    }
  }
  return status;
}

}  // namespace sim
