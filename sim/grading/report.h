// --report: what each robot did in a run and which goals it met, as one JSON document of
// format 1. quomc-sim(1) and quomc-world(5) describe its fields:
//   format     1
//   world      the world file's path, a sample world's name, or "built-in"
//   seconds    how long the run lasted, on its clock
//   clock      "world" when it ran on the world's own clock (--speed other than 1), else
//              "real"
//   wall_seconds  how long the run took on the wall clock (the one field that differs
//              between two runs on the world's clock)
//   time_up    whether --max-seconds ended it
//   status     quomc-sim's exit status
//   goals_met  whether every goal of every robot was met
//   programs   one per program run: command (its arguments), robot (the robot it was
//              started for, or null when one program drives them all), status (its exit
//              status, 128 + N after signal N; null when it did not end), signal (the name
//              of the signal that ended it, "SIGSEGV", or null)
//   robots     one per robot, in the world's order:
//     name, program_status (of the program started for it, or of the one for them all;
//     null without), program_signal (that program's signal, or null), connected (seconds
//     into the run when a program first opened its device, or null), time_up, distance (m),
//     moving_time (s), stalls (times it became stalled), stall_time (s), pictures (each {time, x,
//     y, heading}), commands (by family: motion, sensors, camera, sound, settings), final_pose {x,
//     y, heading, stalled}, cells_visited (the share of the arena's 10 cm cells its centre passed
//     through, 0 to 1), line_time (s with a line sensor over a line), goals (each {name, kind, met,
//     time, points, earned}, with percent for on_line, closest and late for reach and visit; time
//     is seconds into the run, or null), points and earned (the sums of its goals')
//   points, earned  the sums over the robots
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "grading/goal_check.h"
#include "grading/output_file.h"
#include "wire/command_family.h"
#include "world/world.h"

namespace sim::grading {

inline constexpr int kReportFormat = 1;
inline constexpr double kCellSize = 0.1;  // metres: the side of a cell of cells_visited

struct ProgramOutcome {
  std::vector<std::string> command;
  std::optional<std::size_t> robot;  // none: it drives every robot
  std::optional<int> status;
  std::optional<int> signal = std::nullopt;  // the signal that ended it, if one did
};

struct RunOutcome {
  std::string world;
  bool time_up = false;
  int status = 0;
  std::vector<ProgramOutcome> programs;
  std::vector<CommandCounts> commands;  // each robot's, in the world's order
  bool world_clock = false;
  double wall_seconds = 0;
};

// The goals each robot met and missed, by robot.
std::vector<std::vector<GoalResult>> judge_all(const world::World &world);
bool all_goals_met(const world::World &world);

// The share of the arena's cells of kCellSize that the centre passed through.
double cells_visited(const world::Arena &arena, const world::Journey &journey);

nlohmann::ordered_json robot_report(const world::World &world, world::RobotIndex robot,
                                    const CommandCounts &commands);
nlohmann::ordered_json run_report(const world::World &world, const RunOutcome &outcome);

// The report's file, made at once beside its path so that a path that cannot be written is
// refused before any program runs, and renamed onto the path once written; "-" is standard
// output.
class ReportFile {
 public:
  explicit ReportFile(const std::string &path);  // throws std::runtime_error

  // Writes the report; false, after saying why on standard error, when it could not.
  bool write(const nlohmann::ordered_json &report);

 private:
  std::string path_;
  std::optional<OutputFile> file_;  // none: standard output
};

}  // namespace sim::grading
